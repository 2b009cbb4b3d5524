#!/usr/bin/env bash
# Remux of a large stream copy as common tools write it: a short MPEG-4 + MP3
# clip whose decoder set-up header sits only in strf is repeated with
# `ffmpeg -stream_loop N -i small.avi -c copy big.avi` into a file of more than
# 1 GiB (RIFF AVIX parts, an OpenDML index, set-up bytes in strf). Times
# `kovamux -r` on it against `cp` of the same file, prints kovamux's peak
# resident memory and compares the frame counts of input and output (ffprobe
# counts the packets); a difference fails the script.
#
#   bench/stream_loop_copy.sh [build dir (default: build)] [work dir (default: $TMPDIR or /tmp)] [runs (default 3)]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.bash"
read_bench_args "$@"
for tool in ffmpeg ffprobe; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh installs it)"; exit 1; }
done

need_free_space "$work" 4

dir=$(mktemp -d "$work/stream-loop-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
small=$dir/small.avi
big=$dir/big.avi

# 10 s of the test pattern: about half a MiB (the encoder needs far less than the 8 Mbit/s allowed).
ffmpeg -v error -y -threads 1 -f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine=frequency=660:sample_rate=44100 \
    -t 10 -c:v mpeg4 -vtag XVID -flags:v +global_header -g 25 -b:v 8M -c:a libmp3lame -b:a 128k "$small"
loops=$(( (1100 * 1024 * 1024) / $(stat -c %s "$small") ))
ffmpeg -v error -y -stream_loop "$loops" -i "$small" -c copy "$big"
echo "input: $(stat -c %s "$big") bytes ($((loops + 1)) copies of a 10 s clip), $(LC_ALL=C grep -aoP 'RIFF[\s\S]{4}AVIX' "$big" | wc -l) AVIX part(s)"

packets() {   # video packets of a file
    ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"
}

t_cp=$(median cp "$big" "$dir/copy.avi")
rm -f "$dir/copy.avi"
t_kova=$(median "$kovamux" -r "$big" -o "$dir/out.avi")
echo "cp:         ${t_cp} s"
echo "kovamux -r: ${t_kova} s   (ratio to cp: $(awk -v a="$t_kova" -v b="$t_cp" 'BEGIN { printf "%.2f", a / b }'))"

set +e
/usr/bin/time -o "$dir/time.txt" -f "%M" "$kovamux" -r "$big" -o "$dir/out.avi" >"$dir/log.txt" 2>&1
rc=$?
set -e
echo "kovamux exit code: $rc; peak resident memory: $(( $(tail -1 "$dir/time.txt") / 1024 )) MiB"
grep -a WARNING "$dir/log.txt" || true
frames_in=$(packets "$big")
frames_out=$(packets "$dir/out.avi")
echo "video frames: input $frames_in, output $frames_out"
if [ "$rc" -ne 0 ] || [ "$frames_in" != "$frames_out" ]; then
    echo "FAILED: the output does not hold every frame of the input"
    exit 1
fi
