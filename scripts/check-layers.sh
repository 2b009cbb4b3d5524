#!/usr/bin/env bash
# Checks that the folders of the tree include one another in one direction
# only: a source file may include headers of its own folder and of the
# folders on the lines above its own in the list below, never of a folder on
# its own line or further down. Exits 1, naming each file and line that breaks
# the order, or a folder with sources that is not in the list.
#
#   scripts/check-layers.sh [root]     (root: the tree to check; default: this one)
set -u

# The layers, lowest first. Folders on one line are peers.
LAYERS='
core
xml
log
avi
subtitles
mux
model
metadata
check
generator
project
transcode
preview
disc
cli
frontend
bench fuzz tests
'

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
if [ ! -d "$root" ]; then
  echo "check-layers: no such directory: $root" >&2
  exit 2
fi
cd "$root" || exit 2

ranks=$(awk 'NF { ++r; for (i = 1; i <= NF; ++i) printf "%s=%d ", $i, r }' <<<"$LAYERS")
sources=(--include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp')

status=0
# Every top-level folder with sources must have its place in the order
# (build trees and hidden folders aside).
for dir in */; do
  dir=${dir%/}
  case "$dir" in build*|.*) continue ;; esac
  case " $ranks" in *" $dir="*) continue ;; esac
  if grep -rlq "${sources[@]}" -e '' "$dir" 2>/dev/null; then
    echo "$dir/: a folder with sources that is not in the layer order (scripts/check-layers.sh)"
    status=1
  fi
done

listed=()
for dir in $LAYERS; do
  [ -d "$dir" ] && listed+=("$dir")
done
if [ ${#listed[@]} -gt 0 ]; then
  grep -rnE "${sources[@]}" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]+/' "${listed[@]}" |
    awk -v ranks="$ranks" '
      BEGIN {
        n = split(ranks, pairs, " ")
        for (i = 1; i <= n; ++i) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] }
      }
      {
        # path:line:text
        colon = index($0, ":"); path = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
        colon = index(rest, ":"); line = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
        from = path; sub(/\/.*/, "", from)
        target = text; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
        to = target; sub(/\/.*/, "", to)
        if (!(to in rank) || to == from) next
        if (rank[to] > rank[from]) {
          printf "%s:%s: includes \"%s\", but %s/ is a higher layer than %s/\n", path, line, target, to, from
          bad = 1
        } else if (rank[to] == rank[from]) {
          printf "%s:%s: includes \"%s\", but %s/ and %s/ are peers\n", path, line, target, to, from
          bad = 1
        }
      }
      END { exit bad }'
  [ "${PIPESTATUS[1]}" -eq 0 ] || status=1
fi

if [ $status -ne 0 ]; then
  order=$(awk 'NF { $1 = $1; gsub(/ /, ", "); printf "%s%s", (r++ ? " < " : ""), $0 }' <<<"$LAYERS")
  echo "check-layers: the layer order, lowest first: $order"
fi
exit $status
