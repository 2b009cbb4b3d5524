#!/usr/bin/env bash
# Runs the muxer on the sample media in examples/media and shows what it made.
# Everything it writes goes to out/ at the top of the checkout.
set -u
bin=${1:-build/bin/kovamux}
here=$(cd "$(dirname "$0")" && pwd)
out="$(cd "$here/.." && pwd)/out"
mkdir -p "$out"

run() {
  echo
  echo "\$ kovamux $*"
  "$bin" "$@"
  local code=$?
  echo "[exit code $code]"
  return 0
}

echo "Every output of this demo goes to $out"
echo
echo "== Remux of a sample AVI (video + MP3 audio): the main job"
run -r "$here/media/sample.avi" -o "$out/sample_remux.avi"

echo
echo "== A converter input (AVI inside a .gvi name)"
run -r "$here/media/clip.gvi" -o "$out/clip.avi"

echo
echo "== A title from separate tracks: the video of one file, the audio of another"
run -v "$here/media/video_only.avi" -a "(Audio-en-US;02)" "#1" "$here/media/sample.avi" -o "$out/title.avi"

echo
echo "== A SubRip subtitle track beside the video, its cues drawn as outlined pictures"
run -v "$here/media/video_only.avi" -s "(Subtitle-en-US;01)" "$here/media/subs.srt" -o "$out/subtitled.avi"
if [ -x "$(dirname "$bin")/kvsb2png" ]; then
  echo
  echo "\$ kvsb2png -d $out/subtitled.avi $out/subtitles"
  "$(dirname "$bin")/kvsb2png" -d "$out/subtitled.avi" "$out/subtitles"
fi

echo
echo "== An MP3 file as the audio track, named and delayed by 200 ms"
run -v "$here/media/video_only.avi" -a "(Audio-en-US;02)" o200 "$here/media/tone.mp3" -o "$out/title_mp3.avi"

echo
echo "== DVD sub-pictures (a VobSub .idx + .sub pair) beside the video"
run -v "$here/media/video_only.avi" -s "(Subtitle-en-US;01)" "$here/media/vobsub.idx" -o "$out/vobsub.avi"
if [ -x "$(dirname "$bin")/kvsb2png" ]; then
  echo
  echo "\$ kvsb2png -d $out/vobsub.avi $out/vobsub"
  "$(dirname "$bin")/kvsb2png" -d "$out/vobsub.avi" "$out/vobsub"
fi

echo
echo "== Checking the title: chunk structure and the file tests"
echo "\$ kmfcheck $out/title.avi"
"$(dirname "$bin")/kmfcheck" "$out/title.avi" | tail -22
echo "[exit code ${PIPESTATUS[0]}]"

echo
echo "== Menu construction: two titles, English and French menus (examples/project.xml)"
run -x "$here/project.xml" -t "$out/work" -o "$out/sample.kova"
echo
echo "\$ kmfcheck $out/sample.kova"
"$(dirname "$bin")/kmfcheck" "$out/sample.kova" | tail -22
echo "[exit code ${PIPESTATUS[0]}]"
echo
echo "\$ kmfmodel $out/sample.kova   (French translations, then the French menus)"
"$(dirname "$bin")/kmfmodel" "$out/sample.kova" > "$out/sample.model.xml"
grep 'Translation .*languageCode="fr"' "$out/sample.model.xml"
sed -n '/languageCode="fr" startingMenuID/,/<\/LanguageMenus>/p' "$out/sample.model.xml" | head -30

echo
echo "== The same project with an automatic header menu over a background video (-b)"
run -x "$here/project.xml" -t "$out/work_header" -o "$out/sample_header.kova" -b "$here/media/header_background.avi"
echo
echo "\$ kmfcheck $out/sample_header.kova"
"$(dirname "$bin")/kmfcheck" "$out/sample_header.kova" | tail -22
echo "[exit code ${PIPESTATUS[0]}]"
if [ -x "$(dirname "$bin")/kvsb2png" ]; then
  echo
  echo "\$ kvsb2png $out/work_header/headMenuSubtitle.avi $out/header_overlay   (one picture per highlighted button)"
  "$(dirname "$bin")/kvsb2png" "$out/work_header/headMenuSubtitle.avi" "$out/header_overlay" | tail -3
fi

if [ -x "$(dirname "$bin")/kmfpreview" ]; then
  echo
  echo "== The menus without a player: pictures and a page to click through"
  for name in sample sample_header; do
    echo "\$ kmfpreview $out/$name.kova -o $out/preview_$name"
    "$(dirname "$bin")/kmfpreview" "$out/$name.kova" -o "$out/preview_$name" | tail -2
    echo "[exit code ${PIPESTATUS[0]}]"
  done
fi

echo
echo "== Refusals, on purpose: what a wrong command line looks like"
echo "   (x.wav is no input kovamux takes: it names the file and ends with exit code 4)"
run -a x.wav -o "$out/z"
echo "   (no -o: the line is not accepted, kovamux prints its usage and ends with exit code 255)"
run -v "$here/media/video_only.avi"

echo
echo "== What the demo made, in $out"
ls -l "$out" 2>/dev/null
cat <<EOT

Open these in a video player (mpv, VLC, ffplay):
  $out/sample_remux.avi    the remuxed sample
  $out/title.avi           video of one file, audio of another
  $out/subtitled.avi       with its SubRip subtitles drawn as pictures
The subtitle pictures as PNG files: $out/subtitles/ and $out/vobsub/
The interactive media file with menus: $out/sample.kova
  (its menu model as XML: $out/sample.model.xml; check any file with build/bin/kmfcheck)
Its menus to click through in a web browser: $out/preview_sample/index.html
  (with the automatic header menu: $out/preview_sample_header/index.html)
EOT
