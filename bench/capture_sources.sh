#!/usr/bin/env bash
# Sourced by the recording benchmarks: the tests' capture sources, as ALSA
# configurations. capture_sources_start ROOT WORK BUILD [PACED_OPTIONS] starts
# the virtual source through PulseAudio (a null source through ALSA's pulse
# plugin, tests/support/virtual_audio.sh) in WORK/audio and exports what its
# clients need, and through PipeWire in WORK/pipewire; it sets virtual_config
# and pipewire_config to their configurations, and paced_config to one of the
# tests' hardware-like paced device (tests/platform/paced_capture_plugin.c in
# BUILD) with PACED_OPTIONS. capture_sources_load N keeps N busy loops running
# beside the recordings. capture_sources_stop stops the daemons and the loops.
capture_sources_busy=()

# capture_sources_setup ROOT NAME: sets build to BENCH_BUILD or, when that is
# unset, to the release build, brought up to date after installing what the
# benchmarks need; sets work to a new folder /tmp/tarnwick-NAME.*; and stops
# the sources and removes that folder when the script ends, also on Ctrl-C.
capture_sources_setup() {
  local root=$1
  build=${BENCH_BUILD:-$root/build/release}
  if [[ -z ${BENCH_BUILD:-} ]]; then
    bash "$root/scripts/install-deps.sh" bench
    (cd "$root" && { [[ -f build/release/CMakeCache.txt ]] || cmake --preset release >/dev/null; } &&
      cmake --build --preset release >/dev/null)
  fi
  work=$(mktemp -d "/tmp/tarnwick-$2.XXXXXX")
  trap 'capture_sources_stop; rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
}
capture_sources_start() {
  local root=$1 work=$2 build
  build=$(cd "$3" && pwd)  # ALSA takes a plugin's path as absolute
  capture_sources_dir=$work/audio
  capture_sources_root=$root
  bash "$root/tests/support/virtual_audio.sh" start "$capture_sources_dir" >/dev/null
  bash "$root/tests/support/virtual_audio.sh" start "$work/pipewire" pipewire >/dev/null
  pipewire_config=$work/pipewire/asound.conf
  while IFS= read -r variable; do export "${variable?}"; done < <(bash "$root/tests/support/virtual_audio.sh" env \
    "$capture_sources_dir")
  virtual_config=$ALSA_CONFIG_PATH
  paced_config=$work/paced.conf
  printf 'pcm_type.paced_test { lib "%s" }\npcm.!default { type paced_test %s }\n' \
    "$build/tests/platform/libpaced_capture_plugin.so" "${4:-}" >"$paced_config"
}

capture_sources_load() {
  local i
  for ((i = 0; i < $1; i++)); do
    (while :; do :; done) &
    capture_sources_busy+=($!)
  done
}

capture_sources_stop() {
  ((${#capture_sources_busy[@]} == 0)) || kill "${capture_sources_busy[@]}" 2>/dev/null || true
  [[ -z ${capture_sources_dir:-} ]] && return
  local dir
  for dir in "$capture_sources_dir" "${capture_sources_dir%/*}/pipewire"; do
    bash "$capture_sources_root/tests/support/virtual_audio.sh" stop "$dir" >/dev/null 2>&1 || true
  done
}
