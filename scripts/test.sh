#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite against a
# private X server (Xvfb, 1280x1024x24) and a private PulseAudio server whose
# default sink is a null sink "sonovert_test" (description Loopback_Test); then
# runs the tests that record sound again on PipeWire's pulse server (pipewire,
# wireplumber, pipewire-pulse), started the same private way.
# Everything it starts (X server, sound servers, temporary directories) is
# removed again on every way out, and its exit status is ctest's (the first
# run that failed).
#
# Usage: scripts/test.sh [CTEST-ARGS...]      e.g. scripts/test.sh -R Settings
# With arguments both runs take them. SONOVERT_SOUND_SERVERS picks the runs
# (default "pulseaudio pipewire"), e.g. SONOVERT_SOUND_SERVERS=pulseaudio.
# Tests see the run's kind in SONOVERT_SOUND_SERVER; the servers of their own
# that they start are of that kind too.
#
# The tests see: DISPLAY and XAUTHORITY (the private X server), PULSE_SERVER
# and XDG_RUNTIME_DIR (the private sound server), a temporary HOME and
# XDG_CONFIG_HOME/XDG_CACHE_HOME/XDG_DATA_HOME/XDG_STATE_HOME, and no session
# D-Bus (DBUS_SESSION_BUS_ADDRESS=disabled:, NO_AT_BRIDGE=1, GSettings kept in
# memory). A test that needs a bus runs its program under
# `dbus-run-session -- PROGRAM` (unset NO_AT_BRIDGE there for accessibility).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
SCRIPTS=$ROOT/scripts
# shellcheck source=scripts/common.sh
. "$SCRIPTS/common.sh"

"$SCRIPTS/deps.sh"
"$SCRIPTS/build.sh"

TEST_DIR=
CTEST_PID=
WATCHDOG_PID=

# Stops what this run started. Safe to call more than once.
release() {
  if [ -n "$CTEST_PID" ]; then
    # ctest runs in its own process group: stop it together with its tests
    # and anything they left running.
    kill -TERM -- "-$CTEST_PID" 2>/dev/null || true
    for _ in $(seq 30); do alive "$CTEST_PID" || break; sleep 0.1; done
    kill -KILL -- "-$CTEST_PID" 2>/dev/null || true
  fi
  stop_private_servers
  [ -z "$TEST_DIR" ] || rm -rf "$TEST_DIR"
}

on_exit() {
  local rc=$?
  trap - EXIT INT TERM HUP
  if [ -n "$WATCHDOG_PID" ]; then kill -TERM "$WATCHDOG_PID" 2>/dev/null || true; fi
  release
  exit "$rc"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

TEST_DIR=$(mktemp -d "${TMPDIR:-/tmp}/sonovert-test.XXXXXX")
mkdir -p "$TEST_DIR"/{home,config,cache,data,state}

start_private_x

# If this script is killed outright (kill -9), no trap runs: a watchdog then
# releases everything once this shell is gone.
owner=$$
(
  trap '' INT HUP
  trap 'exit 0' TERM
  while alive "$owner"; do sleep 1; done
  CTEST_PID=$(cat "$TEST_DIR/ctest.pid" 2>/dev/null || true)
  PRIVATE_SOUND_DIR=$(cat "$TEST_DIR/pulse.dir" 2>/dev/null || true)
  release
) </dev/null >/dev/null 2>&1 &
WATCHDOG_PID=$!

export HOME=$TEST_DIR/home
export XDG_CONFIG_HOME=$TEST_DIR/config
export XDG_CACHE_HOME=$TEST_DIR/cache
export XDG_DATA_HOME=$TEST_DIR/data
export XDG_STATE_HOME=$TEST_DIR/state
export DBUS_SESSION_BUS_ADDRESS=disabled:
export NO_AT_BRIDGE=1
export GSETTINGS_BACKEND=memory
export GDK_BACKEND=x11
export LANG=C.UTF-8
unset WAYLAND_DISPLAY LC_ALL LANGUAGE CTEST_PARALLEL_LEVEL

# The tests that record, list and lose devices: what a second sound server
# must pass too; and those that play through another synthesiser's MIDI input,
# which only PipeWire can host here. The rest does not depend on the kind of server.
PIPEWIRE_TESTS='^(Devices|Playback|Recording|DeviceRemoval|Conversion|ConversionFaults?|CaptureEngine|SoundServers|CommandLineRecord|SoundServerModelTest|Signals/SoundServerModelRestartTest|ExternalSynth|MidiOutput|OtherSynth)\.'

# One X display and one sound server are shared: tests run one at a time.
# ctest gets its own process group so that it can be stopped with its tests.
status=0
for kind in ${SONOVERT_SOUND_SERVERS:-pulseaudio pipewire}; do
  args=("$@")
  if [ ${#args[@]} -eq 0 ] && [ "$kind" = pipewire ]; then args=(-R "$PIPEWIRE_TESTS"); fi
  echo "test.sh: running the tests on $kind" >&2
  start_private_sound SONOVERT_SOUND_SERVER="$kind" SONOVERT_SINK_NAME=sonovert_test SONOVERT_SINK_DESCRIPTION=Loopback_Test
  echo "$PRIVATE_SOUND_DIR" >"$TEST_DIR/pulse.dir"
  export SONOVERT_SOUND_SERVER=$kind
  run_status=0
  setsid ctest --test-dir build --output-on-failure -j1 "${args[@]}" &
  CTEST_PID=$!
  echo "$CTEST_PID" >"$TEST_DIR/ctest.pid"
  wait "$CTEST_PID" || run_status=$?
  # Whatever a test left running (a sound server of its own, when the test was cut
  # short) is in ctest's process group.
  kill -TERM -- "-$CTEST_PID" 2>/dev/null || true
  CTEST_PID=
  stop_private_sound
  if [ "$status" -eq 0 ]; then status=$run_status; fi
done
exit "$status"
