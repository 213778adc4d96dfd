#!/usr/bin/env python3
"""Validates every template of the sample corpus through the Python package with each engine
and prints templates per second and the median time per template (measured around the call,
so it includes the boundary: encoding, the C call and decoding the report in Python), beside the
median of the library's own `validate_total`.

Usage: PYTHONPATH=python FORMWORK_LIBRARY=build/bindings-python/libformwork.so \\
       python3 bench/validate_corpus.py [CORPUS_DIR]

CORPUS_DIR defaults to ../shared/corpus/sample-templates beside the checkout; it is searched
recursively for .json, .yaml, .yml and .template files.
"""
from __future__ import annotations

import statistics
import sys
import time
from pathlib import Path
from typing import List

import formwork

REPO = Path(__file__).resolve().parents[1]
SUFFIXES = {".json", ".yaml", ".yml", ".template"}


def templates(root: Path) -> List[Path]:
    return sorted(p for p in root.rglob("*") if p.is_file() and p.suffix.lower() in SUFFIXES)


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else REPO.parent / "shared" / "corpus" / "sample-templates"
    files = templates(root)
    if not files:
        print(f"validate_corpus: no templates under {root}", file=sys.stderr)
        return 1
    bodies = [(str(p.relative_to(root)), p.read_bytes()) for p in files]
    print(f"{len(bodies)} templates under {root}, library {formwork.version()}")
    engines = [("cel", formwork.PyCelEngine), ("rego", formwork.PyRegoEngine), ("composite", formwork.PyCompositeEngine)]
    for name, cls in engines:
        start = time.perf_counter()
        engine = cls()
        built = time.perf_counter() - start
        times = []
        inside = []  # the library's own measure of each validation, without the boundary
        findings = 0
        for path, body in bodies:
            t0 = time.perf_counter()
            report = engine.validate_template(body, formwork.ValidateConfig(), path)
            times.append(time.perf_counter() - t0)
            inside.append(report.performance.validate_total.duration_ms)
            findings += len(report.diagnostics)
        total = sum(times)
        print(f"{name:>9}: {len(bodies) / total:7.1f} templates/s, median {statistics.median(times) * 1000:7.2f} ms "
              f"per template "
              f"(library's own median {statistics.median(inside):.2f} ms; construction {built * 1000:.0f} ms; "
              f"{findings} findings)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
