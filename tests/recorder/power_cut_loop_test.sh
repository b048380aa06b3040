#!/usr/bin/env bash
# A power cut on a real kernel and a real file system: TOOL records from the
# tests' hardware-like device into FS (ext4, xfs) on a loop device, and the
# disk is copied as a power cut would leave it (tests/support/loop_disk.sh):
# once in the middle of the recording, once just after Stop has returned.
# Brought up as after a reboot, each copy must hold a valid WAV file whose
# header claims only sound that the finished recording holds at the same
# place: in the middle at most 2 blocks short of what had been captured, after
# Stop all of it.
#
# Usage: power_cut_loop_test.sh TOOL PACED_PLUGIN FS. Needs root and loop
# devices; without them it says so and exits 77 (skipped).
set -euo pipefail
tool=$1 plugin=$2 fs=$3
if [[ $(id -u) != 0 ]]; then echo "skipped: loop devices and mounts need root"; exit 77; fi
if [[ ! -e /dev/loop-control ]]; then echo "skipped: this system has no loop devices"; exit 77; fi

# shellcheck source=tests/support/loop_disk.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/loop_disk.sh"
work=$(mktemp -d "$(loop_disk_memory)/tarnwick-power-cut.XXXXXX")
trap 'loop_disk_stop; rm -rf "$work"' EXIT
loop_disk_start "$work"
loop_disk_new live "$fs"
printf 'pcm_type.paced_test { lib "%s" }\npcm.!default { type paced_test }\n' "$plugin" >"$work/paced.conf"

ALSA_CONFIG_PATH=$work/paced.conf "$tool" record "$work/live/rec.wav" --seconds 5 </dev/null >/dev/null &
recorder=$!
loop_disk_settle "$work/live/rec.wav" $((44 + 3 * 16000))
captured=$((($(stat -c %s "$work/live/rec.wav") - 44) / 16000))
loop_disk_copy live middle
wait "$recorder"
loop_disk_copy live stopped
cp "$work/live/rec.wav" "$work/recorded.wav"
loop_disk_release live
recorded=$((($(stat -c %s "$work/recorded.wav") - 44) / 16000))
echo "$fs: $captured blocks captured at the copy in the middle, $recorded when Stop returned"

# check COPY LEAST MOST: the recording in COPY claims LEAST to MOST blocks.
check() {
  loop_disk_mount "$1" "$fs" || { echo "$1: the copy cannot be mounted"; return 1; }
  python3 - "$work/$1/rec.wav" "$work/recorded.wav" "$2" "$3" "$1" <<'PYTHON'
import os, struct, sys
path, recorded_path, least, most, label = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
if not os.path.exists(path):
    sys.exit(f"{label}: the recording is gone")
file, recorded = open(path, "rb").read(), open(recorded_path, "rb").read()
if len(file) < 44:
    sys.exit(f"{label}: {len(file)} bytes, not even a header")
data = struct.unpack_from("<I", file, 40)[0]
expected = recorded[:4] + struct.pack("<I", data + 36) + recorded[8:40] + struct.pack("<I", data)
problems = []
if file[:44] != expected: problems.append("not a canonical header")
if data % 16000: problems.append(f"{data} data bytes, not whole blocks")
if 44 + data > len(file): problems.append(f"claims {data} bytes of sound, holds {len(file) - 44}")
if file[44:44 + data] != recorded[44:44 + data]: problems.append("claims sound that was not recorded")
if not least <= data // 16000 <= most: problems.append(f"claims {data // 16000} blocks, not {least} to {most}")
print(f"{label}: {len(file)} bytes, the header claims {data // 16000} blocks" + "".join("; " + p for p in problems))
sys.exit(1 if problems else 0)
PYTHON
  local verdict=$?
  loop_disk_release "$1"
  return $verdict
}
status=0
check middle $((captured > 2 ? captured - 2 : 0)) "$recorded" || status=1
check stopped "$recorded" "$recorded" || status=1
exit $status
