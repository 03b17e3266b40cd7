#!/bin/sh
# Makes the step archive the launcher-boundary test extracts: packed by zip on the
# build machine, as a publisher on Linux packs one, with a name outside ASCII (zip
# stores it as UTF-8 without marking it) and a name Windows takes for a device.
#   make_boundary_step.sh ZIP OUTPUT.zip
set -eu
zip_program="$1"
output="$2"
work="$output.tree"
rm -rf "$work" "$output"
mkdir -p "$work/data" "$work/Bin/x86" "$work/donn$(printf '\303\251')es"
head -c 3000000 /dev/zero | tr '\0' 'g' >"$work/data/game.dat"
printf 'client\n' >"$work/Bin/x86/QuarnMain.exe"
printf 'utf-8\n' >"$work/donn$(printf '\303\251')es/$(printf '\355\214\214\354\235\274').txt"
printf 'device\n' >"$work/data/aux.txt"
(cd "$work" && LC_ALL=C "$zip_program" -q -r -X "$output" .)
rm -rf "$work"
