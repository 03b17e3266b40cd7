#!/usr/bin/env bash
# How long a small step's extraction takes while another program writes a large file to
# the same file system, against the same extraction alone. The archive library flushes
# only what the step wrote (each file's data, then its folders), so the other writer
# should cost it little; a sync of the whole file system waits for all of that writer's
# data. Prints, for the median and the best of RUNS, our time alone and with the writer
# and their difference (aim: at most 0.3 s), next to the same for bsdtar followed by the
# flushes of the same files and folders (`sync -d` of the files, `sync` of the folders)
# and for bsdtar followed by `sync -f` (the whole file system, as extraction did before).
#   bench/extract_flush_bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR defaults to build/release (built here when missing). The work folder,
# $QUARN_BENCH_DIR (default /tmp/quarn-flush-bench), must be on the disk under test: the
# writer (dd of $QUARN_BENCH_WRITER_MIB MiB, default 4096) writes there too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
runs="${2:-5}"
work="${QUARN_BENCH_DIR:-/tmp/quarn-flush-bench}"
writer_mib="${QUARN_BENCH_WRITER_MIB:-4096}"

if [[ ! -x "$build/bin/archive_extract_bench" ]]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release \
     --target archive_library archive_extract_bench >/dev/null)
fi
ours="$build/bin/archive_extract_bench"
mkdir -p "$work"
echo "nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), $(df -T "$work" | awk 'NR == 2 { print $2 " on " $1 }')"

# Three files of a step, as a small update holds them: two in a folder, one at the top.
archive="$work/small-step.zip"
if [[ ! -f "$archive" ]]; then
  python3 - "$archive" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1] + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("data/maps/one.dat", os.urandom(300 << 10) + b"a" * (700 << 10))
    z.writestr("data/two.dat", os.urandom(200 << 10) + b"b" * (300 << 10))
    z.writestr("version.txt", b"3\n")
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
PY
fi
cat "$archive" >/dev/null

now() { date +%s.%N; }
writer_pid=''
stop_writer() {
  if [[ -n "$writer_pid" ]]; then
    kill "$writer_pid" 2>/dev/null || true
    wait "$writer_pid" 2>/dev/null || true
    writer_pid=''
  fi
  rm -f "$work/background.bin"
}
trap stop_writer EXIT

# The other program: a large file written through the page cache, as a download or a
# copy does. Given a second to fill the cache with its dirty pages before the step.
start_writer() {
  dd if=/dev/zero of="$work/background.bin" bs=1M count="$writer_mib" status=none &
  writer_pid=$!
  sleep 1
}

reference_flushed() {  # bsdtar, then the step's files and folders flushed
  bsdtar -xf "$archive" -C "$work/out" &&
    sync -d "$work/out/data/maps/one.dat" "$work/out/data/two.dat" "$work/out/version.txt" &&
    sync "$work/out/data/maps" "$work/out/data" "$work/out"
}
reference_syncfs() { bsdtar -xf "$archive" -C "$work/out" && sync -f "$work/out"; }

time_one() {  # with|alone command... ; prints seconds
  local with="$1" start end
  shift
  rm -rf "$work/out" && mkdir "$work/out" && sync
  [[ "$with" == with ]] && start_writer
  start=$(now)
  "$@" >/dev/null 2>&1
  end=$(now)
  stop_writer
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { sort -g | head -1; }

declare -A times
for ((i = 0; i < runs; i++)); do
  for what in ours reference_flushed reference_syncfs; do
    command=("$what")
    [[ "$what" == ours ]] && command=("$ours" "$archive" "$work/out")
    times[$what.alone]+="$(time_one alone "${command[@]}") "
    times[$what.with]+="$(time_one with "${command[@]}") "
  done
done

for what in ours reference_flushed reference_syncfs; do
  for pick in median best; do
    alone=$(printf '%s\n' ${times[$what.alone]} | $pick)
    with=$(printf '%s\n' ${times[$what.with]} | $pick)
    printf '%-18s %-6s alone %.3f s, beside a %d MiB writer %.3f s, difference %+.3f s\n' \
      "$what" "$pick" "$alone" "$writer_mib" "$with" "$(awk -v a="$alone" -v b="$with" 'BEGIN { print b - a }')"
  done
done
ours_with=$(printf '%s\n' ${times[ours.with]} | median)
for what in reference_flushed reference_syncfs; do
  theirs_with=$(printf '%s\n' ${times[$what.with]} | median)
  printf 'ratio beside the writer, %s / ours (medians): %.2f\n' "$what" \
    "$(awk -v a="$theirs_with" -v b="$ours_with" 'BEGIN { print a / b }')"
done
rm -rf "$work/out"
