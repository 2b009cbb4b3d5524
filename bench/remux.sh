#!/usr/bin/env bash
# Remux speed and memory: makes a synthetic AVI of about 1 GiB (640 x 480
# MPEG-4-sized frames at 25 fps plus constant-rate audio), then times
# `kovamux -r` on it against `cp` of the same file and, when ffmpeg is
# installed, against `ffmpeg -i in -c copy out.avi`. Prints the medians, the
# ratios and kovamux's peak resident memory.
#
#   bench/remux.sh [build dir (default: build)] [work dir (default: $TMPDIR or /tmp)] [runs (default 5)]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.bash"
build=${1:-$here/../build}
work=${2:-${TMPDIR:-/tmp}}
runs=${3:-5}
kovamux=$build/bin/kovamux
maker=$build/bin/make_remux_input
for b in "$kovamux" "$maker"; do
    [ -x "$b" ] || { echo "$b not found; build first (make)"; exit 1; }
done

need_free_space "$work" 4

dir=$(mktemp -d "$work/remux-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
in=$dir/in.avi
"$maker" "$in" 1024
echo "input: $(stat -c %s "$in") bytes"

t_cp=$(median cp "$in" "$dir/copy.avi")
t_kova=$(median "$kovamux" -r "$in" -o "$dir/out.avi")
echo "cp:         ${t_cp} s"
echo "kovamux -r: ${t_kova} s   (ratio to cp: $(awk -v a="$t_kova" -v b="$t_cp" 'BEGIN { printf "%.2f", a / b }'))"
if command -v ffmpeg >/dev/null 2>&1; then
    t_ff=$(median ffmpeg -y -loglevel error -i "$in" -c copy "$dir/ff.avi")
    echo "ffmpeg copy: ${t_ff} s   (kovamux / ffmpeg: $(awk -v a="$t_kova" -v b="$t_ff" 'BEGIN { printf "%.2f", a / b }'), ffmpeg / cp: $(awk -v a="$t_ff" -v b="$t_cp" 'BEGIN { printf "%.2f", a / b }'))"
else
    echo "ffmpeg copy: not installed, skipped"
fi
/usr/bin/time -o "$dir/time.txt" -f "%M" "$kovamux" -r "$in" -o "$dir/out.avi" >/dev/null 2>&1
rss=$(tail -1 "$dir/time.txt")
echo "kovamux peak resident memory: $((rss / 1024)) MiB"
