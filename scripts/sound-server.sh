#!/usr/bin/env bash
# A private sound server with one null sink, which stands in for a loopback
# line: what is played into it can be recorded from its monitor source
# (<sink>.monitor). Nothing of the user's own sound setup is touched.
#
# SONOVERT_SOUND_SERVER picks the kind: pulseaudio (the default), or pipewire:
# PipeWire's own pulse server (pipewire + wireplumber + pipewire-pulse), with a
# session bus of its own (wireplumber needs one) and no real devices.
#
#   eval "$(scripts/sound-server.sh start)"   starts one; prints export lines
#                     for XDG_RUNTIME_DIR, PULSE_SERVER, SONOVERT_PULSE_DIR
#                     and SONOVERT_PULSE_PID
#   scripts/sound-server.sh stop DIR          stops it and removes DIR
#
# PulseAudio is started as desktops start theirs, with module-suspend-on-idle: an
# idle output sleeps and wakes the moment a stream connects (a new recording of its
# monitor gets its first sound within about 10 ms). A bare null sink without it keeps
# rendering in 2-second blocks while idle, and a new recording waits up to 2 s.
#
# Sink: SONOVERT_SINK_NAME (default sonovert_loopback) with the description
# SONOVERT_SINK_DESCRIPTION (default Loopback; no spaces). It is the default
# sink, so its monitor is the default source.
#
# Works as root too: pulseaudio then only warns that it is "not intended to be
# run as root"; system mode (--system) is not needed.
set -euo pipefail

MARKER=.sonovert-sound-server
SINK_NAME=${SONOVERT_SINK_NAME:-sonovert_loopback}
SINK_DESCRIPTION=${SONOVERT_SINK_DESCRIPTION:-Loopback}
START_TIMEOUT=${SONOVERT_PULSE_TIMEOUT:-15}   # seconds
KIND=${SONOVERT_SOUND_SERVER:-pulseaudio}

SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/common.sh
. "$SCRIPTS/common.sh"

die() { echo "sound-server.sh: $*" >&2; exit 1; }

start() {
  case "$KIND" in
    pulseaudio) command -v pulseaudio >/dev/null || die "pulseaudio not found (package pulseaudio; scripts/deps.sh installs it)" ;;
    pipewire)
      for p in pipewire wireplumber pipewire-pulse dbus-daemon; do
        command -v "$p" >/dev/null || die "$p not found (scripts/deps.sh installs it)"
      done ;;
    *) die "SONOVERT_SOUND_SERVER must be pulseaudio or pipewire, not '$KIND'" ;;
  esac
  command -v pactl >/dev/null || die "pactl not found (package pulseaudio-utils)"
  case "$SINK_NAME$SINK_DESCRIPTION" in
    *[!A-Za-z0-9_.-]*) die "sink name and description may hold only letters, digits, _ . -" ;;
  esac

  local dir pid socket deadline log
  dir=$(mktemp -d "${TMPDIR:-/tmp}/sonovert-pulse.XXXXXX")
  if [ ${#dir} -gt 90 ]; then   # a unix socket path must stay under 108 bytes
    rmdir "$dir"
    dir=$(mktemp -d /tmp/sonovert-pulse.XXXXXX)
  fi
  chmod 700 "$dir"
  : >"$dir/$MARKER"
  mkdir -m 700 "$dir/pulse" "$dir/home"
  socket="$dir/pulse/native"

  # The daemon gets its own HOME (its cookie and state go there), no DISPLAY
  # and no session bus, so it neither reads nor writes the user's settings and
  # never starts a D-Bus daemon through X11. Clients need no cookie: the socket
  # sits in a directory only this user can enter.
  # setsid: own session, so a Ctrl-C in the caller's terminal does not reach
  # it; the caller stops it in order. No stdio is kept open, so that
  # "$(sound-server.sh start)" returns at once.
  local daemon=(env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_CONFIG_HOME -u XDG_STATE_HOME
                -u PULSE_SERVER -u PULSE_RUNTIME_PATH HOME="$dir/home" XDG_RUNTIME_DIR="$dir")
  if [ "$KIND" = pipewire ]; then
    # pipewire-pulse makes its socket in $XDG_RUNTIME_DIR/pulse itself.
    rmdir "$dir/pulse"
    socket="$dir/pulse/native"
    daemon+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
    setsid "${daemon[@]}" dbus-daemon --session --nofork --address="unix:path=$dir/bus" \
      </dev/null >"$dir/dbus.log" 2>&1 &
    echo $! >"$dir/helper.pids"
    for _ in $(seq 100); do [ -S "$dir/bus" ] && break; sleep 0.05; done
    # No real-time scheduling here, and test machines are busy: a longer period than
    # PipeWire's default 1024 frames keeps the null sink's graph from missing its turn.
    mkdir -p "$dir/home/.config/pipewire/pipewire.conf.d"
    printf 'context.properties = {\n  default.clock.quantum = 2048\n  default.clock.min-quantum = 1024\n}\n' \
      >"$dir/home/.config/pipewire/pipewire.conf.d/sonovert-test.conf"
    setsid "${daemon[@]}" pipewire </dev/null >"$dir/pipewire.log" 2>&1 &
    echo $! >>"$dir/helper.pids"
    # The session manager gives up at once ("Failed to connect to PipeWire") when it
    # comes before PipeWire's socket; without it no output can become the default.
    for _ in $(seq 100); do [ -S "$dir/pipewire-0" ] && break; sleep 0.05; done
    setsid "${daemon[@]}" wireplumber </dev/null >"$dir/wireplumber.log" 2>&1 &
    echo $! >>"$dir/helper.pids"
    setsid "${daemon[@]}" pipewire-pulse </dev/null >"$dir/pipewire-pulse.log" 2>&1 &
    pid=$!
    log="$dir/pipewire-pulse.log"
  else
    setsid "${daemon[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
        --realtime=no --high-priority=no --log-target=stderr \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" \
        -L module-suspend-on-idle \
        -L "module-null-sink sink_name=$SINK_NAME sink_properties=device.description=$SINK_DESCRIPTION" \
        </dev/null >"$dir/pulseaudio.log" 2>&1 &
    pid=$!
    log="$dir/pulseaudio.log"
  fi
  echo "$pid" >"$dir/daemon.pid"

  deadline=$((SECONDS + START_TIMEOUT))
  until PULSE_SERVER="unix:$socket" pactl info >/dev/null 2>&1; do
    if ! alive "$pid"; then
      cat "$log" >&2 || true
      stop "$dir"
      die "the sound server ($KIND) exited during start-up (log above)"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      cat "$log" >&2 || true
      stop "$dir"
      die "the sound server ($KIND) did not answer 'pactl info' within ${START_TIMEOUT}s (log above)"
    fi
    sleep 0.1
  done

  if [ "$KIND" = pipewire ]; then
    # PipeWire's null sink is loaded like PulseAudio's, and made the default output. The
    # pulse server answers before the session manager has set the graph up; until then
    # the sink is "Not supported", so it is asked for again for a while.
    until PULSE_SERVER="unix:$socket" pactl load-module module-null-sink sink_name="$SINK_NAME" \
        sink_properties=device.description="$SINK_DESCRIPTION" >/dev/null 2>&1; do
      [ "$SECONDS" -lt "$deadline" ] || { stop "$dir"; die "could not load the null sink"; }
      sleep 0.1
    done
    until PULSE_SERVER="unix:$socket" pactl set-default-sink "$SINK_NAME" >/dev/null 2>&1; do
      [ "$SECONDS" -lt "$deadline" ] || { stop "$dir"; die "could not make the null sink the default"; }
      sleep 0.1
    done
  fi

  printf 'export XDG_RUNTIME_DIR=%q\n' "$dir"
  printf 'export PULSE_SERVER=%q\n' "unix:$socket"
  printf 'export SONOVERT_PULSE_DIR=%q\n' "$dir"
  printf 'export SONOVERT_PULSE_PID=%s\n' "$pid"
}

stop() {
  local dir=${1:-${SONOVERT_PULSE_DIR:-}}
  [ -n "$dir" ] || die "usage: sound-server.sh stop DIR"
  [ -d "$dir" ] || return 0
  [ -e "$dir/$MARKER" ] || die "$dir was not made by sound-server.sh start; not touching it"
  local pid
  # The server first, then PipeWire's other daemons, last started first.
  for pid in $(cat "$dir/daemon.pid" 2>/dev/null || true) $(tac "$dir/helper.pids" 2>/dev/null || true); do
    stop_process "$pid"
  done
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) shift; stop "$@" ;;
  *) die "usage: sound-server.sh start | sound-server.sh stop DIR" ;;
esac
