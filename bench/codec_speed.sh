#!/usr/bin/env bash
# The conversion paths beside their references, in one run:
#  - batch: per-file CPU of `lorimel-cli batch -j 1` (100 copies of the
#    800 x 750 sample to WSQ) against the encoder alone on the same image
#    (goal: at most 1.2 x);
#  - whole process at 1600 x 1500: `lorimel-cli convert` pgm->wsq against
#    `cjpeg -quality 50`, wsq->pgm against `djpeg` (goal: at most 2 x CPU
#    each), and the peak resident size of each (goal: at most 25 MB);
#  - the codec alone against libjpeg-turbo on every code path the processor
#    has (bench_wsq_vs_jpeg; goal: at most 2 x).
# CPU figures are user + system time, medians of ROUNDS runs (a whole-process
# figure and its reference timed in turns), so that waiting for a busy
# processor does not count.
#
# Usage: bench/codec_speed.sh SAMPLES_DIR [BUILD_DIR]
#   SAMPLES_DIR  folder with fingerprint_800x750.pgm (and 1600x1500, for the
#                codec alone), the reference images figures are quoted on
#   BUILD_DIR    build tree with cli/lorimel-cli and bench/bench_wsq_vs_jpeg,
#                relative to the source tree (default: build)
# Environment: ROUNDS (default 9), FILES
# (default 100), REPEAT (runs of a whole-process figure timed together,
# default 5). Needs cjpeg and djpeg (Debian libjpeg-turbo-progs) and
# ImageMagick's convert (the 1600 x 1500 image is the sample scaled up); with
# eatmydata present the batch is also timed without its flushes to disk.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bench/codec_speed.sh SAMPLES_DIR [BUILD_DIR]" >&2; exit 2; }
samples=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
build=${2:-build}
rounds=${ROUNDS:-9}
files=${FILES:-100}
repeat=${REPEAT:-5}
cli=$build/cli/lorimel-cli
vsjpeg=$build/bench/bench_wsq_vs_jpeg
sample=$samples/fingerprint_800x750.pgm
for tool in "$cli" "$vsjpeg"; do
  [ -x "$tool" ] || { echo "no $tool: build lorimel-cli and bench_wsq_vs_jpeg first" >&2; exit 1; }
done
[ -f "$sample" ] || { echo "no $sample" >&2; exit 1; }
for tool in cjpeg djpeg convert; do
  command -v "$tool" >/dev/null || { echo "codec_speed: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lorimel-codec-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT

# CPU milliseconds (user + system) of one command, its output thrown away.
cpu_ms() {
  local TIMEFORMAT='%3U %3S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.1f", 1000 * (a[1] + a[2]) }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Median CPU milliseconds of ROUNDS runs.
cpu_median() {
  local r
  for ((r = 0; r < rounds; r++)); do cpu_ms "$@"; echo; done | median
}
# The same for two short commands, timed in turns (A B A B ...) so that a
# busy spell of a shared machine falls on both sides of their ratio; each
# round times REPEAT runs in a row and takes their mean, so that the
# millisecond steps of the clock do not decide. Prints both medians.
# Usage: paired_short A... -- B...
each() { local k; for ((k = 0; k < repeat; k++)); do "$@" || return; done; }
paired_short() {
  local a=() b=() x r side=a
  for x in "$@"; do
    if [ "$side" = a ] && [ "$x" = -- ]; then side=b; elif [ "$side" = a ]; then a+=("$x"); else b+=("$x"); fi
  done
  for ((r = 0; r < rounds; r++)); do
    echo "a $(cpu_ms each "${a[@]}")"
    echo "b $(cpu_ms each "${b[@]}")"
  done >"$work/paired"
  for x in a b; do
    awk -v s="$x" -v n="$repeat" '$1 == s { printf "%.2f\n", $2 / n }' "$work/paired" | median
  done | paste -sd' '
}
# Peak resident size in MB (/usr/bin/time's KiB).
peak_mb() {
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1
  awk '{ k = $1 } END { printf "%.1f", k / 1024 }' "$work/peak"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "WSQ code path: ${LORIMEL_WSQ_ISA:-best available}; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

# --- batch against the encoder alone ---------------------------------------
mkdir -p "$work/in" "$work/one"
for ((i = 0; i < files; i++)); do cp "$sample" "$work/in/f$i.pgm"; done
cp "$sample" "$work/one/f0.pgm"
# Every run writes into a folder of its own, and none is removed before the
# end: removing the last run's outputs would be timed with this run, and
# ext4 then makes each new file's inode search pass over the inodes freed in
# the last few seconds (a cost that grows with the square of the count and
# that a batch into a new folder does not pay).
mkdir -p "$work/out"
batch() { "$cli" batch --from pgm --to wsq -j 1 "$1" "$(mktemp -d "$work/out/run.XXXXXX")"; }
# A run of one file holds the start-up, the loading of Qt and the first file's
# cold caches; the difference leaves the cost of each further file.
many=$(cpu_median batch "$work/in")
one=$(cpu_median batch "$work/one")
per_file=$(awk -v a="$many" -v b="$one" -v n="$files" 'BEGIN { printf "%.2f", (a - b) / (n - 1) }')
codec=$("$vsjpeg" --samples="$samples" --image=800x750 --op=encode --rounds=$((rounds * 3)) |
        awk '/encode:/ { print $3 }')
printf '\nbatch of %d x 800x750 pgm->wsq, -j 1 (whole run %.0f ms CPU, one file %.0f ms)\n' "$files" "$many" "$one"
printf '  %-34s %8.2f ms   %-22s %8.2f ms   ratio %s (goal <= 1.2)\n' \
  "per-file CPU in the batch" "$per_file" "encoder alone" "$codec" "$(ratio "$per_file" "$codec")"
# The same without the flush to disk that every save ends with (eatmydata
# turns fsync into nothing), to tell the system's share from the program's.
if command -v eatmydata >/dev/null; then
  unsynced() { eatmydata "$cli" batch --from pgm --to wsq -j 1 "$1" "$(mktemp -d "$work/out/run.XXXXXX")"; }
  many=$(cpu_median unsynced "$work/in")
  one=$(cpu_median unsynced "$work/one")
  per_file=$(awk -v a="$many" -v b="$one" -v n="$files" 'BEGIN { printf "%.2f", (a - b) / (n - 1) }')
  printf '  %-34s %8.2f ms   %-22s %8.2f ms   ratio %s\n' \
    "the same without fsync (eatmydata)" "$per_file" "encoder alone" "$codec" "$(ratio "$per_file" "$codec")"
fi

# --- whole process at 1600 x 1500 -----------------------------------------
big=$work/big.pgm
convert "$sample" -resize '1600x1500!' -depth 8 "pgm:$big"
"$cli" convert "$big" "$work/big.wsq" >/dev/null
cjpeg -quality 50 -grayscale "$big" >"$work/big.jpg"
read -r wsq_enc jpg_enc < <(paired_short "$cli" convert "$big" "$work/enc.wsq" -- \
  cjpeg -quality 50 -grayscale -outfile "$work/enc.jpg" "$big")
read -r wsq_dec jpg_dec < <(paired_short "$cli" convert "$work/big.wsq" "$work/dec.pgm" -- \
  djpeg -pnm -outfile "$work/dec_j.pgm" "$work/big.jpg")
wsq_enc_mb=$(peak_mb "$cli" convert "$big" "$work/enc.wsq")
jpg_enc_mb=$(peak_mb cjpeg -quality 50 -grayscale -outfile "$work/enc.jpg" "$big")
wsq_dec_mb=$(peak_mb "$cli" convert "$work/big.wsq" "$work/dec.pgm")
jpg_dec_mb=$(peak_mb djpeg -pnm -outfile "$work/dec_j.pgm" "$work/big.jpg")
printf '\nwhole process, 1600x1500 (CPU ms; goal <= 2 x; peak MB, goal <= 25)\n'
printf '  %-34s %8.2f ms   %-22s %8.2f ms   ratio %s\n' "lorimel-cli convert pgm->wsq" "$wsq_enc" \
  "cjpeg -quality 50" "$jpg_enc" "$(ratio "$wsq_enc" "$jpg_enc")"
printf '  %-34s %8.2f ms   %-22s %8.2f ms   ratio %s\n' "lorimel-cli convert wsq->pgm" "$wsq_dec" \
  "djpeg" "$jpg_dec" "$(ratio "$wsq_dec" "$jpg_dec")"
printf '  %-34s %8.1f MB   %-22s %8.1f MB\n' "peak, convert pgm->wsq" "$wsq_enc_mb" "cjpeg" "$jpg_enc_mb"
printf '  %-34s %8.1f MB   %-22s %8.1f MB\n' "peak, convert wsq->pgm" "$wsq_dec_mb" "djpeg" "$jpg_dec_mb"

# --- the codec alone on every path ----------------------------------------
printf '\ncodec alone against libjpeg-turbo (thread CPU, medians)\n'
for isa in scalar sse2 avx2 avx512; do
  if out=$("$vsjpeg" --samples="$samples" --isa="$isa" --rounds="$rounds" 2>/dev/null); then
    echo "$out" | sed 's/^/  /'
  else
    echo "  $isa: not available on this processor"
  fi
done
