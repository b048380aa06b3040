#!/usr/bin/env bash
# The README's two commands on a fresh Debian 12, as a new user meets them: a
# minimal Debian 12 (debootstrap --variant=minbase), the checkout copied in
# without its repository and without build outputs, then `bash scripts/demo.sh`
# and `bash scripts/test.sh` run in it as root, each timed. The minimal system
# is made once and kept as a tarball; every run unpacks a pristine copy and
# removes it afterwards. Too slow for every CI run (the test command alone
# takes about as long as CI).
# Usage: scripts/fresh-system-check.sh [demo|test|both]   (as root; default both)
# Settings: TARNWICK_FRESH_CACHE, where the tarball and the runs live
#           [/var/cache/tarnwick/fresh-bookworm];
#           TARNWICK_QUICK=1, passed to the test command (only the first
#           suite's tests);
#           TARNWICK_FRESH_KEEP=1 keeps the system of the run for a look.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-both}
cache=${TARNWICK_FRESH_CACHE:-/var/cache/tarnwick/fresh-bookworm}
mirror=http://deb.debian.org/debian
fail() { echo "fresh-system-check: $*" >&2; exit 1; }
case $which in demo) commands=(demo) ;; test) commands=(test) ;; both) commands=(demo test) ;;
  *) fail "usage: $0 [demo|test|both]" ;; esac
[[ $(id -u) -eq 0 ]] || fail "run as root (debootstrap, chroot, mounts)"
bash "$root/scripts/install-deps.sh" fresh-system

tarball=$cache/bookworm-minbase.tar
mkdir -p "$cache"
if [[ ! -s $tarball ]]; then
  echo "-- making a minimal Debian 12 in $tarball, once"
  begun=$SECONDS
  staging=$cache/staging
  rm -rf "$staging" "$tarball.part"
  debootstrap --variant=minbase bookworm "$staging" "$mirror" >/dev/null
  # As a Debian 12 installer leaves it: the security and updates suites too.
  {
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    echo "deb http://deb.debian.org/debian-security bookworm-security main"
  } >"$staging/etc/apt/sources.list"
  rm -rf "$staging"/var/cache/apt/archives/*.deb "$staging"/var/lib/apt/lists/*
  tar -C "$staging" --numeric-owner -cf "$tarball.part" .
  mv "$tarball.part" "$tarball"
  rm -rf "$staging"
  echo "   made in $((SECONDS - begun)) s"
fi

system=$(mktemp -d "$cache/run.XXXXXX")
mounted=()
cleanup() {
  local status=$? pid i
  # Whatever the commands left running in the system (a sound server, a Wine
  # server) holds its mounts.
  for pid in /proc/[0-9]*; do
    [[ $(readlink "$pid/root" 2>/dev/null) == "$system" ]] && kill -9 "${pid#/proc/}" 2>/dev/null || true
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount --recursive "${mounted[i]}" 2>/dev/null || umount --recursive --lazy "${mounted[i]}" || true
  done
  if [[ ${TARNWICK_FRESH_KEEP:-0} == 1 ]]; then echo "kept: $system"; else rm -rf --one-file-system "$system"; fi
  exit "$status"
}
trap cleanup EXIT
tar -C "$system" --numeric-owner -xf "$tarball"
# The network's settings, as a machine on it has them: the name servers, and
# the certificate authorities the site adds to every machine's trust
# (update-ca-certificates takes them in when apt installs ca-certificates).
cp /etc/resolv.conf "$system/etc/resolv.conf"
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  mkdir -p "$system/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$system/usr/local/share/ca-certificates/"
fi
# Services are not started in a chroot: they would run beside the host's.
printf '#!/bin/sh\nexit 101\n' >"$system/usr/sbin/policy-rc.d"
chmod 755 "$system/usr/sbin/policy-rc.d"
# The checkout as an archive gives it: no .git, no build trees.
mkdir -p "$system/root/tarnwick"
tar -C "$root" --exclude=./.git --exclude=./build -cf - . | tar -C "$system/root/tarnwick" -xf -
mount -t proc proc "$system/proc" && mounted+=("$system/proc")
mount -t sysfs sysfs "$system/sys" && mounted+=("$system/sys")
# The control groups, as a booted system has them mounted: the tests that
# read a CPU quota make one.
if mountpoint -q /sys/fs/cgroup; then
  mount --rbind /sys/fs/cgroup "$system/sys/fs/cgroup" && mounted+=("$system/sys/fs/cgroup")
fi
# The host's /dev, for the loop devices the file system tests attach.
for dir in dev dev/pts dev/shm; do
  mkdir -p "$system/$dir"
  mount --bind "/$dir" "$system/$dir" && mounted+=("$system/$dir")
done

for command in "${commands[@]}"; do
  echo "-- bash scripts/$command.sh"
  begun=$SECONDS
  status=0
  chroot "$system" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TARNWICK_QUICK="${TARNWICK_QUICK:-0}" \
    bash -c 'cd /root/tarnwick && bash "scripts/$1.sh"' sh "$command" || status=$?
  elapsed=$((SECONDS - begun))
  printf 'fresh-system-check: bash scripts/%s.sh: status %d in %d min %02d s\n' "$command" "$status" \
    $((elapsed / 60)) $((elapsed % 60))
  ((status == 0)) || fail "bash scripts/$command.sh failed on a fresh Debian 12"
done
echo "fresh-system-check: ${commands[*]}: passed on a fresh Debian 12 ($(date -u +%Y-%m-%d))"
