#!/usr/bin/env bash
# The launcher's .deb as cpack makes it from this build: its command on PATH, desktop entry
# and icon are there and valid, the skeleton beside them, and the command starts the right
# launcher for an installation.
#   test_launcher_deb.sh CPACK CPACK_CONFIG VERSION
# The launcher it starts opens a BitTorrent session even when it has no server to ask, so
# it runs only in a network namespace holding nothing but loopback; elsewhere it skips (77).
set -euo pipefail
cpack="$1" config="$2" version="$3"

if ip -o link show | grep -qv ': lo:'; then
    echo "not in an isolated network namespace: skipped"
    exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb="$work/out/quarn-launcher_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "no $deb: $(ls "$work/out")"

contents="$(dpkg-deb -c "$deb" | awk '{print $1, $6}')"
for entry in \
    "-rwxr-xr-x ./usr/bin/quarn-launcher" \
    "-rwxr-xr-x ./usr/lib/quarn-launcher/launcher/launcher" \
    "-rw-r--r-- ./usr/share/applications/quarn-launcher.desktop" \
    "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/quarn-launcher.svg" \
    "-rw-r--r-- ./usr/share/man/man1/quarn-launcher.1.gz"; do
    grep -qxF -- "$entry" <<<"$contents" || fail "not in the package: $entry"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/quarn-launcher.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx "Exec=quarn-launcher" "$desktop" || fail "the entry does not start the command"
grep -qx "Icon=quarn-launcher" "$desktop" || fail "the entry names another icon"
python3 -c 'import sys, xml.etree.ElementTree as t; r = t.parse(sys.argv[1]).getroot(); sys.exit(r.tag != "{http://www.w3.org/2000/svg}svg")' \
    "$root/usr/share/icons/hicolor/scalable/apps/quarn-launcher.svg" || fail "the icon is no SVG"
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 ||
        { cat "$work/lintian.txt"; fail "lintian"; }
fi

command="$root/usr/bin/quarn-launcher"
[[ "$("$command" --version)" == "launcher $version" ]] || fail "--version"
"$command" --help | grep -q "quarn-launcher \[INSTALLATION\]" || fail "--help"
status=0; "$command" --nonsense 2>/dev/null || status=$?; [[ $status == 2 ]] || fail "bad option: $status"
status=0; "$command" "$work" 2>"$work/err.txt" || status=$?
[[ $status == 1 ]] && grep -q "is not a game installation" "$work/err.txt" || fail "not an installation: $status"

# The user's own installation is made the first time; the packaged launcher then says
# what it lacks.
home="$work/home"
status=0
env -u QUARN_INSTALLATION HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$work" \
    QUARN_UI_MODE=batch "$command" </dev/null >"$work/out.txt" 2>&1 || status=$?
[[ -d "$home/data/quarn/launcher" ]] || fail "no per-user installation made"
[[ $status != 0 ]] || fail "an installation without update.cfg ran to success"
grep -q "update.cfg is missing" "$work/out.txt" || fail "no hint: $(cat "$work/out.txt")"
grep -q "names no update server" "$work/out.txt" || fail "the launcher did not run: $(cat "$work/out.txt")"

# An installation that brings its own launcher runs that one, from its folder.
game="$work/게임 folder"
mkdir -p "$game/launcher"
printf '#!/bin/sh\necho "own launcher in $PWD: $*"\n' >"$game/launcher/launcher"
chmod 755 "$game/launcher/launcher"
touch "$game/launcher/update.cfg"
[[ "$("$command" "$game")" == "own launcher in $game: quarn" ]] || fail "own launcher not run"
echo "launcher package checks out"
