"""Finding, loading and checking libformwork, and calling its entry points."""
from __future__ import annotations

import atexit
import ctypes
import logging
import os
import struct
from pathlib import Path
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

from . import _generated as gen
from ._wire import Reader, Writer

LIBRARY_NAME = "libformwork.so"
ENV_VARIABLE = "FORMWORK_LIBRARY"


class HostBytes(ctypes.Structure):
    # Bytes of the host that the library copies into a buffer of its own.
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.c_char_p)]


class ForeignBuffer(ctypes.Structure):
    # The data pointer as a plain address (None when null), which reads faster than a pointer.
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.c_void_p)]


class CallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("failure_buffer", ForeignBuffer)]


LOGGER_NAME = "formwork"

# A library's logger prints nothing unless the application configures logging: without a
# handler of its own, the logging module's last-resort handler would print warnings to stderr.
_LOGGER = logging.getLogger(LOGGER_NAME)
_NULL_HANDLER = logging.NullHandler()
_LOGGER.addHandler(_NULL_HANDLER)

# The library's log levels (debug, info, warning, error) as the logging module's.
_LOG_LEVELS = (logging.DEBUG, logging.INFO, logging.WARNING, logging.ERROR)

_LOG_SINK_TYPE = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint64,
                                  ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint64)


def _library_level(python_level: int) -> int:
    """The least library level that the logging module would let through at `python_level`."""
    for level, mapped in enumerate(_LOG_LEVELS):
        if python_level <= mapped:
            return level
    return len(_LOG_LEVELS) - 1


def _records_reach_a_handler() -> bool:
    """Whether a record of the `formwork` logger would reach any handler but the package's own
    null handler (or a filter of the logger, or the logging module's last resort)."""
    logger: Any = _LOGGER
    if logger.filters:
        return True
    seen_own = False
    while logger is not None:
        for handler in logger.handlers:
            if handler is not _NULL_HANDLER:
                return True
            seen_own = True
        if not logger.propagate:
            break
        logger = logger.parent
    return not seen_own and logging.lastResort is not None


def _forward_record(level: int, target: Any, target_len: int, message: Any, message_len: int) -> None:
    """Hands one record of the library to the `formwork` logger."""
    try:
        logger = _LOGGER
        python_level = _LOG_LEVELS[min(max(level, 0), len(_LOG_LEVELS) - 1)]
        if not logger.isEnabledFor(python_level):
            return
        text = ctypes.string_at(message, message_len).decode("utf-8", "replace") if message_len else ""
        where = ctypes.string_at(target, target_len).decode("utf-8", "replace") if target_len else ""
        logger.log(python_level, "%s: %s", where, text)
    except Exception:  # a failing handler must not unwind into the library
        pass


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
# A view type for bytes at an address, of any length up to its own (never allocated).
_ANY_BYTES = ctypes.c_char * (1 << 40)
_byref = ctypes.byref
_memmove = ctypes.memmove
_string_at = ctypes.string_at
_BYTE_SEQ = Writer.byte_seq
_MAX_COUNT = 0x7FFFFFFF
_COUNT = struct.Struct(">i").pack
_WRITE_CONFIG = gen._write_ValidateConfig
# Data up to this size goes to the library in one call that copies it; longer data (a large
# template) is written into a buffer the library allocates, without a joined copy in Python.
_COPY_LIMIT = 1 << 16
# The library refuses a template longer than this whatever it holds (the report of a text it
# cannot read), so no more than one byte past it is ever handed over.
_MAX_TEMPLATE_BYTES = 10 * 1048576
# The library level set while no handler would receive a record: no sink at all.
_SILENT = -1
_DEFAULT_CONFIG: List[Any] = []  # ValidateConfig() and its encoding, once first used


def default_config() -> Any:
    """The package's own ValidateConfig() (never handed to a caller), which a validation without
    a config is given."""
    if not _DEFAULT_CONFIG:
        default = gen.ValidateConfig()
        w = Writer()
        _WRITE_CONFIG(w, default)
        _DEFAULT_CONFIG[:] = [default, bytes(w.data)]
    return _DEFAULT_CONFIG[0]


# The fields of a rule filter and of the pseudo-parameter overrides as ValidateConfig() has them.
_EMPTY_FILTER = vars(gen.RuleFilterConfig())
_NO_PSEUDO_PARAMETERS = vars(gen.PseudoParameterOverrides())


def _default_config_bytes(config: Any) -> Optional[bytes]:
    """The encoding of `config` when it equals ValidateConfig() as made without arguments
    (whose fields are all absent or empty), else None: encoded once, not on every call.

    The parts are compared as their field dictionaries, which compares the empty lists and the
    absent values without a call of the records' own equality (three of them a config); a part
    with an attribute of its own is not taken for the default, and is encoded as usual."""
    if config.__class__ is not gen.ValidateConfig:
        return None
    default = default_config()
    if config is default:
        return _DEFAULT_CONFIG[1]
    include, exclude, pseudo = config.include, config.exclude, config.pseudo_parameter_overrides
    if (include.__class__ is gen.RuleFilterConfig and exclude.__class__ is gen.RuleFilterConfig
            and pseudo.__class__ is gen.PseudoParameterOverrides
            and config.detail_level is None and config.severity_level is None and config.strict is None
            and config.disable_builtin_rules is None and config.parameter_overrides == {}
            and vars(include) == _EMPTY_FILTER and vars(exclude) == _EMPTY_FILTER
            and vars(pseudo) == _NO_PSEUDO_PARAMETERS):
        return _DEFAULT_CONFIG[1]
    return None


class Library:
    """The loaded library with typed entry points."""

    def __init__(self, cdll: Any) -> None:
        self.cdll = cdll
        self.path = getattr(cdll, "_name", LIBRARY_NAME)
        self._alloc = _symbol(cdll, "ffi_bindings_python_buffer_alloc", ForeignBuffer, [ctypes.c_uint64, _STATUS_P])
        # Every caller of these two hands them a record of the exact type and a status by
        # reference, so they go without argument types: each argument's conversion was a call
        # of its own, half the cost of these crossings.
        self._free = _symbol(cdll, "ffi_bindings_python_buffer_free", None, [ForeignBuffer, _STATUS_P])
        self._free.argtypes = None
        self._from_bytes = _symbol(cdll, "ffi_bindings_python_buffer_from_bytes", ForeignBuffer,
                                   [HostBytes, _STATUS_P])
        self._from_bytes.argtypes = None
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
        # The library's log records go to the `formwork` logger. The callback object is kept
        # for as long as the library may call it, and removed before the interpreter exits.
        self._set_log_sink = _symbol(cdll, "formwork_bindings_python_fn_set_log_sink", None,
                                     [_LOG_SINK_TYPE, ctypes.c_int32])
        self._log_sink = _LOG_SINK_TYPE(_forward_record)
        self._log_level: Optional[int] = None
        self.sync_log_level()
        atexit.register(self._remove_log_sink)

    # --- logging ---------------------------------------------------------------------------

    def sync_log_level(self) -> None:
        """Lets the library make the records the `formwork` logger currently lets through: none
        while nothing but the package's null handler would receive them."""
        level = _library_level(_LOGGER.getEffectiveLevel()) if _records_reach_a_handler() else _SILENT
        if level != self._log_level:
            if level == _SILENT:
                self._set_log_sink(_LOG_SINK_TYPE(), 0)
            else:
                self._set_log_sink(self._log_sink, level)
            self._log_level = level

    def _remove_log_sink(self) -> None:
        self._set_log_sink(_LOG_SINK_TYPE(), 0)
        self._log_level = None

    # --- buffers ---------------------------------------------------------------------------

    def buffer(self, data: bytes, prefix: bytes = b"", status: Optional[CallStatus] = None) -> ForeignBuffer:
        """A library buffer holding `prefix` then `data`. A call may hand its own `status` to
        its steps: the library writes one only when a step fails, which ends the call."""
        if status is None:
            status = CallStatus()
        head = len(prefix)
        if head + len(data) <= _COPY_LIMIT:
            # One call: the library copies the bytes (a prefix is joined to short data first).
            buf = self._from_bytes(HostBytes(head + len(data), prefix + data if head else data), _byref(status))
            if status.code:
                self._check(status)
            return buf
        buf = self._alloc(head + len(data), _byref(status))
        if status.code:
            self._check(status)
        if head:
            _memmove(buf.data, prefix, head)
        if data:
            _memmove(buf.data + head, data, len(data))
        return buf

    def take(self, buf: ForeignBuffer, status: Optional[CallStatus] = None) -> bytes:
        """The bytes of a buffer the library handed out, which is then freed."""
        n = buf.len
        data = _string_at(buf.data, n) if n else b""
        self.release(buf, status)
        return data

    def release(self, buf: ForeignBuffer, status: Optional[CallStatus] = None) -> None:
        if buf.capacity == 0 and not buf.data:
            return
        if status is None:
            status = CallStatus()
        self._free(buf, _byref(status))
        if status.code:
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
        self.sync_log_level()
        if len(values) != len(item.arguments):
            raise TypeError(f"{key} takes {len(item.arguments)} arguments")
        encoded: List[Any] = []
        for (name, kind), value in zip(item.arguments, values):
            try:
                if kind == gen.HANDLE:
                    if not hasattr(value, "_handle"):
                        raise TypeError(f"expected a formwork object, not {type(value).__name__}")
                    encoded.append(value)
                elif kind == gen.TEXT:
                    if not isinstance(value, str):
                        raise TypeError(f"expected a str, not {type(value).__name__}")
                    encoded.append((value.encode("utf-8"), b""))
                elif kind is _WRITE_CONFIG and (data := _default_config_bytes(value)) is not None:
                    encoded.append((data, b""))
                elif kind is _BYTE_SEQ and type(value) is bytes:
                    # A byte sequence is its count and its bytes: written straight into the
                    # library's buffer rather than copied into an encoding first.
                    if len(value) > _MAX_COUNT:
                        raise ValueError(f"{len(value)} items are more than one value can carry")
                    encoded.append((value, _COUNT(len(value))))
                else:
                    w = Writer()
                    kind(w, value)
                    encoded.append((bytes(w.data), b""))
            except TypeError as e:
                raise TypeError(f"{key.split('.')[-1]}() argument '{name}': {e}") from None
        status = CallStatus()  # the status of every step of the call (see `buffer`)
        made: List[ForeignBuffer] = []
        try:
            for (_, kind), value in zip(item.arguments, encoded):
                if kind != gen.HANDLE:
                    made.append(self.buffer(value[0], value[1], status))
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
        result = self.entry[key](*args, _byref(status))
        if status.code:
            self._check(status)
        if item.result in (gen.HANDLE, gen.U32):
            return result
        data = self.take(result, status)
        read = item.result
        if read == gen.TEXT:
            return data.decode("utf-8")
        straight = getattr(read, "straight", None)
        if straight is not None:
            # The record's straight decoder over the whole bytes; when it refuses them, Reader
            # reads them again, which names the fault.
            try:
                value, end = straight(data, 0)
                if end == len(data):
                    return value
            except Exception:
                pass
        return Reader(data).whole(read)

    def validate_template(self, target: Any, template: bytes, config: Any, file_path: str) -> Any:
        """`validate_template` of the engine `target`: the steps of `call` written out for the
        call a caller makes once per template, whose arguments are known (the template's bytes,
        a config and a path). `template` is bytes."""
        key = target._validate_key
        item = gen.CALLABLES[key]
        self.sync_log_level()
        n = len(template)
        if n > _MAX_TEMPLATE_BYTES:
            template = template[:_MAX_TEMPLATE_BYTES + 1]
            n = len(template)
        if n > _MAX_COUNT:
            raise ValueError(f"{n} items are more than one value can carry")
        settings = _default_config_bytes(config)
        if settings is None:
            w = Writer()
            try:
                _WRITE_CONFIG(w, config)
            except TypeError as e:
                raise TypeError(f"validate_template() argument 'config': {e}") from None
            settings = bytes(w.data)
        if not isinstance(file_path, str):
            raise TypeError(f"validate_template() argument 'file_path': expected a str, not "
                            f"{type(file_path).__name__}")
        path = file_path.encode("utf-8")
        status = CallStatus()  # the status of every step of the call (see `buffer`)
        status_p = _byref(status)
        from_bytes = self._from_bytes
        made: List[ForeignBuffer] = []
        try:
            # A byte sequence is its count and its bytes, joined when short (see `buffer`).
            if n + 4 <= _COPY_LIMIT:
                made.append(from_bytes(HostBytes(n + 4, _COUNT(n) + template), status_p))
                if status.code:
                    self._check(status)
            else:
                made.append(self.buffer(template, _COUNT(n), status))
            for data in (settings, path):
                made.append(from_bytes(HostBytes(len(data), data), status_p) if len(data) <= _COPY_LIMIT
                            else self.buffer(data, b"", status))
                if status.code:
                    self._check(status)
        except BaseException:
            for buf in made:
                self.release(buf)
            raise
        result = self.entry[key](self.clone[target._kind](target._handle), made[0], made[1], made[2], status_p)
        if status.code:
            self._check(status)
        size = result.len
        # The result's bytes, copied by a slice of a view at their address: string_at is a
        # foreign call of its own.
        data = _ANY_BYTES.from_address(result.data)[:size] if size else b""
        if result.capacity or result.data:
            self._free(result, status_p)
            if status.code:
                self._check(status)
        read = item.result
        straight = getattr(read, "straight", None)
        if straight is not None:
            # As in `call`: the straight decoder first, Reader to name a fault.
            try:
                value, end = straight(data, 0)
                if end == size:
                    return value
            except Exception:
                pass
        return Reader(data).whole(read)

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
