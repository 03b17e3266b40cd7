#!/usr/bin/env bash
# The launcher's SHA-256 of a step archive against `sha256sum` over the same cached file,
# and the pass a signed update makes (SHA-1 and SHA-256 at once) against `sha1sum`, in one
# run.
#   bench/archive_digest_bench.sh [SIZE_MIB] [PAIRS]     (default 2048 MiB, 5 pairs)
# Uses the release build as it is (builds archive_digest_bench only when it is missing).
# Prints the median and minimum of interleaved pairs and the ratio reference time / ours
# (above 1.0 means faster).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
size_mib="${1:-2048}"
pairs="${2:-5}"
bench="$root/build/release/bin/archive_digest_bench"
if [[ ! -x "$bench" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target archive_digest_bench >/dev/null
fi

file="$(mktemp "${TMPDIR:-/tmp}/archive_digest_bench.XXXXXX")"
trap 'rm -f "$file"' EXIT
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null  # into the page cache

ours="$("$bench" "$file" both)"
[[ "$(echo "$ours" | awk '{print $5}')" == "$(sha256sum "$file" | cut -c1-64)" ]] ||
    { echo "SHA-256 digests differ" >&2; exit 1; }
[[ "$(echo "$ours" | awk '{print $6}')" == "$(sha1sum "$file" | cut -c1-40 | tr a-f A-F)" ]] ||
    { echo "SHA-1 digests differ" >&2; exit 1; }
echo "file: $size_mib MiB, cached"

exec timeout -k 10 "${DIGEST_BENCH_LIMIT_S:-1800}" python3 - "$root/bench" "$size_mib" "$pairs" "$bench" "$file" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import benchlib
size_mib, pairs, bench, path = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
print(benchlib.load_line())
quiet = dict(stdout=benchlib.subprocess.DEVNULL)
rate = lambda s: f"{size_mib * 1.048576 / s:.0f} MB/s"
ours, theirs = benchlib.pairs(pairs, lambda: benchlib.run([bench, path, "sha256"], **quiet),
                              lambda: benchlib.run(["sha256sum", path], **quiet))
benchlib.report(f"SHA-256 of {size_mib} MiB", "digestArchive (SHA-256 only)", ours,
                "sha256sum", theirs, unit=rate)
ours, theirs = benchlib.pairs(pairs, lambda: benchlib.run([bench, path, "both"], **quiet),
                              lambda: benchlib.run(["sha1sum", path], **quiet))
benchlib.report(f"SHA-1 and SHA-256 of {size_mib} MiB", "digestArchive (signed update)", ours,
                "sha1sum (what the legacy check hashes)", theirs, unit=rate)
PY
