#!/usr/bin/env bash
# What flushing every output to the disk costs a batch run: 200 copies of a
# fingerprint-like PGM image converted to WSQ (and to PNG) by `lorimel-cli
# batch -j 2`, once as built (fsync of each file before it replaces its target
# and of the folder after) and once under eatmydata, which turns fsync into
# nothing. Runs are interleaved ROUNDS times; the medians are printed.
#
# Usage: bench/fsync_cost.sh [SOURCE.pgm] [BUILD_DIR]
# Environment: FILES (default 200), ROUNDS (default 5). Needs eatmydata.
set -euo pipefail
cd "$(dirname "$0")/.."

source_image=${1:-}
build=${2:-build}
files=${FILES:-200}
rounds=${ROUNDS:-5}
cli=$build/cli/lorimel-cli
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build $build)" >&2; exit 1; }
command -v eatmydata >/dev/null || { echo "needs eatmydata (apt-get install eatmydata)" >&2; exit 1; }

work=$(mktemp -d -t lorimel-fsync-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
. bench/batch_tree.sh

run() {  # run TO [PREFIX...] -> seconds
  local to=$1; shift
  rm -rf "$work/out"
  sync
  local start end
  start=$(date +%s.%N)
  "$@" "$cli" batch --from pgm --to "$to" -r -j 2 "$work/in" "$work/out" >"$work/summary"
  end=$(date +%s.%N)
  grep -q "^converted: $files\$" "$work/summary" || { cat "$work/summary" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for to in wsq png; do
  : >"$work/with"; : >"$work/without"
  for ((r = 1; r <= rounds; r++)); do
    run "$to" >>"$work/with"
    run "$to" eatmydata >>"$work/without"
  done
  with=$(median <"$work/with"); without=$(median <"$work/without")
  awk -v to="$to" -v n="$files" -v a="$with" -v b="$without" 'BEGIN {
    printf "%s, %d files, -j 2: with fsync %.2f s, without %.2f s, cost %.2f s (%.1f ms a file, %+.1f%%)\n",
           to, n, a, b, a - b, 1000 * (a - b) / n, 100 * (a - b) / b }'
done
