#!/usr/bin/env bash
# Time of kovamux --menu-disc against converting the same films alone.
#
# The inputs are made here: two films of 60 s at 1920 x 1080 and 30 frames a
# second, H.264 (libx264, veryfast) with two AAC audio tracks (English and
# German), a SubRip track and four chapter marks each, in Matroska files. The
# disc (--menu-disc: both films converted, their menus drawn and encoded, the
# project written and the disc built from it) is timed against the two
# conversions one after the other (kovamux --transcode -r, each into its
# title). The runs alternate (disc, conversions, disc, ...) so that other
# load on the machine falls on both. Printed: the median wall seconds of
# each, the ratio disc / conversions (goal: at most 1.15), the peak resident
# memory of each and the output sizes.
#
#   bench/menu_disc.sh [build dir (default: build)] [work dir (default: $TMPDIR or /tmp)] [runs (default 3)]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.bash"
read_bench_args "$@"
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (GNU time)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (scripts/install-deps.sh)"; exit 1; }
need_free_space "$work" 1

dir=$(mktemp -d "$work/menu-disc-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT

cat >"$dir/chapters.txt" <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=13500
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=13500
END=29000
title=Middle
[CHAPTER]
TIMEBASE=1/1000
START=29000
END=44200
title=Turn
[CHAPTER]
TIMEBASE=1/1000
START=44200
END=60000
title=End
META
for n in 1 2 3 4 5 6; do
    printf '%d\n00:00:%02d,000 --> 00:00:%02d,500\nLine %d of the film\n\n' "$n" $((n * 9)) $((n * 9 + 3)) "$n"
done >"$dir/subs.srt"

echo "Making the inputs (2 x 60 s, 1920 x 1080, H.264 + 2 x AAC + SubRip, 4 chapters)..."
for f in a b; do
    pattern=testsrc2
    [ "$f" = b ] && pattern=smptehdbars
    ffmpeg -nostdin -v error -y -f lavfi -i "$pattern=size=1920x1080:rate=30" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -f lavfi -i "sine=frequency=550:sample_rate=48000" \
        -i "$dir/subs.srt" -i "$dir/chapters.txt" -t 60 \
        -map 0:v -map 1:a -map 2:a -map 3 -map_chapters 4 \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k -c:s srt \
        -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger -metadata:s:s:0 language=eng \
        "$dir/$f.mkv"
done

disc() {
    rm -rf "$dir/disc.kova" "$dir/disc.work" "$dir/disc.project.xml"
    "$kovamux" --menu-disc -o "$dir/disc.kova" "$dir/a.mkv" "$dir/b.mkv"
}
alone() {
    "$kovamux" --transcode -r "$dir/a.mkv" -o "$dir/a.kova" &&
        "$kovamux" --transcode -r "$dir/b.mkv" -o "$dir/b.kova"
}

# One timed run: appends "wall maxrss_kib" to the file.
timed() {
    local out=$1
    shift
    /usr/bin/time -o "$dir/time.txt" -f "%e %M" "$@" >/dev/null 2>"$dir/stderr.txt" ||
        { echo "failed: $*"; cat "$dir/stderr.txt"; exit 1; }
    tail -1 "$dir/time.txt" >>"$out"
}

: >"$dir/disc.txt"
: >"$dir/alone.txt"
for _ in $(seq "$runs"); do
    timed "$dir/disc.txt" bash -c "$(declare -f disc); kovamux='$kovamux' dir='$dir' disc"
    timed "$dir/alone.txt" bash -c "$(declare -f alone); kovamux='$kovamux' dir='$dir' alone"
done

med() { awk '{ print $1 }' "$1" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
peak() { awk 'BEGIN { m = 0 } { if ($2 > m) m = $2 } END { printf "%.0f", m / 1024 }' "$1"; }

d=$(med "$dir/disc.txt")
a=$(med "$dir/alone.txt")
echo "runs: $runs each, alternating"
echo "kovamux --menu-disc (2 films): median ${d} s, peak RSS $(peak "$dir/disc.txt") MiB, disc $(stat -c %s "$dir/disc.kova") bytes"
echo "kovamux --transcode -r, one after the other: median ${a} s, peak RSS $(peak "$dir/alone.txt") MiB, titles $(($(stat -c %s "$dir/a.kova") + $(stat -c %s "$dir/b.kova"))) bytes"
awk -v d="$d" -v a="$a" 'BEGIN { printf "ratio disc / conversions: %.3f (goal: at most 1.15)\n", d / a }'
