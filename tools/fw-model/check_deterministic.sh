#!/bin/sh
# Builds the fixture's model twice in one process and once more in a second process; all
# three outputs must be byte-identical.
set -eu
tool="$1"
fixture="$2"
out="${TMPDIR:-/tmp}/fw-model-check.$$"
trap 'rm -f "$out".*' EXIT
"$tool" "$fixture" "$fixture" > "$out.a"
"$tool" "$fixture" > "$out.b"
lines=$(wc -l < "$out.a")
half=$((lines / 2))
head -n "$half" "$out.a" > "$out.first"
tail -n "$half" "$out.a" > "$out.second"
cmp "$out.first" "$out.second"
cmp "$out.first" "$out.b"
grep -q '"ruleId": "F3004"' "$out.b"
echo "fw-model output identical across runs and processes"
