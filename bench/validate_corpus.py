#!/usr/bin/env python3
"""Validates every template of the sample corpus through the Python package with each engine
and prints templates per second and the median time per template (measured around the call,
so it includes the boundary: encoding, the C call and decoding the report in Python), beside the
median of the library's own `validate_total`, and the package's own share: the median over the
templates of what the caller waits beyond `validate_total`, as a part of `validate_total`.

With --first, prints instead the phases of the first validation in fresh processes, one
process per engine and template: `import formwork`, building the engine, the first validation
(and the library's own `validate_total` of it), and a second validation of the same template
in the same process; the difference of the two validations is what the first use of reference
data cost. The templates are the first of the corpus, the first that declares an RDS DB
instance and the first that writes a concrete IAM ARN.

Usage: PYTHONPATH=python FORMWORK_LIBRARY=build/bindings-python/libformwork.so \\
       python3 bench/validate_corpus.py [--first] [CORPUS_DIR]

CORPUS_DIR defaults to ../shared/corpus/sample-templates beside the checkout; it is searched
recursively for .json, .yaml, .yml and .template files.
"""
from __future__ import annotations

import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path
from typing import List, Optional

REPO = Path(__file__).resolve().parents[1]
SUFFIXES = {".json", ".yaml", ".yml", ".template"}
ENGINES = {"cel": "PyCelEngine", "rego": "PyRegoEngine", "composite": "PyCompositeEngine"}

# One fresh process: the phases of its first validation, as JSON on stdout.
FIRST_SCRIPT = """
import json, sys, time
t0 = time.perf_counter()
import formwork
t1 = time.perf_counter()
engine = getattr(formwork, sys.argv[1])()
t2 = time.perf_counter()
body = open(sys.argv[2], "rb").read()
report = engine.validate_template(body, formwork.ValidateConfig(), sys.argv[2])
t3 = time.perf_counter()
engine.validate_template(body, formwork.ValidateConfig(), sys.argv[2])
t4 = time.perf_counter()
print(json.dumps({"import": t1 - t0, "engine": t2 - t1, "first": t3 - t2, "again": t4 - t3,
                  "inside": report.performance.validate_total.duration_ms / 1000}))
"""


def templates(root: Path) -> List[Path]:
    return sorted(p for p in root.rglob("*") if p.is_file() and p.suffix.lower() in SUFFIXES)


def first_with(files: List[Path], text: str) -> Optional[Path]:
    return next((p for p in files if text.encode() in p.read_bytes()), None)


def first_phases(root: Path, files: List[Path]) -> int:
    chosen = [("first of the corpus", files[0]),
              ("RDS DB instance", first_with(files, "AWS::RDS::DBInstance")),
              ("concrete IAM ARN", first_with(files, "arn:aws:iam::"))]
    print(f"first validation in a fresh process, {len(files)} templates under {root}")
    print(f"{'engine':>6} {'template':<50} {'import':>7} {'engine':>7} {'first':>7} {'(lib)':>7} {'again':>7} "
          f"{'first-use':>9} {'in all':>7}  (ms)")
    for engine in ("cel", "rego"):
        for what, path in chosen:
            if path is None:
                print(f"{engine:>6} (no template with a {what})")
                continue
            out = subprocess.run([sys.executable, "-c", FIRST_SCRIPT, ENGINES[engine], str(path)],
                                 capture_output=True, text=True, check=True, env=dict(os.environ)).stdout
            t = {k: v * 1000 for k, v in json.loads(out).items()}
            name = str(path.relative_to(root))[-50:]
            print(f"{engine:>6} {name:<50} {t['import']:7.1f} {t['engine']:7.1f} {t['first']:7.1f} "
                  f"{t['inside']:7.1f} {t['again']:7.1f} {t['first'] - t['again']:9.1f} "
                  f"{t['import'] + t['engine'] + t['first']:7.1f}")
    return 0


def main() -> int:
    args = sys.argv[1:]
    first = "--first" in args
    args = [a for a in args if a != "--first"]
    root = Path(args[0]) if args else REPO.parent / "shared" / "corpus" / "sample-templates"
    files = templates(root)
    if not files:
        print(f"validate_corpus: no templates under {root}", file=sys.stderr)
        return 1
    if first:
        return first_phases(root, files)
    import formwork

    bodies = [(str(p.relative_to(root)), p.read_bytes()) for p in files]
    print(f"{len(bodies)} templates under {root}, library {formwork.version()}")
    for name, cls_name in ENGINES.items():
        cls = getattr(formwork, cls_name)
        start = time.perf_counter()
        engine = cls()
        built = time.perf_counter() - start
        times = []
        inside = []  # the library's own measure of each validation, without the boundary
        share = []  # what the caller waits beyond the library's measure, as a part of it
        findings = 0
        for path, body in bodies:
            t0 = time.perf_counter()
            report = engine.validate_template(body, formwork.ValidateConfig(), path)
            took = time.perf_counter() - t0
            own = report.performance.validate_total.duration_ms / 1000
            times.append(took)
            inside.append(own)
            share.append((took - own) / own if own > 0 else 0.0)
            findings += len(report.diagnostics)
        total = sum(times)
        print(f"{name:>9}: {len(bodies) / total:7.1f} templates/s, median {statistics.median(times) * 1000:7.2f} ms "
              f"per template "
              f"(library's own median {statistics.median(inside) * 1000:.2f} ms; the package's share beyond it: "
              f"median {statistics.median(share) * 100:.1f}%; construction {built * 1000:.0f} ms; "
              f"{findings} findings)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
