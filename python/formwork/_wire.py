"""Encoding primitives of the library's wire format: big-endian numbers, counted strings,
optionals, lists, maps and JSON values."""
from __future__ import annotations

import struct
import sys
import threading
from typing import Any, Callable, Dict, Iterable, List, Mapping, Optional, Tuple, TypeVar

T = TypeVar("T")

_MAX_COUNT = 0x7FFFFFFF
_I32 = struct.Struct(">i")
_U32 = struct.Struct(">I")
_I64 = struct.Struct(">q")
_U64 = struct.Struct(">Q")
_F64 = struct.Struct(">d")


class WireError(ValueError):
    """Bytes that do not hold a value of the expected kind."""


class _Required:
    """Marks a record field that must be given although an earlier field may be left out."""

    _instance: Optional["_Required"] = None

    def __new__(cls) -> "_Required":
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self) -> str:
        return "<required>"


REQUIRED: Any = _Required()


class _Factory:
    """The default of a field whose value is made anew for each record."""

    def __repr__(self) -> str:
        return "<factory>"


_FACTORY: Any = _Factory()
_setattr = object.__setattr__


class factory:
    """Stands for `dataclasses.field(default_factory=make)` in a record's class body until the
    record is made a dataclass: a field whose default is made anew for each record."""

    __slots__ = ("make",)

    def __init__(self, make: Callable[[], Any]) -> None:
        self.make = make

    def __repr__(self) -> str:
        return f"factory({getattr(self.make, '__name__', self.make)!s})"


_PARAMS: Dict[bool, Any] = {}


def _dataclass_params(frozen: bool) -> Any:
    """The `__dataclass_params__` of a plain (or frozen) dataclass with the default options."""
    if frozen not in _PARAMS:
        import dataclasses  # noqa: PLC0415 (only when a record is first used as a dataclass)

        @dataclasses.dataclass(frozen=frozen)
        class Template:
            pass
        _PARAMS[frozen] = Template.__dataclass_params__  # type: ignore[attr-defined]
    return _PARAMS[frozen]


# The attributes `dataclass` gives a class, which the records get when one of them is first
# read: working out the fields of every record costs most of an import that uses few of them.
_DATACLASS_ATTRIBUTES = ("__dataclass_fields__", "__dataclass_params__", "__match_args__")
_dataclass_lock = threading.RLock()


class _DataclassOnDemand:
    """Stands for one of a record's dataclass attributes until it is read; reading it makes
    the record the dataclass it is declared as, which replaces every stand-in."""

    __slots__ = ("name", "frozen")

    def __init__(self, name: str, frozen: bool) -> None:
        self.name = name
        self.frozen = frozen

    def __get__(self, obj: Any, cls: Any = None) -> Any:
        if cls is None:
            cls = type(obj)
        owner = next(c for c in cls.__mro__ if c.__dict__.get(self.name) is self)
        make_dataclass(owner)
        return getattr(owner, self.name)


def make_dataclass(cls: Any) -> Any:
    """Makes a record declared with `record` or `frozen_record` its dataclass now (it is made
    so on first use of its dataclass attributes otherwise); the same class is returned."""
    import dataclasses  # noqa: PLC0415 (the package's import does without it)

    with _dataclass_lock:
        stand_in = cls.__dict__.get("__dataclass_fields__")
        if not isinstance(stand_in, _DataclassOnDemand):
            return cls
        for name, value in list(cls.__dict__.items()):
            if isinstance(value, factory):
                setattr(cls, name, dataclasses.field(default_factory=value.make))
        # The stand-ins stay until dataclass replaces them, so another thread finds either a
        # stand-in (and waits here) or the attribute itself, never nothing.
        dataclasses.dataclass(init=False, repr=False, eq=False)(cls)
        cls.__dataclass_params__ = _dataclass_params(stand_in.frozen)
        if isinstance(cls.__dict__.get("__match_args__"), _DataclassOnDemand):  # dataclass keeps one it finds
            cls.__match_args__ = tuple(f.name for f in dataclasses.fields(cls) if f.init)
    return cls


def _on_demand(cls: Any, frozen: bool) -> Any:
    for name in _DATACLASS_ATTRIBUTES:
        setattr(cls, name, _DataclassOnDemand(name, frozen))
    return cls


def record(cls: Any) -> Any:
    """A dataclass whose __init__, __repr__ and __eq__ the class writes out itself (as the
    generator does): the same record as a plain @dataclass, without building those methods
    with exec at import, and with its fields worked out when first asked for
    (dataclasses.fields, is_dataclass, asdict, replace, a class pattern)."""
    return _on_demand(cls, False)


def frozen_record(cls: Any) -> Any:
    """As `record`, for a frozen dataclass (the class writes __hash__ and takes the two
    functions below as __setattr__ and __delattr__)."""
    return _on_demand(cls, True)


def _frozen_setattr(self: Any, name: str, value: Any) -> None:
    import dataclasses  # noqa: PLC0415

    raise dataclasses.FrozenInstanceError(f"cannot assign to field {name!r}")


def _frozen_delattr(self: Any, name: str) -> None:
    import dataclasses  # noqa: PLC0415

    raise dataclasses.FrozenInstanceError(f"cannot delete field {name!r}")


def check_required(record: Any, names: Tuple[str, ...]) -> None:
    """Raises TypeError when one of the named fields of `record` was not given."""
    for name in names:
        if getattr(record, name) is REQUIRED:
            raise TypeError(f"{type(record).__name__}() missing required field '{name}'")


class _Bad(Exception):
    """Bytes a straight-line decoder does not take; Reader then names the fault."""


def _bad() -> Any:
    raise _Bad


_U_i = _I32.unpack_from


# Where a record keeps a field it has not read yet: (name, bytes, position, count, decode,
# read whole), as the generated deferred decoders leave it (`_dec_<Name>_deferred`): the `count`
# items that `decode(bytes, position, count)` reads from the position to the end of the bytes,
# decoded when the field is first read (`read_deferred`). `read whole` reads all of the bytes field by field, which names
# the fault of bytes that `decode` refuses.
_DEFERRED = "_formwork_deferred"


def read_deferred(self: Any, name: str) -> Any:
    """The `__getattr__` of a record that may keep a field as bytes: decodes the field, keeps
    it as the record's own attribute, and returns it; any other missing name is the usual
    AttributeError."""
    fields = self.__dict__
    pending = fields.get(_DEFERRED)
    if pending is None or pending[0] != name:
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")
    _, b, p, count, decode, read_whole = pending
    try:
        items, p = decode(b, p, count)
        if p != len(b):
            raise _Bad
    except Exception:  # any refusal: the whole bytes are read again to name it
        reader = Reader(b)
        items = getattr(reader.whole(read_whole), name)
    value = fields.setdefault(name, items)
    fields.pop(_DEFERRED, None)
    return value


def state_with_deferred_read(self: Any) -> Dict[str, Any]:
    """The `__getstate__` of such a record: its fields, the kept one decoded first, so a copy
    or a pickle holds the field itself."""
    pending = self.__dict__.get(_DEFERRED)
    if pending is not None:
        read_deferred(self, pending[0])
    return self.__dict__


def is_decimal(value: Any) -> bool:
    """Whether `value` is a decimal.Decimal (without importing decimal: a program that never
    imported it holds none)."""
    module = sys.modules.get("decimal")
    return module is not None and isinstance(value, module.Decimal)


class Reader:
    """A cursor over the bytes of one encoded value."""

    __slots__ = ("_data", "_pos", "_bytes")

    def __init__(self, data: bytes) -> None:
        self._data = memoryview(data)
        self._bytes = data if type(data) is bytes else bytes(data)
        self._pos = 0

    def fast(self, decode: Callable[[bytes, int], Tuple[T, int]], read: Callable[["Reader"], T]) -> T:
        """A value read by the straight-line `decode`; when that refuses the bytes, by `read`,
        field by field, which names the fault."""
        start = self._pos
        try:
            value, pos = decode(self._bytes, start)
            if pos > len(self._bytes):  # a length ran past the end
                raise _Bad
        except Exception:  # any refusal: the bytes are read again to name it
            self._pos = start
            return read(self)
        self._pos = pos
        return value

    def remaining(self) -> int:
        return len(self._data) - self._pos

    def whole(self, read: Callable[["Reader"], T]) -> T:
        """Reads one value that must use up every byte."""
        value = read(self)
        if self.remaining():
            raise WireError(f"junk data left in buffer after lifting (count: {self.remaining()})")
        return value

    def _take(self, n: int) -> memoryview:
        left = len(self._data) - self._pos
        if left < n:
            raise WireError(f"not enough bytes remaining in buffer ({left} < {n})")
        view = self._data[self._pos:self._pos + n]
        self._pos += n
        return view

    def i32(self) -> int:
        return _I32.unpack(self._take(4))[0]

    def u32(self) -> int:
        return _U32.unpack(self._take(4))[0]

    def i64(self) -> int:
        return _I64.unpack(self._take(8))[0]

    def u64(self) -> int:
        return _U64.unpack(self._take(8))[0]

    def f64(self) -> float:
        return _F64.unpack(self._take(8))[0]

    def boolean(self) -> bool:
        b = self._take(1)[0]
        if b > 1:
            raise WireError("unexpected byte for Boolean")
        return b == 1

    def count(self) -> int:
        n = self.i32()
        if n < 0:
            raise WireError("out of range integral type conversion attempted")
        return n

    def string(self) -> str:
        raw = self._take(self.count())
        try:
            return str(raw, "utf-8")
        except UnicodeDecodeError as e:
            raise WireError(f"invalid utf-8 in a string: {e.reason}") from None

    def byte_seq(self) -> bytes:
        return bytes(self._take(self.count()))

    def optional(self, read: Callable[["Reader"], T]) -> Optional[T]:
        tag = self._take(1)[0]
        if tag == 0:
            return None
        if tag != 1:
            raise WireError("unexpected tag byte for Option")
        return read(self)

    def sequence(self, read: Callable[["Reader"], T]) -> List[T]:
        # The count is not trusted for reserving room: the bytes run out first.
        return [read(self) for _ in range(self.count())]

    def map(self, read: Callable[["Reader"], T]) -> Dict[str, T]:
        out: Dict[str, T] = {}
        for _ in range(self.count()):
            key = self.string()
            out[key] = read(self)
        return out

    def nested(self, root: Any) -> Any:
        """A value of a type that can hold itself, read with a stack of its own rather than by
        recursion. `root` is a descriptor: a read function, ("opt" | "list" | "map", element),
        ["record", class, field descriptors] or ["variants", name, ((class, fields), ...)]."""
        # An open value: [element or None, field descriptors, count, values, build, keys or None]
        stack: List[List[Any]] = []
        desc = root
        while True:
            frame: Optional[List[Any]] = None
            value: Any = None
            if callable(desc):
                value = desc(self)
            else:
                kind = desc[0]
                if kind == "opt":
                    tag = self._take(1)[0]
                    if tag > 1:
                        raise WireError("unexpected tag byte for Option")
                    if tag == 1:
                        frame = [desc[1], None, 1, [], _OPT, None]
                elif kind == "list":
                    frame = [desc[1], None, self.count(), [], _LIST, None]
                elif kind == "map":
                    frame = [desc[1], None, self.count(), [], _MAP, []]
                elif kind == "record":
                    frame = [None, desc[2], len(desc[2]), [], desc[1], None]
                else:
                    index = self.i32()
                    variants = desc[2]
                    if not 1 <= index <= len(variants):
                        raise WireError(f"Invalid {desc[1]} enum value: {index}")
                    cls, fields = variants[index - 1]
                    frame = [None, fields, len(fields), [], cls, None]
                if frame is not None:
                    if frame[2]:
                        stack.append(frame)
                    else:
                        value = _finish(frame)
                        frame = None
            if frame is None:
                # A value is complete: hand it to the open values, closing those it fills.
                while True:
                    if not stack:
                        return value
                    top = stack[-1]
                    top[3].append(value)
                    if len(top[3]) < top[2]:
                        break
                    stack.pop()
                    value = _finish(top)
            top = stack[-1]
            if top[5] is not None:
                top[5].append(self.string())
            desc = top[0] if top[0] is not None else top[1][len(top[3])]

    def json(self) -> Any:
        """A JSON value as native Python values; nested values are read without recursion."""
        value, self._pos = _dec_json(self._bytes, self._pos)
        return value


_OPT, _LIST, _MAP = 0, 1, 2


def _dec_slow(b: bytes, p: int, read: Callable[[Reader], T]) -> Tuple[T, int]:
    """A value of a kind the straight-line decoders leave to Reader, read at `p`."""
    r = Reader(b)
    r._pos = p
    return read(r), r._pos


_U_q = _I64.unpack_from
_U_d = _F64.unpack_from


def _short(left: int, n: int) -> WireError:
    return WireError(f"not enough bytes remaining in buffer ({left} < {n})")


def _dec_count(b: bytes, p: int, end: int) -> int:
    if end - p < 4:
        raise _short(end - p, 4)
    n, = _U_i(b, p)
    if n < 0:
        raise WireError("out of range integral type conversion attempted")
    return n


def _dec_text(b: bytes, p: int, end: int) -> Tuple[str, int]:
    n = _dec_count(b, p, end)
    p += 4
    if end - p < n:
        raise _short(end - p, n)
    try:
        return b[p:p + n].decode(), p + n
    except UnicodeDecodeError as e:
        raise WireError(f"invalid utf-8 in a string: {e.reason}") from None


def _dec_json(b: bytes, p: int) -> Tuple[Any, int]:
    """A JSON value at `p` as native Python values, and the position after it; nested values
    are read without recursion."""
    end = len(b)
    stack: List[List[Any]] = []  # open containers: [container, members still to read]
    root: Any = None
    while True:
        key: Optional[str] = None
        if stack and type(stack[-1][0]) is dict:
            key, p = _dec_text(b, p, end)
        if end - p < 4:
            raise _short(end - p, 4)
        index, = _U_i(b, p)
        p += 4
        opened: Optional[List[Any]] = None
        if index == 5:
            value, p = _dec_text(b, p, end)
        elif index == 1:
            value = None
        elif index == 2:
            if end - p < 1:
                raise _short(end - p, 1)
            flag = b[p]
            if flag > 1:
                raise WireError("unexpected byte for Boolean")
            value = flag == 1
            p += 1
        elif index == 3 or index == 4:
            if end - p < 8:
                raise _short(end - p, 8)
            value, = (_U_q if index == 3 else _U_d)(b, p)
            p += 8
        elif index == 6 or index == 7:
            n = _dec_count(b, p, end)
            p += 4
            value = [] if index == 6 else {}
            if n:
                opened = [value, n]
        else:
            raise WireError(f"Invalid JsonValueEnum enum value: {index}")
        if stack:
            top = stack[-1]
            if key is None:
                top[0].append(value)
            else:
                top[0][key] = value
            top[1] -= 1
        else:
            root = value
        if opened is not None:
            stack.append(opened)
        while stack and stack[-1][1] == 0:
            stack.pop()
        if not stack:
            return root, p


def _finish(frame: List[Any]) -> Any:
    build, values = frame[4], frame[3]
    if build is _OPT:
        return values[0]
    if build is _LIST:
        return values
    if build is _MAP:
        return dict(zip(frame[5], values))  # a repeated key keeps its later value
    return build(*values)


_EMPTY_COUNT = bytes(4)


class Writer:
    """Appends encoded values to a byte array."""

    __slots__ = ("data",)

    def __init__(self) -> None:
        self.data = bytearray()

    def _pack(self, s: struct.Struct, value: Any, kind: str) -> None:
        if is_decimal(value) and value.is_finite() and value == value.to_integral_value():
            value = int(value)
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError(f"expected an integer, not {type(value).__name__}")
        try:
            self.data += s.pack(value)
        except struct.error:
            raise ValueError(f"{value!r} is not a valid {kind}") from None

    def i32(self, v: int) -> None:
        self._pack(_I32, v, "signed 32-bit integer")

    def u32(self, v: int) -> None:
        self._pack(_U32, v, "unsigned 32-bit integer")

    def i64(self, v: int) -> None:
        self._pack(_I64, v, "signed 64-bit integer")

    def u64(self, v: int) -> None:
        self._pack(_U64, v, "unsigned 64-bit integer")

    def f64(self, v: float) -> None:
        if isinstance(v, bool) or not (isinstance(v, (int, float)) or is_decimal(v)):
            raise TypeError(f"expected a number, not {type(v).__name__}")
        self.data += _F64.pack(float(v))

    def boolean(self, v: bool) -> None:
        if not isinstance(v, bool):
            raise TypeError(f"expected a bool, not {type(v).__name__}")
        self.data.append(1 if v else 0)

    def count(self, n: int) -> None:
        if n > _MAX_COUNT:
            raise ValueError(f"{n} items are more than one value can carry")
        self.data += _I32.pack(n)

    def string(self, v: str) -> None:
        if not isinstance(v, str):
            raise TypeError(f"expected a str, not {type(v).__name__}")
        raw = v.encode("utf-8")
        self.count(len(raw))
        self.data += raw

    def byte_seq(self, v: bytes) -> None:
        if not isinstance(v, (bytes, bytearray, memoryview)):
            raise TypeError(f"expected bytes, not {type(v).__name__}")
        raw = bytes(v)
        self.count(len(raw))
        self.data += raw

    def optional(self, v: Optional[T], write: Callable[["Writer", T], None]) -> None:
        if v is None:
            self.data.append(0)
        else:
            self.data.append(1)
            write(self, v)

    def sequence(self, v: Iterable[T], write: Callable[["Writer", T], None]) -> None:
        kind = type(v)
        if kind is not list and kind is not tuple:  # those two without the slower checks
            if isinstance(v, (str, bytes, Mapping)):
                raise TypeError(f"expected a list, not {type(v).__name__}")
            v = list(v)
        if not v:
            self.data += _EMPTY_COUNT
            return
        self.count(len(v))
        for item in v:
            write(self, item)

    def map(self, v: Mapping[str, T], write: Callable[["Writer", T], None]) -> None:
        if type(v) is not dict and not isinstance(v, Mapping):
            raise TypeError(f"expected a mapping, not {type(v).__name__}")
        if not v:
            self.data += _EMPTY_COUNT
            return
        self.count(len(v))
        for key in sorted(v):  # a fixed order: the same map always gives the same bytes
            self.string(key)
            write(self, v[key])


def encode(value: T, write: Callable[[Writer, T], None]) -> bytes:
    """The bytes of one value."""
    w = Writer()
    write(w, value)
    return bytes(w.data)
