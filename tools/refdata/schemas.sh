#!/usr/bin/env bash
# Regenerates the compiled-schema document and the documents derived from it
# (known resource types, primary identifiers, schema metadata, GetAtt attributes,
# Ref types) into data-source/data/. GetAtt attributes are the schemas' read-only
# properties and the attributes of the public resource specification.
#
#   tools/refdata/schemas.sh [SHARED_DATA_DIR] [BUILD_DIR]
#
# SHARED_DATA_DIR defaults to ../shared/data (relative to the repository root);
# BUILD_DIR to build. The tool is built in BUILD_DIR (configured if needed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
shared="${1:-$root/../shared/data}"
build="${2:-$root/build}"
out="$root/data-source/data"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target schema-compile -j "${JOBS:-3}" >/dev/null

mkdir -p "$out"
args=(generate --providers "$shared/provider-schemas" --sam "$shared/sam/sam.schema.json" --out "$out"
      --attributes "$shared/resource-spec-attributes/attributes.json"
      --corrections "$root/tools/refdata/schema_corrections.json")
if [ -f "$out/getatt_return_type_overrides.json" ]; then
  args+=(--overrides "$out/getatt_return_type_overrides.json")
else
  echo "schemas.sh: no getatt_return_type_overrides.json yet; GetAtt types use no overrides" >&2
fi
"$build/tools/schema-compile/schema-compile" "${args[@]}"
