#!/usr/bin/env bash
# Runs a command in a desktop session of its own: a private XDG_RUNTIME_DIR (the
# accessibility bus puts its socket there, else in ~/.cache, shared by every test) and a
# session bus of its own, on which the accessibility bus starts when first asked for.
#   desktop_session.sh COMMAND [ARGUMENTS...]
set -euo pipefail
runtime="$(mktemp -d "${TMPDIR:-/tmp}/gtk-session-XXXXXX")"
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
dbus-run-session -- "$@"
