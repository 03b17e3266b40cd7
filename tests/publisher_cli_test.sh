#!/usr/bin/env bash
# What scripts may rely on in quarn-publish's command line: exit code 2 and a message
# naming the option for every usage error of every command, 1 for a failure of the work,
# and the JSON of `info --json` and `verify --json`, read by Python's strict parser.
#   publisher_cli_test.sh QUARN_PUBLISH
# Starts no server and no BitTorrent session.
set -euo pipefail
publish="$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$publish" -q keygen --private k.der --public k.pem --bits 2048 --sign-private s.pem --sign-public s_pub.pem
mkdir -p v1/data && echo one > v1/data/a.txt && head -c 70000 /dev/urandom > v1/data/big.bin
cp -r v1 v2 && echo two > v2/data/b.txt
"$publish" -q release --key k.pem --sign-key s.pem --allow-loopback --out T v1 v2
echo "1 torrents/a.torrent steps/a.zip CHECK" > steps.txt
"$publish" -q filelist --out list.dat v1
good=(--key k.pem --sign-key s.pem --allow-loopback --out new-tree)

# EXIT  NAMED (in the message)  COMMAND LINE
cases=(
    "2|--jobs|release ${good[*]} --jobs 0 v1"
    "2|--jobs|release ${good[*]} --jobs x v1"
    "2|--jobs|release ${good[*]} --jobs 257 v1"
    "2|--jobs|release ${good[*]} --jobs -1 v1"
    "2|--port|release ${good[*]} --port 99999 v1"
    "2|--port|release ${good[*]} --port 0 v1"
    "2|--port|release ${good[*]} --port 80x v1"
    "2|--expiry-days|release ${good[*]} --expiry-days 0 v1"
    "2|--expiry-days|resign T --sign-key s.pem --expiry-days 36501"
    "2|--serial|resign T --sign-key s.pem --serial -5"
    "2|--serial|release ${good[*]} --serial 12x v1"
    "2|--serial|release ${good[*]} --serial 99999999999999999999 v1"
    "2|--wait|verify T --key k.der --wait -1"
    "2|--wait|info T --wait 1e3"
    "2|--wait|resign T --sign-key s.pem --wait 86401"
    "2|--wait|release --key k.pem --sign-key s.pem --allow-loopback --tree T --add v2 --wait soon"
    "2|--wait|verify T --key k.der --wait"
    "2|--bits|keygen --private a.der --public a.pem --bits 1024"
    "2|--bits|keygen --private a.der --public a.pem --bits big"
    "2|--public|keygen --private a.der"
    "2|--private|keygen --public a.pem"
    "2|--sign-public|keygen --private a.der --public a.pem --sign-private c.pem"
    "2|--private|keygen --private - --public a.pem"
    "2|--key|release --sign-key s.pem --allow-loopback --out new-tree v1"
    "2|--key|verify T"
    "2|--key|check v1/data/a.txt"
    "2|--key|launcher-cfg --out x.cfg"
    "2|--out|launcher-cfg --key k.pem"
    "2|--out|pack v1"
    "2|--out|torrent --seed http://x.example/a.zip v1/data/big.bin"
    "2|--seed|torrent --out x.torrent v1/data/big.bin"
    "2|--out|urlinfo steps.txt"
    "2|--out|filelist v1"
    "2|--sign-key|resign T"
    "2|--sign-key|release --key k.pem --allow-loopback --out new-tree v1"
    "2|--mask|filelist --out x.dat --mask 0102 v1"
    "2|--mask|unpack-filelist --mask zz list.dat"
    "2|--mask|verify T --key k.der --mask 123456789"
    "2|--nonsense|verify T --key k.der --nonsense"
    "2|--json|release ${good[*]} --json v1"
    "2|--dry-run|release ${good[*]} --dry-run=yes v1"
    "2|--unsigned|release --key k.pem --unsigned --sign-key s.pem --allow-loopback --out new-tree v1"
    "2|--add|release --key k.pem --sign-key s.pem --allow-loopback --out new-tree --tree T --add v2"
    "2|nonsense|nonsense T"
    "2|--bogus|--bogus"
    "2|argument|verify --key k.der"
    "2|argument|info"
    "2|extra|info T extra"
    "2|argument|pack --out x.zip"
    "1|missing.der|verify T --key missing.der"
    "1|nowhere|info nowhere"
    "1|k.der|keygen --private k.der --public other.pem --bits 2048"
    "1|missing|check --key k.pem missing"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r expected named arguments <<<"$entry"
    code=0
    # shellcheck disable=SC2086
    "$publish" -q $arguments >out.txt 2>err.txt || code=$?
    [[ $code == "$expected" ]] || fail "$arguments: exit $code, not $expected: $(cat err.txt)"
    grep -qF -- "$named" err.txt || fail "$arguments: the message does not name $named: $(cat err.txt)"
    [[ $expected != 2 ]] || grep -q "^quarn-publish [a-z-]*: .*$named" err.txt ||
        grep -qE "^quarn-publish: (unknown command|no command)" err.txt || fail "$arguments: $(cat err.txt)"
done
[[ ! -e new-tree && ! -e a.der && ! -e a.pem && ! -e x.zip && ! -e x.dat ]] ||
    fail "a refused command line wrote something"

# info: every field, as the tree holds it.
"$publish" info T > info.txt || fail "info: $(cat info.txt)"
grep -qE '^statement serial [0-9]+, issued [0-9-]+T[0-9:]+Z, expires [0-9-]+T[0-9:]+Z$' info.txt ||
    fail "info: $(cat info.txt)"
"$publish" info T --json > info.json
python3 - T <<'PY' || fail "info --json: $(cat info.json)"
import hashlib, json, os, re, sys
tree = sys.argv[1]
info = json.loads(open("info.json", "rb").read().decode("utf-8"))
iso = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
assert [v["version"] for v in info["versions"]] == [1, 2], info
for v in info["versions"]:
    archive = os.path.join(tree, "www/pds", v["archive"])
    assert v["size"] == os.path.getsize(archive), v
    assert v["sha256"] == hashlib.sha256(open(archive, "rb").read()).hexdigest(), v
    assert iso.match(v["torrent_date"]), v
assert info["newest_version"] == 2
assert info["files"] == {"count": 3, "bytes": 4 + 70000 + 4}, info["files"]
statement = info["statement"]
assert isinstance(statement["serial"], int) and iso.match(statement["expires"]), statement
assert iso.match(statement["issued"]), statement
for key in ("check_key", "release_key"):
    assert re.match(r"^[0-9a-f]{64}$", info[key]), info
assert info["servers"] == ["http://127.0.0.1:8080"] and info["port"] == 8080, info
PY

# verify --json of a sound tree, then of one whose archive lost four bytes, then with
# names no JSON string may hold as they are (a control character, bytes not UTF-8).
"$publish" -q verify T --key k.der --release-key s_pub.pem --json > verify.json ||
    fail "verify --json: $(cat verify.json)"
python3 -c '
import json
report = json.load(open("verify.json"))
assert report["ok"] is True and report["faults"] == [] and report["warnings"] == [], report
assert all(c["ok"] and c["faults"] == 0 for c in report["checks"]), report
assert "release statement" in [c["name"] for c in report["checks"]], report
' || fail "verify --json: $(cat verify.json)"
cp -a T D
python3 -c '
import sys
p = "D/www/pds/steps/step_0001.zip"; b = bytearray(open(p, "rb").read())
for i in range(4): b[len(b) // 2 + i] ^= 0x55
open(p, "wb").write(b)'
touch "$(printf 'D/www/pds/.odd\tname\001.partial-1')" "$(printf 'D/www/pds/.\377\376.partial-2')"
code=0; "$publish" -q verify D --key k.der --release-key s_pub.pem --json > damaged.json || code=$?
[[ $code == 1 ]] || fail "verify --json of a damaged tree: exit $code"
python3 -c '
import json
report = json.loads(open("damaged.json", "rb").read().decode("utf-8"))
assert report["ok"] is False, report
kinds = set((f["kind"], f.get("path")) for f in report["faults"])
assert len(report["faults"]) == 3 and kinds == {
    ("archive-differs", "www/pds/steps/step_0001.zip"),
    ("leftover", "www/pds/.\ufffd\ufffd.partial-2"),
    ("leftover", "www/pds/.odd\tname\x01.partial-1")}, kinds
archive = [f for f in report["faults"] if f["kind"] == "archive-differs"][0]
assert "SHA-256 differs from the statement" in archive["message"], archive
assert "its torrent\u0027s pieces" in archive["consequences"], archive
' || fail "verify --json of a damaged tree: $(cat damaged.json)"
grep -q '\\t' damaged.json && grep -q '\\u0001' damaged.json || fail "control characters not escaped"

# A tree whose own name is not UTF-8.
mv T "$(printf 'T\377')"
"$publish" info "$(printf 'T\377')" --json > odd.json
python3 -c '
import json
assert json.loads(open("odd.json", "rb").read().decode("utf-8"))["tree"] == "T\ufffd"' ||
    fail "info --json of a tree named in other bytes: $(cat odd.json)"
echo "publisher command line: ok"
