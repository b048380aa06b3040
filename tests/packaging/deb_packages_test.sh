#!/usr/bin/env bash
# The Debian packages as a user meets them: built from debian/ by
# dpkg-buildpackage (natively, or cross-built for armhf or arm64), in a copy
# of the source under build/debian/ARCH, where the packages stay; checked by
# lintian --pedantic, source and binary packages (no errors, warnings or
# pedantic tags); installed with apt, used (a C program built with pkg-config
# and one with find_package(Tarnwick) against the installed files, the
# installed `tarnwick reverse`, the manual page), then purged, leaving none of
# their files behind.
# The armhf and arm64 packages are installed on this machine through
# multiarch, beside the native library when its packages were built first,
# and their programs run under qemu-arm or qemu-aarch64. The package build
# runs none of the tests (the nocheck profile): the suite has run them.
# Installs into the real system, so it runs as root, on a machine where no
# Tarnwick package is installed.
# Usage: tests/packaging/deb_packages_test.sh [ARCH]   (amd64, armhf or arm64; the
# machine's own architecture when left out)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
native=$(dpkg --print-architecture)
arch=${1:-$native}
fail() { echo "deb packages ($arch): $*" >&2; exit 1; }
if [[ $arch == "$native" ]]; then
  cross=() cc=cc run=() cmake_target=() machine=$(readelf -h /bin/sh | sed -n 's/^ *Machine: *//p')
elif [[ $arch == armhf || $arch == arm64 ]]; then
  case $arch in
    armhf) triple=arm-linux-gnueabihf run=(qemu-arm) machine=ARM ;;
    arm64) triple=aarch64-linux-gnu run=(qemu-aarch64) machine=AArch64 ;;
  esac
  cross=(-a "$arch" -B) cc=$triple-gcc
  cmake_target=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake")
  export PKG_CONFIG_LIBDIR=/usr/lib/$triple/pkgconfig:/usr/share/pkgconfig
else
  fail "no build of the packages for this architecture"
fi
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
out=$root/build/debian/$arch
packages=(libtarnwick1 libtarnwick-dev tarnwick-tools)
installed=("${packages[@]/%/:$arch}")
scratch=$(mktemp -d)
cleanup() {
  dpkg --purge "${installed[@]}" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# apt waits for another apt or dpkg to finish rather than failing at once.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    fail "$package is already installed; remove it first (dpkg --purge $package)"
  fi
done

echo "-- building the $arch packages"
rm -rf "$out"
mkdir -p "$out/tarnwick-$version"
tar -C "$root" --exclude=./.git --exclude=./build -cf - . | tar -C "$out/tarnwick-$version" -xf -
(cd "$out/tarnwick-$version" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -Pnocheck \
  "${cross[@]}" >"$out/build.log" 2>&1) || { tail -n 40 "$out/build.log"; fail "dpkg-buildpackage failed"; }
rm -rf "$out/tarnwick-$version"
debs=()
for package in "${packages[@]}"; do
  debs+=("$out/${package}_${version}_$arch.deb")
  printf '   %s  %s bytes\n' "$(basename "${debs[-1]}")" "$(stat -c %s "${debs[-1]}")"
done
ls "$out"/*dbgsym*.deb >/dev/null || fail "no -dbgsym package"

echo "-- lintian"
lintian --pedantic --display-info --tag-display-limit 0 "$out"/*.changes 2>&1 | grep -v 'running with root privileges' |
  tee "$scratch/lintian.txt" || true
! grep -q '^[EWP]:' "$scratch/lintian.txt" || fail "lintian reports errors, warnings or pedantic tags"

echo "-- installing with apt"
# The native library and its development files go in beside a foreign
# architecture's (Multi-Arch: same), when they were built.
beside=()
if [[ $arch != "$native" ]] && [[ -e $root/build/debian/$native/libtarnwick1_${version}_$native.deb ]]; then
  beside=("$root/build/debian/$native/libtarnwick1_${version}_$native.deb"
    "$root/build/debian/$native/libtarnwick-dev_${version}_$native.deb")
  installed+=("libtarnwick1:$native" "libtarnwick-dev:$native")
  echo "   beside them: libtarnwick1:$native, libtarnwick-dev:$native"
fi
apt_get install --no-install-recommends "${debs[@]}" "${beside[@]}" >/dev/null
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package:$arch" | grep -q 'install ok installed' || fail "$package:$arch is not installed"
done
if ((${#beside[@]})); then
  for package in libtarnwick1 libtarnwick-dev; do
    dpkg-query -W -f='${Status}' "$package:$native" | grep -q 'install ok installed' ||
      fail "$package:$native is not installed beside $package:$arch"
  done
  [[ -e /usr/lib/$(dpkg-architecture -a "$native" -qDEB_HOST_MULTIARCH 2>/dev/null)/libTarnwick.so.1 ]] ||
    fail "the $native library is gone from beside the $arch one"
fi
for package in "${packages[@]}"; do
  dpkg-query -L "$package:$arch" | while read -r path; do [[ -d $path ]] || echo "$path"; done >>"$scratch/files.txt"
done
[[ -s $scratch/files.txt ]] || fail "the packages installed no files"
while read -r path; do [[ -e $path || -L $path ]] || fail "$path is listed but not installed"; done <"$scratch/files.txt"

echo "-- a program built against the installed files, both ways"
cmake -S "$root/tests/interface/consumer" -B "$scratch/consumer" -G Ninja "${cmake_target[@]}" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"${run[@]}" "$scratch/consumer/with_cmake_package"
"${run[@]}" "$scratch/consumer/with_pkg_config"
# shellcheck disable=SC2046 # pkg-config's output is a list of options
"$cc" -o "$scratch/by_hand" "$root/tests/interface/consumer/main.c" $(pkg-config --cflags --libs tarnwick)
"${run[@]}" "$scratch/by_hand"
for binary in "$scratch/by_hand" "$(pkg-config --variable=libdir tarnwick)/libTarnwick.so" /usr/bin/tarnwick; do
  readelf -h "$binary" | grep -q "Machine: *$machine" || fail "$binary is not built for $machine"
done

echo "-- the installed tool"
python3 "$root/tests/packaging/sample_wav.py" "$scratch/in.wav" "$scratch/expected.wav"
"${run[@]}" /usr/bin/tarnwick reverse "$scratch/in.wav" "$scratch/out.wav"
cmp "$scratch/expected.wav" "$scratch/out.wav" || fail "the installed tool's reversal differs from the expected file"
"${run[@]}" /usr/bin/tarnwick --version | grep -q '1.0.0.1' || fail "tarnwick --version"
MANWIDTH=80 man -P cat tarnwick 2>/dev/null | grep -q 'EXIT STATUS' || fail "man tarnwick does not show the page"

echo "-- purging"
apt_get purge "${installed[@]}" >/dev/null
left=0
while read -r path; do
  if [[ -e $path || -L $path ]]; then echo "left behind: $path" >&2; left=1; fi
done <"$scratch/files.txt"
((left == 0)) || fail "files were left behind"
echo "deb packages ($arch): built, lint-free, installed, used and removed"
