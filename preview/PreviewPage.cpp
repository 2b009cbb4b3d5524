// The page of a menu preview: plain HTML, CSS and a little JavaScript, with
// the data inlined; it loads nothing but the PNG files beside it.
//
// Address fragments: "#menu=KEY" shows that menu first, "#press=KEY"
// presses that button once the page is loaded, "#player" starts with the
// outlines and labels hidden, and "#selftest" follows every
// button (by a click, by Enter, and along each arrow key) and every menu's
// exit action (Escape) and writes what the page showed into
// <pre id="selftest"> as JSON (with the names every menu showed), for a
// browser run by a test.
#include "preview/MenuPreview.h"

namespace kova {

namespace {

// Everything before the data. It ends inside an open script element of type application/json,
// which the browser keeps as text and does not run, so nothing may follow that tag here. The
// script finds elements by the ids source, player, sections, selftest and data, and builds others
// with the class names styled here; a rename has to be made in both literals. The screen is the
// positioned ancestor of the button areas, so their left and top count in picture pixels. Player
// mode makes their borders transparent instead of hiding the areas, which keeps them clickable.
constexpr const char* kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Menu preview</title>
<style>
body { font-family: "Liberation Sans", Arial, sans-serif; background: #1d2329; color: #e8edf2; margin: 1.5em; }
h1 { font-size: 1.4em; margin: 0 0 .3em; }
h2 { font-size: 1.15em; margin: 0 0 .5em; }
p.help { color: #b8c4cf; margin: 0 0 1.2em; max-width: 60em; }
section.language { background: #262e36; border: 1px solid #3a4651; border-radius: 6px; padding: 1em; margin: 0 0 1.5em; display: inline-block; vertical-align: top; margin-right: 1.5em; }
.bar { font-size: .9em; color: #b8c4cf; margin: 0 0 .5em; }
.bar b { color: #ffffff; }
.screen { position: relative; outline: none; border: 2px solid #3a4651; }
.screen:focus { border-color: #00e6ff; }
.screen img.view { display: block; }
.hit { position: absolute; box-sizing: border-box; border: 1px dashed rgba(0, 230, 255, .55); cursor: pointer; }
.hit.selected { border: 2px solid #00e6ff; }
body.player .hit, body.player .hit.selected { border-color: transparent; }
body.player .hit .tag { display: none; }
label.switch { display: inline-block; margin: 0 0 1.2em; color: #e8edf2; cursor: pointer; }
.hit .tag { position: absolute; left: calc(100% + 4px); top: 0; font-size: 11px; line-height: 1.2em; padding: 0 4px; background: rgba(0, 60, 90, .85); color: #fff; white-space: nowrap; }
.panel { position: absolute; left: 8%; right: 8%; top: 18%; background: rgba(16, 22, 28, .94); border: 2px solid #ffc828; border-radius: 6px; padding: 1em 1.2em; }
.panel h3 { margin: 0 0 .6em; color: #ffc828; }
.panel dl { display: grid; grid-template-columns: max-content auto; gap: .3em 1em; margin: 0 0 1em; }
.panel dt { color: #b8c4cf; }
.panel dd { margin: 0; }
.note { min-height: 1.2em; color: #ffc828; font-size: .9em; margin: .4em 0 0; }
.stills { font-size: .85em; margin: .4em 0 0; }
.stills a { color: #7fdcff; margin-right: 1em; }
</style>
</head>
<body>
<h1>Menus of <span id="source"></span></h1>
<p class="help">Click a button to follow its action, or select buttons with the arrow keys along their navigation links and press Enter. Escape takes the menu's exit action, or closes the play panel. Each language's menus have a section of their own.</p>
<label class="switch"><input type="checkbox" id="player"> As the player shows it: no outlines and no labels</label>
<div id="sections"></div>
<pre id="selftest" hidden></pre>
<script type="application/json" id="data">)HTML";

// Closes the data element, then runs the page. Each section keeps its own state: menu, button,
// chosen tracks, open play panel and note. Functions change the state and render paints from it,
// so a change that skips render stays unseen. follow stores all track choices of an action first;
// then play wins over a menu change, and that over a button change. For a menu 0:5 with button
// 0:9, showMenu selects 0:9 if that menu holds it, else the menu's starting button, else its
// first. The raw string needs its HTML delimiter, because the script itself contains a parenthesis
// followed by a quote.
constexpr const char* kScript = R"HTML(</script>
<script>
"use strict";
const data = JSON.parse(document.getElementById("data").textContent);
const problems = [];
window.addEventListener("error", (e) => problems.push("script error: " + e.message));
const sections = [];

function make(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function pick(names, language) {
  if (!names) return "";
  if (names[language]) return names[language];
  const keys = Object.keys(names);
  return keys.length ? names[keys[0]] : "";
}

// A track by its name: the author's description in the menu's language,
// else the stream name the title carries, else its language; its code only
// when it has none of them.
function trackText(title, kind, code, language) {
  if (!code || code === "none") return "off";
  const track = title && title[kind] ? title[kind][code] : null;
  if (!track) return "track " + code + ", which the title does not have";
  return pick(track.names, language) || track.stream || (track.language ? "language " + track.language : code);
}

function trackHint(title, kind, code) {
  const track = title && title[kind] && code ? title[kind][code] : null;
  if (!track) return "";
  return [code, track.language, track.stream].filter((x) => x).join(", ");
}

function buildSection(model, sec) {
  const s = { model: model, language: sec.language, start: sec.start, menus: sec.menus, state: null };
  if (!data.menus[s.start]) s.start = sec.menus[0];
  s.element = make("section", "language");
  s.element.lang = sec.language || "";
  s.element.appendChild(make("h2", "", model.label + (sec.language ? ": language " + sec.language : "")));
  const bar = make("div", "bar");
  bar.append("Menu ", s.menuName = make("b"), " \u00b7 selected ", s.buttonName = make("b"));
  s.element.appendChild(bar);
  s.screen = make("div", "screen");
  s.screen.tabIndex = 0;
  s.view = make("img", "view");
  s.view.alt = "menu picture";
  s.view.addEventListener("error", () => problems.push("cannot load " + s.view.getAttribute("src")));
  s.screen.appendChild(s.view);
  s.hits = make("div");
  s.screen.appendChild(s.hits);
  s.panel = make("div", "panel");
  s.panel.hidden = true;
  s.screen.appendChild(s.panel);
  s.element.appendChild(s.screen);
  s.note = make("p", "note");
  s.element.appendChild(s.note);
  s.stills = make("div", "stills");
  s.element.appendChild(s.stills);
  s.screen.addEventListener("keydown", (e) => onKey(s, e));
  document.getElementById("sections").appendChild(s.element);
  return s;
}

function reset(s) {
  s.state = { menu: null, button: null, audio: {}, subtitle: {}, play: null, note: "" };
  showMenu(s, s.start, null);
}

function applySelections(s, actions) {
  for (const a of actions) {
    if (a.kind === "audio") s.state.audio[a.title] = a.track;
    if (a.kind === "subtitle") s.state.subtitle[a.title] = a.track;
  }
}

function showMenu(s, key, button) {
  const menu = data.menus[key];
  if (!menu) {
    s.state.note = "The action leads to menu " + key + ", which the file does not hold.";
    render(s);
    return;
  }
  s.state.menu = key;
  s.state.play = null;
  applySelections(s, menu.enter);
  const has = (b) => b && menu.buttons.includes(b);
  s.state.button = has(button) ? button : has(menu.start) ? menu.start : menu.buttons[0] || null;
  layOut(s, menu);
  render(s);
}

function follow(s, actions) {
  let menu = null;
  let button = null;
  let play = null;
  applySelections(s, actions);
  for (const a of actions) {
    if (a.kind === "menu") menu = a.menu;
    if (a.kind === "button") button = a.button;
    if (a.kind === "play") play = a;
  }
  s.state.note = "";
  if (play) {
    s.state.play = play;
    render(s);
  } else if (menu) {
    showMenu(s, menu, button);
  } else if (button) {
    select(s, button);
  } else {
    s.state.note = "This action does nothing.";
    render(s);
  }
}

function activate(s, key) {
  if (!data.buttons[key]) return;
  s.state.button = key;
  follow(s, data.buttons[key].actions);
}

function select(s, key) {
  if (key && data.buttons[key] && data.buttons[key].menu === s.state.menu) s.state.button = key;
  render(s);
}

function onKey(s, e) {
  const directions = { ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right" };
  if (s.state.play) {
    if (e.key === "Escape" || e.key === "Enter") {
      s.state.play = null;
      render(s);
      e.preventDefault();
    }
    return;
  }
  if (directions[e.key]) {
    const b = data.buttons[s.state.button];
    const target = b ? b.nav[directions[e.key]] : null;
    if (target) select(s, target);
    e.preventDefault();
  } else if (e.key === "Enter" || e.key === " ") {
    if (s.state.button) activate(s, s.state.button);
    e.preventDefault();
  } else if (e.key === "Escape") {
    follow(s, data.menus[s.state.menu].exit);
    e.preventDefault();
  }
}

function layOut(s, menu) {
  s.hits.replaceChildren();
  for (const key of menu.buttons) {
    const b = data.buttons[key];
    const hit = make("div", "hit");
    hit.dataset.button = key;
    hit.title = b.named ? b.name : b.name + " (object " + b.id + ")";
    hit.style.left = b.rect[0] + "px";
    hit.style.top = b.rect[1] + "px";
    hit.style.width = b.rect[2] + "px";
    hit.style.height = b.rect[3] + "px";
    const tag = make("span", "tag", b.name);
    const column = menu.tagColumns ? menu.tagColumns[key] : undefined;
    if (column !== undefined) tag.style.left = Math.max(column - b.rect[0], b.rect[2]) + 3 + "px";
    hit.appendChild(tag);
    hit.addEventListener("click", () => {
      s.screen.focus();
      activate(s, key);
    });
    s.hits.appendChild(hit);
  }
  s.stills.replaceChildren();
  for (const [label, file] of [["normal", menu.normal], ["highlighted", menu.highlighted]]) {
    if (!file) continue;
    const a = make("a", "", label + " picture");
    a.href = file;
    s.stills.appendChild(a);
  }
}

function render(s) {
  const menu = data.menus[s.state.menu];
  if (menu) {
    const file = (menu.views && menu.views[s.state.button]) || menu.plain;
    if (file && s.view.getAttribute("src") !== file) s.view.src = file;
    if (menu.width) {
      s.screen.style.width = menu.width + "px";
      s.screen.style.height = menu.height + "px";
    }
    s.screen.dataset.menu = s.state.menu;
    s.menuName.textContent = menu.name;
  }
  s.screen.dataset.button = s.state.button || "";
  const button = data.buttons[s.state.button];
  s.buttonName.textContent = button ? button.name : "none";
  for (const hit of s.hits.children) hit.classList.toggle("selected", hit.dataset.button === s.state.button);
  s.note.textContent = s.state.note;
  const play = s.state.play;
  s.panel.hidden = !play;
  if (play) fillPanel(s, play);
}

function fillPanel(s, play) {
  const title = data.titles[play.title];
  const language = s.language;
  let chapter;
  if (title && title.chapters[play.media]) {
    const c = title.chapters[play.media];
    chapter = "chapter " + c.number + ": " + pick(c.names, language);
  } else if (play.media === play.title) {
    chapter = play.resume ? "where it was left off" : "the whole title, from the start";
  } else {
    chapter = "object " + play.media + ", which is no chapter of this title";
  }
  const audio = s.state.audio[play.title] || (title ? title.defaultAudio : "");
  const subtitle = s.state.subtitle[play.title] || (title ? title.defaultSubtitle : "");
  s.panel.dataset.title = play.title || "";
  s.panel.dataset.media = play.media || "";
  s.panel.dataset.resume = play.resume ? "true" : "false";
  s.panel.dataset.audio = audio || "";
  s.panel.dataset.subtitle = subtitle || "";
  s.panel.replaceChildren();
  s.panel.appendChild(make("h3", "", play.resume ? "Resume" : "Play"));
  const list = make("dl");
  let titleText = "object " + play.title + " (not in the file)";
  if (title) {
    const shown = pick(title.names, language) || title.author || play.title;
    titleText = title.author && title.author !== shown ? shown + " (" + title.author + ")" : shown;
  }
  const rows = [
    ["Title", titleText, ""],
    ["Chapter", chapter, ""],
    ["Audio", trackText(title, "audio", audio, language), trackHint(title, "audio", audio)],
    ["Subtitle", trackText(title, "subtitle", subtitle, language), trackHint(title, "subtitle", subtitle)],
  ];
  for (const [name, value, hint] of rows) {
    list.appendChild(make("dt", "", name));
    const dd = make("dd", "", value);
    if (hint) dd.title = hint;
    list.appendChild(dd);
  }
  s.panel.appendChild(list);
  const back = make("button", "", "Back to the menu");
  back.addEventListener("click", (e) => {
    e.stopPropagation();
    s.state.play = null;
    render(s);
  });
  s.panel.appendChild(back);
}

function observe(s) {
  if (!s.panel.hidden) {
    const d = s.panel.dataset;
    const rows = {};
    const terms = s.panel.querySelectorAll("dt");
    s.panel.querySelectorAll("dd").forEach((dd, i) => { rows[terms[i].textContent] = dd.textContent; });
    return { play: { title: d.title, media: d.media, resume: d.resume === "true", audio: d.audio, subtitle: d.subtitle,
                     rows: rows } };
  }
  return { menu: s.screen.dataset.menu, button: s.screen.dataset.button };
}

function selfTest() {
  const clicks = [];
  const enters = [];
  const keys = [];
  const exits = [];
  const shown = [];
  sections.forEach((s, index) => {
    for (const menuKey of s.menus) {
      reset(s);
      showMenu(s, menuKey, null);
      shown.push({ section: index, menu: menuKey, name: s.menuName.textContent, heading: s.element.querySelector("h2").textContent,
                   tags: [...s.hits.querySelectorAll(".tag")].map((t) => t.textContent) });
      for (const key of data.menus[menuKey].buttons) {
        reset(s);
        showMenu(s, menuKey, key);
        const hit = s.hits.querySelector('[data-button="' + key + '"]');
        if (!hit) {
          problems.push("no clickable area for button " + key);
          continue;
        }
        hit.dispatchEvent(new MouseEvent("click", { bubbles: true }));
        clicks.push({ section: index, button: key, result: observe(s) });
        reset(s);
        showMenu(s, menuKey, key);
        s.screen.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        enters.push({ section: index, button: key, result: observe(s) });
        for (const arrow of ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"]) {
          reset(s);
          showMenu(s, menuKey, key);
          s.screen.dispatchEvent(new KeyboardEvent("keydown", { key: arrow, bubbles: true }));
          keys.push({ section: index, button: key, key: arrow, menu: s.screen.dataset.menu, selected: s.screen.dataset.button });
        }
      }
      reset(s);
      showMenu(s, menuKey, null);
      s.screen.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      exits.push({ section: index, menu: menuKey, result: observe(s) });
    }
    reset(s);
  });
  return { clicks: clicks, enters: enters, keys: keys, exits: exits, shown: shown };
}

// Every picture the page can show, loaded once, so that a missing file is found.
function loadAll() {
  const files = new Set();
  for (const menu of Object.values(data.menus)) {
    for (const f of [menu.plain, menu.normal, menu.highlighted]) if (f) files.add(f);
    for (const f of Object.values(menu.views || {})) files.add(f);
  }
  return Promise.all([...files].map((file) => new Promise((done) => {
    const img = new Image();
    img.onload = () => done();
    img.onerror = () => { problems.push("cannot load " + file); done(); };
    img.src = file;
  })));
}

const playerSwitch = document.getElementById("player");
playerSwitch.addEventListener("change", () => document.body.classList.toggle("player", playerSwitch.checked));
document.getElementById("source").textContent = data.source;
document.title = "Menus of " + data.source;
for (const model of data.models) for (const sec of model.sections) sections.push(buildSection(model, sec));
sections.forEach(reset);

const fragment = new URLSearchParams(location.hash.replace(/^#/, ""));
if (fragment.has("player")) {
  playerSwitch.checked = true;
  document.body.classList.add("player");
}
if (fragment.has("selftest")) {
  const result = selfTest();
  loadAll().then(() => {
    result.problems = problems;
    result.done = true;
    const out = document.getElementById("selftest");
    out.textContent = JSON.stringify(result);
  });
} else {
  const owner = (menuKey) => sections.find((s) => s.menus.includes(menuKey));
  if (fragment.has("menu")) {
    const s = owner(fragment.get("menu"));
    if (s) showMenu(s, fragment.get("menu"), null);
  }
  if (fragment.has("press")) {
    const b = data.buttons[fragment.get("press")];
    const s = b ? owner(b.menu) : null;
    if (s) {
      showMenu(s, b.menu, b.key);
      activate(s, b.key);
    }
  }
}
</script>
</body>
</html>
)HTML";

} // namespace

// Joins head, data and script into one text that works when opened from disk, since the data needs
// no request of its own. data must have the layout that pageData builds: the script reads its
// fields by name, and a field renamed there has to be renamed in kScript as well. The dump is
// compact and leaves UTF-8 as it is, which the page's charset declaration matches. Bytes that are
// not valid UTF-8, which names read from a file may contain, become replacement characters; with
// the default handler the dump would throw and there would be no page.
std::string pageHtml(const nlohmann::json& data)
{
    // '<' only occurs inside JSON strings, where \u003c means the same; so no
    // text in the data can close the script element.
    std::string json = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Takes the escaped copy of the dump. The escaping is done on the finished text and not on the
    // values in data, because a backslash put into a value would itself be escaped by the dump,
    // and the page would then show the six characters of the escape instead of the sign.
    std::string safe;
    // A lower bound only: each replaced character adds five bytes, one becoming six, and the
    // string grows by itself beyond the reserved size when there are many.
    safe.reserve(json.size());
    // Going byte by byte is enough for UTF-8 text, as the bytes of a multi-byte character all have
    // their high bit set and so none of them can equal the ASCII sign looked for. Accented or
    // non-Latin names pass through unchanged.
    for (char c : json) {
        if (c == '<')
            safe += "\\u003c";
        else
            safe += c;
    }
    // The order is fixed by how the page starts. The script runs as soon as the browser reaches
    // it, without waiting for a load event, so the elements of kHead and the complete data have to
    // stand before it. It then builds the sections, shows each one's starting menu and only after
    // that looks at the address fragment, since a menu or button named there can be shown only in
    // a section that exists. Names reach the page through textContent and attributes, not as
    // markup, so the escaping above is the only one they need.
    return std::string(kHead) + safe + kScript;
}

} // namespace kova
