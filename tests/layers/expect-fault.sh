#!/bin/sh
# Runs check-layers.sh with the arguments after EXPECTED and passes only when
# it fails and its report holds the line EXPECTED (a fixed string).
expected=$1; shift
out=$("$(dirname "$0")/check-layers.sh" "$@"); rc=$?
echo "$out"
[ $rc -eq 1 ] || { echo "expected a failure, got exit status $rc"; exit 1; }
echo "$out" | grep -qxF -- "$expected" || { echo "missing from the report: $expected"; exit 1; }
