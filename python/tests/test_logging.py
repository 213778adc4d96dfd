"""The library's log records reach the standard `logging` module under the `formwork` logger,
at the levels that logger lets through."""
from __future__ import annotations

import logging
import os
import subprocess
import sys

import formwork

# Two resources that depend on each other: building the model warns about the cycle.
CYCLE = b"""Resources:
  A:
    Type: AWS::SNS::Topic
    DependsOn: B
  B:
    Type: AWS::SNS::Topic
    DependsOn: A
"""


def library_records(caplog, level: int, template: bytes, cel: formwork.PyCelEngine) -> list:
    caplog.clear()
    with caplog.at_level(level, logger="formwork"):
        cel.validate_template(template, formwork.ValidateConfig(), "t.yaml")
    return [(r.levelno, r.getMessage()) for r in caplog.records if r.name == "formwork"]


def test_library_warnings_reach_the_formwork_logger(caplog, cel: formwork.PyCelEngine) -> None:
    records = library_records(caplog, logging.WARNING, CYCLE, cel)
    assert any(level == logging.WARNING and "circular dependencies" in text for level, text in records), records
    # At the warning level, the library's progress records are not made.
    assert all(level >= logging.WARNING for level, _ in records), records


def test_lower_levels_follow_the_logger(caplog, cel: formwork.PyCelEngine) -> None:
    records = library_records(caplog, logging.DEBUG, CYCLE, cel)
    assert any(level == logging.INFO for level, _ in records), records
    # Back at the default level, nothing below a warning arrives.
    records = library_records(caplog, logging.WARNING, CYCLE, cel)
    assert all(level >= logging.WARNING for level, _ in records), records


# A script that never configures logging: a template whose model build warns, and a filter
# pattern the library refuses (reported as the exception only).
_QUIET_SCRIPT = """
import logging, sys
import formwork
if sys.argv[1] == "configured":
    logging.basicConfig(level=logging.WARNING)
cel = formwork.PyCelEngine()
handed = []  # the records the library hands to Python
def profile(frame, event, arg):
    if event == "call" and frame.f_code.co_name == "_forward_record":
        handed.append(frame)
sys.setprofile(profile)
cel.validate_template(%r, formwork.ValidateConfig(), "t.yaml")
sys.setprofile(None)
print(len(handed))
try:
    cel.validate_template(%r, formwork.ValidateConfig(include=formwork.RuleFilterConfig(id_patterns=["("])), "t.yaml")
except formwork.ValidationError:
    pass
""" % (CYCLE, CYCLE)


def _run_script(mode: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", _QUIET_SCRIPT, mode], capture_output=True, text=True,
                          env=dict(os.environ), timeout=120, check=True)


def test_nothing_reaches_stderr_unless_the_application_configures_logging() -> None:
    quiet = _run_script("unconfigured")
    assert quiet.stderr == ""
    # Nothing would receive them, so the library hands no record over (it handed over the
    # cycle warning, which Python made into a record for the null handler alone).
    assert quiet.stdout.split() == ["0"]
    # The same script with logging configured prints the library's warning.
    configured = _run_script("configured")
    assert "circular dependencies" in configured.stderr
    assert int(configured.stdout.split()[0]) >= 1
