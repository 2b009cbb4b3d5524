// The project reader: the tag scanner and lexeme splitter, text decoding,
// the element schema with its error texts, media references, and whole
// projects loaded from files (the sample project, media, subtitle and audio
// files given in a project's place).
#include "check/MediaFileParser.h"
#include "core/Console.h"
#include "core/StreamName.h"
#include "project/NameRegistry.h"
#include "project/ProjectApi.h"
#include "project/ProjectRecords.h"
#include "project/ProjectScanner.h"
#include "project/ProjectSchema.h"
#include "project/SourcePosition.h"
#include "tests/support/TestSupport.h"
#include "xml/TextConvert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <fstream>
#include <string>
#include <vector>

namespace kova {
namespace {

using test::fixture;
using test::mediaFixture;
using test::ScratchDir;

std::string utf8(const std::u16string& s) { return toUtf8(s); }

// A message is the system's own text, after the position ("file:line:column: ")
// where there is one, and before the cause in words (": ...") where there is
// more to say.
::testing::AssertionResult saysWithCause(const std::string& error, const std::string& expected)
{
    // The pattern covers a leading run without blanks or line ends that closes in ".xml", then an
    // optional line and column: "/tmp/p.xml:3:7: Error" loses everything up to "Error". A text
    // such as "Unable to open the file : /tmp/a.xml" stays whole, since a blank comes before the
    // ".xml". A scratch folder with a blank in its path would stop the prefix from being
    // recognised.
    static const std::regex prefix("^[^ \n]*\\.xml(:[0-9]+:[0-9]+)?: ");
    std::smatch m;
    // The pattern is anchored at the start, so the length of the match is also the offset where
    // the message proper begins.
    const std::string rest = std::regex_search(error, m, prefix) ? error.substr(m.length(0)) : error;
    // The prefix test comes first because it proves that rest is at least as long as expected;
    // compare throws when its start lies beyond the end. After the expected text either nothing or
    // ": " may follow, so "... - Name" does not pass for "... - Names".
    if (rest.rfind(expected, 0) == 0 && (rest.size() == expected.size() || rest.compare(expected.size(), 2, ": ") == 0))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "message: " << error << "\nexpected: " << expected;
}

// ---------------------------------------------------------------------------
// Scanner

// The tree as text: name[attributes]{children} for each tag.
std::string shape(const std::vector<ScannedTag>& tags)
{
    // Works recursively, writing the children of a tag in braces right behind it. Attributes are
    // shown as the scanner kept them, white space included, so <a x="1"><b/></a> becomes a[
    // x="1"]{b[]} with the blank still inside the brackets.
    std::string out;
    for (const ScannedTag& t : tags) {
        out += utf8(t.name) + "[" + utf8(t.attributes) + "]";
        if (!t.children.empty()) out += "{" + shape(t.children) + "}";
    }
    return out;
}

// The table fixes what the scanner lets through and what ends it: text between tags is dropped, a
// '>' or '/' inside quotes does not close a tag, and names are compared with their case. An XML
// declaration counts as an ordinary tag that is not closed, which is why it fails.
TEST(ProjectScanner, TagsAndErrors)
{
    struct Case {
        const char* text;
        bool ok;
        // The error texts put a blank between name and attributes. A tag without attributes
        // therefore reads "<b >", and one whose raw attributes already begin with a blank shows
        // two, as in "<a  v="1">". "with NULL" stands where the input ended before an end tag
        // came.
        const char* expected; // shape on success, error text on failure
    } cases[] = {
        {"<a x=\"1\"><b/><c y=\"2\" /></a>", true, "a[ x=\"1\"]{b[]c[ y=\"2\" ]}"},
        {"text < a>ignored<b/>more</a>", true, "a[]{b[]}"},
        {"<!-- a comment with <tags> --><a/>", true, "a[]"},
        {"<a v=\"x>y\" w=\"/\"/>", true, "a[ v=\"x>y\" w=\"/\"]"},
        {"<a/></x><b/>", true, "a[]"}, // a top-level end tag ends the scan
        {"", true, ""},
        {"<a", true, ""}, // no closing '>': end of input
        {"<a><b></a></b>", false, "Improper termination of node: <b > with /a"},
        {"<a v=\"1\"><b/>", false, "Improper termination of node: <a  v=\"1\"> with NULL"},
        {"<?xml version=\"1.0\"?>\n<KovaMediaFile Version=\"1\">\n</KovaMediaFile>", false,
         "Improper termination of node: <?xml  version=\"1.0\"?> with NULL"},
        {"<a><b></b ></a>", true, "a[]{b[]}"},
        {"<a\tx=\"1\"\n/\r\n><b\n/>", true, "a[\tx=\"1\"\n\r\n]b[\n]"}, // white space of any kind
        {"<!--x-->< !-- \"odd --><a/>", true, "a[]"},                   // comments end at -->
        {"<!doctype p [<!ENTITY e \"x\">]><p/>", false, "DOCTYPE and entity declarations are not supported"},
        {"<a></A>", false, "Improper termination of node: <a > with /A"},
        {"<>", false, "Empty tag name"},
        {"<a>< /></a>", false, "Improper termination of node: <a > with /"},
        {"<a>  <  ></a>", false, "Empty tag name"},
    };
    for (const Case& c : cases) {
        // A new scanner, tag list and error text for each case, so that an early failure cannot
        // colour the cases after it.
        ProjectScanner scanner(toUtf16(c.text));
        std::vector<ScannedTag> tags;
        std::u16string error;
        const bool ok = scanner.scan(tags, error);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) {
            EXPECT_EQ(shape(tags), c.expected) << c.text;
        } else {
            // Compared through saysWithCause because the scanner may add the cause behind the
            // fixed text; an exact comparison would tie the test to those added words.
            EXPECT_TRUE(saysWithCause(utf8(error), c.expected)) << c.text;
        }
    }
}

// Positions count lines after LF, CR LF or a lone CR, and columns from 1;
// values are shown cut to 80 characters with their control characters
// spelled out.
TEST(SourcePosition, LinesColumnsAndShownValues)
{
    const LineIndex lines(u"ab\ncd\r\nef\rg");
    const struct {
        std::size_t offset;
        int line, column;
    } positions[] = {{0, 1, 1}, {1, 1, 2}, {3, 2, 1}, {4, 2, 2}, {7, 3, 1}, {10, 4, 1}};
    for (const auto& p : positions) {
        EXPECT_EQ(lines.at(p.offset).line, p.line) << p.offset;
        EXPECT_EQ(lines.at(p.offset).column, p.column) << p.offset;
    }
    EXPECT_EQ(positionPrefix("p.xml", {3, 7}), "p.xml:3:7: ");
    // A default position means that the place is not known, and then the numbers are left out
    // altogether instead of being shown as zeros.
    EXPECT_EQ(positionPrefix("p.xml", {}), "p.xml: ");
    // Line feed and tab have short escapes; a control character without one is written as \x and
    // two hexadecimal digits.
    EXPECT_EQ(quotedValue(u"a\nb\t\x01"), "\"a\\nb\\t\\x01\"");
    // The two sides of the limit: 80 characters are shown whole, while the 81st is replaced by an
    // ellipsis, so a cut value can be told from one that just fits.
    EXPECT_EQ(shownValue(std::u16string(80, u'x')), std::string(80, 'x'));
    EXPECT_EQ(shownValue(std::u16string(81, u'x')), std::string(80, 'x') + "\u2026");
    // A character outside the basic plane counts once and is not split.
    std::u16string wide;
    // Each of these characters takes two UTF-16 units, so the string holds 162 units for 81
    // characters. A cut made after 80 units would keep 40 characters.
    for (int i = 0; i < 81; ++i) wide += u"\U0001F600";
    const std::string shown = shownValue(wide);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    // 80 characters of four UTF-8 bytes and a three-byte ellipsis make 323 bytes. Half a surrogate
    // pair at the cut would change this sum.
    EXPECT_EQ(shown.size(), 80u * 4 + 3);
}

TEST(ProjectScanner, DeepNestingIsRefused)
{
    std::string text;
    // 100000 start tags and no end tag. A scanner that recursed once for each level without a
    // limit could use up the stack here, so the point is that scan comes back at all, with false
    // and some message. The wording is left open.
    for (int i = 0; i < 100000; ++i) text += "<a>";
    ProjectScanner scanner(toUtf16(text));
    std::vector<ScannedTag> tags;
    std::u16string error;
    EXPECT_FALSE(scanner.scan(tags, error));
    EXPECT_FALSE(error.empty());
}

TEST(ProjectScanner, LexemeSplitting)
{
    struct Case {
        std::string text;
        // Zero means success, -8 a quote that is not closed and -7 a lexeme that is too long. The
        // length cases sit close to the limit: 509 characters pass, 510 in quotes do not.
        int result;
        // Left empty in the failing cases, where the loop does not look at it. An empty quoted
        // value still yields a lexeme of its own, so A="" gives three lexemes and can be told from
        // A= with nothing behind it.
        std::vector<std::string> lexemes;
    } cases[] = {
        {"Name=\"a b=c\" X = 1", 0, {"Name", "=", "a b=c", "X", "=", "1"}},
        {"  A==B  ", 0, {"A", "=", "=", "B"}},
        {"A=\"\"", 0, {"A", "=", ""}},
        {"A\tB=1\r\nC=\n2", 0, {"A", "B", "=", "1", "C", "=", "2"}}, // tabs and line ends separate too
        {"A=\"open", -8, {}},
        {std::string(509, 'x'), 0, {std::string(509, 'x')}},
        {"A=\"" + std::string(510, 'x') + "\"", -7, {}},
        {std::string(600, 'x'), -7, {}},
    };
    for (const Case& c : cases) {
        std::vector<Lexeme> out;
        EXPECT_EQ(splitLexemes(toUtf16(c.text), out), c.result) << c.text;
        // After an error the content of out is not part of what the test promises, so just the
        // code is compared.
        if (c.result != 0) continue;
        std::vector<std::string> got;
        for (const Lexeme& l : out) got.push_back(utf8(l.text));
        EXPECT_EQ(got, c.lexemes) << c.text;
    }
    // A quoted '=' is a value, not the sign.
    std::vector<Lexeme> out;
    // Both the sign and the value have the text "=" here. A reader of the lexemes can tell them
    // apart by the quoted flag alone, so that flag must survive the splitting.
    ASSERT_EQ(splitLexemes(u"A=\"=\"", out), 0);
    // Stops the test before out[1] and out[2] are read from a shorter list.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FALSE(out[1].quoted);
    EXPECT_TRUE(out[2].quoted);
}

TEST(ProjectText, DecodingAndReferences)
{
    // Valid UTF-8 is read as UTF-8 (mark skipped), anything else as Latin-1.
    EXPECT_EQ(decodeProjectText("\xC3\x89pisode"), u"\u00C9pisode");
    // The three bytes of the mark are dropped; left in, they would stand as a character before the
    // first tag.
    EXPECT_EQ(decodeProjectText("\xEF\xBB\xBF<a/>"), u"<a/>");
    // The byte C9 announces a second byte of the form 10xxxxxx, but 'p' is 70, so this is not
    // UTF-8 and the bytes are taken one by one as Latin-1, where C9 is U+00C9.
    EXPECT_EQ(decodeProjectText("\xC9pisode"), u"\u00C9pisode");
    // The mark is removed even when the text behind it turns out to be Latin-1. Otherwise its
    // three bytes would come out as three accented characters and signs.
    EXPECT_EQ(decodeProjectText("\xEF\xBB\xBF\xC9t\xE9"), u"\u00C9t\u00E9");

    // Whatever is not a complete, valid reference stays as written: unknown names, a missing
    // semicolon, no digits, a letter among decimal digits, and the numbers 0, D800 (a surrogate)
    // and 110000 (one past the last code point). Decoding is a single pass, so "&amp;amp;" ends as
    // "&amp;" and is not reduced once more to "&".
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"Tom &amp; Jerry", u"Tom & Jerry"},
        {u"&lt;&gt;&quot;&apos;", u"<>\"'"},
        {u"&#233;&#xE9;&#XE9;", u"\u00E9\u00E9\u00E9"},
        {u"&#x1F600;", u"\U0001F600"},
        {u"&unknown; &amp &#; &#x; &#12a; &#xD800; &#0; &#x110000;",
         u"&unknown; &amp &#; &#x; &#12a; &#xD800; &#0; &#x110000;"},
        {u"a & b; &", u"a & b; &"},
        {u"&amp;amp;", u"&amp;"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeReferences(c.in), c.out) << utf8(c.in);
}

TEST(NameRegistry, NumbersInOrderOfEntry)
{
    NameRegistry& r = NameRegistry::instance();
    // The instance is shared by the whole process, so whatever earlier tests entered has to go
    // before numbers can be expected to start at 1.
    r.reset();
    int a = 0, b = 0;
    EXPECT_EQ(r.enter(u"Movie", &a, NameRegistry::kTitle), 1);
    EXPECT_EQ(r.enter(u"Main", &b, NameRegistry::kMenu), 2);
    // Names share one table whatever their kind, so a button cannot take the name of a title. The
    // refused call returns 0, uses up no number and leaves the first entry as it was; the next
    // lines check that &b still has number 2.
    EXPECT_EQ(r.enter(u"Movie", &b, NameRegistry::kButton), 0); // taken
    EXPECT_EQ(r.find(u"Movie")->kind, NameRegistry::kTitle);
    EXPECT_EQ(r.numberOf(&b), 2);
    EXPECT_EQ(r.find(u"none"), nullptr);
    r.reset();
    EXPECT_FALSE(r.contains(u"Movie"));
    // The count starts again at 1 after a reset, and an entry without an object is numbered like
    // the others.
    EXPECT_EQ(r.enter(u"Other", nullptr, NameRegistry::kChapter), 1);
}

// ---------------------------------------------------------------------------
// Loading projects from files

// Loads path; the project stays registered until the object goes away.
struct Loaded {
    // Loads in the constructor so that a test states the path once and then looks at the results.
    // What the loader prints goes to output instead of the test log; the capture spans just the
    // load and is closed before the constructor returns. In the tests the object is declared after
    // its ScratchDir and so is destroyed first, while the folder still exists.
    explicit Loaded(const std::string& path)
    {
        console().beginCapture();
        handle = loadProject(path, error);
        output = console().endCapture();
    }
    ~Loaded()
    {
        // Failed loads leave a negative code in handle, and there is nothing to release for them.
        if (handle >= 0) releaseProject(handle);
    }
    // Looked up again on each call instead of being kept. The tests call it after an assertion
    // that the handle is positive, and references taken from it end with this object.
    Project* project() const { return projectForHandle(handle); }
    // Holds the handle on success and the negative result code on failure, so one field serves
    // both kinds of assertion.
    int handle = -1;
    std::string error;
    std::string output;
};

// Binary mode keeps line ends and single Latin-1 bytes just as the test wrote them. The stream is
// a temporary, so the file is flushed and closed at the end of the statement and complete before a
// load opens it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const std::string kVideo = mediaFixture("v_xvid.avi");
// Holds one audio track, which the error cases rely on: asking for SourceTrack 2 must fail here,
// while the file below has a second audio track to find.
const std::string kAv = mediaFixture("av_xvid_mp3.avi");
const std::string kTwoAudio = mediaFixture("av_xvid_mp3_ac3.avi");

std::string description(const char* text = "d")
{
    // The smallest Description the loader accepts, with a single Translation. The text goes in
    // unescaped, so a caller who wants a quote or '<' has to write it as a reference.
    return std::string("<Description><Translation Language=\"en\" Value=\"") + text + "\"/></Description>";
}

std::string titleXml(const std::string& name, const std::string& inner = "",
                     const std::string& media = "<VideoMedia FileName=\"" + kAv + "\"/>")
{
    // Inner stands behind the media, which matters for chapters: they are then read after the
    // video and keep their times without getting frames. A test that needs them earlier has to
    // build the title by hand.
    return "<Title Name=\"" + name + "\">" + description() + "<TitleMedia>" + media + "</TitleMedia>" + inner +
           "</Title>";
}

std::string menuXml(const std::string& name, const std::string& inner = "",
                    const std::string& exit = "<ExitAction><Play Title=\"T\"/></ExitAction>")
{
    // An empty exit argument leaves the ExitAction out, which is how the test for a missing one is
    // made. The default action plays title "T", so callers put titleXml("T") in front of their
    // menus. There is no OverlayMedia in this menu.
    return "<Menu Name=\"" + name + "\"><MenuMedia><VideoMedia FileName=\"" + kVideo + "\"/></MenuMedia>" + exit +
           inner + "</Menu>";
}

std::string buttonXml(const std::string& name, const std::string& extra = "")
{
    // Complete as it stands, so extra can only add to it: passing "<Nav/>" gives the button a
    // second Nav and triggers the error for a repeated element.
    return "<Button Name=\"" + name +
           "\" OverlayFrame=\"0\"><SelectAction><Play Title=\"T\"/></SelectAction>"
           "<Nav/><Position Left=\"1\" Top=\"2\" Width=\"3\" Height=\"4\"/>" +
           extra + "</Button>";
}

std::string projectXml(const std::string& body) { return "<KovaMediaFile Version=\"1\">" + body + "</KovaMediaFile>"; }

// Each case is well formed for the scanner but breaks a rule of the schema. An unexpected or
// missing child is reported under its parent's name, and a wrong attribute under the element that
// carries it. Several cases, such as the bad menu type, lack other required parts as well and so
// also fix the order of the checks: attributes come before children.
TEST(ProjectLoader, SchemaErrors)
{
    // A valid title for the menu cases, so that the loader gets past it to the part under test.
    // Used twice in a row, it makes the duplicate name.
    const std::string t = titleXml("T");
    struct Case {
        // A label for the failure output; it does not reach the loader.
        std::string name;
        std::string xml;
        std::string error;
    } cases[] = {
        {"version", "<KovaMediaFile Version=\"2\"/>",
         "Error processing KovaMediaFile element - Error: Property value not valid - Version"},
        {"no version", "<KovaMediaFile/>",
         "Error processing KovaMediaFile element - Error: Value not found for the property - Version"},
        {"unknown child", projectXml("<Titel/>"),
         "Error processing KovaMediaFile element - Error: Unexpected element found - Titel"},
        {"title without description",
         projectXml("<Title Name=\"T\"><TitleMedia><VideoMedia FileName=\"" + kAv + "\"/></TitleMedia></Title>"),
         "Error processing Title element - Error: Required child element not found - Description"},
        {"attribute name with a quote",
         projectXml("<Title Name=\"T\"\nDefault-AudioTrack=\"1\">" + description() + "</Title>"),
         "Error processing Title element - Error: Unrecognised property - Default-AudioTrack"},
        {"attribute without =", projectXml("<Title Name \"T\"/>"),
         "Error processing Title element - Error: Unexpected character - Name"},
        {"attribute without value", projectXml("<Title Name=/>"),
         "Error processing Title element - Error: Value not found for the property - Name"},
        {"open quote", projectXml("<Title Name=a\"b \"T/>"),
         "Error processing Title element - Error: String value not terminated - Name=a\"b \"T"},
        {"attribute on element without any", projectXml("<Title Name=\"T\"><Description Lang=\"en\"/></Title>"),
         "Error processing Description element - Error: Unrecognised property - Lang"},
        {"duplicate title", projectXml(t + t),
         "Error processing Title element - Error: Object Name already in use - T"},
        {"empty description", projectXml("<Title Name=\"T\"><Description/></Title>"),
         "Error processing Description element - Error: Required child element not found - Translation"},
        {"title media without video", projectXml("<Title Name=\"T\">" + description() + "<TitleMedia/></Title>"),
         "Error processing TitleMedia element - Error: Required child element not found - VideoMedia"},
        {"empty chapters", projectXml(titleXml("T", "<Chapters/>")),
         "Error processing Chapters element - Error: Required child element not found - Chapters"},
        {"chapter times and frames",
         projectXml(titleXml("T", "<Chapters><Chapter Name=\"C\" StartTime=\"1\" EndFrame=\"4\">" + description() +
                                      "</Chapter></Chapters>")),
         "Error processing Chapter element - Error: Cannot specify both frames and time - EndFrame"},
        {"chapter times and start frame",
         projectXml(titleXml("T", "<Chapters><Chapter Name=\"C\" StartFrame=\"1\" EndTime=\"4\">" + description() +
                                      "</Chapter></Chapters>")),
         "Error processing Chapter element - Error: Cannot specify both frames and time - StartFrame"},
        {"chapter without start",
         projectXml(
             titleXml("T", "<Chapters><Chapter Name=\"C\" EndTime=\"4\">" + description() + "</Chapter></Chapters>")),
         "Error processing Chapter element - Error: Must specify both start and end properties - StartFrame"},
        {"chapter without end",
         projectXml(titleXml("T", "<Chapters><Chapter Name=\"C\" StartFrame=\"4\">" + description() +
                                      "</Chapter></Chapters>")),
         "Error processing Chapter element - Error: Value not found for the property - EndTime"},
        {"chapter with a negative time",
         projectXml(titleXml("T", "<Chapters><Chapter Name=\"C\" StartTime=\"-2\" EndTime=\"4\">" + description() +
                                      "</Chapter></Chapters>")),
         "Error processing Chapter element - Error: Property value not valid - StartTime"},
        {"chapter without description",
         projectXml(titleXml("T", "<Chapters><Chapter Name=\"C\" StartFrame=\"0\" EndFrame=\"4\"/></Chapters>")),
         "Error processing Chapter element - Error: Required child element not found - Description"},
        {"menu without exit", projectXml(t + "<Menus><GlobalMenus>" + menuXml("M", "", "") + "</GlobalMenus></Menus>"),
         "Error processing Menu element - Error: Required child element not found - ExitAction"},
        {"menu named like a title", projectXml(t + "<Menus><GlobalMenus>" + menuXml("T") + "</GlobalMenus></Menus>"),
         "Error processing Menu element - Error: Object name collision between Menus - T"},
        {"bad menu type", projectXml(t + "<Menus><GlobalMenus><Menu Name=\"M\" Type=\"Force\"/></GlobalMenus></Menus>"),
         "Error processing Menu element - Error: Invalid Menu Type - Force"},
        {"enter action with play",
         projectXml(t + "<Menus><GlobalMenus>" + menuXml("M", "<EnterAction><Play Title=\"T\"/></EnterAction>") +
                    "</GlobalMenus></Menus>"),
         "Error processing EnterAction element - Error: Unexpected element found - Play"},
        {"exit action play and resume",
         projectXml(t + "<Menus><GlobalMenus>" +
                    menuXml("M", "", "<ExitAction><Play Title=\"T\"/><Resume Title=\"T\"/></ExitAction>") +
                    "</GlobalMenus></Menus>"),
         "Error processing ExitAction element - Error: An action is defined that conflicts with other actions in "
         "the event - Resume"},
        {"empty exit action",
         projectXml(t + "<Menus><GlobalMenus>" + menuXml("M", "", "<ExitAction></ExitAction>") +
                    "</GlobalMenus></Menus>"),
         "Error processing ExitAction element - Error: An event was defined with no activities - ExitAction"},
        {"button select outside a button",
         projectXml(t + "<Menus><GlobalMenus>" +
                    menuXml("M", "", "<ExitAction><ButtonSelect Button=\"B\"/></ExitAction>") +
                    "</GlobalMenus></Menus>"),
         "Error processing ExitAction element - Error: Unexpected element found - ButtonSelect"},
        {"start menu of a later group",
         projectXml(t + "<Menus><LanguageGroup Language=\"en\" StartMenu=\"F\" RootMenu=\"E\">" + menuXml("E") +
                    "</LanguageGroup><LanguageGroup Language=\"fr\" StartMenu=\"F\" RootMenu=\"F\">" + menuXml("F") +
                    "</LanguageGroup></Menus>"),
         "Error processing LanguageGroup element - Error: Property value not valid - StartMenu"},
        {"root menu missing",
         projectXml(t + "<Menus><LanguageGroup Language=\"en\" StartMenu=\"E\" RootMenu=\"X\">" + menuXml("E") +
                    "</LanguageGroup></Menus>"),
         "Error processing LanguageGroup element - Error: Property value not valid - RootMenu"},
        {"initial menu missing",
         projectXml(t + "<Menus InitialMenu=\"X\"><GlobalMenus>" + menuXml("M") + "</GlobalMenus></Menus>"),
         "Error processing Menus element - Error: Property value not valid - InitialMenu"},
        {"second menus", projectXml(t + "<Menus/><Menus/>"),
         "Error processing Menus element - Error: Object name collision between Menus and Titles - Menus"},
        {"duplicate button",
         projectXml(t + "<Menus><GlobalMenus>" + menuXml("M", buttonXml("B") + buttonXml("B")) +
                    "</GlobalMenus></Menus>"),
         "Error processing Button element - Error: Object Name already in use - B"},
        {"repeated nav",
         projectXml(t + "<Menus><GlobalMenus>" + menuXml("M", buttonXml("B", "<Nav/>")) + "</GlobalMenus></Menus>"),
         "Error processing Button element - Error: Required element multiply defined in same scope - Nav"},
        {"button without position",
         projectXml(t + "<Menus><GlobalMenus>" +
                    menuXml("M", "<Button Name=\"B\" OverlayFrame=\"1\"><SelectAction><Play Title=\"T\"/>"
                                 "</SelectAction><Nav/></Button>") +
                    "</GlobalMenus></Menus>"),
         "Error processing Button element - Error: Required child element not found - Position"},
        {"button without overlay frame",
         projectXml(t + "<Menus><GlobalMenus>" + menuXml("M", "<Button Name=\"B\"/>") + "</GlobalMenus></Menus>"),
         "Error processing Button element - Error: Value not found for the property - OverlayFrame"},
        {"overlay media errors read as subtitle media",
         projectXml(t + "<Menus><GlobalMenus><Menu Name=\"M\"><MenuMedia><VideoMedia FileName=\"" + kVideo +
                    "\"/><OverlayMedia FileName=\"missing.avi\"/></MenuMedia></Menu></GlobalMenus></Menus>"),
         "Error processing SubtitleMedia element - Error: Error loading file for media - missing.avi"},
        {"description inside menu media",
         projectXml(t + "<Menus><GlobalMenus><Menu Name=\"M\"><MenuMedia><VideoMedia FileName=\"" + kVideo +
                    "\"/><AudioMedia FileName=\"" + kAv + "\">" + description() +
                    "</AudioMedia></MenuMedia></Menu></GlobalMenus></Menus>"),
         "Error processing AudioMedia element - Error: Unexpected element found - Description"},
    };
    for (const Case& c : cases) {
        // A folder for each case keeps the file name the same, "p.xml", without one case reading
        // what another wrote.
        ScratchDir dir;
        writeText(dir.file("p.xml"), c.xml);
        Loaded l(dir.file("p.xml"));
        // -3 is the result for XML that can be scanned but whose content is refused; errors of the
        // scanner itself give -4.
        EXPECT_EQ(l.handle, -3) << c.name;
        EXPECT_TRUE(saysWithCause(l.error, c.error)) << c.name;
    }
}

TEST(ProjectLoader, PositionValues)
{
    struct Case {
        const char* position;
        // The name of the attribute that must be reported, since the rest of the message is the
        // same in all refused cases. Left and Top may be 0, whereas Width and Height of 0 are
        // refused.
        const char* error; // nullptr: accepted
    } cases[] = {
        {"Left=\"0\" Top=\"0\" Width=\"1\" Height=\"1\"", nullptr},
        {"Left=\"-1\" Top=\"0\" Width=\"1\" Height=\"1\"", "Left"},
        {"Left=\"0\" Top=\"-5\" Width=\"1\" Height=\"1\"", "Top"},
        {"Left=\"0\" Top=\"0\" Width=\"0\" Height=\"1\"", "Width"},
        {"Left=\"0\" Top=\"0\" Width=\"1\" Height=\"abc\"", "Height"}, // not a number: 0
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string button = std::string("<Button Name=\"B\" OverlayFrame=\"0\"><SelectAction><Play Title=\"T\"/>"
                                               "</SelectAction><Nav/><Position ") +
                                   c.position + "/></Button>";
        // The setting outlasts the call and belongs to no object, so it has to be pointed at the
        // folder of this case; otherwise it would still name the folder of the case before.
        setTempDirectory(dir.path().string());
        // Written out instead of using menuXml, which offers no place for an OverlayMedia inside
        // MenuMedia. One of these cases has to load completely, so everything around the Position
        // must be valid.
        writeText(dir.file("p.xml"),
                  projectXml(titleXml("T") + "<Menus><GlobalMenus><Menu Name=\"M\"><MenuMedia><VideoMedia FileName=\"" +
                             kVideo + "\"/><OverlayMedia FileName=\"" + fixture("subtitles/bitmaps.txt") +
                             "\"/></MenuMedia><ExitAction><Play Title=\"T\"/></ExitAction>" + button +
                             "</Menu></GlobalMenus></Menus>"));
        Loaded l(dir.file("p.xml"));
        if (c.error == nullptr) {
            EXPECT_GT(l.handle, 0) << c.position << l.error;
        } else {
            EXPECT_TRUE(saysWithCause(
                l.error,
                std::string("Error processing Position element - Error: Property value not valid - ") + c.error));
        }
    }
    // A missing required attribute.
    ScratchDir dir;
    // Height is left out here, and the message differs from that for "abc" above: a value that is
    // absent is "not found", one that reads as 0 is "not valid".
    const std::string button = "<Button Name=\"B\" OverlayFrame=\"0\"><SelectAction><Play Title=\"T\"/>"
                               "</SelectAction><Nav/><Position Left=\"0\" Top=\"0\" Width=\"1\"/></Button>";
    writeText(dir.file("p.xml"),
              projectXml(titleXml("T") + "<Menus><GlobalMenus>" + menuXml("M", button) + "</GlobalMenus></Menus>"));
    // The temporary Loaded lives until the end of the full expression, so its error text can be
    // read by saysWithCause before the object goes away.
    EXPECT_TRUE(saysWithCause(Loaded(dir.file("p.xml")).error,
                              "Error processing Position element - Error: Value not found for the property - Height"));
}

TEST(ProjectLoader, MediaReferenceErrors)
{
    // Puts a valid video in front and a description inside, so that the attributes handed in are
    // the one thing the loader can object to.
    auto audio = [](const std::string& attributes) {
        return "<VideoMedia FileName=\"" + kAv + "\"/><AudioMedia " + attributes + ">" + description() +
               "</AudioMedia>";
    };
    // TitleNumber and SourceTrack count from 1. A 0 is therefore an invalid value, while a 2 is
    // valid in itself but not found in a file with one title or one audio track. When SourceTrack
    // is absent, the locale message shows "Track: 0"; when it is given as 2, it shows "Track: 2".
    // A subtitle file used as video does load, and fails later because it has no video stream.
    struct Case {
        std::string media;
        std::string error;
    } cases[] = {
        {"<VideoMedia FileName=\"nothing.avi\"/>",
         "Error processing VideoMedia element - Error: Error loading file for media - nothing.avi"},
        {"<VideoMedia FileName=\"" + kAv + "\" TitleNumber=\"2\"/>",
         "Error processing VideoMedia element - Error: Specified Title not found in file - TitleNumber"},
        {"<VideoMedia FileName=\"" + kAv + "\" TitleNumber=\"0\"/>",
         "Error processing VideoMedia element - Error: Property value not valid - TitleNumber"},
        {audio("FileName=\"" + kAv + "\" SourceTrack=\"2\" Locale=\"en\""),
         "Error processing AudioMedia element - Error: Specified Stream not found in file - " + kAv},
        {audio("FileName=\"" + kAv + "\" SourceTrack=\"0\" Locale=\"en\""),
         "Error processing AudioMedia element - Error: Property value not valid - SourceTrack"},
        {audio("FileName=\"" + kAv + "\""),
         "Error processing AudioMedia element - Error: Locale not specified in XML or in input file - File: " + kAv +
             "  Track: 0"},
        {audio("FileName=\"" + kTwoAudio + "\" SourceTrack=\"2\""),
         "Error processing AudioMedia element - Error: Locale not specified in XML or in input file - File: " +
             kTwoAudio + "  Track: 2"},
        {audio("FileName=\"" + kAv + "\" Locale=\"en\" MediaDesc=\"2\""),
         "Error processing AudioMedia element - Error: MediaDesc not legal without Country Code - " + kAv},
        {"<VideoMedia FileName=\"" + kAv + "\"/><SubtitleMedia FileName=\"" + kAv + "\" Locale=\"en\">" +
             description() + "</SubtitleMedia>",
         "Error processing SubtitleMedia element - Error: Specified Stream not found in file - " + kAv},
        {"<VideoMedia FileName=\"" + kAv + "\"/><AudioMedia FileName=\"" + kAv + "\" Locale=\"en\"/>",
         "Error processing AudioMedia element - Error: Required child element not found - Description"},
        {"<VideoMedia FileName=\"" + fixture("subtitles/subs.srt") + "\"/>",
         "Error processing VideoMedia element - Error: Specified Stream not found in file - " +
             fixture("subtitles/subs.srt")},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // The case with the .srt file needs this: such a file is turned into a temporary media
        // file before its streams are looked at.
        setTempDirectory(dir.path().string());
        writeText(dir.file("p.xml"), projectXml("<Title Name=\"T\">" + description() + "<TitleMedia>" + c.media +
                                                "</TitleMedia></Title>"));
        Loaded l(dir.file("p.xml"));
        EXPECT_EQ(l.handle, -3) << c.media;
        EXPECT_TRUE(saysWithCause(l.error, c.error)) << c.media;
    }
}

TEST(ProjectLoader, FileLevelResults)
{
    ScratchDir dir;
    setTempDirectory(dir.path().string());
    struct Case {
        std::string name;
        std::string content; // not written when empty and name has no content
        // The codes tell how far a load got: -5 the name has no known type, -1 the file cannot be
        // opened, -4 the XML cannot be scanned or has another root, -2 a media file cannot be
        // parsed, -3 the content of a project is refused.
        int result;
        // In late.xml the stray </a> ends the scan, so the loader sees just <a/> and does not
        // reach the proper root behind it. In other.xml the right element is there but not at the
        // top. The file self.xml names itself as its media, and the load must end in an error
        // instead of going round in circles.
        std::string error;
    } cases[] = {
        {"p.doc", "x", -5, "Unrecognised file type"},
        {"x", "x", -5, "Unrecognised file type"},
        {"missing.xml", "", -1, "Unable to open the file : " + dir.file("missing.xml")},
        {"missing.avi", "", -1, "Unable to open the file : " + dir.file("missing.avi")},
        {"empty.xml", "\n", -4, "Unable to parse the XML"},
        {"other.xml", "<Other><KovaMediaFile Version=\"1\"/></Other>", -4, "Unrecognised XML format"},
        {"late.xml", "<a/></a><KovaMediaFile Version=\"1\"/>", -4, "Unrecognised XML format"},
        {"declared.xml", "<?xml version=\"1.0\"?>\n<KovaMediaFile Version=\"1\"/>", -4,
         "Improper termination of node: <?xml  version=\"1.0\"?> with NULL"},
        {"notavi.avi", "just some text", -2, "Unable to parse the file " + dir.file("notavi.avi")},
        {"self.xml", projectXml(titleXml("T", "", "<VideoMedia FileName=\"self.xml\"/>")), -3,
         "Error processing VideoMedia element - Error: Error loading file for media - self.xml"},
    };
    for (const Case& c : cases) {
        // Cases with empty content are the ones about files that do not exist. This is why
        // empty.xml holds a line end: an empty string would leave it unwritten.
        if (!c.content.empty()) writeText(dir.file(c.name), c.content);
        // "x" is passed bare, without a folder, so there is no extension anywhere in the path. The
        // result is -5 and not the -1 of a file that cannot be opened, which shows that the type
        // is judged from the name first.
        Loaded l(c.name == "x" ? "x" : dir.file(c.name));
        EXPECT_EQ(l.handle, c.result) << c.name;
        EXPECT_TRUE(saysWithCause(l.error, c.error)) << c.name;
    }

    // A menu-model file is only named.
    writeText(dir.file("model.xml"), "<KovaMediaManager version=\"1\"><Whatever/></KovaMediaManager>");
    // The element inside is unknown to the project schema, yet the load succeeds, since the
    // content of such a file is not checked against it. The project carries the path and the mark
    // that tells its kind.
    Loaded model(dir.file("model.xml"));
    ASSERT_GT(model.handle, 0) << model.error;
    EXPECT_TRUE(model.project()->isMenuModelProject());
    EXPECT_EQ(model.project()->sourcePath, dir.file("model.xml"));
}

// A huge file named .xml is refused before it is decoded.
TEST(ProjectLoader, OversizedProjectFile)
{
    ScratchDir dir;
    const std::string path = dir.file("huge.xml");
    writeText(path, "<KovaMediaFile Version=\"1\">");
    // 64u << 20 is 67108864, so the file is one byte longer than 64 MiB. Growing it also leaves
    // the root element without an end tag; a loader that went on to scan it would report an XML
    // error and not the -1 expected below.
    std::filesystem::resize_file(path, (64u << 20) + 1); // sparse: nothing big is written
    Loaded l(path);
    EXPECT_EQ(l.handle, -1);
    // Compared exactly: the text is the same as for a file that does not exist, with no cause
    // added.
    EXPECT_EQ(l.error, "Unable to open the file : " + path);
}

TEST(ProjectLoader, MediaFileTitlesAndStreams)
{
    Loaded l(kTwoAudio);
    ASSERT_GT(l.handle, 0) << l.error;
    const Project& p = *l.project();
    // A project made from a media file keeps the parser that read it. The assertion stands before
    // the titles are examined.
    ASSERT_NE(p.parser, nullptr);
    EXPECT_EQ(p.sourcePath, kTwoAudio);
    ASSERT_EQ(p.titles.size(), 1u);
    const ProjectTitle& t = p.titles[0];
    // Titles taken from a media file have no name of their own, so they are named by their index
    // from 0 in three digits; a second one would be "Title 001".
    EXPECT_EQ(t.name, u"Title 000");
    ASSERT_EQ(t.streams.size(), 3u);
    const ProjectStreamType types[] = {ProjectStreamType::Video, ProjectStreamType::Audio, ProjectStreamType::Audio};
    for (int i = 0; i < 3; ++i) {
        const ProjectStream& s = t.streams[i];
        EXPECT_EQ(s.type, types[i]);
        EXPECT_EQ(s.streamIndex, i);
        // streamIndex counts from 0 over the whole file, while trackOfType counts from 1 within a
        // type. For video, audio, audio the indices are 0, 1, 2 and the track numbers 1, 1, 2, so
        // just the last stream has a 2.
        EXPECT_EQ(s.trackOfType, i == 2 ? 2 : 1);
        EXPECT_EQ(s.source.kind, ProjectStreamSource::Kind::PlainFile);
        EXPECT_EQ(s.source.path, kTwoAudio);
    }
    // Rate divided by scale gives the frames per second: 25 / 1 is 25, so the 125 frames checked
    // below last five seconds.
    EXPECT_EQ(t.streams[0].rate, 25u);
    EXPECT_EQ(t.streams[0].scale, 1u);
    EXPECT_EQ(t.streams[0].frameCount, 125u);
}

// A file of two title segments (the sample clip twice) gives two titles read
// from their segments.
TEST(ProjectLoader, MultiSegmentFileGivesSegmentSources)
{
    ScratchDir dir;
    std::vector<std::uint8_t> one = test::readWholeFile(kAv);
    std::vector<std::uint8_t> two = one;
    // The copy is read from one and not from two itself, because growing a vector can move its
    // storage and invalidate iterators into it.
    two.insert(two.end(), one.begin(), one.end());
    test::writeWholeFile(dir.file("two.kova"), two);
    Loaded l(dir.file("two.kova"));
    ASSERT_GT(l.handle, 0) << l.error;
    const Project& p = *l.project();
    ASSERT_EQ(p.titles.size(), 2u);
    EXPECT_EQ(p.titles[1].name, u"Title 001");
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_FALSE(p.titles[i].streams.empty());
        const ProjectStreamSource& s = p.titles[i].streams[0].source;
        EXPECT_EQ(s.kind, ProjectStreamSource::Kind::TitleSegment);
        // The segments lie back to back, so the first starts at 0 and the second at the size of
        // one clip. The path remains that of the whole file; offset and size select the part.
        EXPECT_EQ(s.offset, i * one.size());
        EXPECT_EQ(s.size, one.size());
        EXPECT_EQ(s.path, dir.file("two.kova"));
    }
}

// A menu part after the title: one menu chunk keeps the title segments as
// titles; a second menu chunk makes the file unreadable.
TEST(ProjectLoader, MenuChunksInAMediaFile)
{
    // Sizes in a RIFF file are stored with the lowest byte first: 28 becomes 1C 00 00 00. The
    // result is a std::string, so its zero bytes are kept when it is appended.
    auto le32 = [](std::uint32_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    // The list is "KMNU" plus 12 bytes for each chunk (name, size, four bytes of data), so 16
    // bytes for one chunk and 28 for two. The RIFF size counts what follows it: 4 for the form
    // type, 8 for the LIST header and the list itself, giving 28 or 40. If chunks are changed
    // these sums follow by themselves, but the constants 4 and 8 must match the layout.
    auto menuPart = [&](int chunks) {
        std::string list = "KMNU";
        for (int i = 0; i < chunks; ++i) list += "MENU" + le32(4) + le32(0);
        return "RIFF" + le32(static_cast<std::uint32_t>(4 + 8 + list.size())) + "MENU" + "LIST" +
               le32(static_cast<std::uint32_t>(list.size())) + list;
    };
    const std::vector<std::uint8_t> title = test::readWholeFile(kAv);
    ScratchDir dir;
    for (int chunks : {1, 2}) {
        std::vector<std::uint8_t> bytes = title;
        for (char c : menuPart(chunks)) bytes.push_back(static_cast<std::uint8_t>(c));
        const std::string path = dir.file("menu" + std::to_string(chunks) + ".kova");
        test::writeWholeFile(path, bytes);
        Loaded l(path);
        if (chunks == 2) {
            EXPECT_EQ(l.handle, -2);
            // The file is refused as a whole; the title in front of the menu part, readable by
            // itself, is not offered.
            EXPECT_EQ(l.error, "Unable to parse the file " + path);
            continue;
        }
        ASSERT_GT(l.handle, 0) << l.error;
        ASSERT_EQ(l.project()->titles.size(), 1u);
        const ProjectStreamSource& s = l.project()->titles[0].streams.at(0).source;
        // There is just one title, yet its source is a segment and not a plain file, because the
        // menu part follows it. The size must stop at the end of the title's bytes, leaving the
        // menu part out.
        EXPECT_EQ(s.kind, ProjectStreamSource::Kind::TitleSegment);
        EXPECT_EQ(s.offset, 0u);
        EXPECT_EQ(s.size, title.size());
    }
}

TEST(ProjectLoader, UnknownStreamTypeFailsTheLoad)
{
    ScratchDir dir;
    std::vector<std::uint8_t> bytes = test::readWholeFile(kAv);
    // The audio stream's strh type becomes "txts".
    const std::string auds = "auds";
    // Finds the first place where the four letters stand. They are replaced by four others, so no
    // chunk size in the file needs changing and the stream type is all that differs.
    const auto at = std::search(bytes.begin(), bytes.end(), auds.begin(), auds.end());
    // Without a match, the copy below would write past the end of the vector.
    ASSERT_NE(at, bytes.end());
    std::copy_n("txts", 4, at);
    test::writeWholeFile(dir.file("odd.avi"), bytes);
    Loaded l(dir.file("odd.avi"));
    EXPECT_EQ(l.handle, -2);
    // The code is the same as for a file that cannot be parsed, but here the error text stays
    // empty.
    EXPECT_EQ(l.error, "");
}

TEST(ProjectLoader, SubtitleFileAsProject)
{
    ScratchDir dir;
    ASSERT_EQ(setTempDirectory(dir.path().string()), 0);
    // Declared outside the block so that the path can still be tested after the project has been
    // released.
    std::string temp;
    {
        // A project made from a subtitle file refers to a temporary media file made from it, not
        // to the file itself. The checks follow that temporary file: it lies in the directory set
        // above, is called sub*.tmp, is the one entry in temporaryFiles and exists while the
        // project is loaded.
        Loaded l(fixture("subtitles/subs.srt"));
        ASSERT_GT(l.handle, 0) << l.error;
        const Project& p = *l.project();
        ASSERT_EQ(p.titles.size(), 1u);
        EXPECT_EQ(p.titles[0].name, u"Title 000");
        ASSERT_EQ(p.titles[0].streams.size(), 1u);
        const ProjectStream& s = p.titles[0].streams[0];
        EXPECT_EQ(s.type, ProjectStreamType::Subtitle);
        temp = s.source.path;
        const std::string name = std::filesystem::path(temp).filename().string();
        EXPECT_EQ(std::filesystem::path(temp).parent_path(), dir.path());
        EXPECT_EQ(name.substr(0, 3), "sub");
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_EQ(p.temporaryFiles, std::vector<std::string>{temp});
        EXPECT_TRUE(std::filesystem::exists(temp));
        // The table has an entry for the temporary file under the path of the subtitle file it was
        // made from, not under the temporary name.
        const NameRegistry::Entry* e = NameRegistry::instance().find(toUtf16(fixture("subtitles/subs.srt")));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, NameRegistry::kTemporaryMediaFile);
    }
    EXPECT_FALSE(std::filesystem::exists(temp)); // released with the project

    // An audio file the same way, with its own prefix.
    Loaded a(mediaFixture("ac3_small_padded.ac3"));
    ASSERT_GT(a.handle, 0) << a.error;
    ASSERT_EQ(a.project()->titles.size(), 1u);
    ASSERT_EQ(a.project()->titles[0].streams.size(), 1u);
    EXPECT_EQ(a.project()->titles[0].streams[0].type, ProjectStreamType::Audio);
    EXPECT_EQ(std::filesystem::path(a.project()->titles[0].streams[0].source.path).filename().string().substr(0, 3),
              "aud");

    // A subtitle file that cannot be muxed leaves nothing behind.
    writeText(dir.file("bad.srt"), "not a subtitle file at all");
    // Taken after bad.srt is written, so that the test file itself is in the count. If the failed
    // load left a temporary file, the second count would be higher by one.
    const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    Loaded bad(dir.file("bad.srt"));
    // -6 marks a subtitle or audio file that could not be turned into a media file. As with an
    // unknown stream type, there is no error text.
    EXPECT_EQ(bad.handle, -6);
    EXPECT_EQ(bad.error, "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before);
}

// ---------------------------------------------------------------------------
// Whole projects

// The sample project in a folder of its own, its media linked beside it.
struct SampleProject {
    SampleProject()
    {
        // The media keep the names by which the project refers to them and sit in its folder,
        // where relative names are looked up. Links avoid copying the clips.
        for (const char* name : {"av_xvid_mp3.avi", "ac3_48k_384k_stereo.ac3"})
            std::filesystem::create_symlink(mediaFixture(name), dir.file(name));
        std::filesystem::create_symlink(fixture("subtitles/subs.srt"), dir.file("subs.srt"));
        std::filesystem::copy_file(fixture("project/project.xml"), dir.file("project.xml"));
        // Temporary files get a folder below the project's, so a test can tell from a path whether
        // a stream was read from the media itself or from a file made during the load.
        setTempDirectory(dir.file("temp"));
        std::filesystem::create_directory(dir.file("temp"));
    }
    // As a member it exists before the constructor body runs. A SampleProject has to be declared
    // before the Loaded that uses it, so that the files outlast the project.
    ScratchDir dir;
};

TEST(ProjectLoader, SampleProject)
{
    SampleProject sample;
    // The current folder belongs to the whole process. Relative media names are resolved against
    // the project file, and doing that by changing folder would disturb other code that uses
    // relative paths.
    const std::filesystem::path cwd = std::filesystem::current_path();
    Loaded l(sample.dir.file("project.xml"));
    ASSERT_GT(l.handle, 0) << l.error;
    EXPECT_EQ(std::filesystem::current_path(), cwd); // media resolved without moving
    const Project& p = *l.project();
    EXPECT_FALSE(p.menus.has_value());
    ASSERT_EQ(p.titles.size(), 1u);
    const ProjectTitle& t = p.titles[0];
    EXPECT_EQ(t.name, u"Test Pattern");
    EXPECT_EQ(t.defaultAudioTrack, 1);
    EXPECT_EQ(t.defaultSubtitleTrack, 1);
    ASSERT_TRUE(t.description.has_value());
    ASSERT_EQ(t.description->translations.size(), 2u);
    EXPECT_EQ(t.description->translations[1].language, u"de");
    EXPECT_EQ(t.description->translations[1].text, u"Testbild");

    // Chapters come before the media: frames from 25 fps.
    ASSERT_EQ(t.chapters.size(), 2u);
    EXPECT_EQ(t.chapters[0].name, u"Opening");
    EXPECT_TRUE(t.chapters[1].hasFrames);
    // At 25 frames per second, frame 75 is at 3 seconds and frame 150 at 6.
    EXPECT_EQ(t.chapters[1].startFrame, 75u);
    EXPECT_EQ(t.chapters[1].endFrame, 150u);
    EXPECT_EQ(t.chapters[1].description.translations[0].text, u"Second half");

    ASSERT_EQ(t.streams.size(), 4u);
    const ProjectStream& video = t.streams[0];
    EXPECT_EQ(video.type, ProjectStreamType::Video);
    EXPECT_EQ(video.source.path, sample.dir.file("av_xvid_mp3.avi"));
    EXPECT_EQ(video.source.kind, ProjectStreamSource::Kind::PlainFile);
    EXPECT_EQ(video.streamName, "");

    const ProjectStream& english = t.streams[1];
    EXPECT_EQ(english.type, ProjectStreamType::Audio);
    // Index 1 and track 1 describe the same stream: it is the second in its file, behind the
    // video, but the first of the audio type.
    EXPECT_EQ(english.streamIndex, 1);
    EXPECT_EQ(english.trackOfType, 1);
    EXPECT_EQ(english.language, u"en");
    EXPECT_EQ(english.streamName, "");
    ASSERT_TRUE(english.description.has_value());
    EXPECT_EQ(english.description->translations[0].text, u"English stereo");

    const ProjectStream& french = t.streams[2];
    EXPECT_EQ(french.type, ProjectStreamType::Audio);
    EXPECT_EQ(french.language, u"fr");
    EXPECT_EQ(french.streamName, "Audio - fr-FR;02");
    EXPECT_TRUE(isValidStreamName(french.streamName));
    // The parent folder shows that this stream is read from a temporary file made during the load,
    // whereas the video above is read from the linked clip directly.
    EXPECT_EQ(std::filesystem::path(french.source.path).parent_path(), sample.dir.path() / "temp");

    const ProjectStream& subtitle = t.streams[3];
    EXPECT_EQ(subtitle.type, ProjectStreamType::Subtitle);
    EXPECT_EQ(subtitle.language, u"en");
    // Track numbers start again for each type and source, so the fourth stream of the title is
    // still subtitle track 1.
    EXPECT_EQ(subtitle.trackOfType, 1);
    EXPECT_TRUE(std::filesystem::exists(subtitle.source.path));

    // Names: the title, then the chapters.
    const NameRegistry& names = NameRegistry::instance();
    ASSERT_NE(names.find(u"Test Pattern"), nullptr);
    EXPECT_EQ(names.find(u"Test Pattern")->number, 1);
    // The table points at the record inside the loaded project and not at a copy used while
    // reading. A record that moved after its name was entered would leave this pointer stale.
    EXPECT_EQ(names.find(u"Test Pattern")->object, &t);
    // The title takes 1 and the two chapters 2 and 3.
    EXPECT_EQ(names.numberOf(&t.chapters[1]), 3);

    // A second load in the same process starts from a fresh name table.
    Loaded again(sample.dir.file("project.xml"));
    EXPECT_GT(again.handle, 0) << again.error;
}

// Each load has a name table of its own: names left in the process-wide
// table by anyone else neither clash with the project's nor shift their
// numbers; after the load that table holds the project's names, and a check
// leaves it empty.
TEST(ProjectLoader, NamesBelongToTheirLoad)
{
    SampleProject sample;
    // Its address serves as an object that belongs to no project; the value is not used.
    int stale = 0;
    NameRegistry::instance().reset();
    // Both names occur in the sample project, as a chapter and as the title. With a shared table
    // they would clash with it, and since they take numbers 1 and 2, the title could not become
    // number 1.
    NameRegistry::instance().enter(u"Opening", &stale, NameRegistry::kMenu);
    NameRegistry::instance().enter(u"Test Pattern", &stale, NameRegistry::kButton);
    {
        Loaded l(sample.dir.file("project.xml"));
        ASSERT_GT(l.handle, 0) << l.error;
        const NameRegistry& names = NameRegistry::instance();
        ASSERT_NE(names.find(u"Test Pattern"), nullptr);
        EXPECT_EQ(names.find(u"Test Pattern")->number, 1);
        EXPECT_EQ(names.find(u"Test Pattern")->kind, NameRegistry::kTitle);
        EXPECT_EQ(names.find(u"Test Pattern")->object, &l.project()->titles[0]);
        // 0 is the answer for an object without an entry, so the names entered beforehand are gone
        // from the table.
        EXPECT_EQ(names.numberOf(&stale), 0);
    }
    std::string error;
    console().beginCapture();
    // The check goes through its own function and gives back a result code, not a handle, so there
    // is nothing to release and Loaded cannot be used. The output is captured by hand for that
    // reason.
    const int checked = checkProjectFile(sample.dir.file("project.xml"), error);
    console().endCapture();
    EXPECT_EQ(checked, 0) << error;
    EXPECT_EQ(NameRegistry::instance().lastNumber(), 0);
}

TEST(ProjectLoader, ChapterFramesFollowTheVideoRate)
{
    ScratchDir dir;
    // A is given in times, B in frames, and C in times that lie just on either side of frame 1,
    // which begins at 0.04 seconds.
    const std::string chapters = "<Chapters><Chapter Name=\"A\" StartTime=\"10\" EndTime=\"20\">" + description() +
                                 "</Chapter><Chapter Name=\"B\" StartFrame=\"7\" EndFrame=\"9\">" + description() +
                                 "</Chapter><Chapter Name=\"C\" StartTime=\"0.039\" EndTime=\"0.041\">" +
                                 description() + "</Chapter></Chapters>";
    const std::string media = "<TitleMedia><VideoMedia FileName=\"" + kAv + "\"/></TitleMedia>";
    // Chapters read before the media get frames; those read after keep their times only.
    writeText(dir.file("before.xml"), projectXml("<Title Name=\"T\">" + description() + chapters + media + "</Title>"));
    writeText(dir.file("after.xml"), projectXml("<Title Name=\"T\">" + description() + media + chapters + "</Title>"));

    Loaded before(dir.file("before.xml"));
    ASSERT_GT(before.handle, 0) << before.error;
    const auto& c = before.project()->titles[0].chapters;
    ASSERT_EQ(c.size(), 3u);
    EXPECT_TRUE(c[0].hasFrames);
    // 10 seconds and 20 seconds times 25 give 250 and 500. Chapter B was written in frames and is
    // taken over without conversion.
    EXPECT_EQ(c[0].startFrame, 250u);
    EXPECT_EQ(c[0].endFrame, 500u);
    EXPECT_EQ(c[1].startFrame, 7u);
    EXPECT_EQ(c[1].endFrame, 9u);
    // 0.039 times 25 is 0.975 and becomes 0; 0.041 times 25 is 1.025 and becomes 1. Rounding to
    // the nearest frame would give 1 for both.
    EXPECT_EQ(c[2].startFrame, 0u); // truncated toward zero
    EXPECT_EQ(c[2].endFrame, 1u);

    Loaded after(dir.file("after.xml"));
    ASSERT_GT(after.handle, 0) << after.error;
    const auto& d = after.project()->titles[0].chapters;
    // hasFrames tells which pair of fields counts. A keeps its times, while B has frames in either
    // order because they stood in the file.
    EXPECT_FALSE(d[0].hasFrames);
    EXPECT_DOUBLE_EQ(d[0].startTime, 10.0);
    EXPECT_DOUBLE_EQ(d[0].endTime, 20.0);
    EXPECT_TRUE(d[1].hasFrames);
}

TEST(ProjectLoader, MenusEventsAndButtons)
{
    ScratchDir dir;
    // Holds two audio selections for title T with a subtitle selection between them, to show that
    // a later choice replaces an earlier one. The single navigation comes last.
    const std::string selectAction =
        "<SelectAction><AudioSelect Title=\"T\" Track=\"1\"/><SubtitleSelect Title=\"T\" Track=\"1\"/>"
        "<AudioSelect Title=\"T\" Track=\"2\"/><MenuTransition Menu=\"E\" Button=\"Go\"/></SelectAction>";
    // "Go" refers to "Back" before that button has been read, so names in Nav have to be accepted
    // as forward references. "Back" lists its children in another order than "Go", which is
    // allowed too.
    const std::string buttons =
        "<Button Name=\"Go\" OverlayFrame=\"3\">" + selectAction +
        "<Nav Left=\"Back\" Down=\"Back\"/><Position Left=\"10\" Top=\"20\" Width=\"30\" Height=\"40\"/></Button>"
        "<Button Name=\"Back\" OverlayFrame=\"4\"><Position Left=\"0\" Top=\"0\" Width=\"1\" Height=\"1\"/><Nav/>"
        "<SelectAction><ButtonSelect Button=\"Go\"/></SelectAction></Button>";
    // Written in the order overlay, audio, video, the reverse of what is expected after the load.
    // The audio has neither locale nor description, which menu media can do without.
    const std::string menuMedia = "<MenuMedia><OverlayMedia FileName=\"" + fixture("subtitles/subs.srt") +
                                  "\"/><AudioMedia FileName=\"" + kAv + "\"/><VideoMedia FileName=\"" + kVideo +
                                  "\"/></MenuMedia>";
    // Also covers the spelling of values: the menu types are in lower case, the language is given
    // as the word "english", and GlobalMenus carries an attribute that has no effect. Menu E
    // stands before S although S is the start menu of the group.
    const std::string xml =
        projectXml(titleXml("T") +
                   "<Menus InitialMenu=\"S\" DefaultMenuLanguage=\"english\">"
                   "<GlobalMenus Start=\"ignored\"><Menu Name=\"G\" Type=\"force\">" +
                   menuMedia +
                   "<ExitAction><Resume Title=\"T\"/></ExitAction></Menu></GlobalMenus>"
                   "<LanguageGroup Language=\"en\" StartMenu=\"S\" RootMenu=\"E\">"
                   "<Menu Name=\"E\" Type=\"chapter\" StartButton=\"Back\">" +
                   menuMedia +
                   "<EnterAction><SubtitleSelect Title=\"T\" Track=\"2\"/></EnterAction>"
                   "<ExitAction><Play Title=\"T\" Chapter=\"C\"/></ExitAction>" +
                   buttons +
                   "</Menu>"
                   "<Menu Name=\"S\">" +
                   menuMedia +
                   "<ExitAction><MenuTransition Menu=\"E\"/></ExitAction>"
                   "<Button Name=\"Only\" OverlayFrame=\"0\"><SelectAction><Play Title=\"T\"/></SelectAction><Nav/>"
                   "<Position Left=\"0\" Top=\"0\" Width=\"1\" Height=\"1\"/></Button></Menu>"
                   "</LanguageGroup></Menus>");
    writeText(dir.file("menus.xml"), xml);
    setTempDirectory(dir.path().string());
    Loaded l(dir.file("menus.xml"));
    ASSERT_GT(l.handle, 0) << l.error;
    ASSERT_TRUE(l.project()->menus.has_value());
    const ProjectMenus& m = *l.project()->menus;
    EXPECT_EQ(m.defaultMenuLanguage, u"en");
    EXPECT_EQ(m.initialMenu, u"S");
    ASSERT_EQ(m.groups.size(), 2u);
    // The global menus form a group like the others, marked by an empty language. They come first
    // here because they stand first in the file.
    EXPECT_EQ(m.groups[0].language, u"");
    ASSERT_EQ(m.groups[0].menus.size(), 1u);
    EXPECT_EQ(m.groups[0].menus[0].type, ProjectMenuType::Force);

    // The start menu leads its group.
    const ProjectMenuGroup& g = m.groups[1];
    ASSERT_EQ(g.menus.size(), 2u);
    // In the file E comes first; S is moved ahead because StartMenu names it. Code that uses the
    // groups can take the first menu as the one to start with.
    EXPECT_EQ(g.menus[0].name, u"S");
    EXPECT_EQ(g.menus[0].type, ProjectMenuType::Other);
    EXPECT_EQ(g.menus[0].startButton, u"Only"); // the first button without StartButton
    EXPECT_EQ(g.rootMenu, u"E");

    const ProjectMenu& e = g.menus[1];
    EXPECT_EQ(e.type, ProjectMenuType::Chapter);
    EXPECT_EQ(e.startButton, u"Back");
    // Media in the order video, audio, overlay.
    ASSERT_EQ(e.media.size(), 3u);
    EXPECT_EQ(e.media[0].type, ProjectStreamType::Video);
    EXPECT_EQ(e.media[1].type, ProjectStreamType::Audio);
    EXPECT_EQ(e.media[2].type, ProjectStreamType::Subtitle);
    ASSERT_TRUE(e.enterEvent && e.exitEvent);
    // An enter event may consist of selections alone. The kind in a selection is 0 for audio and 1
    // for subtitles.
    EXPECT_EQ(e.enterEvent->navigation, ProjectEvent::Navigation::None);
    ASSERT_EQ(e.enterEvent->selections.size(), 1u);
    EXPECT_EQ(e.enterEvent->selections[0].kind, 1);
    EXPECT_EQ(e.exitEvent->navigation, ProjectEvent::Navigation::Play);
    EXPECT_EQ(e.exitEvent->target, u"T");
    // The meaning of secondary depends on the navigation: a chapter for Play, a button for
    // MenuTransition, as with "Go" further down.
    EXPECT_EQ(e.exitEvent->secondary, u"C");

    ASSERT_EQ(e.buttons.size(), 2u);
    const ProjectButton& go = e.buttons[0];
    EXPECT_EQ(go.overlayFrame, 3);
    EXPECT_EQ(go.left, 10);
    EXPECT_EQ(go.top, 20);
    EXPECT_EQ(go.width, 30);
    EXPECT_EQ(go.height, 40);
    EXPECT_EQ(go.navLeft, u"Back");
    EXPECT_EQ(go.navDown, u"Back");
    // A direction that Nav does not mention is an empty name.
    EXPECT_EQ(go.navUp, u"");
    ASSERT_TRUE(go.selectEvent.has_value());
    // Two audio selections for one title: one selection, the second track.
    const auto& sel = go.selectEvent->selections;
    // Three selections were written and two remain. The second audio choice overwrote the track in
    // the place of the first, so audio still comes before the subtitle selection.
    ASSERT_EQ(sel.size(), 2u);
    EXPECT_EQ(sel[0].kind, 0);
    EXPECT_EQ(sel[0].track, 2);
    EXPECT_EQ(sel[1].kind, 1);
    EXPECT_EQ(sel[1].track, 1);
    EXPECT_EQ(go.selectEvent->navigation, ProjectEvent::Navigation::MenuTransition);
    EXPECT_EQ(go.selectEvent->target, u"E");
    EXPECT_EQ(go.selectEvent->secondary, u"Go");
    EXPECT_EQ(e.buttons[1].selectEvent->navigation, ProjectEvent::Navigation::ButtonSelect);

    // Names point at the records where they rest, numbered in order of entry.
    const NameRegistry& names = NameRegistry::instance();
    // Both the reordering of the menus and the growth of the lists move records about, so these
    // pointers hold only if they are set once the records have reached their final place.
    EXPECT_EQ(names.find(u"E")->object, &e);
    EXPECT_EQ(names.find(u"Go")->object, &go);
    EXPECT_EQ(names.find(u"Go")->kind, NameRegistry::kButton);
    EXPECT_LT(names.find(u"E")->number, names.find(u"Go")->number);
    // The numbers follow the file, E, then its buttons, then S, and not the stored order in which
    // S leads. Moving the start menu to the front must not renumber anything.
    EXPECT_LT(names.find(u"Go")->number, names.find(u"S")->number);
}

TEST(ProjectLoader, TextEncodingsAndReferences)
{
    // The same title name in UTF-8 and in Latin-1, with references.
    struct Case {
        const char* file;
        // The mark goes before the whole file and not before the name. The second file has no
        // mark, and the byte C9 followed by 'p' makes it invalid as UTF-8, so all of it is read as
        // Latin-1.
        std::string prefix;
        std::string name;
    } cases[] = {
        {"utf8.xml", "\xEF\xBB\xBF", "\xC3\x89pisode &amp; &#233;t&#xE9; &bogus;"},
        {"latin1.xml", "", "\xC9pisode &amp; &#233;t&#xE9; &bogus;"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        writeText(dir.file(c.file),
                  c.prefix + projectXml("<Title Name=\"" + c.name + "\">" + description("Tom &quot;&lt;&gt;&apos;") +
                                        "<TitleMedia><VideoMedia FileName=\"" + kAv + "\"/></TitleMedia></Title>"));
        Loaded l(dir.file(c.file));
        ASSERT_GT(l.handle, 0) << c.file << l.error;
        const ProjectTitle& t = l.project()->titles[0];
        // One expected text for both files: the accented letters may come from bytes or from
        // decimal and hexadecimal references, and the unknown reference remains as written.
        EXPECT_EQ(t.name, u"\u00C9pisode & \u00E9t\u00E9 &bogus;") << c.file;
        EXPECT_EQ(t.description->translations[0].text, u"Tom \"<>'") << c.file;
    }
}

TEST(ProjectLoader, RelativeMediaPathsAndNestedProjects)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    // The extension is in capitals, so the type must be recognised without regard to case, while
    // the name itself must not be changed, since the file system may tell the two apart.
    std::filesystem::create_symlink(kTwoAudio, dir.file("sub/Clip.AVI"));
    // An inner project naming its media relative to its own folder.
    writeText(dir.file("sub/inner.xml"),
              projectXml(titleXml("Inner", "",
                                  "<VideoMedia FileName=\"Clip.AVI\"/><AudioMedia FileName=\"Clip.AVI\" "
                                  "SourceTrack=\"2\" Locale=\"de\">" +
                                      description() + "</AudioMedia>")));
    // Refers to the inner project twice as if it were a media file: once with a locale of its own
    // and once without, to see which one wins.
    writeText(dir.file("outer.xml"),
              projectXml(titleXml("Outer", "",
                                  "<VideoMedia FileName=\"sub/Clip.AVI\"/>"
                                  "<AudioMedia FileName=\"sub/inner.xml\" Locale=\"it\" CountryCode=\"IT\" "
                                  "MediaDesc=\"1\">" +
                                      description() +
                                      "</AudioMedia>"
                                      "<AudioMedia FileName=\"sub/inner.xml\">" +
                                      description() + "</AudioMedia>")));
    Loaded l(dir.file("outer.xml"));
    ASSERT_GT(l.handle, 0) << l.error;
    const ProjectTitle& t = l.project()->titles[0];
    ASSERT_EQ(t.streams.size(), 3u);
    EXPECT_EQ(t.streams[0].source.path, dir.file("sub/Clip.AVI")); // case kept
    // The inner project's first audio stream: the file's second audio track.
    EXPECT_EQ(t.streams[1].trackOfType, 2);
    EXPECT_EQ(t.streams[1].language, u"it");
    // Built from the attributes of the reference: Locale "it", CountryCode "IT" and MediaDesc 1 as
    // two digits. The next stream has no country code or MediaDesc and gets no name.
    EXPECT_EQ(t.streams[1].streamName, "Audio - it-IT;01");
    EXPECT_EQ(t.streams[2].language, u"de"); // kept from the source
    EXPECT_EQ(t.streams[2].streamName, "");
    // Three elements name two files, the clip and the inner project. The second reference to the
    // inner project uses the one already loaded.
    EXPECT_EQ(l.project()->referenced.size(), 2u); // each file loaded once
}

} // namespace
} // namespace kova
