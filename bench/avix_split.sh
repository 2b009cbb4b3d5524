#!/usr/bin/env bash
# Writes a real AVI of more than 4 GiB through the writer at the default RIFF
# split size, checks that it has an AVIX part, that the first RIFF part stays
# below 4 GiB and that the idx1 offsets are right, reads it back, prints the
# timings and removes it. For comparison it then times a plain sequential
# write of the same amount with dd. A second run writes small chunks, so that
# the first part's idx1 is at its largest. Needs 10 GiB of free space.
#
#   bench/avix_split.sh [build dir (default: build)] [work dir (default: $TMPDIR or /tmp)]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=${2:-${TMPDIR:-/tmp}}
bin=$build/bin/write_big_avi
size_mib=4608

if [ ! -x "$bin" ]; then
    echo "write_big_avi not found; build it first: cmake --build $build --target write_big_avi"
    exit 1
fi

free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
need_kib=$((10 * 1024 * 1024))
echo "free space in $work: $((free_kib / 1024 / 1024)) GiB"
if [ "$free_kib" -lt "$need_kib" ]; then
    echo "skipped: at least 10 GiB of free space are needed"
    exit 0
fi

out=$(mktemp "$work/avix_split.XXXXXX")
timing=$(mktemp "$work/avix_split_time.XXXXXX")
trap 'rm -f "$out" "$out.raw" "$timing"' EXIT

status=0
run() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v -o "$timing" "$bin" "$out.avi" "$size_mib" "$@" || status=$?
        grep -E 'Elapsed|User time|System time|Percent of CPU|Maximum resident' "$timing" | sed 's/^\s*/  /'
    else
        "$bin" "$out.avi" "$size_mib" "$@" || status=$?
    fi
    rm -f "$out.avi"
}

echo "== video-sized chunks at 25 frames per second plus audio"
run
echo "== small chunks: the first part holds more chunks than its idx1 lists"
run --small-chunks --no-read

echo "baseline: sequential write of $size_mib MiB with dd"
start=$(date +%s.%N)
dd if=/dev/zero of="$out.raw" bs=1M count="$size_mib" status=none
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v m="$size_mib" 'BEGIN { printf "  %.2f s = %.1f MiB/s\n", e - s, m / (e - s) }'
exit "$status"
