#!/usr/bin/env bash
# The screen of UI.dll on Wine's console: ui_host.exe runs under Wine in a tmux pane, so
# that Wine's console is a real one (under a pipe it has none), and the test reads the
# pane and presses keys as a player would. Run by ctest of the windows preset, inside the
# loopback-only namespace.
#   wine_screen_test.sh UI_HOST_EXE
set -euo pipefail
host="$1"
wine_run="$(cd "$(dirname "$0")/../../.." && pwd)/scripts/wine-run"
work="$(mktemp -d)"
socket="$work/tmux.sock"
# The installation folder is named as players' are: letters outside ASCII.
install="$work/게임-เกม-Über"
mkdir -p "$install/launcher"
windows() { printf 'Z:%s' "${1//\//\\}"; }
tmux_() { env -u TMUX tmux -S "$socket" "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  tmux_ capture-pane -p >&2 || true
  echo "--- ui.log:" >&2
  cat "$install/launcher/ui.log" >&2 || true
  exit 1
}
# Waits until the pane shows a line holding $1.
wait_for() {
  for _ in $(seq 1 300); do
    tmux_ capture-pane -p 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never shown: $1"
}
wait_exit() {
  for _ in $(seq 1 300); do
    [[ -s "$work/exit" ]] && { cat "$work/exit"; return 0; }
    sleep 0.1
  done
  fail "the host did not end"
}
# TERM is not passed: a Windows console is drawn whatever TERM says (Windows sets none).
# QUARN_UI_MODE comes from $mode.
mode=auto
start() {
  rm -f "$work/exit" "$work/go" "$work/marker"
  local args=""
  for arg in "$@"; do args+=" '$arg'"; done
  tmux_ -f /dev/null new-session -d -x 100 -y 30 \
    "cd '$install' && env -u TERM QUARN_UI_MODE=$mode QUARN_UI_FACE=console '$wine_run' '$host'$args \
       --marker '$(windows "$work/marker")' 2>/dev/null; echo \$? > '$work/exit'; sleep 60"
}
# The road held in the middle of its first download, then completed; keys act only
# while the launcher has its actions enabled; Ctrl+C ends run() with 130.
start complete --hold "$(windows "$work/go")"
wait_for "Downloading the update"
wait_for "l: full log   q: quit"
tmux_ send-keys -l l
wait_for "http://127.0.0.1/step1.torrent"
tmux_ send-keys -l cs
wait_for "Not now: an update or a file check is running."
touch "$work/go"
wait_for "The game is up to date. Ready to play."
wait_for "c: check files   s: start game"
[[ ! -e "$work/marker" ]] || fail "the early s started the game"
tmux_ send-keys -l c
wait_for "File check finished. Ready to play."
wait_for "File crc error : data/a.dat"
tmux_ send-keys -l s
for _ in $(seq 1 100); do [[ -s "$work/marker" ]] && break; sleep 0.1; done
[[ "$(tr -d "\r" < "$work/marker" 2>/dev/null)" == "game started" ]] || fail "s did not start the game"
tmux_ send-keys C-c
code="$(wait_exit)"
[[ "$code" == 130 ]] || fail "Ctrl+C ended with $code, not 130"
wait_for "Quarn launcher: File check finished. Ready to play."
grep -q "the screen is drawn with" "$install/launcher/ui.log" || fail "no ui.log in the installation"
echo "$(grep -o 'the screen is drawn with .*' "$install/launcher/ui.log" | head -1)"
tmux_ kill-server

# Message 0 asked before run(): y goes on, n ends the host with -1.
for answer in y n; do
  start complete --other-running
  wait_for "Another launcher is already running. End it and go on? Press y for yes, n for no."
  tmux_ send-keys -l "$answer"
  if [[ "$answer" == y ]]; then
    wait_for "The game is up to date. Ready to play."
    tmux_ send-keys -l q
    code="$(wait_exit)"
    [[ "$code" == 0 ]] || fail "q ended with $code"
  else
    code="$(wait_exit)"
    [[ "$code" == 255 ]] || fail "n ended with $code"
  fi
  tmux_ kill-server
done
# Batch lines on the console (standard input a console, so a shell's Ctrl+C reaches the
# console's control handler rather than a key): Ctrl+C ends run() with 130 as SIGINT does.
mode=batch
start complete --hold "$(windows "$work/go")"
wait_for "status: Downloading the update"
tmux_ send-keys C-c
wait_for "result: interrupted (exit code 130)"
touch "$work/go"  # the host's logic thread waits for it before it can end
code="$(wait_exit)"
[[ "$code" == 130 ]] || fail "Ctrl+C in batch mode ended with $code, not 130"
tmux_ kill-server
echo "PASS"
