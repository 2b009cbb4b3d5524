# Helpers sourced by the benchmark scripts.

# Exits the script with "skipped" (status 0) unless the folder has at least
# GIB GiB of free space: need_free_space FOLDER GIB
need_free_space() {
    local free_kib
    free_kib=$(df -Pk "$1" | awk 'NR == 2 { print $4 }')
    if [ "$free_kib" -lt $(($2 * 1024 * 1024)) ]; then
        echo "skipped: at least $2 GiB of free space are needed in $1"
        exit 0
    fi
}

# Median wall time in seconds of a command over $runs runs after one warm-up;
# the timing goes through "$dir/time.txt".
median() {
    local times=() t
    "$@" >/dev/null 2>&1
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$dir/time.txt" -f "%e" "$@" >/dev/null 2>&1
        t=$(tail -1 "$dir/time.txt")
        times+=("$t")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

# The arguments every benchmark takes, [build dir] [work dir] [runs]: sets
# build, work, runs and kovamux (which must have been built).
read_bench_args() {
    build=${1:-$here/../build}
    work=${2:-${TMPDIR:-/tmp}}
    runs=${3:-3}
    kovamux=$build/bin/kovamux
    [ -x "$kovamux" ] || { echo "$kovamux not found; build first (make)"; exit 1; }
}
