#!/usr/bin/env bash
# fileSha1Hex against `openssl dgst -sha1` over the same cached file, in one run.
#   bench/sha1_bench.sh [SIZE_MIB] [PAIRS]     (default 2048 MiB, 5 pairs)
# Uses the release build as it is (builds sha1_bench only when it is missing). Prints the
# throughput by read size, then the median and minimum of interleaved pairs and the ratio
# openssl time / ours (above 1.0 means faster).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
size_mib="${1:-2048}"
pairs="${2:-5}"
bench="$root/build/release/bin/sha1_bench"
if [[ ! -x "$bench" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target sha1_bench >/dev/null
fi

file="$(mktemp "${TMPDIR:-/tmp}/sha1_bench.XXXXXX")"
trap 'rm -f "$file"' EXIT
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null  # into the page cache

echo "file: $size_mib MiB, cached"
echo "fileSha1Hex by read size (one run each):"
timeout 600 "$bench" "$file" 16 64 256 1024 | sed 's/^/  /'
[[ "$(timeout 600 "$bench" "$file" | awk '{print $NF}')" == "$(openssl dgst -sha1 -r "$file" | cut -c1-40 | tr a-f A-F)" ]] ||
    { echo "digests differ" >&2; exit 1; }

exec timeout -k 10 "${SHA1_BENCH_LIMIT_S:-1800}" python3 - "$root/bench" "$size_mib" "$pairs" "$bench" "$file" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import benchlib
size_mib, pairs, bench, path = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
print(benchlib.load_line())
quiet = dict(stdout=benchlib.subprocess.DEVNULL)
ours, theirs = benchlib.pairs(pairs, lambda: benchlib.run([bench, path], **quiet),
                              lambda: benchlib.run(["openssl", "dgst", "-sha1", path], **quiet))
benchlib.report(f"SHA-1 of {size_mib} MiB", "fileSha1Hex (64 KiB reads)", ours,
                "openssl dgst -sha1", theirs,
                unit=lambda s: f"{size_mib * 1.048576 / s:.0f} MB/s")
PY
