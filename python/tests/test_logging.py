"""The library's log records reach the standard `logging` module under the `formwork` logger,
at the levels that logger lets through."""
from __future__ import annotations

import logging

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
