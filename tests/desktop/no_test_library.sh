#!/usr/bin/env bash
# The shipped program needs no test library at run time: ldd lists none.
#   no_test_library.sh PROGRAM
set -euo pipefail
libs=$(ldd "$1")
if grep -Ei 'Qt[0-9]*Test|libgtest|libgmock' <<< "$libs"; then
  echo "$1 links a test library" >&2
  exit 1
fi
grep -q 'libQt6Widgets' <<< "$libs" || { echo "unexpected ldd output for $1:" >&2; echo "$libs" >&2; exit 1; }
