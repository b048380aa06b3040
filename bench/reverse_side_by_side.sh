#!/usr/bin/env bash
# Two builds of the reversal side by side: an older host program and this
# tree's, taking turns on the same input, from a warm page cache, 100 MiB of
# sample data per frame size. Prints each one's median time and the median of
# the per-round ratios (this tree's time over the older one's): below 1 is
# faster. For checking that a change costs no speed at any frame size.
#
# Settings (environment):
#   BASELINE_HOST  the older build's bench/reverse_host                 [required]
#   REVERSE_HOST   this tree's                                          [build/release/bench/reverse_host]
#   BENCH_ROUNDS   rounds per frame size                                [15]
#   BENCH_FRAMES   frame sizes in bytes                                 [1 2 3 4 5 6 8 12 16 18 24 32]
#   BENCH_MIB      MiB of sample data                                   [100]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=${BASELINE_HOST:?set BASELINE_HOST to an older build\'s bench/reverse_host}
new=${REVERSE_HOST:-$root/build/release/bench/reverse_host}
rounds=${BENCH_ROUNDS:-15}
work=$(mktemp -d /tmp/tarnwick-side.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Little-endian bytes of a number, as printf escapes.
le() { local v=$1 i out=; for ((i = 0; i < $2; i++)); do out+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255))); done; printf '%s' "$out"; }
# Channels and bits per sample behind each frame size.
declare -A format=([1]="1 8" [2]="1 16" [3]="1 24" [4]="2 16" [5]="5 8" [6]="2 24" [8]="2 32" [12]="6 16"
  [16]="8 16" [18]="6 24" [24]="8 24" [32]="8 32")
microseconds() { local s e; s=$(date +%s%N); "$1" "$work/in.wav" "$work/out.wav"; e=$(date +%s%N); echo $(((e - s) / 1000)); }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "| F (bytes) | older (µs) | this tree (µs) | this tree / older |"
echo "|---:|---:|---:|---:|"
for frame in ${BENCH_FRAMES:-1 2 3 4 5 6 8 12 16 18 24 32}; do
  read -r channels bits <<<"${format[$frame]}"
  data=$(((${BENCH_MIB:-100} << 20) / frame * frame))
  printf "RIFF$(le $((data + 36)) 4)WAVEfmt $(le 16 4)$(le 1 2)$(le "$channels" 2)$(le 44100 4)$(le $((44100 * frame)) 4)$(le "$frame" 2)$(le "$bits" 2)data$(le $data 4)" >"$work/in.wav"
  head -c $data /dev/urandom >>"$work/in.wav"
  "$old" "$work/in.wav" "$work/out.wav" && "$new" "$work/in.wav" "$work/out.wav"  # warm the cache
  olds=() news=() ratios=()
  for ((round = 0; round < rounds; round++)); do
    # Who goes first alternates, so that a slow spell hits both alike.
    if ((round % 2)); then b=$(microseconds "$new"); a=$(microseconds "$old"); else a=$(microseconds "$old"); b=$(microseconds "$new"); fi
    olds+=("$a") news+=("$b") ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", b / a}')")
  done
  echo "| $frame | $(median "${olds[@]}") | $(median "${news[@]}") | $(median "${ratios[@]}") |"
done
