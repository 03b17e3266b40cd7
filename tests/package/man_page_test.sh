#!/usr/bin/env bash
# quarn-publish's man page: formats without a warning, has the sections an operator looks
# for, and describes every command and option the tool's own --help texts name, and every
# environment variable the publisher's sources read.
#   man_page_test.sh MAN_PAGE QUARN_PUBLISH PUBLISHER_SOURCES
set -euo pipefail
page="$1" publish="$2" sources="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v groff >/dev/null && command -v man >/dev/null || { echo "no groff or man: skipped"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The page as cmake installs it (the version filled in).
sed 's/@PROJECT_VERSION@/0.0.0/' "$page" > "$work/quarn-publish.1"

# Warnings are failures: groff's own (-ww) and man's.
groff -man -Tutf8 -ww -z "$work/quarn-publish.1" 2> "$work/groff.txt"
[[ ! -s "$work/groff.txt" ]] || fail "groff: $(cat "$work/groff.txt")"
MANWIDTH=80 man --warnings -l "$work/quarn-publish.1" > "$work/page.txt" 2> "$work/man.txt"
[[ ! -s "$work/man.txt" ]] || fail "man: $(cat "$work/man.txt")"

for section in NAME SYNOPSIS DESCRIPTION COMMANDS EXAMPLES FILES ENVIRONMENT "EXIT STATUS" "SEE ALSO"; do
    grep -qx "$section" "$work/page.txt" || fail "no section $section"
done
grep -q 'nginx(8), openssl(1)' "$work/page.txt" || fail "SEE ALSO lacks nginx(8), openssl(1)"
for file in TREE/release.manifest TREE/publish.lock; do
    grep -q "$file" "$work/page.txt" || fail "FILES lacks $file"
done

# Every command and every option its --help names.
commands="$("$publish" --help | sed -n '/^commands:/,/^$/s/^  \([a-z-]*\) .*/\1/p')"
[[ -n "$commands" ]] || fail "no commands in --help"
for command in $commands; do
    grep -qE "^   $command\$|^       $command " "$work/page.txt" || fail "no entry for $command"
    for option in $("$publish" "$command" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
        grep -qE -- "$option([^A-Za-z-]|$)" "$work/page.txt" || fail "$command: $option is not described"
    done
done

# Every variable the publisher reads.
for variable in $(grep -rhoE 'getenv\("[A-Z_]+"\)' "$sources" | sed 's/getenv("\(.*\)")/\1/' | sort -u); do
    sed -n '/^ENVIRONMENT$/,/^EXIT STATUS$/p' "$work/page.txt" | grep -q "$variable" ||
        fail "ENVIRONMENT lacks $variable"
done
echo "man page: ok"
