#!/usr/bin/env bash
# Confirming "another updater is running" ends every other process of the same user
# named exactly "launcher" and nothing else: not a "Launcher", not another user's
# launcher. Runs in a PID namespace of its own (see CMakeLists.txt), so the only
# launchers it can see are the ones it starts here. Starting a process as another user
# takes root; without it the test reports itself skipped (77).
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
trap 'kill -9 $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$work/install/launcher" "$work/stale" "$work/holder" "$work/other" "$work/foreign" \
  "$XDG_RUNTIME_DIR"
cp "$launcher_binary" "$work/install/launcher/launcher"
cp "$recording_ui" "$work/install/launcher/libUI.so"
# Stand-ins for stale launchers: copies of sleep, so /proc names them by file name.
cp "$(command -v sleep)" "$work/stale/launcher"
cp "$(command -v sleep)" "$work/holder/launcher"
cp "$(command -v sleep)" "$work/other/Launcher"
cp "$(command -v sleep)" "$work/foreign/launcher"
chmod 755 "$work" "$work/foreign" "$work/foreign/launcher"

fail() { echo "FAIL: $*"; cat "$work/ui.log" 2>/dev/null; exit 1; }
# Waits until process $1 runs the file named $2 (and no longer the shell that starts it).
running_as() {
  for _ in $(seq 500); do
    [[ "$(readlink "/proc/$1/exe" 2>/dev/null)" == */"$2" ]] && return 0
    sleep 0.01
  done
  fail "stand-in $2 ($1) did not start"
}

"$work/stale/launcher" 60 & stale=$!
"$work/other/Launcher" 60 & other=$!
# Another user's launcher: an update of theirs, not a stale one of ours.
setpriv --reuid=65534 --regid=65534 --clear-groups "$work/foreign/launcher" 60 & foreign=$!
# A stale launcher that still owns the single-updater mutex.
flock --shared --no-fork "$XDG_RUNTIME_DIR/QuarnUpdate.mutex" "$work/holder/launcher" 60 & holder=$!
running_as "$stale" stale/launcher
running_as "$other" other/Launcher
running_as "$foreign" foreign/launcher
grep -q $'^Uid:\t65534\t' "/proc/$foreign/status" || fail "the foreign stand-in does not run as 65534"
for _ in $(seq 500); do
  flock --exclusive --nonblock "$XDG_RUNTIME_DIR/QuarnUpdate.mutex" true || break
  sleep 0.01
done

status=0
(cd "$work/install" && RECORDING_UI_LOG="$work/ui.log" RECORDING_UI_MESSAGE0=16384 \
  RECORDING_UI_RUN=5 launcher/launcher quarn) || status=$?
[[ $status -eq 5 ]] || fail "launcher exited with $status, expected run()'s 5"
grep -qx 'showMessage 0 -> 16384' "$work/ui.log" || fail "message 0 was not asked"

wait "$stale" && s=0 || s=$?
[[ $s -eq 137 ]] || fail "stale launcher not killed (status $s)"
wait "$holder" && s=0 || s=$?
[[ $s -eq 137 ]] || fail "mutex-holding launcher not killed (status $s)"
kill -0 "$other" || fail "a process named Launcher was ended"
kill -0 "$foreign" || fail "another user's launcher was ended"
echo "PASS: own stale launchers ended; Launcher, another user's launcher and the launcher itself survived"
