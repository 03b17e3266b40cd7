#!/usr/bin/env bash
# The launcher's SHA-256 of a step archive against `sha256sum` over the same cached file,
# and the pass a signed update makes (SHA-1 and SHA-256 at once) against `sha1sum`, in one
# run; then what of that pass is left for the pause after the download when the archive is
# hashed as its pieces finish in order (all but its last 16 MiB before the download ends),
# against the whole pass in the pause.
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

# As a step hashes: during the download up to its last 16 MiB, then the rest in the
# pause. Each side's figure is its own printed time: for "ahead" what was left for the
# pause, for "both" the whole pass in the pause as a step made it before.
ahead_times=() whole_times=()
for ((i = 0; i < pairs; i++)); do
  ahead_times+=("$("$bench" "$file" ahead | awk '{print $1}')")
  whole_times+=("$("$bench" "$file" both | awk '{print $1}')")
done
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ahead_median=$(printf '%s\n' "${ahead_times[@]}" | median)
whole_median=$(printf '%s\n' "${whole_times[@]}" | median)
printf 'the pause'"'"'s share of SHA-1 and SHA-256: hashed ahead %.3f s, whole pass %.3f s (medians of %d), ratio %.1f; the pause is 1.000 s\n' \
  "$ahead_median" "$whole_median" "$pairs" "$(awk -v a="$whole_median" -v b="$ahead_median" 'BEGIN { print a / b }')"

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
