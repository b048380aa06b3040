# Sourced by the power-cut test and benchmark: file systems on loop devices
# over image files, and copies of what such a disk holds at a given moment.
# A copy is read from the device with O_DIRECT while the file system is
# mounted: what the disk holds, since a power cut loses the page cache and
# keeps the disk. A copy is brought up as after a reboot by mounting it
# read-write on a loop device of its own, which replays the journal. The
# images are best kept in memory (/dev/shm): a copy then takes a tenth of a
# second, short enough to be taken between two of a recording's writes, so
# that it is the disk of one moment.
#
# loop_disk_memory         a folder in memory for WORK: /dev/shm when it has
#                          room for two file systems (xfs writes 65 MB of log
#                          at mkfs), else /tmp, where a copy takes 1.4 s
# loop_disk_start WORK     the folder the images and mount points go in
# loop_disk_new NAME FS [MKFS_OPTION...]
#                          a fresh FS on a new image, mounted on WORK/NAME;
#                          sets loop_disk_device
# loop_disk_copy NAME COPY what the disk of NAME holds now, into image COPY
# loop_disk_settle FILE BYTES
#                          waits until FILE holds BYTES, and 0.2 s more for the
#                          write that grew it to be synced
# loop_disk_mount COPY FS  mounts image COPY on WORK/COPY (replaying its journal)
# loop_disk_release NAME   unmounts NAME and detaches its loop device
# loop_disk_stop           releases everything still mounted or attached
loop_disk_memory() {
  if (($(df --output=avail -k /dev/shm 2>/dev/null | tail -n 1 || echo 0) >= 512 * 1024)); then
    echo /dev/shm
  else
    echo /tmp
  fi
}

loop_disk_start() {
  loop_disk_work=$1
  loop_disk_loops=()
}

loop_disk_mount() {
  loop_disk_device=$(losetup --find --show "$loop_disk_work/$1.img")
  loop_disk_loops+=("$1=$loop_disk_device")
  mkdir -p "$loop_disk_work/$1"
  mount -t "$2" "$loop_disk_device" "$loop_disk_work/$1"
}

loop_disk_new() {
  truncate -s 320M "$loop_disk_work/$1.img"  # the smallest xfs
  mkfs."$2" -q "${@:3}" "$loop_disk_work/$1.img" >/dev/null
  loop_disk_mount "$1" "$2"
}

loop_disk_copy() {
  local entry
  for entry in "${loop_disk_loops[@]}"; do
    [[ ${entry%%=*} != "$1" ]] ||
      dd if="${entry#*=}" of="$loop_disk_work/$2.img" iflag=direct bs=1M conv=sparse status=none
  done
}

loop_disk_settle() {
  while [[ ! -e $1 ]] || (($(stat -c %s "$1") < $2)); do sleep 0.02; done
  sleep 0.2
}

# A copy has the identity of its original: xfs and btrfs mount no two of one
# identity at once, so each is let go before the next is mounted.
loop_disk_release() {
  local entry kept=()
  ! mountpoint -q "$loop_disk_work/$1" || umount "$loop_disk_work/$1"
  for entry in "${loop_disk_loops[@]}"; do
    if [[ ${entry%%=*} == "$1" ]]; then losetup -d "${entry#*=}"; else kept+=("$entry"); fi
  done
  loop_disk_loops=("${kept[@]}")
}

loop_disk_stop() {
  local entry
  for entry in "${loop_disk_loops[@]}"; do loop_disk_release "${entry%%=*}"; done
}
