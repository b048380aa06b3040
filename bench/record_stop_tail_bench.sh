#!/usr/bin/env bash
# The end of a recording, through each of the tests' capture sources (the
# virtual source through PulseAudio and through PipeWire, and the hardware-like
# paced device): the library (bench/record_stop_latency: Start, BENCH_SECONDS,
# Stop, timed on the steady clock) and arecord on the same device for as long,
# stopped by Ctrl-C, one after the other, round after round. arecord asks for
# periods of 20 ms, so that a server holds little back from it: what it holds
# is what the device captured, give or take its start-up, which varies with
# the load. Prints a Markdown table per source: the sound each held (median,
# min, max, in seconds), the library's minus arecord's in each round (median,
# min, max) and Stop's latency (median, max), with the load average before
# and after.
#
# Settings (environment):
#   BENCH_RUNS     rounds per source                                  [5]
#   BENCH_SECONDS  length of each recording                           [4]
#   BENCH_LOAD     busy loops beside the recordings                   [0]
#   BENCH_BUILD    a build tree with bench/ and tests/                [build/release]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${BENCH_RUNS:-5}
seconds=${BENCH_SECONDS:-4}
load=${BENCH_LOAD:-0}
# shellcheck source=bench/capture_sources.sh
source "$root/bench/capture_sources.sh"
capture_sources_setup "$root" tail
library=$build/interface/libTarnwick.so.1
stop_latency=$build/bench/record_stop_latency
ramp_check=$build/bench/ramp_check

capture_sources_start "$root" "$work" "$build"
capture_sources_load "$load"

# "median min max" of the numbers in file $1.
stats() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.3f | %.3f | %.3f", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

# One source, ALSA configuration $2: a table row labelled $1.
measure() {
  : >"$work/ours" && : >"$work/theirs" && : >"$work/diff" && : >"$work/stop"
  for ((r = 0; r < runs; r++)); do
    ALSA_CONFIG_PATH=$2 arecord -q -t raw -f S16_LE -r 8000 -c 1 --period-time=20000 "$work/peer.raw" 2>/dev/null &
    local peer=$!
    sleep "$seconds"
    kill -INT "$peer"
    wait "$peer" || true
    local theirs ours stop_ms
    theirs=$(awk -v b="$(stat -c %s "$work/peer.raw")" 'BEGIN { printf "%.4f", b / 16000 }')
    mkdir -p "$work/rec"
    read -r stop_ms _ < <(ALSA_CONFIG_PATH=$2 "$stop_latency" "$library" "$work/rec" 1 "$seconds")
    ours=$("$ramp_check" "$work/rec/stop-0.wav" | awk '{ printf "%.4f", ($1 > 0 ? 8000 * ($1 - 1) + $6 : 0) / 8000 }')
    echo "$ours" >>"$work/ours"
    echo "$theirs" >>"$work/theirs"
    awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.4f\n", a - b }' >>"$work/diff"
    echo "$stop_ms" >>"$work/stop"
  done
  echo "| $1 | $(stats "$work/ours") | $(stats "$work/theirs") | $(stats "$work/diff") |" \
    "$(sort -g "$work/stop" | awk '{ v[NR] = $1 } END { printf "%.1f | %.1f", v[int((NR + 1) / 2)], v[NR] }') |"
}

echo "$(nproc) cores, Linux $(uname -r), $load busy loops beside, $runs rounds of $seconds s per source;" \
  "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| source | library: sound (s), median | min | max | arecord: median | min | max |" \
  "library minus arecord: median | min | max | Stop (ms): median | max |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
measure "virtual source, PulseAudio" "$virtual_config"
measure "virtual source, PipeWire" "$pipewire_config"
measure "paced device" "$paced_config"
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
