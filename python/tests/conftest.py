"""Shared fixtures: the repository's folders and one engine of each kind."""
from __future__ import annotations

from pathlib import Path
from typing import Iterator

import pytest

import formwork

REPO = Path(__file__).resolve().parents[2]
CORPUS = REPO.parent / "shared" / "corpus" / "sample-templates"

ENGINE_KINDS = {
    "cel": formwork.PyCelEngine,
    "rego": formwork.PyRegoEngine,
    "composite": formwork.PyCompositeEngine,
}


@pytest.fixture(scope="session")
def engines() -> Iterator[dict]:
    """One engine object of each kind, built once (building one loads the reference data)."""
    yield {name: cls() for name, cls in ENGINE_KINDS.items()}


@pytest.fixture(scope="session")
def cel(engines: dict) -> formwork.PyCelEngine:
    return engines["cel"]
