#!/usr/bin/env bash
# Runs a command on an X display of its own: Xvfb on a free display number (chosen by
# Xvfb itself, so parallel tests never race for one), stopped again afterwards.
#   with_display.sh COMMAND [ARGUMENTS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exec {numbers}< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r -u "$numbers" first
read -r -u "$numbers" second
# The two lines come in either order: the background pid and the display number.
if [[ "$first" == pid* ]]; then xpid="${first#pid }" display="$second"; else xpid="${second#pid }" display="$first"; fi
trap 'kill "$xpid" 2>/dev/null || true' EXIT
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
# No session bus here: GTK is told not to look for the accessibility bus.
export GTK_A11Y=none
# Software drawing: Xvfb has no GPU, and the GL drivers would be loaded and unloaded.
export GSK_RENDERER=cairo GDK_DEBUG=gl-disable
# GTK, fontconfig and GLib keep caches for the life of the process on purpose.
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Under ThreadSanitizer: GLib hands memory between its own threads (its thread pool, the
# slice allocator's caches) with futexes TSan cannot see, so the accesses GLib and GTK
# make themselves, uninstrumented, are not judged; every access of our code still is.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
"$@"
