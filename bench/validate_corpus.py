#!/usr/bin/env python3
"""Validates every template of the sample corpus through the Python package with each engine
and prints templates per second and the median time per template (measured around the call,
so it includes the boundary: encoding, the C call and decoding the report in Python), beside the
median of the library's own `validate_total`, and the package's own share: the median over the
templates of what the caller waits beyond `validate_total`, as a part of `validate_total`, for
the call alone and with the report's findings read (the package decodes them on first read).

With --first, prints instead the phases of the first validation in fresh processes, one
process per engine and template: `import formwork`, building the engine, the first validation
(and the library's own `validate_total` of it), and a second validation of the same template
in the same process; the difference of the two validations is what the first use of reference
data cost. The templates are the first of the corpus, the first that declares an RDS DB
instance and the first that writes a concrete IAM ARN. With --first-all, the same phases for
every template of the corpus, one fresh process each, summed up per engine: the worst first use
and the worst "in all", and the templates that cost most.

With --rounds N, the corpus is validated N times over, and each template's share is the median
of its N shares: on a busy machine one round's figures move by several points from run to run.

Usage: PYTHONPATH=python FORMWORK_LIBRARY=build/bindings-python/libformwork.so \\
       python3 bench/validate_corpus.py [--first | --first-all] [--rounds N] [CORPUS_DIR]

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
marks = [(time.perf_counter(), time.process_time())]
def mark():
    marks.append((time.perf_counter(), time.process_time()))
import formwork
mark()
engine = getattr(formwork, sys.argv[1])()
mark()
body = open(sys.argv[2], "rb").read()
report = engine.validate_template(body, formwork.ValidateConfig(), sys.argv[2])
len(report.diagnostics)
mark()
len(engine.validate_template(body, formwork.ValidateConfig(), sys.argv[2]).diagnostics)
mark()
names = ("import", "engine", "first", "again")
print(json.dumps({"wall": {n: marks[i + 1][0] - marks[i][0] for i, n in enumerate(names)},
                  "cpu": {n: marks[i + 1][1] - marks[i][1] for i, n in enumerate(names)},
                  "inside": report.performance.validate_total.duration_ms / 1000}))
"""


def templates(root: Path) -> List[Path]:
    return sorted(p for p in root.rglob("*") if p.is_file() and p.suffix.lower() in SUFFIXES)


def first_with(files: List[Path], text: str) -> Optional[Path]:
    return next((p for p in files if text.encode() in p.read_bytes()), None)


def fresh_process_env() -> dict:
    # The package's bytecode is compiled once first, as an installed package's is: a process
    # with PYTHONDONTWRITEBYTECODE would otherwise compile every module on import.
    env = dict(os.environ)
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    subprocess.run([sys.executable, "-c", "import formwork"], check=True, env=env)
    return env


def phases(engine: str, path: Path, env: dict):
    """Wall and CPU ms of each phase of one fresh process, and the library's own ms."""
    out = subprocess.run([sys.executable, "-c", FIRST_SCRIPT, ENGINES[engine], str(path)],
                         capture_output=True, text=True, check=True, env=env).stdout
    got = json.loads(out)
    w = {k: v * 1000 for k, v in got["wall"].items()}
    c = {k: v * 1000 for k, v in got["cpu"].items()}
    w["use"], c["use"] = w["first"] - w["again"], c["first"] - c["again"]
    w["all"], c["all"] = (sum(t[k] for k in ("import", "engine", "first")) for t in (w, c))
    return w, c, got["inside"] * 1000


def first_phases_all(root: Path, files: List[Path]) -> int:
    env = fresh_process_env()
    print(f"first validation in a fresh process, every one of {len(files)} templates under {root}")
    print("wall-clock ms, and in brackets the process's CPU ms")
    for engine in ("cel", "rego"):
        rows = []
        for path in files:
            w, c, _ = phases(engine, path, env)
            rows.append((str(path.relative_to(root)), w, c))
        for key, label in (("use", "first use"), ("all", "in all")):
            ranked = sorted(rows, key=lambda r: r[1][key], reverse=True)
            walls = [r[1][key] for r in rows]
            print(f"{engine:>6} {label}: worst {ranked[0][1][key]:.1f} ({ranked[0][2][key]:.1f}), "
                  f"median {statistics.median(walls):.1f}; the worst five:")
            for name, w, c in ranked[:5]:
                print(f"         {w[key]:7.1f} ({c[key]:6.1f})  {name}")
    return 0


def first_phases(root: Path, files: List[Path]) -> int:
    chosen = [("first of the corpus", files[0]),
              ("RDS DB instance", first_with(files, "AWS::RDS::DBInstance")),
              ("concrete IAM ARN", first_with(files, "arn:aws:iam::"))]
    env = fresh_process_env()
    print(f"first validation in a fresh process, {len(files)} templates under {root}")
    print("wall-clock time, and in brackets the process's CPU time (which a busy machine inflates less)")
    print(f"{'engine':>6} {'template':<44} {'import':>13} {'engine':>13} {'first':>13} {'(lib)':>6} "
          f"{'again':>11} {'first-use':>13} {'in all':>13}  (ms)")
    for engine in ("cel", "rego"):
        for what, path in chosen:
            if path is None:
                print(f"{engine:>6} (no template with a {what})")
                continue
            w, c, inside = phases(engine, path, env)

            def cell(k: str, width: int = 13) -> str:
                return f"{w[k]:6.1f} ({c[k]:5.1f})".rjust(width)
            name = str(path.relative_to(root))[-44:]
            print(f"{engine:>6} {name:<44} {cell('import')} {cell('engine')} {cell('first')} "
                  f"{inside:6.1f} {cell('again', 11)} {cell('use')} {cell('all')}")
    return 0


def main() -> int:
    args = sys.argv[1:]
    first = "--first" in args
    first_all = "--first-all" in args
    args = [a for a in args if a not in ("--first", "--first-all")]
    rounds = 1
    if "--rounds" in args:
        at = args.index("--rounds")
        rounds = max(1, int(args[at + 1]))
        del args[at:at + 2]
    root = Path(args[0]) if args else REPO.parent / "shared" / "corpus" / "sample-templates"
    files = templates(root)
    if not files:
        print(f"validate_corpus: no templates under {root}", file=sys.stderr)
        return 1
    if first_all:
        return first_phases_all(root, files)
    if first:
        return first_phases(root, files)
    import formwork

    bodies = [(str(p.relative_to(root)), p.read_bytes()) for p in files]
    print(f"{len(bodies)} templates under {root}, library {formwork.version()}, {rounds} round(s)")
    for name, cls_name in ENGINES.items():
        cls = getattr(formwork, cls_name)
        start = time.perf_counter()
        engine = cls()
        built = time.perf_counter() - start
        # Per template, one entry per round.
        times: List[List[float]] = [[] for _ in bodies]
        inside: List[List[float]] = [[] for _ in bodies]  # the library's own measure, without the boundary
        share: List[List[float]] = [[] for _ in bodies]  # what the caller waits beyond it, as a part of it
        read_share: List[List[float]] = [[] for _ in bodies]  # the same with the findings read
        findings = 0
        for _ in range(rounds):
            for i, (path, body) in enumerate(bodies):
                t0 = time.perf_counter()
                report = engine.validate_template(body, formwork.ValidateConfig(), path)
                took = time.perf_counter() - t0
                findings += len(report.diagnostics)
                with_findings = time.perf_counter() - t0
                own = report.performance.validate_total.duration_ms / 1000
                times[i].append(took)
                inside[i].append(own)
                share[i].append((took - own) / own if own > 0 else 0.0)
                read_share[i].append((with_findings - own) / own if own > 0 else 0.0)
        findings //= rounds
        total = sum(map(sum, times)) / rounds
        # Each template's median over the rounds.
        times_m, inside_m, share_m, read_m = ([statistics.median(t) for t in per] for per in
                                              (times, inside, share, read_share))
        print(f"{name:>9}: {len(bodies) / total:7.1f} templates/s, median {statistics.median(times_m) * 1000:7.2f} ms "
              f"per template "
              f"(library's own median {statistics.median(inside_m) * 1000:.2f} ms; the package's share beyond it: "
              f"median {statistics.median(share_m) * 100:.1f}%, {statistics.median(read_m) * 100:.1f}% with the "
              f"findings read; construction {built * 1000:.0f} ms; {findings} findings)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
