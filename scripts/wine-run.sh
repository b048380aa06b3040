#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: CTest's emulator for the
# windows-* builds. Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is the build tree's own Wine prefix, so that no test touches ~/.wine
# and every build starts from a known system. No display is needed.
set -euo pipefail
prefix=$1
shift
mkdir -p "$prefix"
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Programs listed at once (CTest's discovery runs them in parallel) must not
# each make a new prefix: the first one makes it, the others wait for it.
if [[ ! -e $prefix/.made ]]; then
  flock "$prefix/.making" bash -c '[[ -e $1/.made ]] || { wineboot -u && touch "$1/.made"; }' \
    _ "$prefix" </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
