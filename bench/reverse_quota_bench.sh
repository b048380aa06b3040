#!/usr/bin/env bash
# The reversal inside a CPU quota of one processor (a cgroup, as a container
# has), against the same library held to one processor (taskset -c 0): the
# library should start no second thread that the quota cannot run. With
# BASELINE_HOST, a second host program (another build of the library) takes
# its turns too, for a before-and-after. Needs root, and the cgroup cpu
# controller (v1's cpu.cfs_quota_us or v2's cpu.max).
#
# Settings (environment):
#   BENCH_SIZES    sizes of sample data, in MiB                    [100 1024]
#   BENCH_FRAMES   frame sizes in bytes: 1 2 3 4 6 8 12            [1 4 6 12]
#   BENCH_REPEATS  rounds per frame size and data size             [7]
#   REVERSE_HOST   the host program                                [build/release/bench/reverse_host]
#   BASELINE_HOST  a host program to compare with                  [none]
# Each run starts 0.3 s after the one before, so that none inherits another's
# spent quota, and is timed from inside its group. Warm cache; medians in ms.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sizes=(${BENCH_SIZES:-100 1024})
frame_sizes=(${BENCH_FRAMES:-1 4 6 12})
repeats=${BENCH_REPEATS:-7}
host=${REVERSE_HOST:-$root/build/release/bench/reverse_host}
if [[ -z ${REVERSE_HOST:-} ]]; then
  (cd "$root" && { [[ -f build/release/CMakeCache.txt ]] || cmake --preset release >/dev/null; } &&
    cmake --build --preset release --target reverse_host >/dev/null)
fi
hosts=("$host")
[[ -n ${BASELINE_HOST:-} ]] && hosts+=("$BASELINE_HOST")
declare -A format_of=([1]="1 8" [2]="1 16" [3]="1 24" [4]="2 16" [6]="2 24" [8]="2 32" [12]="6 16")

# A group of this run's own with a quota of one period per period.
group=/sys/fs/cgroup/cpu/tarnwick-quota-bench.$$
if [[ -f /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]]; then
  mkdir "$group" && echo 100000 >"$group/cpu.cfs_period_us" && echo 100000 >"$group/cpu.cfs_quota_us"
else
  group=/sys/fs/cgroup/tarnwick-quota-bench.$$
  mkdir "$group" && echo "100000 100000" >"$group/cpu.max"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-quota.XXXXXX")
trap 'rm -rf "$work"; rmdir "$group" 2>/dev/null || true' EXIT

le() { # value, width in bytes -> printf escapes, little-endian
  local v=$1 i out=
  for ((i = 0; i < $2; i++)); do out+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255))); done
  printf '%s' "$out"
}
timed='s=$(date +%s%N); "$1" "$2" "$3" || exit 1; e=$(date +%s%N); echo $(((e - s) / 1000))'
in_quota() { sleep 0.3; sh -c "echo \$\$ >$group/cgroup.procs && exec sh -c '$timed' _ \"\$@\"" _ "$1" "$work/in.wav" "$work/out.wav"; }
on_one() { sleep 0.3; taskset -c 0 sh -c "$timed" _ "$1" "$work/in.wav" "$work/out.wav"; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }

echo "| MiB | F | host | in quota (ms) | one processor (ms) | quota / one processor |"
echo "|---:|---:|---|---:|---:|---:|"
for mib in "${sizes[@]}"; do
  for frame in "${frame_sizes[@]}"; do
    read -r channels bits <<<"${format_of[$frame]}"
    data=$(((mib << 20) - (mib << 20) % frame))
    printf "RIFF$(le $((data + 36)) 4)WAVEfmt $(le 16 4)$(le 1 2)$(le "$channels" 2)$(le 44100 4)$(le $((44100 * frame)) 4)$(le "$frame" 2)$(le "$bits" 2)data$(le $data 4)" >"$work/in.wav"
    head -c $data /dev/urandom >>"$work/in.wav"
    declare -A quota=() one=() ratio=()
    for ((round = 0; round < repeats; round++)); do
      for i in "${!hosts[@]}"; do
        q=$(in_quota "${hosts[$i]}")
        o=$(on_one "${hosts[$i]}")
        quota[$i]+="$q "
        one[$i]+="$o "
        ratio[$i]+="$(awk -v q="$q" -v o="$o" 'BEGIN {printf "%.3f", q / o}') "
      done
    done
    for i in "${!hosts[@]}"; do
      name=$([[ $i == 0 ]] && echo "this build" || echo baseline)
      echo "| $mib | $frame | $name | $(ms "$(median ${quota[$i]})") | $(ms "$(median ${one[$i]})") | $(median ${ratio[$i]})x |"
    done
    unset quota one ratio
  done
done
