#!/usr/bin/env bash
# What a power cut costs a recording, and what keeping it from costing more
# costs, on file systems on loop devices (tests/support/loop_disk.sh; needs
# root). `tarnwick record` records from the tests' hardware-like paced device.
#
# 1. What a cut leaves: for each file system, a recording of 25 s, the disk
#    copied as a power cut would leave it 20 s in (once the 20th block has
#    been synced) and 3 s after Stop returned;
#    each copy brought up as after a reboot, and the seconds its file claims.
# 2. On ext4, over a recording of 60 s:
#    - the capture thread's CPU and wake-ups (bench/capture_threads_bench.sh
#      recording into the file system);
#    - the time each fdatasync takes (strace -T): median, 99th percentile, max;
#    - the bytes the disk is asked to write per recorded second, from the loop
#      device's counters (/sys/block/loopN/stat) from before Start until the
#      file system is unmounted, with the syncs and without them (fdatasync
#      and fsync made to do nothing through LD_PRELOAD).
# Prints Markdown.
#
# Settings (environment):
#   BENCH_BUILD    a build tree with tools/ and tests/     [build/release]
#   BENCH_FS       the file systems of part 1 (none: "")  [ext4 xfs btrfs]
#   BENCH_SECONDS  the recording of part 2                [60]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$root/build/release}
[[ -n ${BENCH_BUILD:-} ]] || (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release >/dev/null)
build=$(cd "$build" && pwd)
seconds=${BENCH_SECONDS:-60}
[[ $(id -u) == 0 ]] || { echo "power_cut_bench: loop devices and mounts need root" >&2; exit 1; }

# shellcheck source=tests/support/loop_disk.sh
source "$root/tests/support/loop_disk.sh"
# Part 1's images in memory, so that a copy is the disk of one moment; part
# 2's on the host's disk, whose syncs are what they cost.
work=$(mktemp -d "$(loop_disk_memory)/tarnwick-pcbench.XXXXXX")
on_disk=$(mktemp -d /var/tmp/tarnwick-pcbench.XXXXXX)
trap 'loop_disk_stop; rm -rf "$work" "$on_disk"' EXIT
trap 'exit 130' INT TERM
loop_disk_start "$work"
printf 'pcm_type.paced_test { lib "%s" }\npcm.!default { type paced_test }\n' \
  "$build/tests/platform/libpaced_capture_plugin.so" >"$work/paced.conf"
# record SECONDS [WRAPPER...]: a recording into the mounted file system.
record() {
  local length=$1
  shift
  ALSA_CONFIG_PATH=$work/paced.conf "$@" "$build/tools/tarnwick" record "$loop_disk_work/live/rec.wav" \
    --seconds "$length" \
    </dev/null >/dev/null
}

# What the copy COPY of file system FS holds of the recording, as a table cell.
left() {
  loop_disk_mount "$1" "$2" 2>/dev/null || { echo "the copy does not mount"; return; }
  local file=$work/$1/rec.wav size data
  if [[ ! -e $file ]]; then
    echo "no file"
  elif size=$(stat -c %s "$file") && ((size < 44)); then
    echo "file of $size bytes"
  else
    data=$(od -An -tu4 -j40 -N4 "$file" | tr -d ' ')
    echo "$((data / 16000)) s claimed, file of $size bytes"
  fi
  loop_disk_release "$1"
}

echo "$(date -u +%Y-%m-%d), $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, Linux $(uname -r)"
echo
echo "| file system | cut 20 s into a 25 s recording | cut 3 s after Stop returned 25 |"
echo "|---|---|---|"
for fs in ${BENCH_FS-ext4 xfs btrfs}; do
  loop_disk_new live "$fs"
  record 25 &
  recorder=$!
  loop_disk_settle "$work/live/rec.wav" $((44 + 20 * 16000))
  loop_disk_copy live during
  wait "$recorder"
  sleep 3
  loop_disk_copy live after
  loop_disk_release live
  echo "| $fs | $(left during "$fs") | $(left after "$fs") |"
  rm -f "$work"/*.img
done

# Sectors the loop device of `live` has been asked to write so far.
sectors_written() { awk '{ print $7 }' "/sys/block/${loop_disk_device#/dev/}/stat"; }
# A fresh ext4 whose tables are all written at mkfs, so that nothing but the
# recording writes while it runs.
fresh_ext4() { loop_disk_new live ext4 -E lazy_itable_init=0,lazy_journal_init=0; }

echo
echo "On ext4, a recording of $seconds s:"
echo
loop_disk_start "$on_disk"
fresh_ext4
BENCH_BUILD=$build BENCH_OUT=$on_disk/live BENCH_WINDOW=$((seconds - 10)) bash "$root/bench/capture_threads_bench.sh" |
  tail -n +3
loop_disk_release live

cc -shared -fPIC -o "$work/no_sync.so" -x c - <<'C'
int fdatasync(int fd) { (void)fd; return 0; }
int fsync(int fd) { (void)fd; return 0; }
C
echo
echo "| syncs | bytes written a recorded second | fdatasync: median | 99th percentile | max |"
echo "|---|---:|---:|---:|---:|"
for syncs in with without; do
  fresh_ext4
  sync
  before=$(sectors_written)
  if [[ $syncs == with ]]; then
    record "$seconds" strace -f -qq -T -e trace=fdatasync -o "$on_disk/syncs.log"
  else
    record "$seconds" env LD_PRELOAD="$work/no_sync.so"
  fi
  umount "$on_disk/live"  # what is still in the page cache goes to the disk now
  bytes=$((($(sectors_written) - before) * 512 / seconds))
  loop_disk_release live
  if [[ $syncs == with ]]; then
    times=$(grep -o '<[0-9.]*>' "$on_disk/syncs.log" | tr -d '<>' | sort -g |
      awk '{ t[NR] = $1 * 1000 } END { p = int(NR * 0.99 + 0.999); printf "%.2f ms | %.2f ms | %.2f ms (%d syncs)", t[int((NR + 1) / 2)], t[p], t[NR], NR }')
  else
    times="- | - | -"
  fi
  echo "| $syncs | $bytes | $times |"
done
