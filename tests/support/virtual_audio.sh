#!/bin/bash
# A real, paced ALSA capture device for the capture tests, with known content,
# through a sound server as users have one: PulseAudio, or PipeWire.
#
#   virtual_audio.sh start DIR [pulseaudio|pipewire]
#                                installs what is missing, starts a private
#                                PulseAudio daemon (or PipeWire and its session
#                                manager) and writes DIR/asound.conf
#   virtual_audio.sh stop DIR    stops the daemons
#   virtual_audio.sh env DIR     prints the environment a client needs
#
# The daemons run in user space (as root too) with everything under DIR: their
# sockets, pid files, state and cookie, and PipeWire's own D-Bus session bus.
# PulseAudio's default source is a null source whose latency follows what its
# clients ask for, as a sound card's source does, up to half a second: capture
# is paced by the daemon's clock, 8000 frames per second of real time, and the
# daemon hands it on in pieces of the client's period. (Allowed more, the null
# source hands a client that comes soon after another sound from before it
# connected; a null sink's monitor delivers its first data up to two seconds
# late.) PipeWire's is a virtual source node of the same rate.
#
# DIR/asound.conf replaces ALSA's whole configuration (ALSA_CONFIG_PATH). Its
# `default` PCM is a `file` PCM over the daemon's PCM (`pulse` or `pipewire`):
# the timing comes from the daemon, and the samples from DIR/ramp.raw, read in
# step with the capture, so the test knows every sample: sample i is
# (i * 7) mod 65536, as little-endian 16-bit.
set -euo pipefail

usage() { echo "usage: $0 start DIR [pulseaudio|pipewire] | stop DIR | env DIR" >&2; exit 2; }
[[ $# -eq 2 || ($# -eq 3 && $1 == start) ]] || usage
action=$1
dir=$2
server=${3:-pulseaudio}
[[ $server == pulseaudio || $server == pipewire ]] || usage

readonly ramp_seconds=120
readonly ramp_rate=8000

environment() {
  echo "ALSA_CONFIG_PATH=$dir/asound.conf"
  # PipeWire's PCM names its socket in the configuration.
  [[ -S $dir/native ]] || return 0
  echo "PULSE_SERVER=unix:$dir/native"
  echo "PULSE_RUNTIME_PATH=$dir/runtime"
}

# PipeWire's ALSA plugin. Debian's pipewire-alsa conflicts with pulseaudio,
# which the tests need as well, so where it is not installed its plugin is
# unpacked from the package into a cache of the tests' own.
plugin_cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/tarnwick-tests/pipewire-alsa
pipewire_plugin() {
  local found
  for found in /usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so \
    "$plugin_cache"/usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so; do
    [[ -f $found ]] && echo "$found" && return 0
  done
  return 1
}

unpack_pipewire_plugin() {
  pipewire_plugin >/dev/null && return 0
  echo "virtual_audio: unpacking PipeWire's ALSA plugin from pipewire-alsa into $plugin_cache"
  local download
  download=$(mktemp -d)
  (cd "$download" && apt-get download -qq pipewire-alsa 2>/dev/null) &&
    mkdir -p "$plugin_cache" && dpkg-deb -x "$download"/pipewire-alsa_*.deb "$plugin_cache"
  rm -rf "$download"
  pipewire_plugin >/dev/null || { echo "virtual_audio: no PipeWire ALSA plugin" >&2; exit 1; }
}

install_missing() {
  local missing=()
  if [[ $server == pipewire ]]; then
    command -v pipewire >/dev/null || missing+=(pipewire)
    command -v pw-cli >/dev/null || missing+=(pipewire-bin)
    command -v wireplumber >/dev/null || missing+=(wireplumber)
    command -v dbus-daemon >/dev/null || missing+=(dbus)
  else
    command -v pulseaudio >/dev/null || missing+=(pulseaudio)
    command -v pactl >/dev/null || missing+=(pulseaudio-utils)
    compgen -G "/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so" >/dev/null || missing+=(libasound2-plugins)
  fi
  command -v perl >/dev/null || missing+=(perl)
  if [[ ${#missing[@]} -ne 0 ]]; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "virtual_audio: missing ${missing[*]}; install them (apt-get install -y ${missing[*]})" >&2
      exit 1
    fi
    echo "virtual_audio: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  [[ $server == pulseaudio ]] || unpack_pipewire_plugin
}

# The daemons' environment: nothing of the developer's own session.
daemon_vars=(PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime"
  PULSE_STATE_PATH="$dir/state" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
daemon_env() { env -i "${daemon_vars[@]}" "$@"; }

# Whether the process runs: an ended one may wait a while to be reaped.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  [[ ${stat##*) } != Z* ]]
}

# stop_process PID_FILE NAME: ends the process the file names, if it is still
# that program.
stop_process() {
  local pid_file=$1 name=$2
  [[ -f $pid_file ]] || return 0
  local pid
  pid=$(head -n1 "$pid_file")
  if [[ $pid =~ ^[0-9]+$ ]] && [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$name" ]]; then
    kill "$pid"
    for _ in $(seq 50); do
      running "$pid" || break
      sleep 0.1
    done
  fi
  rm -f "$pid_file"
}

stop_daemons() {
  stop_process "$dir/runtime/pid" pulseaudio
  stop_process "$dir/wireplumber.pid" wireplumber
  stop_process "$dir/pipewire.pid" pipewire
  stop_process "$dir/dbus.pid" dbus-daemon
}

write_ramp() {
  perl -e 'my $n = $ARGV[0]; print pack("v*", map { ($_ * 7) % 65536 } 0 .. $n - 1);' \
    $((ramp_seconds * ramp_rate)) >"$dir/ramp.raw"
}

# write_alsa_config SERVER_PCM: the configuration, over the server's PCM,
# which is named virtual_server.
write_alsa_config() {
  cat >"$dir/asound.conf" <<EOF
# Written by virtual_audio.sh: the whole ALSA configuration for the tests.
$1
pcm.!default {
  type file
  slave.pcm "virtual_server"
  file "/dev/null"
  infile "$dir/ramp.raw"
  format "raw"
}
EOF
}

start_pulseaudio() {
  write_alsa_config "pcm.virtual_server {
  type pulse
  server \"unix:$dir/native\"
}
ctl.!default {
  type pulse
  server \"unix:$dir/native\"
}"
  daemon_env pulseaudio -n --daemonize=yes --system=false --disallow-exit --exit-idle-time=-1 \
    --use-pid-file=yes --log-target="file:$dir/daemon.log" \
    --load="module-null-source source_name=virtual_source rate=8000 channels=1 format=s16le max_latency_msec=500" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" --load="module-suspend-on-idle timeout=0" \
    </dev/null >"$dir/daemon.out" 2>&1 || { cat "$dir/daemon.out" "$dir/daemon.log" >&2; exit 1; }
  # The daemon keeps none of the caller's descriptors, so a test runner that
  # waits for its child's output does not wait for the daemon.
  for _ in $(seq 50); do
    if daemon_env PULSE_SERVER="unix:$dir/native" pactl set-default-source virtual_source 2>/dev/null; then
      echo "virtual_audio: PulseAudio is up at $dir/native"
      return 0
    fi
    sleep 0.1
  done
  echo "virtual_audio: PulseAudio did not come up; its log:" >&2
  cat "$dir/daemon.log" >&2 || true
  exit 1
}

# in_background PID_FILE COMMAND...: keeps none of the caller's descriptors
# either; the pid is the command's own.
in_background() {
  local pid_file=$1
  shift
  (exec env -i "${daemon_vars[@]}" "$@" </dev/null >>"$dir/daemon.log" 2>&1) &
  echo $! >"$pid_file"
}

start_pipewire() {
  write_alsa_config "pcm_type.pipewire { lib \"$(pipewire_plugin)\" }
pcm.virtual_server {
  type pipewire
  server \"$dir/runtime/pipewire-0\"
}"
  dbus-daemon --session --fork --nopidfile --address="unix:path=$dir/bus" --print-pid=1 \
    </dev/null >"$dir/dbus.pid" 2>>"$dir/daemon.log"
  in_background "$dir/pipewire.pid" pipewire
  for _ in $(seq 50); do
    [[ -S $dir/runtime/pipewire-0 ]] && break
    sleep 0.1
  done
  # No Bluetooth: the session manager's Bluetooth part asks logind for the
  # seat, and ends when there is no logind to ask (a container, a chroot).
  mkdir -p "$dir/home/.config/wireplumber/bluetooth.lua.d"
  echo 'bluez_monitor.enabled = false' >"$dir/home/.config/wireplumber/bluetooth.lua.d/60-tests-no-bluetooth.lua"
  in_background "$dir/wireplumber.pid" wireplumber
  local node='{ factory.name=support.null-audio-sink node.name=virtual_source media.class=Audio/Source/Virtual
    audio.position=[MONO] audio.rate=8000 object.linger=true }'
  for _ in $(seq 100); do
    # The node outlives pw-cli; it is ready once the session manager has made
    # it the default source.
    if daemon_env pw-cli ls Node 2>/dev/null | grep -q 'node.name = "virtual_source"' ||
      daemon_env pw-cli create-node adapter "$node" >/dev/null 2>&1; then
      if daemon_env pw-metadata 0 default.audio.source 2>/dev/null | grep -q virtual_source; then
        echo "virtual_audio: PipeWire is up at $dir/runtime/pipewire-0"
        return 0
      fi
    fi
    sleep 0.1
  done
  echo "virtual_audio: PipeWire did not come up; its log:" >&2
  cat "$dir/daemon.log" >&2 || true
  stop_daemons
  exit 1
}

start() {
  install_missing
  # A unix socket path is limited to 108 bytes.
  if [[ ${#dir} -gt 90 ]]; then
    echo "virtual_audio: $dir is too long a path for the daemon's socket" >&2
    exit 1
  fi
  mkdir -p "$dir"
  stop_daemons
  rm -rf "$dir/runtime" "$dir/state" "$dir/home" "$dir/native" "$dir/bus" "$dir/daemon.log"
  mkdir -p -m 700 "$dir/runtime" "$dir/state" "$dir/home"
  write_ramp
  "start_$server"
}

case $action in
  start) start ;;
  stop)
    stop_daemons
    # Only a directory this script laid out is removed.
    if [[ -f $dir/asound.conf ]] && head -n1 "$dir/asound.conf" | grep -q '^# Written by virtual_audio.sh'; then
      rm -rf "$dir"
    fi
    ;;
  env) environment ;;
  *) usage ;;
esac
