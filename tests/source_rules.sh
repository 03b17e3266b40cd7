#!/usr/bin/env bash
# Rules of the tree that the compiler cannot enforce; each names the fault it keeps out.
#   source_rules.sh SOURCE_DIR
set -uo pipefail
cd "$1"
status=0

# Lines of C++ sources below the given folders that match an extended regex.
matches() {
  local pattern="$1"
  shift
  grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$@" 2>/dev/null
}

violation() {
  echo "FAIL: $1"
  sed 's/^/  /' <<<"$2"
  status=1
}

# A std::filesystem::path built from a wide string (or read back as one) throws on this
# standard library for any letter outside ASCII: a Korean installation path ended every
# start in an abort. The launcher, its platform layer and its libraries therefore do no
# file-system work through <filesystem> at all; files.h takes wide paths and converts
# them through the one UTF-8 helper.
found="$(matches '#include <filesystem>|std::filesystem' launcher platform ui archive |
  grep -vE '_test\.cpp:|/tests/' || true)"
[[ -z "$found" ]] || violation "<filesystem> in the launcher's own code (use platform/files.h)" "$found"

# Tests and tools keep their std::filesystem::path values narrow; tests/support/wide_path.h
# turns one into the launcher's wide form.
found="$(matches '\.(generic_)?wstring\(\)|filesystem::path\(L"|fs::path\(L"|\bwpath\b' \
  launcher platform ui archive publisher tests bench || true)"
[[ -z "$found" ]] || violation "a path turned into or made from a wide string (use widePath)" "$found"

exit $status
