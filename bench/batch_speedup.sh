#!/usr/bin/env bash
# Batch conversion speed-up: 200 copies of a fingerprint-like 8-bit PGM image
# converted to WSQ by `lorimel-cli batch` with -j 1 and with -j 2, each run
# ROUNDS times (interleaved; the fastest of each counts). Prints both times
# and their ratio (goal on a 2-core machine: -j 2 takes at most 0.55 of -j 1).
#
# Usage: bench/batch_speedup.sh [SOURCE.pgm] [BUILD_DIR]
#   SOURCE.pgm  image to copy (for comparable figures, the 800 x 750 sample
#               image every speed figure is quoted on); without it a ridge
#               pattern of that size is drawn with ImageMagick
#   BUILD_DIR   build tree holding cli/lorimel-cli (default: build)
# Environment: FILES (default 200), ROUNDS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

source_image=${1:-}
build=${2:-build}
files=${FILES:-200}
rounds=${ROUNDS:-3}
cli=$build/cli/lorimel-cli
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build $build)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lorimel-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

. bench/batch_tree.sh

run() {  # run JOBS -> seconds
  rm -rf "$work/out"
  local start end
  start=$(date +%s.%N)
  "$cli" batch --from pgm --to wsq -r -j "$1" "$work/in" "$work/out" >"$work/summary"
  end=$(date +%s.%N)
  grep -q "^converted: $files\$" "$work/summary" || { cat "$work/summary" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
lt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

best1=; best2=
for ((r = 1; r <= rounds; r++)); do
  t1=$(run 1); t2=$(run 2)
  printf 'round %d: -j 1 %.2f s, -j 2 %.2f s\n' "$r" "$t1" "$t2"
  if [ -z "$best1" ] || lt "$t1" "$best1"; then best1=$t1; fi
  if [ -z "$best2" ] || lt "$t2" "$best2"; then best2=$t2; fi
done

awk -v n="$files" -v c="$(nproc)" -v t1="$best1" -v t2="$best2" 'BEGIN {
  printf "%d files, %d cores: -j 1 %.2f s (%.1f files/s), -j 2 %.2f s (%.1f files/s), ratio %.3f\n",
         n, c, t1, n / t1, t2, n / t2, t2 / t1 }'
