#!/usr/bin/env bash
# Text subtitle speed: writes a film-length SubRip file (1,500 cues over two
# hours: one or two lines of 20 to 80 characters, some too wide for one line,
# tags and accented letters), then renders every cue and builds its packet as
# a text subtitle track does. Prints the cues per second; the goal is the
# whole film in under one second.
#
#   bench/subtitles.sh [build dir (default: build)] [cues (default 1500)]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cues=${2:-1500}
render=$build/bin/subtitle_render
[ -x "$render" ] || { echo "$render not found; build first (make)"; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/subtitle-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
srt=$dir/film.srt

awk -v cues="$cues" 'BEGIN {
    srand(1234)
    split("the of and to a in that it is was he for on are as with his they I at be this have from or one had by word but not what all were we when your can said there use an each which she do how their if will up other about out many then them these so some her would make like him into time has look two more write go see number no way could people my than first water been call who oil its now find long down day did get come made may part", w, " ")
    n = length(w)
    for (i = 1; i <= cues; i++) {
        start = i * 4700; end = start + 2500 + (i % 7) * 200
        printf "%d\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\n", i,
            int(start / 3600000), int(start / 60000) % 60, int(start / 1000) % 60, start % 1000,
            int(end / 3600000), int(end / 60000) % 60, int(end / 1000) % 60, end % 1000
        lines = 1 + (i % 3 != 0)
        for (l = 1; l <= lines; l++) {
            len = 20 + int(rand() * 60); if (i % 10 == 0) len = 110
            s = ""
            while (length(s) < len) s = s (s == "" ? "" : " ") w[1 + int(rand() * n)]
            if (i % 5 == 0) s = "<i>" s "</i>"
            if (i % 11 == 0) s = s " caf\xc3\xa9"
            print s
        }
        print ""
    }
}' > "$srt"
echo "input: $cues cues, $(stat -c %s "$srt") bytes"
"$render" "$srt"
