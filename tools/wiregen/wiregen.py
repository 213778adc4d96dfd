#!/usr/bin/env python3
"""Generates the host boundary's C++ code from the interface table.

Usage: wiregen.py TABLE [--cpp-header OUT.hpp] [--cpp-source OUT.cpp]
                  [--descriptions OUT.cpp] [--symbols OUT.txt] [--version-script OUT.map]
                  [--checksums OUT.txt] [--python OUT.py]

The table (bindings-python/interface/wire_interface.txt) describes every record,
enumeration, object and callable item once; see its head for the format. From it come the
record codecs, the exported description record of every item with the checksums of the
callable ones, the exact list of symbols the shared library exports, and the Python host's
records, enumerations and codec. Errors name the table line.
"""
import argparse
import keyword
import re
import sys

SCALARS = {
    "string": "Str", "bool": "Bool", "u32": "U32", "u64": "U64", "i64": "I64",
    "f64": "F64", "bytes": "ByteSeq", "json": "JsonV",
}
DEFAULTS = {"empty", "absent", "defaults"}

# Words of the exported names: the prefix of item functions and of the contract version, the
# word of the buffer functions and of the asynchronous-call functions, the prefix of the
# description objects.
PREFIX = "formwork"
BUFFER = "buffer"
FUTURE = "future"
DATA_PREFIX = "FORMWORK_META"
FUTURE_KINDS = ["u8", "i8", "u16", "i16", "u32", "i32", "u64", "i64", "f32", "f64", BUFFER, "void"]

# Description type codes.
T_CODES = {"u8": 0, "u32": 2, "u64": 3, "i64": 7, "f64": 9, "bool": 10, "string": 11}
T_OPTIONAL, T_RECORD, T_ENUM, T_OBJECT, T_SEQ, T_MAP, T_CUSTOM, T_RESULT, T_BOX = 12, 13, 14, 16, 17, 18, 22, 23, 26
K_FUNCTION, K_METHOD, K_RECORD, K_ENUM, K_OBJECT, K_NAMESPACE, K_CONSTRUCTOR, K_CUSTOM = 0, 1, 2, 3, 4, 6, 7, 15


class TableError(Exception):
    pass


class Item:
    def __init__(self, kind, name, cpp, direction, line, module, shape=None, carried=None):
        self.kind, self.name, self.cpp, self.direction, self.line = kind, name, cpp, direction, line
        self.module, self.shape, self.carried = module, shape, carried
        # records: fields (name, type, default, cpp member, where)
        # enumerations: variants (name, cpp, value, second name, fields)
        self.members = []
        self.doc = []
        self.member_docs = {}  # member name -> lines


class Callable:
    def __init__(self, kind, obj, name, args, ret, throws, where, module):
        self.kind, self.obj, self.name, self.args, self.ret = kind, obj, name, args, ret
        self.throws, self.where, self.module = throws, where, module


VARIANT_RE = re.compile(r"(\w+)(?:\((.*)\))?(?: = (\w+))?(?: value (-?\d+))?(?: as (\w+))?")
CALL_RE = re.compile(r"(constructor|method) (\w+)\((.*)\) -> ([\w<>]+)( throws)?")
FUNC_RE = re.compile(r"function (\w+)\((.*)\) -> ([\w<>]+)( throws)?")
DOC_RE = re.compile(r'"((?:[^"\\]|\\.)*)"')


def split_args(text):
    return [a.strip() for a in text.split(",") if a.strip()]


def parse(path):
    includes, items, order = [], {}, []
    namespaces, objects, callables = [], [], []
    current = None       # record or enumeration being filled
    current_obj = None   # object whose callables follow
    doc_target = None    # (item, member name or None)
    module = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            stripped = raw.strip()
            where = f"{path}:{number}"
            if stripped.startswith('"'):
                m = DOC_RE.fullmatch(stripped)
                if not m or doc_target is None:
                    raise TableError(f"{where}: documentation line outside an item")
                text = m.group(1).replace('\\"', '"')
                item, member = doc_target
                if member is None:
                    item.doc.append(text)
                else:
                    item.member_docs.setdefault(member, []).append(text)
                continue
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            if not line[0].isspace():
                current, current_obj, doc_target = None, None, None
                m = re.fullmatch(r'include "([^"]+)"', line)
                if m:
                    includes.append(m.group(1))
                    continue
                m = re.fullmatch(r"module ([\w:]+)", line)
                if m:
                    module = m.group(1)
                    continue
                m = re.fullmatch(r"namespace (\w+)", line)
                if m:
                    namespaces.append(m.group(1))
                    continue
                if module is None:
                    raise TableError(f"{where}: declaration before any module line")
                m = re.fullmatch(r"object (\w+)", line)
                if m:
                    current_obj = Item("object", m.group(1), None, "out", where, module)
                    objects.append(current_obj)
                    items[current_obj.name] = current_obj
                    doc_target = (current_obj, None)
                    continue
                m = FUNC_RE.fullmatch(line)
                if m:
                    callables.append(Callable("function", None, m.group(1), split_args(m.group(2)),
                                              m.group(3), bool(m.group(4)), where, module))
                    continue
                m = re.fullmatch(r"(enum|record|custom) (\w+) = ([\w:-]+) (in|out)(?: (enum|error))?(?: as (\w+))?", line)
                if not m:
                    raise TableError(f"{where}: cannot read '{line}'")
                kind, name, cpp, direction, shape, carried = m.groups()
                if name in items or name in SCALARS:
                    raise TableError(f"{where}: '{name}' declared twice")
                current = Item(kind, name, cpp, direction, where, module, shape, carried)
                items[name] = current
                order.append(current)
                doc_target = (current, None)
                continue
            body = line.strip()
            if current_obj is not None:
                m = CALL_RE.fullmatch(body)
                if not m:
                    raise TableError(f"{where}: cannot read callable '{body}'")
                kind, name, args, ret, throws = m.groups()
                callables.append(Callable(kind, current_obj.name, name, split_args(args), ret, bool(throws),
                                          where, current_obj.module))
                continue
            if current is None or (current.kind == "custom" and current.shape is None):
                raise TableError(f"{where}: indented line outside a record or enumeration")
            if current.kind in ("enum", "custom"):
                m = VARIANT_RE.fullmatch(body)
                if not m:
                    raise TableError(f"{where}: cannot read variant '{body}'")
                vname, vfields, cpp_name, value, second = m.groups()
                fields = []
                for spec in split_args(vfields or ""):
                    fm = re.fullmatch(r"(\w+): ([\w<>]+)", spec)
                    if not fm:
                        raise TableError(f"{where}: cannot read variant field '{spec}'")
                    fields.append((fm.group(1), fm.group(2)))
                current.members.append((vname, cpp_name or vname, value, second, fields))
                doc_target = (current, vname)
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
                doc_target = (current, field)
    return includes, items, order, namespaces, objects, callables


# --- record codecs --------------------------------------------------------------------------

def tag(typ, items, where, used_by):
    m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
    if m:
        inner = tag(m.group(2), items, where, used_by)
        return {"optional": "Opt", "list": "List", "map": "Map"}[m.group(1)] + f"<{inner}>"
    if typ in SCALARS:
        return SCALARS[typ]
    if typ not in items or items[typ].kind == "object":
        raise TableError(f"{where}: unknown type '{typ}'")
    target = items[typ]
    if target.cpp == "-":
        raise TableError(f"{where}: '{typ}' is described only and has no codec")
    if used_by.direction == "in" and target.direction != "in":
        raise TableError(f"{where}: '{used_by.name}' is read from the host but '{typ}' is not")
    return f"Named<{target.cpp}>"


SCALAR_MIN_SIZES = {"Str": 4, "Bool": 1, "U32": 4, "U64": 8, "I64": 8, "F64": 8, "ByteSeq": 4, "JsonV": 4}


def min_wire_size(typ, items):
    """The fewest bytes a value of `typ` takes on the wire (a hand-written kind counts 1)."""
    m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
    if m:
        return 1 if m.group(1) == "optional" else 4
    if typ in SCALARS:
        return SCALAR_MIN_SIZES[SCALARS[typ]]
    item = items[typ]
    if item.kind == "enum":
        return 4
    if item.kind == "custom":
        return 1
    return sum(min_wire_size(t, items) for _, t, _, _, _ in item.members)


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
        if item.kind == "custom" or item.cpp == "-":
            continue  # declared and defined by hand (wire_custom.hpp), or described only
        hpp.append("template <>")
        hpp.append(f"struct ValueCodec<{item.cpp}> {{")
        hpp.append(f"  static constexpr std::size_t MIN_WIRE_SIZE = {min_wire_size(item.name, items)};")
        hpp.append(f"  static void write(Writer& w, const {item.cpp}& v);")
        if reads:
            hpp.append(f"  static bool read(Reader& r, {item.cpp}& v);")
        hpp.append("};")
        if item.kind == "enum":
            n = len(item.members)
            for i, (_, enumerator, _, _, _) in enumerate(item.members):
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


# --- description records --------------------------------------------------------------------

def enc_name(text, where):
    b = text.encode("utf-8")
    if len(b) > 255:
        raise TableError(f"{where}: name longer than 255 bytes")
    return bytes([len(b)]) + b


def enc_doc(lines, where):
    b = "\n".join(lines).encode("utf-8")
    if len(b) > 0xFFFF:
        raise TableError(f"{where}: documentation longer than 65535 bytes")
    return bytes([len(b) & 0xFF, len(b) >> 8]) + b


class Describer:
    def __init__(self, items):
        self.items = items
        self.json = next((i for i in items.values() if i.kind == "custom" and i.carried), None)

    def type(self, typ, where, enclosing=None):
        m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
        if m:
            inner = self.type(m.group(2), where)
            if m.group(1) == "optional":
                return bytes([T_OPTIONAL]) + inner
            if m.group(1) == "list":
                return bytes([T_SEQ]) + inner
            return bytes([T_MAP, T_CODES["string"]]) + inner
        if typ == "bytes":
            return bytes([T_SEQ, T_CODES["u8"]])
        if typ == "json":
            if self.json is None:
                raise TableError(f"{where}: 'json' used but no custom type carries it")
            return self.named(self.json, where)
        if typ in T_CODES:
            return bytes([T_CODES[typ]])
        if typ not in self.items:
            raise TableError(f"{where}: unknown type '{typ}'")
        target = self.items[typ]
        code = self.named(target, where)
        if enclosing is not None and target is enclosing:
            return bytes([T_BOX]) + code  # a variant field that holds its own enumeration
        return code

    def named(self, target, where):
        head = enc_name(target.module, where) + enc_name(target.name, where)
        if target.kind == "object":
            return bytes([T_OBJECT]) + head
        if target.kind == "record":
            return bytes([T_RECORD]) + head
        if target.kind == "custom" and target.carried:
            return bytes([T_CUSTOM]) + head + self.named(self.items[target.carried], where)
        if target.kind == "enum" or (target.kind == "custom" and target.shape in ("enum", "error")):
            return bytes([T_ENUM]) + head
        raise TableError(f"{where}: '{target.name}' has no description")

    def default_marker(self, default):
        return bytes([0]) if default is None else bytes([1, 0])

    def item(self, item):
        w = item.line
        head = enc_name(item.module, w) + enc_name(item.name, w)
        if item.kind == "object":
            return bytes([K_OBJECT]) + head + bytes([0]) + enc_doc(item.doc, w)
        if item.kind == "custom" and item.carried:
            return bytes([K_CUSTOM]) + head + self.named(self.items[item.carried], w) + enc_doc(item.doc, w)
        if item.kind == "record":
            out = bytes([K_RECORD]) + head + bytes([0, len(item.members)])
            for field, typ, default, _, fw in item.members:
                out += enc_name(field, fw) + bytes([0]) + self.type(typ, fw) + self.default_marker(default)
                out += enc_doc(item.member_docs.get(field, []), fw)
            return out + enc_doc(item.doc, w)
        # an enumeration (plain, hand-coded with variants, or the error type)
        shape = 1 if item.shape == "error" else 0
        out = bytes([K_ENUM]) + head + bytes([0, shape, 0, len(item.members)])
        for vname, _, value, second, fields in item.members:
            out += enc_name(vname, w)
            out += bytes([0]) if second is None else bytes([1]) + enc_name(second, w)
            out += bytes([0]) if value is None else bytes([1, 1]) + enc_name(value, w)
            out += bytes([len(fields)])
            for fname, ftyp in fields:
                out += enc_name(fname, w) + bytes([0]) + self.type(ftyp, w, item) + bytes([0]) + enc_doc([], w)
            out += enc_doc(item.member_docs.get(vname, []), w)
        return out + bytes([0]) + enc_doc(item.doc, w)

    def callable(self, c):
        w = c.where
        if c.kind == "function":
            out = bytes([K_FUNCTION]) + enc_name(c.module, w) + enc_name(c.name, w)
        else:
            out = bytes([K_METHOD if c.kind == "method" else K_CONSTRUCTOR])
            out += enc_name(c.module, w) + enc_name(c.obj, w) + enc_name(c.name, w)
        out += bytes([0, 0, len(c.args)])
        for a in c.args:
            m = re.fullmatch(r"(&)?(\w+): ([\w<>]+)", a)
            if not m:
                raise TableError(f"{w}: cannot read argument '{a}'")
            out += enc_name(m.group(2), w) + self.type(m.group(3), w) + bytes([1 if m.group(1) else 0, 0])
        ret = self.type(c.ret, w)
        if c.throws:
            error = next((i for i in self.items.values() if i.shape == "error"), None)
            if error is None:
                raise TableError(f"{w}: 'throws' but no error type is declared")
            ret = bytes([T_RESULT]) + ret + self.named(error, w)
        return out + ret + enc_doc([], w)


def fnv_fold(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF


def top_namespace(module):
    return module.split("::", 1)[0]


def callable_tail(c):
    if c.kind == "function":
        return f"func_{c.name}"
    return f"{c.kind}_{c.obj.lower()}_{c.name}"


def interface(items, order, namespaces, objects, callables):
    """The exported description objects, checksum functions and namespace functions."""
    d = Describer(items)
    records = []  # (symbol, bytes)
    for ns in namespaces:
        records.append((f"{DATA_PREFIX}_NAMESPACE_{ns.upper()}", bytes([K_NAMESPACE]) + enc_name(ns, ns) * 2))
    for c in callables:
        word = {"function": "FUNC", "method": "METHOD", "constructor": "CONSTRUCTOR"}[c.kind]
        tail = c.name if c.kind == "function" else f"{c.obj}_{c.name}"
        records.append((f"{DATA_PREFIX}_{top_namespace(c.module).upper()}_{word}_{tail.upper()}", d.callable(c)))
    for item in objects + order:
        if item.cpp == "-" and item.kind == "custom" and not item.carried:
            continue
        if item.kind == "object":
            word = "INTERFACE"
        elif item.kind == "record":
            word = "RECORD"
        elif item.kind == "custom" and item.carried:
            word = "CUSTOM_TYPE"
        elif item.shape == "error":
            word = "ERROR"
        else:
            word = "ENUM"
        records.append((f"{DATA_PREFIX}_{top_namespace(item.module).upper()}_{word}_{item.name.upper()}", d.item(item)))
    checks = [(f"{PREFIX}_bindings_python_checksum_{callable_tail(c)}", callable_tail(c), d.callable(c))
              for c in callables]
    symbols = {s for s, _ in records} | {s for s, _, _ in checks}
    for ns in namespaces:
        for op in ("alloc", "from_bytes", "free", "reserve"):
            symbols.add(f"ffi_{ns}_{BUFFER}_{op}")
        symbols.add(f"ffi_{ns}_{PREFIX}_contract_version")
        for op in ("poll", "cancel", "complete", "free"):
            for k in FUTURE_KINDS:
                symbols.add(f"ffi_{ns}_{FUTURE}_{op}_{k}")
    # The log sink the host installs, and the probe the host's tests use to see two threads
    # inside the library at once.
    symbols.add(f"{PREFIX}_bindings_python_fn_set_log_sink")
    symbols.add(f"{PREFIX}_bindings_python_probe_wait_for_entry")
    for o in objects:
        symbols.add(f"{PREFIX}_bindings_python_fn_clone_{o.name.lower()}")
        symbols.add(f"{PREFIX}_bindings_python_fn_free_{o.name.lower()}")
    for c in callables:
        if c.kind == "function":
            symbols.add(f"{PREFIX}_bindings_python_fn_func_{c.name}")
        else:
            symbols.add(f"{PREFIX}_bindings_python_fn_{c.kind}_{c.obj.lower()}_{c.name}")
    if len(symbols) != len(records) + len(checks) + len(namespaces) * 53 + 2 + len(objects) * 2 + len(callables):
        raise TableError("two exported items share one name")
    return records, checks, sorted(symbols)


def generate_descriptions(records, checks):
    out = [
        "// Generated from bindings-python/interface/wire_interface.txt by tools/wiregen; do not edit.",
        "// The description record of every exported item and the checksum of every callable one.",
        "#include <cstdint>",
        "",
        '#include "interface_checksums.hpp"',
        "",
        "#define FW_EXPORT __attribute__((visibility(\"default\")))",
        "",
        "namespace fwi = formwork::bindings_python::interface;",
        "",
    ]
    for sym, data in records:
        body = ", ".join(str(b) for b in data)
        out.append(f'extern "C" FW_EXPORT constexpr unsigned char {sym}[{len(data)}] = {{{body}}};')
    out.append("")
    by_bytes = {data: sym for sym, data in records}
    for fn, tail, data in checks:
        sym = by_bytes[data]
        out.append(f'static_assert(fwi::checksum({sym}) == fwi::expected_checksum("{tail}"), '
                   f'"the description of {tail} no longer matches its published checksum");')
        out.append(f'extern "C" FW_EXPORT std::uint16_t {fn}() noexcept {{ return fwi::checksum({sym}); }}')
    out.append(f"static_assert(fwi::expected_checksum_count() == {len(checks)}, "
               '"every published checksum belongs to a callable item");')
    out.append("")
    return "\n".join(out)


def generate_version_script(symbols):
    return "{\n  global:\n" + "".join(f"    {s};\n" for s in symbols) + "  local: *;\n};\n"


# --- the Python host's codec -------------------------------------------------------------------

CONTRACT_VERSION = 30  # what every namespace's contract-version function returns

PY_SCALARS = {
    "string": ("str", "string"), "bool": ("bool", "boolean"), "u32": ("int", "u32"),
    "u64": ("int", "u64"), "i64": ("int", "i64"), "f64": ("float", "f64"), "bytes": ("bytes", "byte_seq"),
    "json": ("Any", "json"),
}


def py_name(name):
    return name + "_" if keyword.iskeyword(name) else name


def py_doc(lines, indent):
    if not lines:
        return []
    text = " ".join(l.strip() for l in lines).replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    return [f'{indent}"""{text}"""']


class PyGen:
    """Type hints, readers and writers of the table's types, as Python expressions."""

    def __init__(self, items):
        self.items = items
        self.cyclic = self.find_cyclic()

    def deps(self, item):
        types = [t for _, t, *_ in item.members] if item.kind == "record" else \
            [t for *_, fields in item.members for _, t in fields]
        names = set()
        for t in types:
            for word in re.findall(r"\w+", t):
                if word in self.items and word not in ("optional", "list", "map"):
                    names.add(word)
        return names

    def find_cyclic(self):
        """The types that can hold a value of their own type: a nested value of these is read
        without recursion, so its depth is not bounded by the interpreter's stack."""
        graph = {n: self.deps(i) for n, i in self.items.items() if i.kind in ("record", "enum", "custom")}
        cyclic = set()
        for start in graph:
            seen, todo = set(), list(graph[start])
            while todo:
                n = todo.pop()
                if n == start:
                    cyclic.add(start)
                    break
                if n not in seen:
                    seen.add(n)
                    todo.extend(graph.get(n, ()))
        return cyclic

    def desc(self, typ, where):
        """The descriptor by which the nested reader reads a value of `typ`."""
        m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
        if m:
            kind = {"optional": "opt", "list": "list", "map": "map"}[m.group(1)]
            return f'("{kind}", {self.desc(m.group(2), where)})'
        if typ in PY_SCALARS:
            return f"Reader.{PY_SCALARS[typ][1]}"
        t = self.target(typ, where)
        if t is None:
            return "Reader.json"
        return f"_{t.name}_T" if t.name in self.cyclic else f"_read_{t.name}"

    def target(self, typ, where):
        if typ not in self.items:
            raise TableError(f"{where}: unknown type '{typ}'")
        t = self.items[typ]
        if t.kind == "custom" and t.carried:
            return None  # carried as native JSON values
        if t.kind == "object":
            raise TableError(f"{where}: an object cannot travel inside a value")
        return t

    def hint(self, typ, where):
        m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
        if m:
            inner = self.hint(m.group(2), where)
            return {"optional": f"Optional[{inner}]", "list": f"List[{inner}]",
                    "map": f"Dict[str, {inner}]"}[m.group(1)]
        if typ in PY_SCALARS:
            return PY_SCALARS[typ][0]
        t = self.target(typ, where)
        return "Any" if t is None else t.name

    def reader(self, typ, where):
        """An expression for a function that reads one value from a Reader."""
        m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
        if m:
            return f"lambda r: r.{m.group(1) if m.group(1) != 'list' else 'sequence'}({self.reader(m.group(2), where)})"
        if typ in PY_SCALARS:
            return f"Reader.{PY_SCALARS[typ][1]}"
        t = self.target(typ, where)
        return "Reader.json" if t is None else f"_read_{t.name}"

    def read(self, typ, where):
        """An expression that reads one value from the Reader `r`."""
        m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
        if m:
            return f"r.{m.group(1) if m.group(1) != 'list' else 'sequence'}({self.reader(m.group(2), where)})"
        if typ in PY_SCALARS:
            return f"r.{PY_SCALARS[typ][1]}()"
        t = self.target(typ, where)
        return "r.json()" if t is None else f"_read_{t.name}(r)"

    def writer(self, typ, where):
        """An expression for a function that writes one value to a Writer."""
        m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
        if m:
            return f"lambda w, v: w.{m.group(1) if m.group(1) != 'list' else 'sequence'}(v, {self.writer(m.group(2), where)})"
        if typ in PY_SCALARS:
            if typ == "json":
                raise TableError(f"{where}: a JSON value is never sent by the host")
            return f"Writer.{PY_SCALARS[typ][1]}"
        t = self.target(typ, where)
        if t is None or t.direction != "in":
            raise TableError(f"{where}: '{typ}' is not sent by the host")
        return f"_write_{t.name}"

    def write(self, typ, value, where):
        m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
        if m:
            return f"w.{m.group(1) if m.group(1) != 'list' else 'sequence'}({value}, {self.writer(m.group(2), where)})"
        if typ in PY_SCALARS:
            self.writer(typ, where)
            return f"w.{PY_SCALARS[typ][1]}({value})"
        return f"{self.writer(typ, where)}(w, {value})"


def py_default(g, typ, default, where):
    if default == "absent":
        return "None"
    if default == "empty":
        return "factory(dict)" if typ.startswith("map<") else "factory(list)"
    if default == "defaults":
        t = g.target(typ, where)
        if t is None or t.kind != "record":
            raise TableError(f"{where}: only a record defaults to all defaults")
        return f"factory({t.name})"
    raise TableError(f"{where}: unknown default '{default}'")



def py_record_methods(cls, fields, frozen=False, post_init=False):
    """The methods `dataclass` would write for a record of `fields` (name, hint, default
    expression or None, factory expression or None), written out: a dataclass builds each of
    them with exec when the module is imported, which costs more than the rest of the import."""
    out = []
    params = ["self"]
    for name, hint, default, factory in fields:
        if factory is not None:
            params.append(f"{name}: {hint} = _FACTORY")
        elif default is not None:
            params.append(f"{name}: {hint} = {default}")
        else:
            params.append(f"{name}: {hint}")
    out += ["", f"    def __init__({', '.join(params)}) -> None:"]
    for name, _, _, factory in fields:
        value = f"{factory} if {name} is _FACTORY else {name}" if factory is not None else name
        out.append(f'        _setattr(self, "{name}", {value})' if frozen else f"        self.{name} = {value}")
    if post_init:
        out.append("        self.__post_init__()")
    if not fields:
        out.append("        pass")
    shown = ", ".join(f"{name}={{self.{name}!r}}" for name, *_ in fields)
    out += ["", "    def __repr__(self) -> str:",
            f'        return f"{{self.__class__.__qualname__}}({shown})"']
    mine = "".join(f"self.{name}, " for name, *_ in fields)
    theirs = "".join(f"other.{name}, " for name, *_ in fields)
    out += ["", "    def __eq__(self, other: object) -> bool:",
            "        if other.__class__ is self.__class__:",
            f"            return ({mine}) == ({theirs})  # type: ignore[attr-defined]",
            "        return NotImplemented"]
    if frozen:
        out += ["", "    def __hash__(self) -> int:",
                f"        return hash(({mine}))",
                "",
                "    __setattr__ = _frozen_setattr",
                "    __delattr__ = _frozen_delattr"]
    return out



# Records that a call returns whole and whose last field, a list of records, the package
# decodes when it is first read: a validation's findings, which a caller that asks only for the
# outcome or the counts never reads.
PY_DEFERRED = {"ValidationReport": "diagnostics"}
# The attribute where such a record keeps the field's bytes until it is read (`_DEFERRED` in
# _wire.py, which reads it).
PY_DEFERRED_ATTRIBUTE = "_formwork_deferred"

# Fixed-size scalars of the fast decoders: struct format character and size.
STRUCTS_PLACEHOLDER = "\0structs"
PY_FIXED = {"u32": ("I", 4), "u64": ("Q", 8), "i64": ("q", 8), "f64": ("d", 8), "bool": ("B", 1)}


class PyFastGen:
    """Straight-line decoders of records and plain enumerations over (bytes, position).

    Each `_dec_<Name>(b, p)` returns the value and the position after it. Runs of fixed-size
    fields are read by one precompiled struct, with the length, count or tag that follows them;
    strings, options, lists and maps are read inline, without a call per value. A record held
    by one field of one other record is read inside that record's decoder, and a record held
    only in lists is read by a decoder of the whole list (`_dec_<Name>_list(b, p, n)`). A
    decoder does not explain bad bytes: it raises, and the record's reader then reads the same
    bytes again through Reader, which names the fault."""

    def __init__(self, g, items):
        self.g = g
        self.items = items
        self.structs = {"i": "_U_i", "I": "_U_I"}  # format -> name
        self.counter = 0
        self.straight = set()  # the records decoded straight (set by generate_python)
        self.inline = set()  # those of them read inside their one holder (see `held_once`)
        self.listed = set()  # those of them read by a decoder of a whole list (see `only_listed`)

    def fast_kind(self, typ):
        """'fixed', 'enum', 'record', 'string', 'bytes', 'json', 'wrap' or 'slow'."""
        if typ in PY_FIXED:
            return "fixed"
        if typ in ("string", "bytes", "json"):
            return typ
        if re.fullmatch(r"(optional|list|map)<(.+)>", typ):
            return "wrap"
        t = self.g.target(typ, "")
        if t is None:
            return "json"
        if t.kind == "enum" and not any(f for *_, f in t.members):
            return "enum"
        if t.kind == "record" and t.name in self.straight:
            return "flat" if self.is_flat(t) else "record"
        return "slow"

    def is_flat(self, t):
        """Whether a record holds only fixed-size values (directly or through such records):
        it is read inside its holder's run of fixed fields, without a decoder call."""
        return t.kind == "record" and t.members and all(
            self.fast_kind(typ) in ("fixed", "enum", "flat") for _, typ, *_ in t.members)

    def reports(self, callables):
        """The records a validation's report is made of: every record reachable from a result
        that holds findings (`Diagnostic`). Only these are decoded straight; the other results
        (model views, rule lists) are read field by field."""
        def reach(name):
            seen, todo = set(), [name]
            while todo:
                n = todo.pop()
                if n in seen or n not in self.items:
                    continue
                seen.add(n)
                if self.items[n].kind in ("record", "enum", "custom"):
                    todo.extend(self.g.deps(self.items[n]))
            return seen
        out = set()
        for c in callables:
            for word in re.findall(r"\w+", c.ret or ""):
                if word in self.items:
                    names = reach(word)
                    if "Diagnostic" in names:
                        out |= names
        return {n for n in out if self.items[n].kind == "record" and n not in self.g.cyclic}

    def held_once(self, callables):
        """The straight records that one field of one other straight record holds (directly,
        or as its optional or the items of its list or map), and that no call returns: each is
        read inside that holder's decoder, without a decoder (and a call) of its own."""
        uses = {}
        for name in self.straight:
            for _, typ, *_ in self.items[name].members:
                for word in set(re.findall(r"\w+", typ)):
                    if word in self.straight:
                        uses[word] = uses.get(word, 0) + 1
        returned = {word for c in callables for word in re.findall(r"\w+", c.ret or "")}
        deferred = {m.group(1) for rec, field in PY_DEFERRED.items()
                    for _, typ, *_ in self.items[rec].members
                    if (m := re.fullmatch(r"list<(\w+)>", typ))}
        return {n for n, k in uses.items()
                if k == 1 and n not in returned and n not in deferred and not self.is_flat(self.items[n])}

    def only_listed(self, callables):
        """The straight records that other straight records hold only as the items of lists
        (a report's findings) and that no call returns alone: each is read by a decoder of a
        whole list, whose loop holds the record's reading, without a call per item."""
        held, alone = set(), set()
        for name in self.straight:
            for _, typ, *_ in self.items[name].members:
                for word in set(re.findall(r"\w+", typ)):
                    if word in self.straight:
                        (held if typ == f"list<{word}>" else alone).add(word)
        returned = {c.ret for c in callables if c.ret}
        return {n for n in held - alone - self.inline - returned if not self.is_flat(self.items[n])}

    def var(self):
        self.counter += 1
        return f"v{self.counter}"

    def struct_name(self, fmt):
        if fmt not in self.structs:
            self.structs[fmt] = f"_U_{fmt}"
        return self.structs[fmt]

    def fixed_fmt(self, typ):
        if typ in PY_FIXED:
            return PY_FIXED[typ]
        return ("i", 4)  # an enumeration's index

    def finish_fixed(self, typ, raw, target, ind, out):
        """Turns the unpacked integer `raw` of `typ` into the value in `target`."""
        if typ == "bool":
            out.append(f"{ind}if {raw} > 1:")
            out.append(f"{ind}    raise _Bad")
            out.append(f"{ind}{target} = {raw} == 1")
        elif typ in PY_FIXED:
            if raw != target:
                out.append(f"{ind}{target} = {raw}")
        else:
            t = self.g.target(typ, "")
            out.append(f"{ind}{target} = _{t.name}_ORDER[{raw} - 1] if {raw} > 0 else _bad()")

    def leaves(self, typ):
        """The fixed-size values a value of `typ` is made of, in order."""
        if self.fast_kind(typ) == "flat":
            return [leaf for _, member, *_ in self.g.target(typ, "").members for leaf in self.leaves(member)]
        return [typ]

    def finish_run(self, typ, raws, target, ind, out):
        """Turns the unpacked values `raws` (consumed from the front) into a value of `typ`."""
        if self.fast_kind(typ) != "flat":
            self.finish_fixed(typ, raws.pop(0), target, ind, out)
            return
        t = self.g.target(typ, "")
        parts = []
        for _, member, *_ in t.members:
            part = self.var()
            self.finish_run(member, raws, part, ind, out)
            parts.append(part)
        self.construct(t, parts, target, ind, out)

    def construct(self, t, parts, target, ind, out):
        """Makes the record `t` of the decoded values `parts` in `target`."""
        defaults = [default is not None for _, _, default, *_ in t.members]
        if any(not d and any(defaults[:i]) for i, d in enumerate(defaults)):
            # a required field after an optional one: the constructor checks it
            out.append(f"{ind}{target} = {t.name}({', '.join(parts)})")
            return
        # A decoded record only stores its fields: it is made without a call of its
        # constructor (a Python frame that stores them one by one), as the constructor would
        # make it, its fields stored in the same order.
        out.append(f"{ind}{target} = _new({t.name})")
        for (fname, *_), part in zip(t.members, parts):
            out.append(f"{ind}{target}.{py_name(fname)} = {part}")

    def emit_fields(self, types, targets, ind, out):
        """Decodes a sequence of values of `types` into `targets`, batching fixed runs (the
        values of records that hold only fixed-size values among them)."""
        i = 0
        while i < len(types):
            kind = self.fast_kind(types[i])
            if kind in ("fixed", "enum", "flat"):
                j = i
                fmt, size = "", 0
                while j < len(types) and self.fast_kind(types[j]) in ("fixed", "enum", "flat"):
                    for leaf in self.leaves(types[j]):
                        c, n = self.fixed_fmt(leaf)
                        fmt += c
                        size += n
                    j += 1
                # The next field's leading count, length or tag is read with the run.
                lead = self.lead(types[j]) if j < len(types) else None
                if lead is not None:
                    fmt += lead[0]
                    size += lead[1]
                raws = [self.var() for _ in fmt]
                out.append(f"{ind}{', '.join(raws)}, = {self.struct_name(fmt)}(b, p)")
                out.append(f"{ind}p += {size}")
                for typ, target in zip(types[i:j], targets[i:j]):
                    self.finish_run(typ, raws, target, ind, out)
                if lead is not None:
                    self.emit_one(types[j], targets[j], ind, out, pre=raws[-1])
                    j += 1
                i = j
                continue
            j = i
            while j < len(types) and self.optional_fixed(types[j]):
                j += 1
            if j - i >= 2:
                self.emit_optional_run(types[i:j], targets[i:j], ind, out)
                i = j
                continue
            self.emit_one(types[i], targets[i], ind, out)
            i += 1

    def lead(self, typ):
        """The struct format and size of the fixed-size value a value of `typ` begins with
        when that is all it begins with (a string's length, an optional's tag, a list's or
        map's count), else None."""
        kind = self.fast_kind(typ)
        if kind in ("string", "bytes"):
            return ("I", 4)
        if kind == "wrap":
            return ("B", 1) if typ.startswith("optional<") else ("i", 4)
        return None

    def optional_fixed(self, typ):
        """The fixed-size type an `optional<...>` of one holds, else None."""
        m = re.fullmatch(r"optional<(.+)>", typ)
        return m.group(1) if m and self.fast_kind(m.group(1)) in ("fixed", "enum") else None

    def emit_optional_run(self, types, targets, ind, out):
        """A run of optional fixed-size values (a finding's line and column numbers): read by one
        struct when every one is present, which is the usual case, else one by one."""
        inner = [self.optional_fixed(t) for t in types]
        fmt, size, tags = "", 0, []
        for typ in inner:
            c, n = self.fixed_fmt(typ)
            tags.append(size)
            fmt += "B" + c
            size += 1 + n
        raws = [self.var() for _ in fmt]
        # The struct reads first and the tags it read are tested after (a test of a number is
        # cheaper than a read of a byte); where fewer bytes are left than every value present
        # would take, the values are read one by one.
        out.append(f"{ind}try:")
        out.append(f"{ind}    {', '.join(raws)}, = {self.struct_name(fmt)}(b, p)")
        out.append(f"{ind}except Exception:")
        out.append(f"{ind}    {raws[0]} = 0")
        present = " and ".join(f"{raws[2 * k]} == 1" for k in range(len(inner)))
        out.append(f"{ind}if {present}:")
        out.append(f"{ind}    p += {size}")
        for k, (typ, target) in enumerate(zip(inner, targets)):
            self.finish_fixed(typ, raws[2 * k + 1], target, ind + "    ", out)
        out.append(f"{ind}else:")
        for typ, target in zip(types, targets):
            self.emit_one(typ, target, ind + "    ", out)

    def emit_one(self, typ, target, ind, out, pre=None):
        """Decodes one value of `typ` into `target`. `pre` names the value's leading part (see
        `lead`) when it was read already, with the position after it."""
        kind = self.fast_kind(typ)
        if kind in ("fixed", "enum", "flat"):
            self.emit_fields([typ], [target], ind, out)
        elif kind in ("string", "bytes"):
            # The length is read unsigned and not checked against the end: a length past the
            # end leaves the position past it, which the caller of the outermost decoder
            # refuses (a slice past the end is only cut short).
            n, e = pre or self.var(), self.var()
            if pre is None:
                out.append(f"{ind}{n}, = _U_I(b, p)")
                # The position steps over the length first: one addition fewer than
                # computing the start and the end apart from the length's position.
                out.append(f"{ind}p += 4")
            out.append(f"{ind}{e} = p + {n}")
            # A string is its bytes' decode(): the method goes straight to the UTF-8 decoder,
            # where str(bytes, "utf-8") first looks the codec up by name (a third more work).
            conv = 'b[p:{e}].decode()' if kind == "string" else "bytes(b[p:{e}])"
            out.append(f"{ind}{target} = {conv.format(e=e)}")
            out.append(f"{ind}p = {e}")
        elif kind == "json":
            out.append(f"{ind}{target}, p = _dec_json(b, p)")
        elif kind == "record":
            t = self.g.target(typ, "")
            if t.name in self.inline:
                parts = [self.var() for _ in t.members]
                self.emit_fields([member for _, member, *_ in t.members], parts, ind, out)
                self.construct(t, parts, target, ind, out)
            else:
                out.append(f"{ind}{target}, p = _dec_{t.name}(b, p)")
        elif kind == "slow":
            out.append(f"{ind}{target}, p = _dec_slow(b, p, {self.g.reader(typ, '')})")
        else:
            m = re.fullmatch(r"(optional|list|map)<(.+)>", typ)
            wrap, inner = m.group(1), m.group(2)
            if wrap == "optional":
                tag = pre or self.var()
                if pre is None:
                    out.append(f"{ind}{tag} = b[p]")
                    out.append(f"{ind}p += 1")
                out.append(f"{ind}if {tag} == 1:")
                self.emit_one(inner, target, ind + "    ", out)
                out.append(f"{ind}elif {tag}:")
                out.append(f"{ind}    raise _Bad")
                out.append(f"{ind}else:")
                out.append(f"{ind}    {target} = None")
            else:
                n, item = pre or self.var(), self.var()
                if pre is None:
                    out.append(f"{ind}{n}, = _U_i(b, p)")
                    out.append(f"{ind}p += 4")
                out.append(f"{ind}if {n} < 0:")
                out.append(f"{ind}    raise _Bad")
                listed = self.g.target(inner, "") if self.fast_kind(inner) == "record" else None
                if wrap == "list" and listed is not None and listed.name in self.listed:
                    out.append(f"{ind}{target}, p = _dec_{listed.name}_list(b, p, {n})")
                elif wrap == "list":
                    out.append(f"{ind}{target} = []")
                    out.append(f"{ind}for _ in range({n}):")
                    self.emit_one(inner, item, ind + "    ", out)
                    out.append(f"{ind}    {target}.append({item})")
                else:
                    key = self.var()
                    out.append(f"{ind}{target} = {{}}")
                    out.append(f"{ind}for _ in range({n}):")
                    self.emit_one("string", key, ind + "    ", out)
                    self.emit_one(inner, item, ind + "    ", out)
                    out.append(f"{ind}    {target}[{key}] = {item}")

    def decoder(self, item):
        out = []
        if item.name in PY_DEFERRED:
            # The fields before the last, read by the whole decoder and by the deferred one.
            self.counter = 0
            types = [t for _, t, *_ in item.members][:-1]
            targets = [self.var() for _ in types]
            body = []
            self.emit_fields(types, targets, "    ", body)
            out += ["", "", f"def _dec_{item.name}_head(b: bytes, p: int) -> Tuple[Any, ...]:",
                    f'    """The fields of a {item.name} before its last, and the position after them."""']
            if any(" end:" in line for line in body):
                out.append("    end = len(b)")
            out += body
            out.append(f"    return {', '.join(targets)}, p")
        self.counter = 0
        if item.name in self.listed:
            types = [t for _, t, *_ in item.members]
            targets = [self.var() for _ in types]
            record = self.var()
            out += ["", "", f"def _dec_{item.name}_list(b: bytes, p: int, n: int) -> Tuple[List[{item.name}], int]:",
                    f'    """`n` {item.name} records from `p` on, and the position after them."""',
                    "    items = []",
                    "    for _ in range(n):"]
            body = []
            self.emit_fields(types, targets, "        ", body)
            self.construct(item, targets, record, "        ", body)
            if any(" end:" in line for line in body):
                out.append("        end = len(b)")
            out += body
            out += [f"        items.append({record})",
                    "    return items, p",
                    "", "", f"def _dec_{item.name}(b: bytes, p: int) -> Tuple[{item.name}, int]:",
                    f"    items, p = _dec_{item.name}_list(b, p, 1)",
                    "    return items[0], p"]
            return out
        out += ["", "", f"def _dec_{item.name}(b: bytes, p: int) -> Tuple[{item.name}, int]:"]
        types = [t for _, t, *_ in item.members]
        targets = [self.var() for _ in types]
        body = []
        if item.name in PY_DEFERRED:
            body.append(f"    {', '.join(targets[:-1])}, p = _dec_{item.name}_head(b, p)")
            self.emit_fields(types[-1:], targets[-1:], "    ", body)
        else:
            self.emit_fields(types, targets, "    ", body)
        if any(" end:" in line for line in body):
            out.append("    end = len(b)")
        out += body
        record = self.var()
        self.construct(item, targets, record, "    ", out)
        out.append(f"    return {record}, p")
        return out

    def deferred_decoder(self, item, name):
        """`_dec_<Name>_deferred(b, p)`: as the record's decoder when the record is a whole
        result and its last field, a list of straight records, is kept as bytes until first
        read (see `read_deferred` in _wire.py); it returns the end of the bytes as its position."""
        self.counter = 0
        types = [t for _, t, *_ in item.members]
        m = re.fullmatch(r"list<(\w+)>", types[-1])
        if item.members[-1][0] != name or not m or m.group(1) not in self.listed:
            raise TableError(f"{item.name}: only a last field that is a list of records read by a list "
                             f"decoder can be deferred")
        out = ["", "", f"def _dec_{item.name}_deferred(b: bytes, p: int) -> Tuple[{item.name}, int]:"]
        targets = [self.var() for _ in types[:-1]]
        out.append(f"    {', '.join(targets)}, p = _dec_{item.name}_head(b, p)")
        n = self.var()
        out += [f"    {n}, = _U_i(b, p)",
                f"    if {n} < 0:",
                "        raise _Bad",
                f"    record = _new({item.name})"]
        out += [f"    record.{py_name(f)} = {t}" for (f, *_), t in zip(item.members, targets)]
        # The field left as bytes, as `read_deferred` in _wire.py takes it: stored as the other
        # fields are (a record's __dict__ made up front, and filled by keywords, cost as much as
        # the rest of the head).
        out += [f"    record.{PY_DEFERRED_ATTRIBUTE} = (\"{py_name(name)}\", b, p + 4, {n}, _dec_{m.group(1)}_list, "
                f"_read_{item.name}_by_field)",
                "    return record, len(b)"]
        return out

    def struct_lines(self):
        return [f'{name} = struct.Struct(">{fmt}").unpack_from' for fmt, name in sorted(self.structs.items())]


def py_factory(g, typ, default, where):
    """The expression that makes a field's default value anew for each record, or None when
    the default is one shared value."""
    if default == "empty":
        return "{}" if typ.startswith("map<") else "[]"
    if default == "defaults":
        return f"{g.target(typ, where).name}()"
    return None


def generate_python(items, order, namespaces, callables):
    g = PyGen(items)
    fast = PyFastGen(g, items)
    fast.straight = fast.reports(callables)
    fast.inline = fast.held_once(callables)
    fast.listed = fast.only_listed(callables)
    out = [
        "# Generated from bindings-python/interface/wire_interface.txt by tools/wiregen; do not edit.",
        '"""The records and enumerations of the interface, with their wire codec."""',
        "from __future__ import annotations",
        "",
        "import enum",
        "import struct",
        "from typing import Any, Dict, List, NamedTuple, Optional, Tuple",
        "",
        "from ._wire import (_FACTORY, REQUIRED, Reader, WireError, Writer, _Bad, _bad, _dec_json, _dec_slow,",
        "                    _frozen_delattr, _frozen_setattr, _setattr, check_required, factory,",
        "                    frozen_record, read_deferred, record, state_with_deferred_read)",
        "",
        f"CONTRACT_VERSION = {CONTRACT_VERSION}",
        "NAMESPACES: Tuple[str, ...] = (" + "".join(f'"{n}", ' for n in namespaces) + ")",
        "",
        "# The record decoders' structs",
        STRUCTS_PLACEHOLDER,
        "_new = object.__new__",
        "",
    ]
    names = []
    nested = []  # the types that can hold themselves, read through descriptors
    carriers = {i.carried for i in items.values() if i.kind == "custom" and i.carried}
    for item in order:
        where = item.line
        if (item.kind == "custom" and item.carried) or item.name in carriers:
            continue  # JSON values travel as native Python values
        if item.kind == "enum" and not any(f for *_, f in item.members):
            names.append(item.name)
            out.append("")
            out.append(f"class {item.name}(enum.IntEnum):")
            out += py_doc(item.doc, "    ") or [f'    """{item.name}."""']
            values = []
            for i, (vname, _, value, _, _) in enumerate(item.members):
                v = int(value) if value is not None else i
                values.append(v)
                out.append(f"    {py_name(vname)} = {v}")
            if len(set(values)) != len(values):
                raise TableError(f"{where}: two variants of '{item.name}' share a value")
            # str() and an empty format give the member's name on every Python version (3.11
            # changed both to the integer for IntEnum); a numeric format still formats the value.
            out += ["",
                    "    def __str__(self) -> str:",
                    "        return self.name",
                    "",
                    "    def __format__(self, spec: str) -> str:",
                    "        return self.name if not spec else int.__format__(self, spec)"]
            order_tuple = ", ".join(f"{item.name}.{py_name(v[0])}" for v in item.members)
            out += ["", "",
                    f"_{item.name}_ORDER = ({order_tuple},)",
                    f"_{item.name}_INDEX = {{v: i + 1 for i, v in enumerate(_{item.name}_ORDER)}}",
                    "",
                    "",
                    f"def _read_{item.name}(r: Reader) -> {item.name}:",
                    "    i = r.i32()",
                    f"    if not 1 <= i <= {len(item.members)}:",
                    f'        raise WireError(f"Invalid {item.name} enum value: {{i}}")',
                    f"    return _{item.name}_ORDER[i - 1]",
                    ]
            if item.direction == "in":
                out += ["", "",
                        f"def _write_{item.name}(w: Writer, v: {item.name}) -> None:",
                        "    if isinstance(v, bool) or not isinstance(v, int):",
                        f'        raise TypeError(f"expected {item.name}, not {{type(v).__name__}}")',
                        f"    w.i32(_{item.name}_INDEX[{item.name}(v)])"]
            out.append("")
            continue
        if item.kind in ("enum", "custom"):
            # an enumeration whose variants carry fields, or the error type
            names.append(item.name)
            error = item.shape == "error"
            base = "Exception" if error else ""
            out.append("")
            out.append(f"class {item.name}({base}):" if base else f"class {item.name}:")
            out += py_doc(item.doc, "    ") or [f'    """{item.name}."""']
            if not error:
                out.append("")
                out.append("    __slots__ = ()")
            variants = []
            for vname, _, _, _, fields in item.members:
                cls = f"{item.name}{vname}"
                variants.append((vname, cls, fields))
                out += ["", ""]
                if error:
                    if [f for f, _ in fields] != ["msg"]:
                        raise TableError(f"{where}: an error variant carries exactly 'msg'")
                    out.append(f"class {cls}({item.name}):")
                    out += py_doc(item.member_docs.get(vname, []), "    ") or [f'    """{item.name}::{vname}."""']
                    out += ["", "    def __init__(self, msg: str) -> None:",
                            "        super().__init__(msg)",
                            "        self.msg = msg"]
                else:
                    out.append("@frozen_record")
                    out.append(f"class {cls}({item.name}):")
                    out += py_doc(item.member_docs.get(vname, []), "    ") or [f'    """{item.name}::{vname}."""']
                    for fname, ftyp in fields:
                        out.append(f"    {py_name(fname)}: {g.hint(ftyp, where)}")
                    out += py_record_methods(cls, [(py_name(f), g.hint(t, where), None, None) for f, t in fields],
                                             frozen=True)
                out += ["", "", f"{item.name}.{vname} = {cls}  # type: ignore[attr-defined]"]
            names += [cls for _, cls, _ in variants]
            out += ["", "", f"def _read_{item.name}(r: Reader) -> {item.name}:"]
            if item.name in g.cyclic:
                out.append(f"    return r.nested(_{item.name}_T)")
                nested.append((item, variants))
            else:
                out.append("    i = r.i32()")
                for i, (vname, cls, fields) in enumerate(variants):
                    args = ", ".join(g.read(t, where) for _, t in fields)
                    out.append(f"    {'if' if i == 0 else 'elif'} i == {i + 1}:")
                    out.append(f"        return {cls}({args})")
                out.append(f'    raise WireError(f"Invalid {item.name} enum value: {{i}}")')
            if item.direction == "in":
                out += ["", "", f"def _write_{item.name}(w: Writer, v: {item.name}) -> None:"]
                for i, (vname, cls, fields) in enumerate(variants):
                    out.append(f"    {'if' if i == 0 else 'elif'} isinstance(v, {cls}):")
                    out.append(f"        w.i32({i + 1})")
                    for fname, ftyp in fields:
                        out.append(f"        {g.write(ftyp, 'v.' + py_name(fname), where)}")
                out.append("    else:")
                out.append(f'        raise TypeError(f"expected {item.name}, not {{type(v).__name__}}")')
            out.append("")
            continue
        # a record
        names.append(item.name)
        out += ["", "@record", f"class {item.name}:"]
        out += py_doc(item.doc, "    ") or [f'    """{item.name}."""']
        seen_default = False
        required_late = []
        init_fields = []
        for fname, ftyp, default, _, fw in item.members:
            hint = g.hint(ftyp, fw)
            doc = item.member_docs.get(fname)
            if doc:
                out.append(f"    # {' '.join(l.strip() for l in doc)}")
            if default is not None:
                seen_default = True
                expr = py_default(g, ftyp, default, fw)
                out.append(f"    {py_name(fname)}: {hint} = {expr}")
                factory = py_factory(g, ftyp, default, fw)
                init_fields.append((py_name(fname), hint, None if factory else expr, factory))
            elif seen_default:
                # a field that must be given, after one that may be left out
                required_late.append(py_name(fname))
                out.append(f"    {py_name(fname)}: {hint} = REQUIRED  # type: ignore[assignment]")
                init_fields.append((py_name(fname), hint, "REQUIRED", None))
            else:
                out.append(f"    {py_name(fname)}: {hint}")
                init_fields.append((py_name(fname), hint, None, None))
        if required_late:
            out += ["", "    def __post_init__(self) -> None:",
                    f"        check_required(self, ({', '.join(repr(n) for n in required_late)},))"]
        out += py_record_methods(item.name, init_fields, post_init=bool(required_late))
        if item.name in PY_DEFERRED:
            out += ["", "    # A whole result keeps its last field as bytes until it is first read.",
                    "    __getattr__ = read_deferred",
                    "    __getstate__ = state_with_deferred_read"]
        if item.name in g.cyclic:
            out += ["", "", f"def _read_{item.name}(r: Reader) -> {item.name}:"]
            out.append(f"    return r.nested(_{item.name}_T)")
            nested.append((item, None))
        elif item.name not in fast.straight or item.name in fast.inline:
            # (A record read inside its one holder is read field by field only where the holder
            # is, to name a fault.)
            out += ["", "", f"def _read_{item.name}(r: Reader) -> {item.name}:"]
            args = ", ".join(g.read(t, fw) for _, t, _, _, fw in item.members)
            out.append(f"    return {item.name}({args})")
        else:
            # The straight-line decoder first; the bytes are read again field by field only to
            # name a fault.
            out += fast.decoder(item)
            args = ", ".join(g.read(t, fw) for _, t, _, _, fw in item.members)
            out += ["", "", f"def _read_{item.name}_by_field(r: Reader) -> {item.name}:",
                    f"    return {item.name}({args})",
                    "", "", f"def _read_{item.name}(r: Reader) -> {item.name}:",
                    f"    return r.fast(_dec_{item.name}, _read_{item.name}_by_field)",
                    "",
                    "",
                    "# A result read whole is decoded straight over its bytes (see Library.call).",
                    f"_read_{item.name}.straight = _dec_{item.name}  # type: ignore[attr-defined]"]
            if item.name in PY_DEFERRED:
                out += fast.deferred_decoder(item, PY_DEFERRED[item.name])
                out += ["", "", f"def _read_{item.name}_deferred(r: Reader) -> {item.name}:",
                        f"    return r.fast(_dec_{item.name}_deferred, _read_{item.name}_by_field)",
                        "",
                        "",
                        f"_read_{item.name}_deferred.straight = _dec_{item.name}_deferred  # type: ignore[attr-defined]"]
        if item.direction == "in":
            out += ["", "", f"def _write_{item.name}(w: Writer, v: {item.name}) -> None:",
                    f"    if not isinstance(v, {item.name}):",
                    f'        raise TypeError(f"expected {item.name}, not {{type(v).__name__}}")']
            for fname, ftyp, _, _, fw in item.members:
                out.append(f"    {g.write(ftyp, 'v.' + py_name(fname), fw)}")
        out.append("")

    if nested:
        out += ["", "# Descriptors of the types that can hold themselves: the reader follows them with a stack",
                "# of its own. A descriptor is a read function, (\"opt\" | \"list\" | \"map\", element), a",
                "# record [\"record\", class, field descriptors] or an enumeration [\"variants\", name,",
                "# ((variant class, field descriptors), ...)]."]
        for item, variants in nested:
            kind, ref = ("record", item.name) if variants is None else ("variants", f'"{item.name}"')
            out.append(f'_{item.name}_T: List[Any] = ["{kind}", {ref}, ()]')
        for item, variants in nested:
            if variants is None:
                fields = "".join(g.desc(t, fw) + ", " for _, t, _, _, fw in item.members)
                out.append(f"_{item.name}_T[2] = ({fields})")
            else:
                out.append(f"_{item.name}_T[2] = (")
                for _, cls, fields in variants:
                    descs = "".join(g.desc(t, item.line) + ", " for _, t in fields)
                    out.append(f"    ({cls}, ({descs})),")
                out.append(")")
        out.append("")

    # the callable items
    d = Describer(items)
    out += ["", "class CallableItem(NamedTuple):",
            '    """One exported entry point: its symbol, how its arguments and result travel."""',
            "",
            "    symbol: str",
            "    checksum: int",
            "    checksum_symbol: str",
            "    arguments: Tuple[Tuple[str, Any], ...]",
            "    result: Any",
            "    throws: bool",
            "",
            "",
            "# Arguments and results: HANDLE (an object), TEXT (a bare string), U32 (a plain integer),",
            "# or the function that writes the argument or reads the result.",
            'HANDLE = "handle"',
            'TEXT = "text"',
            'U32 = "u32"',
            "",
            "CALLABLES: Dict[str, CallableItem] = {"]
    for c in callables:
        w = c.where
        tail = callable_tail(c)
        key = c.name if c.kind == "function" else f"{c.obj}.{c.name}"
        if c.kind == "function":
            symbol = f"{PREFIX}_bindings_python_fn_func_{c.name}"
        else:
            symbol = f"{PREFIX}_bindings_python_fn_{c.kind}_{c.obj.lower()}_{c.name}"
        args = []
        for a in c.args:
            m = re.fullmatch(r"(&)?(\w+): ([\w<>]+)", a)
            if not m:
                raise TableError(f"{w}: cannot read argument '{a}'")
            typ = m.group(3)
            if typ in items and items[typ].kind == "object":
                kind = "HANDLE"
            elif typ == "string":
                kind = "TEXT"
            else:
                kind = g.writer(typ, w)
            args.append(f'("{m.group(2)}", {kind})')
        if c.ret in items and items[c.ret].kind == "object":
            result = "HANDLE"
        elif c.ret == "string":
            result = "TEXT"
        elif c.ret == "u32":
            result = "U32"
        elif c.ret in PY_DEFERRED:
            result = f"_read_{c.ret}_deferred"
        else:
            result = g.reader(c.ret, w)
        arg_text = "(" + "".join(a + ", " for a in args) + ")"
        out.append(f'    "{key}": CallableItem("{symbol}", {fnv_fold(d.callable(c))}, '
                   f'"{PREFIX}_bindings_python_checksum_{tail}",')
        out.append(f"                         {arg_text}, {result}, {c.throws}),")
    out.append("}")
    out.append("")
    out.append("")
    out[out.index(STRUCTS_PLACEHOLDER)] = "\n".join(fast.struct_lines())
    out.append("def read_validation_error(data: bytes) -> ValidationError:")
    out.append('    """The error encoded in a failure buffer."""')
    out.append("    return Reader(data).whole(_read_ValidationError)")
    out.append("")
    out.append("")
    out.append("__all__ = [")
    for n in names + ["CALLABLES", "CONTRACT_VERSION", "NAMESPACES"]:
        out.append(f'    "{n}",')
    out.append("]")
    out.append("")
    return "\n".join(out)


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
    ap.add_argument("--cpp-header")
    ap.add_argument("--cpp-source")
    ap.add_argument("--descriptions")
    ap.add_argument("--symbols")
    ap.add_argument("--version-script")
    ap.add_argument("--checksums", help="also write each callable item's checksum, one 'item value' a line")
    ap.add_argument("--python", help="the Python host's record and enumeration codec module")
    args = ap.parse_args()
    try:
        includes, items, order, namespaces, objects, callables = parse(args.table)
        hpp, cpp = generate(includes, items, order)
        records, checks, symbols = interface(items, order, namespaces, objects, callables)
        python = generate_python(items, order, namespaces, callables) if args.python else None
    except TableError as e:
        print(f"wiregen: {e}", file=sys.stderr)
        return 1
    if args.cpp_header:
        write_if_changed(args.cpp_header, hpp)
    if args.cpp_source:
        write_if_changed(args.cpp_source, cpp)
    if python is not None:
        write_if_changed(args.python, python)
    if args.descriptions:
        write_if_changed(args.descriptions, generate_descriptions(records, checks))
    if args.symbols:
        write_if_changed(args.symbols, "".join(s + "\n" for s in symbols))
    if args.version_script:
        write_if_changed(args.version_script, generate_version_script(symbols))
    if args.checksums:
        write_if_changed(args.checksums, "".join(f"{tail} {fnv_fold(data)}\n" for _, tail, data in checks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
