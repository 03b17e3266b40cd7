#!/usr/bin/env bash
# Confirming "another updater is running" ends the other launchers of this installation
# (every other process of the same user running this very launcher file) and nothing
# else: not another installation's launcher, not an unrelated program named "launcher",
# not another user's launcher. Each is asked to end first (SIGTERM) and killed only when
# it is still there after the grace. Runs in a PID namespace of its own (see
# CMakeLists.txt), so the only launchers it can see are the ones it starts here.
# Starting a process as another user takes root; without it the test reports itself
# skipped (77).
#   launcher_kill_test.sh LAUNCHER_BINARY RECORDING_UI_LIBRARY
set -euo pipefail
# The launcher starts a BitTorrent session: never outside a loopback-only namespace.
if ip -o link show | grep -qv ': lo:'; then
  echo "FAIL: not in a loopback-only network namespace (run it through scripts/test)"
  exit 1
fi
if [[ "$(id -u)" -ne 0 ]] || ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
  echo "SKIP: cannot start a process as another user here"
  exit 77
fi
launcher_binary="$1"
recording_ui="$2"
work="$(mktemp -d /tmp/launcher-kill.XXXXXX)"
# The ended launchers are waited for: one still dying may write its log while the folder goes.
trap 'kill -9 $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work" || true' EXIT
chmod 755 "$work"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" "$work/deaf-run" "$work/unrelated" "$work/foreign-run"
chown 65534:65534 "$work/foreign-run"
for install in install other; do
  mkdir -p "$work/$install/launcher"
  cp "$launcher_binary" "$work/$install/launcher/launcher"
  cp "$recording_ui" "$work/$install/launcher/libUI.so"
  # A server on loopback where nothing listens: the UI below never gets ready anyway.
  echo '<info code="QA"><first value="http://127.0.0.1:9"/></info>' \
    >"$work/$install/launcher/update.cfg"
done
# A game that runs this installation's launcher file from its own folder (one launcher
# file serving several games, as a package installs it).
mkdir -p "$work/shared/launcher"
cp "$work/install/launcher/update.cfg" "$work/shared/launcher/"
# An unrelated program that only carries the launcher's name.
cp "$(command -v sleep)" "$work/unrelated/launcher"

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do echo "== $log"; grep -v '^isReady' "$log"; done
  exit 1
}
# Waits until process $1 runs the file $2.
running_as() {
  for _ in $(seq 500); do
    [[ "$(readlink "/proc/$1/exe" 2>/dev/null)" == "$2" ]] && return 0
    sleep 0.01
  done
  fail "$2 ($1) did not start"
}
# Waits until the recording UI of log $1 is in run().
in_run() {
  for _ in $(seq 1000); do
    grep -qx run "$1" 2>/dev/null && return 0
    sleep 0.01
  done
  fail "the launcher logging to $1 never reached run()"
}
# A launcher that stays in run() until it is ended: its UI never gets ready.
start_launcher() {  # INSTALL LOG [COMMAND PREFIX...]
  local install="$1" log="$2"
  shift 2
  (cd "$work/$install" && RECORDING_UI_LOG="$work/$log" RECORDING_UI_READY=0 \
    RECORDING_UI_WAIT_STATUS=never RECORDING_UI_WAIT_MS=600000 exec "$@" launcher/launcher quarn)
}

start_launcher other other.log & other=$!
in_run "$work/other.log"
(cd "$work/shared" && RECORDING_UI_LOG="$work/shared.log" RECORDING_UI_READY=0 \
  RECORDING_UI_WAIT_STATUS=never RECORDING_UI_WAIT_MS=600000 \
  exec "$work/install/launcher/launcher" quarn) & shared=$!
in_run "$work/shared.log"
# The first launcher of this installation: another installation's updater is not its
# concern, so it is asked nothing.
start_launcher install stale.log & stale=$!
in_run "$work/stale.log"
grep -q '^showMessage' "$work/stale.log" && fail "another installation's launcher held this one"
# A stale launcher of this installation that ignores the request to end (an ignored
# signal stays ignored across exec). It sees mutexes elsewhere, so it runs beside the
# first one: what makes it ours is the file it runs.
(trap '' TERM; XDG_RUNTIME_DIR="$work/deaf-run" start_launcher install deaf.log) & deaf=$!
in_run "$work/deaf.log"
"$work/unrelated/launcher" 600 & unrelated=$!
# Another user's launcher of this very file: an update of theirs, not a stale one of ours.
(cd "$work/install" && XDG_RUNTIME_DIR="$work/foreign-run" RECORDING_UI_LOG=/dev/null \
  RECORDING_UI_READY=0 RECORDING_UI_WAIT_STATUS=never RECORDING_UI_WAIT_MS=600000 \
  exec setpriv --reuid=65534 --regid=65534 --clear-groups launcher/launcher quarn) & foreign=$!
running_as "$unrelated" "$work/unrelated/launcher"
running_as "$foreign" "$work/install/launcher/launcher"
grep -q $'^Uid:\t65534\t' "/proc/$foreign/status" || fail "the foreign launcher does not run as 65534"

status=0
started=$SECONDS
(cd "$work/install" && RECORDING_UI_LOG="$work/ui.log" RECORDING_UI_MESSAGE0=16384 \
  RECORDING_UI_READY=0 RECORDING_UI_RUN=5 launcher/launcher quarn) || status=$?
took=$((SECONDS - started))
[[ $status -eq 5 ]] || fail "launcher exited with $status, expected run()'s 5"
grep -qx 'showMessage 0 -> 16384' "$work/ui.log" || fail "message 0 was not asked"

wait "$stale" && s=0 || s=$?
# Its UI takes no signals: the launcher itself stopped its update and ended with 128 + 15.
[[ $s -eq 143 ]] || fail "stale launcher not ended by the request (status $s)"
wait "$deaf" && s=0 || s=$?
[[ $s -eq 137 ]] || fail "the launcher ignoring the request was not killed (status $s)"
# Killed only after the grace, and not much later.
[[ $took -ge 4 && $took -le 15 ]] || fail "the grace took $took s"
kill -0 "$other" || fail "another installation's launcher was ended"
kill -0 "$shared" || fail "another game's launcher running this very file was ended"
kill -0 "$unrelated" || fail "an unrelated program named launcher was ended"
kill -0 "$foreign" || fail "another user's launcher was ended"
echo "PASS: this installation's launchers ended (asked, then killed after ${took} s);" \
  "another installation's (its own file or this one), another user's and an unrelated" \
  "launcher survived"
