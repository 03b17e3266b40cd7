#!/usr/bin/env bash
# The publisher end to end: a release over three game folders, served by nginx on
# loopback, fetched the way the launcher fetches it (plain HTTP for the lists and repair
# files, BitTorrent through the web seed for the step archives, with aria2c as the client).
#   publisher_serve_test.sh QUARN_PUBLISH
# Starts a BitTorrent client, so it runs only in a network namespace holding nothing
# but loopback (scripts/test runs ctest in one); elsewhere it skips (exit 77).
set -euo pipefail
publish="$1"

if ip -o link show | grep -qv ': lo:'; then
    echo "not in an isolated network namespace: skipped"
    exit 77
fi

work="$(mktemp -d)"
# nginx started by root serves as "nobody", which must be able to read the tree.
chmod 755 "$work"
nginx_pid=""
cleanup() {
    [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every command explains itself.
for command in keygen check launcher-cfg pack torrent urlinfo filelist unpack-filelist release verify; do
    "$publish" "$command" --help | grep -q "usage: quarn-publish $command" || fail "$command --help"
    "$publish" -h "$command" | grep -q "usage: quarn-publish $command" || fail "-h $command"
done
# Command-line conventions: version, exit codes, options on either side of the command.
[[ "$("$publish" --version)" =~ ^quarn-publish\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version"
status=0; "$publish" 2>/dev/null || status=$?; [[ $status == 2 ]] || fail "no command: $status"
status=0; "$publish" nonsense 2>/dev/null || status=$?; [[ $status == 2 ]] || fail "unknown: $status"
status=0; "$publish" check --nonsense x 2>/dev/null || status=$?; [[ $status == 2 ]] || fail "bad option: $status"

"$publish" keygen --quiet --private key.der --public key.pem --bits 2048 \
    --sign-private sign.pem --sign-public sign_pub.pem
[[ "$(stat -c %a key.der)" == 600 ]] || fail "private key readable by others"
[[ "$(stat -c %a sign.pem)" == 600 ]] || fail "release key readable by others"
openssl pkey -inform DER -in key.der -noout || fail "private key is not DER"
# openssl reads both halves and finds the same public key in the private one.
cmp -s <(openssl pkey -in sign.pem -pubout) <(openssl pkey -pubin -in sign_pub.pem) ||
    fail "release key halves do not match"
"$publish" keygen --private key.der --public other.pem 2>/dev/null && fail "overwrote a key"
[[ ! -e other.pem ]] || fail "a refused keygen wrote its public half"

# A command that fails says why on one line after "quarn-publish: " and ends with exit
# code 1; whatever it wrote before the failure is gone again.
expect_failure() {  # expect_failure LINE-PATTERN COMMAND... (standard output is the caller's)
    local pattern="$1" status=0
    shift
    "$publish" "$@" 2>failure.txt || status=$?
    [[ $status == 1 ]] || fail "$*: exit code $status"
    grep -qxE "$pattern" failure.txt || fail "$*: $(cat failure.txt)"
}
expect_failure 'quarn-publish: cannot create /proc/\.half\.pem\.partial-[0-9]+: .+' \
    keygen --quiet --private half.der --public /proc/half.pem --bits 2048
[[ ! -e half.der ]] || fail "a key pair that was not written whole kept its private half"
echo "1 torrents/a.torrent steps/a.zip CHECK" > steps.txt
expect_failure 'quarn-publish: cannot create missing/\.urlinfo_new\.ini\.partial-[0-9]+: No such file or directory' \
    urlinfo --out missing/urlinfo_new.ini steps.txt
mkdir -p small && echo "x" > small/a.txt
expect_failure 'quarn-publish: cannot write to standard output: No space left on device' \
    -q pack --out - small >/dev/full
rm -r failure.txt steps.txt small

mkdir -p v1/data v1/Bin
echo "exe 1" > v1/quarn.exe
head -c 3000000 /dev/urandom > v1/data/big.pak
echo "client" > v1/Bin/client.bin
cp -r v1 v2 && echo "patched" > v2/Bin/client.bin
cp -r v2 v3 && echo "exe 3" > v3/quarn.exe && head -c 200000 /dev/urandom > v3/data/new.pak

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$publish" release --key key.pem --out missing-tree --port "$port" --allow-loopback --unsigned v1 nowhere 2>/dev/null && fail "bad folder accepted"
[[ -z "$(ls -A | grep -v -x -e key.der -e key.pem -e sign.pem -e sign_pub.pem -e v1 -e v2 -e v3)" ]] ||
    fail "failed release left files"
"$publish" release --key key.pem --sign-key key.pem --allow-loopback --out bad-key-tree v1 2>/dev/null &&
    fail "an RSA key signed a release"
"$publish" release --key key.pem --out tree --port "$port" --allow-loopback --mask 01020304 v1 v2 --quiet \
    --sign-key sign.pem --serial 41 --expiry-days 2
"$publish" --dry-run release --tree tree --add v3 --key key.pem --sign-key sign.pem --allow-loopback > plan.txt
grep -q "^step 3 from v3: 3 files, 200448 bytes" plan.txt || fail "dry run: $(cat plan.txt)"
[[ ! -e tree/www/pds/steps/step_0003.zip ]] || fail "dry run wrote a step"
"$publish" -q release --tree tree --add v3 --key key.pem --sign-key sign.pem --allow-loopback --serial 42
# The statement verifies with openssl over every byte before its signature line.
statement=tree/www/Update/Files/pure/release.sig
grep -qx "serial 42" "$statement" || fail "serial not stated"
grep -c '^step ' "$statement" | grep -qx 3 || fail "not every step stated"
grep -qx "list FileManifest.gz $(stat -c %s tree/www/Update/Files/pure/FileManifest.gz) $(sha256sum < tree/www/Update/Files/pure/FileManifest.gz | cut -c1-64)" \
    "$statement" || fail "file manifest not stated"
head -n -1 "$statement" > body
python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(open(sys.argv[1]).read().splitlines()[-1].split()[1]))' "$statement" > signature
openssl pkeyutl -verify -pubin -inkey sign_pub.pem -rawin -in body -sigfile signature >/dev/null ||
    fail "statement does not verify with openssl"
"$publish" -q verify tree --key key.der --release-key sign_pub.pem > verify.txt ||
    fail "verify: $(cat verify.txt)"
grep -qx "release statement: ok" verify.txt || fail "statement not verified: $(cat verify.txt)"
grep -qx "file manifest: ok" verify.txt || fail "file manifest not verified: $(cat verify.txt)"
cp "$statement" statement.kept && sed -i 's/^serial 42$/serial 43/' "$statement"
"$publish" -q verify tree --key key.der --release-key sign_pub.pem > verify.txt &&
    fail "verify passed an altered statement"
grep -q "^release statement: " verify.txt || fail "altered statement not named: $(cat verify.txt)"
mv statement.kept "$statement"

# What a script may rely on: a command line the tree would suffer from is a usage error (2).
for args in "--tree tree --add v3 --key key.pem --allow-loopback" \
            "--tree tree --add v3 --key key.pem --sign-key sign.pem --allow-loopback --expiry-days 0" \
            "--tree tree --add v3 --key key.pem --sign-key sign.pem --unsigned --allow-loopback" \
            "--out loop-tree --key key.pem --sign-key sign.pem --port $port v1" \
            "--out loop-tree --key key.pem --sign-key sign.pem --server http://localhost:81 v1"; do
    # shellcheck disable=SC2086
    code=0; "$publish" -q release $args 2>err.txt || code=$?
    [[ $code == 2 ]] || fail "release $args: exit $code, not 2: $(cat err.txt)"
done
[[ ! -e loop-tree ]] || fail "a refused release left a tree"
grep -q "loopback" err.txt || fail "loopback refusal not explained: $(cat err.txt)"

# resign: a new serial and expiry over the same lists and steps, nothing else touched.
code=0; "$publish" -q resign tree --sign-key sign.pem --expiry-days 0 2>err.txt || code=$?
[[ $code == 2 ]] || fail "resign --expiry-days 0: exit $code"
cp "$statement" statement.before
served_before="$(cd tree/www && find . -type f ! -name release.sig -exec sha256sum {} + | sort)"
"$publish" resign tree --sign-key sign.pem --expiry-days 3 2>err.txt || fail "resign: $(cat err.txt)"
grep -Eq "serial [0-9]+, expires [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z" err.txt ||
    fail "resign did not say its serial and expiry: $(cat err.txt)"
[[ "$served_before" == "$(cd tree/www && find . -type f ! -name release.sig -exec sha256sum {} + | sort)" ]] ||
    fail "resign changed more than the statement"
cmp -s <(grep -v -e '^serial' -e '^expires' -e '^signature' statement.before) \
    <(grep -v -e '^serial' -e '^expires' -e '^signature' "$statement") ||
    fail "resign stated other lists or steps"
"$publish" verify tree --key key.der --release-key sign_pub.pem > verify.txt 2>err.txt ||
    fail "verify after resign: $(cat verify.txt err.txt)"
grep -Eq "release statement expires at [0-9-]{10}T[0-9:]{8}Z, in [23] days" err.txt ||
    fail "verify gave no warning of the near expiry: $(cat err.txt)"
! grep -Eq "[0-9]{10}" err.txt verify.txt || fail "a raw time in verify's words: $(cat err.txt verify.txt)"
# The serial is the time (it was 42), and grows even within one second.
first="$(sed -n 's/^serial //p' "$statement")"
(( first > 42 )) || fail "resign kept serial $first"
"$publish" -q resign tree --sign-key sign.pem && "$publish" -q resign tree --sign-key sign.pem ||
    fail "resign again"
(( $(sed -n 's/^serial //p' "$statement") >= first + 2 )) || fail "serial did not grow"
code=0; "$publish" -q resign tree --sign-key sign.pem --serial 40 2>err.txt || code=$?
[[ $code == 1 ]] && grep -q "above the current" err.txt || fail "resign took a lower serial: $code"
# A version added after resign starts above its serial, which may run ahead of the clock.
# (On a copy: the checks below are of version 3.)
renewed="$(sed -n 's/^serial //p' "$statement")"
cp -a tree tree4 && cp -r v3 v4 && echo "four" > v4/data/four.txt
code=0; "$publish" -q release --tree tree4 --add v4 --key key.pem --sign-key sign.pem --allow-loopback \
    --serial 40 2>err.txt || code=$?
[[ $code == 1 ]] && grep -q "below the served statement's serial" err.txt ||
    fail "release took a serial below the served one: $code $(cat err.txt)"
"$publish" -q release --tree tree4 --add v4 --key key.pem --sign-key sign.pem --allow-loopback ||
    fail "add after resign"
(( $(sed -n 's/^serial //p' tree4/www/Update/Files/pure/release.sig) > renewed )) ||
    fail "the added version's serial is not above the renewed one"
"$publish" pack --out - v3/Bin -q | cmp -s - <("$publish" -q pack --out - v3/Bin) || fail "pack to stdout"
[[ ! -e ./- ]] || fail "--out - made a file named -"

nginx -p "$work/tree" -e logs/error.log -c nginx.conf &
nginx_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 50); do curl -sf -o /dev/null "$base/Update/Files/pure/urlinfo_new.ini" && break; sleep 0.1; done

# Plain HTTP downloads the launcher makes, byte for byte.
for path in Update/Files/pure/urlinfo_new.ini Update/Files/pure/FileInfo.dat Update/Files/pure/FileManifest.gz \
            Update/Files_2/pure/quarn.exe pds/Real/data/big.pak pds/Real/Bin/client.bin \
            pds/torrents/step_0001.torrent; do
    curl -sf -o got "$base/$path" || fail "GET /$path"
    cmp -s got "tree/www/$path" || fail "/$path differs"
done
[[ "$(curl -s -o /dev/null -w '%{http_code}' -r 10-19 "$base/pds/steps/step_0001.zip")" == 206 ]] ||
    fail "no range requests"
[[ "$(curl -s -o /dev/null -w '%{http_code}' "$base/pds/nothing")" == 404 ]] || fail "404"
cmp -s <(curl -sf "$base/pds/Real/Bin/client.bin") v3/Bin/client.bin || fail "repair file"

# Step archives through BitTorrent: the torrent's only source is its web seed.
for n in 1 2 3; do
    torrent="tree/www/pds/torrents/step_000$n.torrent"
    aria2c --show-files "$torrent" | grep -q "$base/pds/steps/step_000$n.zip" || fail "seed of step $n"
    aria2c -q -d dl --enable-dht=false --enable-dht6=false --bt-enable-lpd=false \
        --enable-peer-exchange=false --seed-time=0 --bt-stop-timeout=30 "$torrent" ||
        fail "aria2c step $n"
    cmp -s "dl/step_000$n.zip" "tree/www/pds/steps/step_000$n.zip" || fail "step $n differs"
    unzip -tq "dl/step_000$n.zip" >/dev/null || fail "step $n archive damaged"
done
unzip -Z1 dl/step_0002.zip | grep -qx Bin/client.bin || fail "step 2 misses its change"
[[ "$(unzip -Z1 dl/step_0002.zip | grep -vc '/$')" == 1 ]] || fail "step 2 carries unchanged files"

# The check value of every step archive decrypts with openssl to the archive's digest.
for n in 1 2 3; do
    value="$(sed -n "/^\[$n\]/,/^\[/s/^validation=//p" tree/www/Update/Files/pure/urlinfo_new.ini)"
    plain="$(echo "$value" | openssl base64 -d -A | openssl pkeyutl -decrypt -keyform DER -inkey key.der \
        -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1)"
    digest="$(openssl dgst -sha1 -r "dl/step_000$n.zip" | cut -c1-40 | tr a-f A-F)"
    [[ "$plain" == "$digest" ]] || fail "check value of step $n"
done

# The file list of the newest version, read back through the tool.
"$publish" unpack-filelist --mask 01020304 tree/www/Update/Files/pure/FileInfo.dat > list.txt
grep -q " 200000 data/new.pak$" list.txt || fail "file list lacks data/new.pak"
[[ "$(wc -l < list.txt)" == 5 ]] || fail "file list: $(cat list.txt)"
"$publish" unpack-filelist tree/www/Update/Files/pure/FileInfo.dat 2>/dev/null && fail "wrong mask accepted"

# The file manifest of the newest version reads with gzip: a header, then a line per file.
curl -sf "$base/Update/Files/pure/FileManifest.gz" | gzip -dc > manifest.txt || fail "manifest is no gzip"
[[ "$(head -n 3 manifest.txt)" == $'quarn file manifest 1\nversion 3\nfiles 5' ]] || fail "manifest: $(head -n 3 manifest.txt)"
grep -qx "file $(stat -c %04a v3/data/new.pak) 200000 $(sha256sum < v3/data/new.pak | cut -c1-64) data/new.pak" manifest.txt ||
    fail "manifest lacks data/new.pak: $(cat manifest.txt)"

# The web seed's fetches are in the tree's access log.
grep -q '"GET /pds/steps/step_0003.zip HTTP/1.1" 206' tree/logs/access.log || fail "access log"
echo "publisher tree served and fetched"
