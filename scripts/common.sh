# shellcheck shell=bash
# Sourced by the other scripts: the one way they check, stop, start and release the
# processes and private servers they run. Needs SCRIPTS (this folder) set by the caller.
#
#   alive PID                 true while PID exists and has not exited
#   stop_process PID          TERM, up to 5 s to go, then KILL
#   start_private_x           a private Xvfb (xvfb.sh); exports DISPLAY and XAUTHORITY
#   start_private_sound [VAR=VALUE...]
#                             a private sound server (sound-server.sh) with those
#                             settings; exports PULSE_SERVER and XDG_RUNTIME_DIR
#   stop_private_sound        stops the sound server started above, if any
#   stop_private_servers      stops both; safe to call more than once
# The directories of what runs are in PRIVATE_X_DIR and PRIVATE_SOUND_DIR.

PRIVATE_X_DIR=${PRIVATE_X_DIR:-}
PRIVATE_SOUND_DIR=${PRIVATE_SOUND_DIR:-}

# An exited process whose parent has not reaped it yet (a zombie) counts as gone.
alive() {
  local state
  state=$(awk '/^State:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

stop_process() {
  alive "$1" || return 0
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 50); do
    alive "$1" || return 0
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
}

start_private_x() {
  local lines
  lines=$("$SCRIPTS/xvfb.sh" start) || return 1
  eval "$lines"
  PRIVATE_X_DIR=$SONOVERT_XVFB_DIR
}

start_private_sound() {
  local lines
  lines=$(env "$@" "$SCRIPTS/sound-server.sh" start) || return 1
  eval "$lines"
  PRIVATE_SOUND_DIR=$SONOVERT_PULSE_DIR
}

stop_private_sound() {
  [ -z "$PRIVATE_SOUND_DIR" ] || "$SCRIPTS/sound-server.sh" stop "$PRIVATE_SOUND_DIR" || true
  PRIVATE_SOUND_DIR=
}

stop_private_servers() {
  stop_private_sound
  [ -z "$PRIVATE_X_DIR" ] || "$SCRIPTS/xvfb.sh" stop "$PRIVATE_X_DIR" || true
  PRIVATE_X_DIR=
}
