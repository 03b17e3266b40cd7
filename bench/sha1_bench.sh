#!/usr/bin/env bash
# fileSha1Hex against `openssl dgst -sha1` over the same cached file, in one run.
#   bench/sha1_bench.sh [SIZE_MIB]     (default 2048; builds the release preset)
# Prints both throughputs and the ratio ours / openssl (above 1.0 means faster).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
size_mib="${1:-2048}"
cmake --preset release >/dev/null
cmake --build --preset release --target sha1_bench >/dev/null
bench="$root/build/release/bin/sha1_bench"

file="$(mktemp "${TMPDIR:-/tmp}/sha1_bench.XXXXXX")"
trap 'rm -f "$file"' EXIT
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null  # into the page cache

echo "file: $size_mib MiB, cached"
echo "fileSha1Hex by read size (one run each):"
"$bench" "$file" 16 64 256 1024 | sed 's/^/  /'
[[ "$("$bench" "$file" | awk '{print $NF}')" == "$(openssl dgst -sha1 -r "$file" | cut -c1-40 | tr a-f A-F)" ]] ||
    { echo "digests differ" >&2; exit 1; }

# The fastest of three runs of each command, timed alternately, then the ratio.
python3 - "$size_mib" "$bench" "$file" <<'PY'
import subprocess, sys, time
size_mib, bench, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
commands = {"fileSha1Hex (64 KiB reads)": [bench, path], "openssl dgst -sha1": ["openssl", "dgst", "-sha1", path]}
best = {name: float("inf") for name in commands}
for _ in range(3):
    for name, command in commands.items():
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        best[name] = min(best[name], time.perf_counter() - start)
for name, seconds in best.items():
    print("%-27s %.3f s  %.0f MB/s" % (name + ":", seconds, size_mib * 1.048576 / seconds))
ours, theirs = best["fileSha1Hex (64 KiB reads)"], best["openssl dgst -sha1"]
print("ratio (openssl time / ours): %.2f" % (theirs / ours))
PY
