"""Finding, loading and checking libformwork, and calling its entry points."""
from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

from . import _generated as gen
from ._wire import Reader, Writer

LIBRARY_NAME = "libformwork.so"
ENV_VARIABLE = "FORMWORK_LIBRARY"


class ForeignBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.POINTER(ctypes.c_uint8))]


class CallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("failure_buffer", ForeignBuffer)]


class InterfaceError(RuntimeError):
    """An unexpected failure reported by the library (not an error of the operation itself)."""


def candidate_paths() -> List[Path]:
    """Where the library is looked for, in order."""
    env = os.environ.get(ENV_VARIABLE)
    if env:
        return [Path(env)]
    here = Path(__file__).resolve().parent
    return [here / LIBRARY_NAME, here.parent.parent / "build" / "bindings-python" / LIBRARY_NAME]


def verify(cdll: Any, contract_version: int = gen.CONTRACT_VERSION,
           checksums: Optional[Mapping[str, Tuple[str, int]]] = None) -> None:
    """Raises ImportError unless the library is the one this package was generated for.

    `checksums` maps an item to its checksum function's name and expected value; by default,
    every callable item of the interface table.
    """
    if checksums is None:
        checksums = {key: (c.checksum_symbol, c.checksum) for key, c in gen.CALLABLES.items()}
    path = getattr(cdll, "_name", "libformwork")
    for ns in gen.NAMESPACES:
        fn = _symbol(cdll, f"ffi_{ns}_formwork_contract_version", ctypes.c_uint32, [])
        found = fn()
        if found != contract_version:
            raise ImportError(f"{path}: contract version {found} of namespace '{ns}' does not match "
                              f"the version {contract_version} this package was generated for")
    for item, (symbol, expected) in checksums.items():
        fn = _symbol(cdll, symbol, ctypes.c_uint16, [])
        found = fn()
        if found != expected:
            raise ImportError(f"{path}: checksum {found} of '{item}' does not match the checksum "
                              f"{expected} this package was generated for; the library and the package "
                              f"come from different builds")


def _symbol(cdll: Any, name: str, restype: Any, argtypes: Sequence[Any]) -> Any:
    try:
        fn = getattr(cdll, name)
    except AttributeError:
        raise ImportError(f"{getattr(cdll, '_name', 'libformwork')}: the library lacks '{name}'") from None
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


def load() -> "Library":
    """Finds, loads and checks the library."""
    tried = []
    for path in candidate_paths():
        if not path.is_file():
            tried.append(f"{path} (not found)")
            continue
        try:
            # CDLL (not PyDLL): the interpreter lock is released for the length of every call.
            cdll = ctypes.CDLL(str(path))
        except OSError as e:
            tried.append(f"{path} ({e})")
            continue
        verify(cdll)
        return Library(cdll)
    raise ImportError(f"formwork: cannot load {LIBRARY_NAME}; set {ENV_VARIABLE} to its path. "
                      f"Looked in: {'; '.join(tried)}")


_STATUS_P = ctypes.POINTER(CallStatus)


class Library:
    """The loaded library with typed entry points."""

    def __init__(self, cdll: Any) -> None:
        self.cdll = cdll
        self.path = getattr(cdll, "_name", LIBRARY_NAME)
        self._alloc = _symbol(cdll, "ffi_bindings_python_buffer_alloc", ForeignBuffer, [ctypes.c_uint64, _STATUS_P])
        self._free = _symbol(cdll, "ffi_bindings_python_buffer_free", None, [ForeignBuffer, _STATUS_P])
        self.entry: Dict[str, Any] = {}
        for key, item in gen.CALLABLES.items():
            # a method takes the handle of its object first
            args: List[Any] = [ctypes.c_uint64] if "_fn_method_" in item.symbol else []
            for _, kind in item.arguments:
                args.append(ctypes.c_uint64 if kind == gen.HANDLE else ForeignBuffer)
            args.append(_STATUS_P)
            restype = {gen.HANDLE: ctypes.c_uint64, gen.U32: ctypes.c_uint32}.get(item.result, ForeignBuffer)
            self.entry[key] = _symbol(cdll, item.symbol, restype, args)
        self.clone: Dict[str, Any] = {}
        self.free_object: Dict[str, Any] = {}
        for obj in {key.split(".")[0] for key in gen.CALLABLES if "." in key}:
            low = obj.lower()
            self.clone[obj] = _symbol(cdll, f"formwork_bindings_python_fn_clone_{low}", ctypes.c_uint64,
                                      [ctypes.c_uint64])
            self.free_object[obj] = _symbol(cdll, f"formwork_bindings_python_fn_free_{low}", None,
                                            [ctypes.c_uint64, _STATUS_P])

    # --- buffers ---------------------------------------------------------------------------

    def buffer(self, data: bytes) -> ForeignBuffer:
        """A library buffer holding `data`."""
        status = CallStatus()
        buf = self._alloc(len(data), ctypes.byref(status))
        self._check(status)
        if data:
            ctypes.memmove(buf.data, data, len(data))
        return buf

    def take(self, buf: ForeignBuffer) -> bytes:
        """The bytes of a buffer the library handed out, which is then freed."""
        data = ctypes.string_at(buf.data, buf.len) if buf.len else b""
        self.release(buf)
        return data

    def release(self, buf: ForeignBuffer) -> None:
        if buf.capacity == 0 and not buf.data:
            return
        status = CallStatus()
        self._free(buf, ctypes.byref(status))
        self._check(status)

    def _check(self, status: CallStatus) -> None:
        """Raises the failure a status reports."""
        if status.code == 0:
            return
        data = self.take(status.failure_buffer)
        if status.code == 1:
            raise gen.read_validation_error(data)
        raise InterfaceError(data.decode("utf-8", "replace") or f"call failed with status {status.code}")

    # --- calls -----------------------------------------------------------------------------

    def call(self, key: str, target: Any, *values: Any) -> Any:
        """Calls one entry point. `target` (None for a constructor or function) and object
        arguments are objects with `_kind` and `_handle`; the call is given a new reference
        of each, as every call gives its references up."""
        item = gen.CALLABLES[key]
        if len(values) != len(item.arguments):
            raise TypeError(f"{key} takes {len(item.arguments)} arguments")
        encoded: List[Any] = []
        for (name, kind), value in zip(item.arguments, values):
            if kind == gen.HANDLE:
                encoded.append(value)
            elif kind == gen.TEXT:
                if not isinstance(value, str):
                    raise TypeError(f"{name} must be a str, not {type(value).__name__}")
                encoded.append(value.encode("utf-8"))
            else:
                w = Writer()
                kind(w, value)
                encoded.append(bytes(w.data))
        made: List[ForeignBuffer] = []
        try:
            for (_, kind), value in zip(item.arguments, encoded):
                if kind != gen.HANDLE:
                    made.append(self.buffer(value))
        except BaseException:
            for buf in made:
                self.release(buf)
            raise
        args: List[Any] = []
        if target is not None:
            args.append(self.clone[target._kind](target._handle))
        buffers = iter(made)
        for (_, kind), value in zip(item.arguments, encoded):
            args.append(self.clone[value._kind](value._handle) if kind == gen.HANDLE else next(buffers))
        status = CallStatus()
        result = self.entry[key](*args, ctypes.byref(status))
        self._check(status)
        if item.result in (gen.HANDLE, gen.U32):
            return result
        data = self.take(result)
        if item.result == gen.TEXT:
            return data.decode("utf-8")
        return Reader(data).whole(item.result)

    def free(self, kind: str, handle: int) -> None:
        """Gives up one reference of an object."""
        status = CallStatus()
        self.free_object[kind](handle, ctypes.byref(status))
        self._check(status)


_LIBRARY: Optional[Library] = None


def library() -> Library:
    """The library, loaded and checked once."""
    global _LIBRARY
    if _LIBRARY is None:
        _LIBRARY = load()
    return _LIBRARY
