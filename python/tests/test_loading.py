"""Finding the library, and refusing one that does not match the package."""
from __future__ import annotations

import ctypes
import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import formwork
from formwork import _generated as gen
from formwork import _library

PACKAGE_ROOT = Path(formwork.__file__).resolve().parents[1]


def test_the_loaded_library_passes_its_own_checks() -> None:
    lib = formwork.library()
    _library.verify(lib.cdll)  # the contract version of every namespace and all 30 checksums
    assert len(gen.CALLABLES) == 30
    assert gen.CALLABLES["version"].checksum == 16735
    assert formwork.version() == "1.12.1"


def test_a_wrong_checksum_or_contract_version_fails_the_import_cleanly(monkeypatch: pytest.MonkeyPatch) -> None:
    cdll = formwork.library().cdll
    item = gen.CALLABLES["PyCelEngine.validate_template"]
    with pytest.raises(ImportError, match="checksum 32319 of 'PyCelEngine.validate_template' does not match"):
        _library.verify(cdll, checksums={"PyCelEngine.validate_template": (item.checksum_symbol, 1)})
    with pytest.raises(ImportError, match="contract version 30 of namespace 'bindings_python' does not match"):
        _library.verify(cdll, contract_version=29)
    with pytest.raises(ImportError, match="lacks 'formwork_bindings_python_checksum_nothing'"):
        _library.verify(cdll, checksums={"x": ("formwork_bindings_python_checksum_nothing", 1)})

    # The loader itself refuses the library when the package's table disagrees with it.
    patched = dict(gen.CALLABLES)
    patched["version"] = item._replace(checksum_symbol=gen.CALLABLES["version"].checksum_symbol, checksum=16736)
    monkeypatch.setattr(gen, "CALLABLES", patched)
    with pytest.raises(ImportError, match="checksum 16735 of 'version' does not match"):
        _library.load()


def _import_in_child(env_update: dict) -> subprocess.CompletedProcess:
    env = dict(os.environ)
    env.update(env_update)
    env["PYTHONPATH"] = str(PACKAGE_ROOT)
    return subprocess.run([sys.executable, "-c", "import formwork"], env=env, capture_output=True, text=True,
                          timeout=120)


def test_import_without_a_library_names_where_it_looked(tmp_path: Path) -> None:
    missing = tmp_path / "nowhere" / "libformwork.so"
    child = _import_in_child({"FORMWORK_LIBRARY": str(missing)})
    assert child.returncode != 0
    assert "ImportError: formwork: cannot load libformwork.so" in child.stderr
    assert str(missing) in child.stderr and "FORMWORK_LIBRARY" in child.stderr

    not_a_library = tmp_path / "libformwork.so"
    not_a_library.write_bytes(b"not a shared object")
    child = _import_in_child({"FORMWORK_LIBRARY": str(not_a_library)})
    assert child.returncode != 0
    assert "ImportError" in child.stderr and str(not_a_library) in child.stderr


def test_the_library_is_looked_for_in_the_environment_then_the_package_then_the_build(
        monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("FORMWORK_LIBRARY", "/some/where/libformwork.so")
    assert _library.candidate_paths() == [Path("/some/where/libformwork.so")]
    monkeypatch.delenv("FORMWORK_LIBRARY")
    package = Path(_library.__file__).resolve().parent
    assert _library.candidate_paths() == [package / "libformwork.so",
                                          package.parents[1] / "build" / "bindings-python" / "libformwork.so"]


def test_calls_release_the_interpreter_lock() -> None:
    # One thread waits inside the library until another call enters it. The main thread can
    # only make that call if the waiting call gave the interpreter lock up, and the library
    # only sees it if nothing serialises calls: the probe answers 1 when two threads were
    # inside at the same moment. The wait is a bound, not a measurement.
    probe = formwork.library().cdll.formwork_bindings_python_probe_wait_for_entry
    probe.restype = ctypes.c_uint32
    probe.argtypes = [ctypes.c_uint32]
    answers: list = []
    waiter = threading.Thread(target=lambda: answers.append(probe(120_000)))
    waiter.start()
    while waiter.is_alive():
        formwork.version()
    waiter.join()
    assert answers == [1]
