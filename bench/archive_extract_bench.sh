#!/usr/bin/env bash
# Extraction speed of our archive library against bsdtar -xf, on step archives of
# 500 MB: 2,000 files stored, 2,000 files deflated, and one deflated file of 500 MB; and
# on one of 200,000 small files in 200 folders.
# Prints the times and the ratio bsdtar time / our time (1.0 = as fast as bsdtar),
# for the median and the best of RUNS alternating runs. Both run on the same
# $QUARN_BENCH_CORES cores (default 4): bsdtar uses one, we place files on all of
# them. Aims with 4 cores: deflate at least 2.5, stored at least 0.9, single (where
# only one thread has work) at least 0.9.
#   bench/archive_extract_bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR defaults to build/release (built here when missing). The archives are
# made once in $QUARN_BENCH_DIR (default /tmp/quarn-archive-bench) and kept.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
runs="${2:-5}"
cores="${QUARN_BENCH_CORES:-4}"
work="${QUARN_BENCH_DIR:-/tmp/quarn-archive-bench}"

if [[ ! -x "$build/bin/archive_extract_bench" ]]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release \
     --target archive_extract_bench >/dev/null)
fi
ours="$build/bin/archive_extract_bench"
mkdir -p "$work"

# 2,000 files of 500 MB in all, sizes spread from a few KiB to several MiB, in a tree
# of 40 directories. Half of the content is noise, so deflate saves about a fifth.
make_archive() {  # name compression count
  [[ -f "$work/$1" ]] && return
  echo "making $1 ..." >&2
  python3 - "$work/$1" "$2" "$3" <<'PY'
import os, random, sys, zipfile
out, method, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(7)
total = 500 * 1000 * 1000
weights = [rng.paretovariate(1.2) for _ in range(count)]
scale = total / sum(weights)
noise = os.urandom(8 << 20)
text = bytes(rng.choice(b"abcdefghijklmnop") for _ in range(1 << 16)) * 128
compression = zipfile.ZIP_DEFLATED if method == "deflate" else zipfile.ZIP_STORED
with zipfile.ZipFile(out + ".tmp", "w", compression, compresslevel=6) as z:
    for i, w in enumerate(weights):
        size = max(1, int(w * scale))
        start = rng.randrange(0, len(noise) - 1)
        data = bytearray()
        while len(data) < size:
            data += noise[start:start + 32768] + text[start % len(text):][:32768]
            start = (start + 65536) % (len(noise) - 65536)
        z.writestr(f"data/d{i % 40:02d}/file{i:04d}.bin", bytes(data[:size]))
os.rename(out + ".tmp", out)
PY
}

# 200,000 files of 1 to 4 KiB in 200 folders, deflated, folder after folder as a game's
# steps hold them: what each entry costs (its name made, written, renamed into place).
make_small_archive() {  # name
  [[ -f "$work/$1" ]] && return
  echo "making $1 ..." >&2
  python3 - "$work/$1" <<'PY'
import random, sys, zipfile
out = sys.argv[1]
rng = random.Random(11)
words = [bytes(rng.choice(b"abcdefghijklmnop") for _ in range(8)) for _ in range(4096)]
with zipfile.ZipFile(out + ".tmp", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for i in range(200000):
        size = rng.randrange(1024, 4096)
        data = b" ".join(rng.choice(words) for _ in range(size // 9 + 1))[:size]
        z.writestr(f"data/f{i // 1000:03d}/file{i:06d}.txt", data)
import os
os.rename(out + ".tmp", out)
PY
}

now() { date +%s.%N; }

time_one() {  # command... ; prints seconds
  rm -rf "$work/out" && mkdir "$work/out" && sync
  local start end
  start=$(now)
  taskset -c "0-$((cores - 1))" "$@" >/dev/null
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }' 
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for variant in stored deflate single small; do
  archive="$work/step-$variant.zip"
  case "$variant" in
    single) make_archive "step-$variant.zip" deflate 1 ;;
    small) make_small_archive "step-$variant.zip" ;;
    *) make_archive "step-$variant.zip" "$variant" 2000 ;;
  esac
  cat "$archive" >/dev/null  # both read it from the page cache
  theirs_times=() ours_times=()
  for ((i = 0; i < runs; i++)); do
    theirs_times+=("$(time_one bsdtar -xf "$archive" -C "$work/out")")
    ours_times+=("$(time_one "$ours" "$archive" "$work/out")")
  done
  theirs=$(printf '%s\n' "${theirs_times[@]}" | median)
  mine=$(printf '%s\n' "${ours_times[@]}" | median)
  theirs_best=$(printf '%s\n' "${theirs_times[@]}" | sort -g | head -1)
  mine_best=$(printf '%s\n' "${ours_times[@]}" | sort -g | head -1)
  # The median is the figure; the best runs show how much of a gap is machine noise.
  printf '%-8s median: bsdtar %.3f s, ours %.3f s, ratio %.2f   best: %.3f s, %.3f s, ratio %.2f\n' \
    "$variant" "$theirs" "$mine" "$(awk -v a="$theirs" -v b="$mine" 'BEGIN { print a / b }')" \
    "$theirs_best" "$mine_best" "$(awk -v a="$theirs_best" -v b="$mine_best" 'BEGIN { print a / b }')"
done
rm -rf "$work/out"
