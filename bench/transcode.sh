#!/usr/bin/env bash
# Conversion speed and memory of kovamux --transcode against ffmpeg with the
# same encoders and settings.
#
# The input is made here: 60 s of testsrc2 at 1920 x 1080 and 30 frames a
# second, H.264 (libx264, veryfast) with AAC stereo at 48 kHz, in an MP4 file.
# Both programs turn it into MPEG-4 Part 2 (libxvid, quantizer 4, no
# B-frames, a key frame every 10 s, bicubic scaling to 720 x 404) with MP3
# (libmp3lame, 192 kbit/s): kovamux into a title, ffmpeg into an AVI file.
# Both scale in slices on every core (threads=0), as kovamux does.
# The runs alternate (kovamux, ffmpeg, kovamux, ...) so that other load on
# the machine falls on both. Printed: the median wall seconds of each, the
# ratio kovamux / ffmpeg (goal: at most 1.05), the peak resident memory and
# the cores used (CPU time / wall time) of each, and both output sizes.
#
# Two more rows put the picture filters to work, each against ffmpeg running
# the same filters (the ones kovamux chooses for that input) and encoders:
# 30 s of 1080i50 H.264 in a transport stream (woven fields, top first:
# deinterlaced, then scaled), and 30 s of 1080p30 10-bit HEVC with the PQ
# transfer and BT.2020 (scaled, then tone mapped to BT.709). Goal for these:
# at most 1.0, with peak resident memory below 300 MiB.
#
# And the 1080p input at --target-size 8M (two passes: a first that measures
# the pictures, a second that converts) against one pass at the default:
# the median wall seconds of each, the ratio (goal: at most 1.6), the share
# of 8 MiB the title comes to (97 % to 100.5 %), and whether both hold the
# home player's buffer (kmfcheck --bitrate).
#
#   bench/transcode.sh [build dir (default: build)] [work dir (default: $TMPDIR or /tmp)] [runs (default 3)]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.bash"
read_bench_args "$@"
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (GNU time)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (scripts/install-deps.sh)"; exit 1; }
need_free_space "$work" 1

dir=$(mktemp -d "$work/transcode-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT

input=$dir/input.mp4
echo "Making the input (60 s, 1920 x 1080, H.264 + AAC)..."
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k "$input"

# One timed run: appends "wall maxrss_kib cpu_percent" to the file.
timed() {
    local out=$1
    shift
    /usr/bin/time -o "$dir/time.txt" -f "%e %M %P" "$@" >/dev/null 2>"$dir/stderr.txt" ||
        { echo "failed: $*"; cat "$dir/stderr.txt"; exit 1; }
    tail -1 "$dir/time.txt" | tr -d '%' >>"$out"
}

med() { awk '{ print $1 }' "$1" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
peak() { awk 'BEGIN { m = 0 } { if ($2 > m) m = $2 } END { printf "%.0f", m / 1024 }' "$1"; }
cores() { awk '{ s += $3 } END { printf "%.2f", s / NR / 100 }' "$1"; }

# One row: the input, the goal, the filters ffmpeg runs (-vf) and its key
# frame distance in frames (10 s, as kovamux sets it).
row() {
    local input=$1 goal=$2 filters=$3 gop=$4
    local kova_cmd=("$kovamux" --transcode --video-quality 4 -r "$input" -o "$dir/out.kova")
    local ffmpeg_cmd=(ffmpeg -nostdin -v error -y -i "$input" -vf "$filters"
        -c:v libxvid -q:v 4 -bf 0 -g "$gop" -vtag XVID -c:a libmp3lame -b:a 192k "$dir/out.avi")
    : >"$dir/kova.txt"
    : >"$dir/ffmpeg.txt"
    for _ in $(seq "$runs"); do
        timed "$dir/kova.txt" "${kova_cmd[@]}"
        timed "$dir/ffmpeg.txt" "${ffmpeg_cmd[@]}"
    done
    local kova ff
    kova=$(med "$dir/kova.txt")
    ff=$(med "$dir/ffmpeg.txt")
    echo "runs: $runs each, alternating"
    echo "kovamux --transcode: median ${kova} s, peak RSS $(peak "$dir/kova.txt") MiB, cores used $(cores "$dir/kova.txt"), output $(stat -c %s "$dir/out.kova") bytes"
    echo "ffmpeg (same encoders): median ${ff} s, peak RSS $(peak "$dir/ffmpeg.txt") MiB, cores used $(cores "$dir/ffmpeg.txt"), output $(stat -c %s "$dir/out.avi") bytes"
    awk -v k="$kova" -v f="$ff" -v g="$goal" 'BEGIN { printf "ratio kovamux / ffmpeg: %.3f (goal: at most %s)\n", k / f, g }'
}

row "$input" 1.05 scale=720:404:flags=bicubic:threads=0 300

# Two passes to a size against one pass at the default.
holds() {
    local report
    report=$("$build/bin/kmfcheck" --bitrate "$1" || true)
    case "$report" in *"the video buffer model holds"*) echo holds ;; *) echo "does NOT hold" ;; esac
}
one_cmd=("$kovamux" --transcode -r "$input" -o "$dir/one.kova")
sized_cmd=("$kovamux" --transcode --target-size 8M -r "$input" -o "$dir/sized.kova")
: >"$dir/one.txt"
: >"$dir/two.txt"
for _ in $(seq "$runs"); do
    timed "$dir/one.txt" "${one_cmd[@]}"
    timed "$dir/two.txt" "${sized_cmd[@]}"
done
one=$(med "$dir/one.txt")
two=$(med "$dir/two.txt")
echo
echo "one pass (default): median ${one} s, output $(stat -c %s "$dir/one.kova") bytes, buffer $(holds "$dir/one.kova")"
echo "--target-size 8M (two passes): median ${two} s, output $(stat -c %s "$dir/sized.kova") bytes" \
    "($(awk -v s="$(stat -c %s "$dir/sized.kova")" 'BEGIN { printf "%.2f", 100 * s / 8388608 }') % of 8 MiB)," \
    "buffer $(holds "$dir/sized.kova")"
awk -v t="$two" -v o="$one" 'BEGIN { printf "ratio two passes / one pass: %.3f (goal: at most 1.6)\n", t / o }'

echo
echo "Making the 1080i50 input (30 s, woven fields top first, H.264 + MP2 in a transport stream)..."
interlaced=$dir/interlaced.ts
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=50,format=yuv420p,tinterlace=interleave_top" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 30 \
    -c:v libx264 -preset veryfast -flags +ildct+ilme -x264-params interlaced=1:tff=1 -pix_fmt yuv420p \
    -c:a mp2 -b:a 192k "$interlaced"
row "$interlaced" 1.0 bwdif=mode=send_frame:parity=tff:deint=all,scale=720:404:flags=bicubic:threads=0,format=yuv420p 250

echo
echo "Making the HDR input (30 s, 1920 x 1080, HEVC Main10, BT.2020, PQ, reference white at 203 cd/m2)..."
hdr=$dir/hdr.mp4
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 30 \
    -vf "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=linear:p=bt709:m=bt709:npl=203,format=gbrpf32le,zscale=t=smpte2084:p=bt2020:m=2020_ncl:r=tv:npl=203,format=yuv420p10le" \
    -c:v libx265 -preset ultrafast -x265-params log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -tag:v hvc1 -c:a aac -b:a 128k "$hdr"
# No light levels stored: the peak is taken as 1000 cd/m2, 4.926 times reference white.
row "$hdr" 1.0 "scale=720:404:flags=bicubic:threads=0,zscale=tin=smpte2084:pin=bt2020:min=2020_ncl:rin=tv:t=linear:p=bt2020:npl=203,format=gbrpf32le,zscale=p=bt709,tonemap=mobius:param=0.8:desat=0:peak=4.926,zscale=t=bt709:m=bt709:r=tv,format=yuv420p" 300
