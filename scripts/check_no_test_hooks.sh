#!/usr/bin/env bash
# Fails when the program given holds any of the test hooks: a hook class or function
# (their names end in "TestHook"), or the name of a variable that only a hook reads
# (QUORVA_TEST_*). For the application a user builds, which must have none of them.
set -euo pipefail
program=${1:?usage: check_no_test_hooks.sh <program>}
[ -f "$program" ] || { echo "check_no_test_hooks: no program at $program" >&2; exit 2; }
symbols=$(nm -C "$program" | grep -c 'TestHook' || true)
variables=$(grep -ao 'QUORVA_TEST_[A-Z_]*' "$program" | sort -u || true)
if [ "$symbols" -ne 0 ] || [ -n "$variables" ]; then
    echo "$program holds test hooks: $symbols symbols of hook classes and functions" >&2
    [ -z "$variables" ] || echo "and the hook variables: $(echo $variables)" >&2
    nm -C "$program" | grep 'TestHook' | head -n 10 >&2 || true
    exit 1
fi
echo "$program holds no test hooks"
