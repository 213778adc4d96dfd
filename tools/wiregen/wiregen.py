#!/usr/bin/env python3
"""Generates the C++ record codecs of the host boundary from the interface table.

Usage: wiregen.py TABLE --cpp-header OUT.hpp --cpp-source OUT.cpp

The table (bindings-python/interface/wire_interface.txt) describes every record and
enumeration once; see its head for the format. Errors name the table line.
"""
import argparse
import re
import sys

SCALARS = {
    "string": "Str", "bool": "Bool", "u32": "U32", "u64": "U64", "i64": "I64",
    "f64": "F64", "bytes": "ByteSeq", "json": "JsonV",
}
DEFAULTS = {"empty", "absent", "defaults"}


class TableError(Exception):
    pass


class Item:
    def __init__(self, kind, name, cpp, direction, line):
        self.kind, self.name, self.cpp, self.direction, self.line = kind, name, cpp, direction, line
        self.members = []  # fields (name, type, default, cpp member) or variants (name, cpp)


def parse(path):
    includes, items, order = [], {}, []
    current = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            where = f"{path}:{number}"
            if not line[0].isspace():
                current = None
                m = re.fullmatch(r'include "([^"]+)"', line)
                if m:
                    includes.append(m.group(1))
                    continue
                m = re.fullmatch(r"(enum|record|custom) (\w+) = ([\w:]+) (in|out)", line)
                if not m:
                    raise TableError(f"{where}: cannot read '{line}'")
                kind, name, cpp, direction = m.groups()
                if name in items or name in SCALARS:
                    raise TableError(f"{where}: '{name}' declared twice")
                current = Item(kind, name, cpp, direction, where)
                items[name] = current
                order.append(current)
                continue
            if current is None or current.kind == "custom":
                raise TableError(f"{where}: indented line outside a record or enumeration")
            body = line.strip()
            if current.kind == "enum":
                m = re.fullmatch(r"(\w+)(?: = (\w+))?", body)
                if not m:
                    raise TableError(f"{where}: cannot read variant '{body}'")
                current.members.append((m.group(1), m.group(2) or m.group(1)))
            else:
                m = re.fullmatch(r"(\w+): ([\w<>]+)(?: default (\w+))?(?: as (\w+))?", body)
                if not m:
                    raise TableError(f"{where}: cannot read field '{body}'")
                field, typ, default, member = m.groups()
                if default is not None and default not in DEFAULTS:
                    raise TableError(f"{where}: unknown default '{default}'")
                if any(f[0] == field for f in current.members):
                    raise TableError(f"{where}: field '{field}' declared twice")
                current.members.append((field, typ, default, member or field, where))
    return includes, items, order


def tag(typ, items, where, used_by):
    m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
    if m:
        inner = tag(m.group(2), items, where, used_by)
        return {"optional": "Opt", "list": "List", "map": "Map"}[m.group(1)] + f"<{inner}>"
    if typ in SCALARS:
        return SCALARS[typ]
    if typ not in items:
        raise TableError(f"{where}: unknown type '{typ}'")
    target = items[typ]
    if used_by.direction == "in" and target.direction != "in":
        raise TableError(f"{where}: '{used_by.name}' is read from the host but '{typ}' is not")
    return f"Named<{target.cpp}>"


def generate(includes, items, order):
    hpp = [
        "// Generated from bindings-python/interface/wire_interface.txt by tools/wiregen; do not edit.",
        "#pragma once",
        '#include "formwork/bindings_python/wire.hpp"',
    ]
    hpp += [f'#include "{inc}"' for inc in includes]
    hpp += ["", "namespace formwork::bindings_python::wire {", ""]
    cpp = [
        "// Generated from bindings-python/interface/wire_interface.txt by tools/wiregen; do not edit.",
        '#include "formwork/bindings_python/wire_records.hpp"',
        "",
        "namespace formwork::bindings_python::wire {",
        "",
    ]
    for item in order:
        reads = item.direction == "in"
        if item.kind == "custom":
            continue  # declared and defined by hand (wire_custom.hpp)
        hpp.append("template <>")
        hpp.append(f"struct ValueCodec<{item.cpp}> {{")
        hpp.append(f"  static void write(Writer& w, const {item.cpp}& v);")
        if reads:
            hpp.append(f"  static bool read(Reader& r, {item.cpp}& v);")
        hpp.append("};")
        if item.kind == "enum":
            n = len(item.members)
            for i, (_, enumerator) in enumerate(item.members):
                cpp.append(f"static_assert(static_cast<int>({item.cpp}::{enumerator}) == {i}, "
                           f'"{item.name} declares its variants in wire order");')
            cpp.append(f"void ValueCodec<{item.cpp}>::write(Writer& w, const {item.cpp}& v) {{ write_enum(w, v); }}")
            if reads:
                cpp.append(f"bool ValueCodec<{item.cpp}>::read(Reader& r, {item.cpp}& v) {{")
                cpp.append(f'  return read_enum(r, "{item.name}", {n}, v);')
                cpp.append("}")
            cpp.append("")
            continue
        fields = [(f, tag(t, items, where, item), m) for f, t, _, m, where in item.members]
        cpp.append(f"void ValueCodec<{item.cpp}>::write(Writer& w, const {item.cpp}& v) {{")
        if not fields:
            cpp.append("  (void)w;")
            cpp.append("  (void)v;")
        for _, t, m in fields:
            cpp.append(f"  Codec<{t}>::write(w, v.{m});")
        cpp.append("}")
        if reads:
            cpp.append(f"bool ValueCodec<{item.cpp}>::read(Reader& r, {item.cpp}& v) {{")
            if fields:
                cpp.append("  return " + "\n      && ".join(f"Codec<{t}>::read(r, v.{m})" for _, t, m in fields) + ";")
            else:
                cpp.append("  (void)r;")
                cpp.append("  (void)v;")
                cpp.append("  return true;")
            cpp.append("}")
        cpp.append("")
    hpp += ["", "}  // namespace formwork::bindings_python::wire", ""]
    cpp += ["}  // namespace formwork::bindings_python::wire", ""]
    return "\n".join(hpp), "\n".join(cpp)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("table")
    ap.add_argument("--cpp-header", required=True)
    ap.add_argument("--cpp-source", required=True)
    args = ap.parse_args()
    try:
        includes, items, order = parse(args.table)
        hpp, cpp = generate(includes, items, order)
    except TableError as e:
        print(f"wiregen: {e}", file=sys.stderr)
        return 1
    write_if_changed(args.cpp_header, hpp)
    write_if_changed(args.cpp_source, cpp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
