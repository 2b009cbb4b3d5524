#!/usr/bin/env bash
# Remux speed, memory and write requests on a file as users have them.
#
# With ffmpeg installed, the input is made the way such files are made: a
# 20 s seed (testsrc2 at 640 x 480, MPEG-4 with the XVID tag at 3 Mbit/s,
# MP3 at 128 kbit/s and 44.1 kHz stored frame by frame), looped with
# `-c copy` to about 1 GiB. That is some 67,000 video and 100,000 audio
# chunks: per-chunk costs show, as they do on real files. Without ffmpeg a
# synthetic file of the same shape is written instead (make_remux_input).
#
# In one run it prints the median wall, user and system seconds of
#   cp, dd with 2 MiB blocks, ffmpeg -c copy (when installed) and kovamux -r
#   on the input, and
#   three copies (cp), ffmpeg's concat demuxer and kovamux -r a -j a -j a for the join,
# the ratios kovamux / cp, kovamux / dd and kovamux / ffmpeg, kovamux's peak
# resident memory and (with strace installed) its write system calls on the
# output. cp copies inside the kernel (copy_file_range) and never sees the
# bytes; dd reads them into memory and writes them out again, as any program
# that looks at what it copies must: the floor for such a program.
#
#   bench/remux.sh [build dir (default: build)] [work dir (default: $TMPDIR or /tmp)] [runs (default 3)]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.bash"
read_bench_args "$@"
maker=$build/bin/make_remux_input
[ -x "$maker" ] || { echo "$maker not found; build first (make)"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (GNU time)"; exit 1; }

# The input (1 GiB), the join's outputs (3 GiB) and room to spare.
need_free_space "$work" 6

dir=$(mktemp -d "$work/remux-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
in=$dir/in.avi
have_ffmpeg=0
command -v ffmpeg >/dev/null 2>&1 && have_ffmpeg=1

if [ "$have_ffmpeg" = 1 ]; then
    echo "making the input with ffmpeg (a 20 s seed looped to about 1 GiB)..."
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 20 \
        -c:v mpeg4 -vtag XVID -b:v 3M -c:a libmp3lame -b:a 128k -ac 2 "$dir/seed.avi"
    ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop -1 -i "$dir/seed.avi" -c copy \
        -fs $((1024 * 1024 * 1024)) "$in"
    rm -f "$dir/seed.avi"
else
    echo "ffmpeg not installed: a synthetic input of the same shape"
    "$maker" "$in" 1024
fi
echo "input: $(stat -c %s "$in") bytes"
if ! "$kovamux" -r "$in" -o "$dir/out.avi" >"$dir/kovamux.txt" 2>&1; then
    echo "kovamux cannot remux the input:"
    tail -5 "$dir/kovamux.txt"
    exit 1
fi
rm -f "$dir/out.avi"

# The commands of one comparison are timed in turns: one run of each, then
# the next round, $runs rounds after one warm-up run of each, so that the
# machine's drift falls on all of them alike. Before each run, outside the
# timing, the command's outputs (the files whose names begin with its
# prefix) are removed.
# A failing run stops the benchmark.
#   add_case PREFIX COMMAND... (each command), measure_cases, case_line K
#   (each, K counting from 0 in the order added), clear_cases.
cases=()
case_outs=()
add_case() {
    case_outs+=("$1")
    shift
    cases+=("$(printf '%q ' "$@")")
}
measure_cases() {
    local i round
    for round in $(seq 0 "$runs"); do
        for i in "${!cases[@]}"; do
            [ "$round" = 0 ] && : >"$dir/times.$i"
            rm -f "${case_outs[$i]}"*
            if [ "$round" = 0 ]; then
                eval "${cases[$i]}" >/dev/null 2>&1
            else
                eval "/usr/bin/time -a -o \"\$dir/times.$i\" -f '%e %U %S %M' ${cases[$i]}" >/dev/null 2>&1
            fi
        done
    done
    for i in "${!cases[@]}"; do rm -f "${case_outs[$i]}"*; done
}
# The medians "wall user sys maxrss_kib" of case K.
case_line() {
    awk '{ w[NR] = $1; u[NR] = $2; s[NR] = $3; m[NR] = $4 }
         function med(a, n,   i, j, t) {
             for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
             return a[int((n + 1) / 2)]
         }
         END { n = NR; print med(w, n), med(u, n), med(s, n), med(m, n) }' "$dir/times.$1"
}
clear_cases() {
    cases=()
    case_outs=()
}

# Write system calls on the output file and the bytes written.
count_writes() {
    local out=$1
    shift
    rm -f "$out"
    # kovamux writes under a temporary name beside the output (a dot, the
    # name, ".kovamux-partial") and renames it when complete.
    local partial
    partial=$(dirname "$out")/.$(basename "$out").kovamux-partial
    strace -f -c -P "$out" -P "$partial" -e trace=write,writev,pwrite64 -o "$dir/strace.txt" "$@" >/dev/null 2>&1
    local calls bytes
    calls=$(awk '$NF == "total" { print $4 }' "$dir/strace.txt")
    bytes=$(stat -c %s "$out")
    rm -f "$out"
    echo "${calls:-0} $bytes"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

row() { # label wall user sys
    printf '  %-34s %7s s  (user %s s, sys %s s)\n' "$1" "$2" "$3" "$4"
}

report() { # title cp-line dd-line ffmpeg-line kovamux-line
    local title=$1 cp_line=$2 dd_line=$3 ff_line=$4 kv_line=$5
    read -r t_cp u_cp s_cp _ <<<"$cp_line"
    read -r t_dd u_dd s_dd _ <<<"$dd_line"
    read -r t_kv u_kv s_kv rss_kv <<<"$kv_line"
    echo "$title (median of $runs runs, page cache warm):"
    row "cp" "$t_cp" "$u_cp" "$s_cp"
    row "dd bs=2M" "$t_dd" "$u_dd" "$s_dd"
    if [ -n "$ff_line" ]; then
        read -r t_ff u_ff s_ff _ <<<"$ff_line"
        row "ffmpeg -c copy" "$t_ff" "$u_ff" "$s_ff"
    fi
    row "kovamux" "$t_kv" "$u_kv" "$s_kv"
    echo "  kovamux / cp:     $(ratio "$t_kv" "$t_cp")"
    echo "  kovamux / dd:     $(ratio "$t_kv" "$t_dd")"
    if [ -n "$ff_line" ]; then echo "  kovamux / ffmpeg: $(ratio "$t_kv" "$t_ff")"; fi
    echo "  kovamux peak resident memory: $((rss_kv / 1024)) MiB"
}

# Times the cases added (cp, dd, kovamux, then ffmpeg when installed) and
# prints their report under the title.
compare() {
    measure_cases
    local ff_line=""
    [ "$have_ffmpeg" = 1 ] && ff_line=$(case_line 3)
    report "$1" "$(case_line 0)" "$(case_line 1)" "$ff_line" "$(case_line 2)"
    clear_cases
}

writes_line() { # output command...
    if command -v strace >/dev/null 2>&1; then
        read -r calls bytes <<<"$(count_writes "$@")"
        echo "  kovamux write system calls on the output: $calls for $bytes bytes" \
            "($(awk -v c="$calls" -v b="$bytes" 'BEGIN { printf "%.0f", c / (b / 1073741824) }') per GiB)"
    else
        echo "  strace not installed: write system calls not counted"
    fi
}

echo "machine load: $(uptime | sed 's/.*load average/load average/')"
echo

# --- remux of one file ---------------------------------------------------------------------
add_case "$dir/copy.avi" cp "$in" "$dir/copy.avi"
add_case "$dir/dd.avi" dd if="$in" of="$dir/dd.avi" bs=2M
add_case "$dir/out.avi" "$kovamux" -r "$in" -o "$dir/out.avi"
[ "$have_ffmpeg" = 1 ] && add_case "$dir/ff.avi" ffmpeg -nostdin -y -loglevel error -i "$in" -c copy "$dir/ff.avi"
compare "remux of one file"
writes_line "$dir/out.avi" "$kovamux" -r "$in" -o "$dir/out.avi"
echo

# --- join of three ---------------------------------------------------------------------------
add_case "$dir/copy3." sh -c 'cp "$1" "$2"1 && cp "$1" "$2"2 && cp "$1" "$2"3' sh "$in" "$dir/copy3."
add_case "$dir/dd3." sh -c 'for k in 1 2 3; do dd if="$1" of="$2$k" bs=2M 2>/dev/null || exit 1; done' sh "$in" "$dir/dd3."
add_case "$dir/join.avi" "$kovamux" -r "$in" -j "$in" -j "$in" -o "$dir/join.avi"
if [ "$have_ffmpeg" = 1 ]; then
    printf "file '%s'\n" "$in" "$in" "$in" >"$dir/list.txt"
    add_case "$dir/ffjoin.avi" ffmpeg -nostdin -y -loglevel error -f concat -safe 0 -i "$dir/list.txt" \
        -c copy "$dir/ffjoin.avi"
fi
compare "join of three (-r a -j a -j a; cp, dd: three copies)"
writes_line "$dir/join.avi" "$kovamux" -r "$in" -j "$in" -j "$in" -o "$dir/join.avi"
echo "machine load: $(uptime | sed 's/.*load average/load average/')"
