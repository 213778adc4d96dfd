#!/bin/sh
# A Guard rule file given with --rules is run as Guard by either engine: its finding, with the
# rule's message, is in the report.
set -u
tool=$1
rules=$2
template=$3
for engine in cel rego; do
  out=$("$tool" --engine "$engine" --rules "$rules" "$template" 2>&1)
  case "$out" in
    *"Buckets keep their object versions"*) ;;
    *) echo "engine $engine: no Guard finding in:"; echo "$out"; exit 1 ;;
  esac
done
