"""Every rule of the caller-rules guide (docs/caller-rules.md) runs against the guide's example
template and finds what the guide says; the input document the guide shows is the one the
rules receive."""
from __future__ import annotations

import json
import re
from pathlib import Path
from typing import Dict, List, Set, Tuple

import pytest

import formwork

GUIDE = Path(__file__).resolve().parents[2] / "docs" / "caller-rules.md"

_BLOCK = re.compile(r"^```([^\n]*)\n(.*?)^```\n(?:<!-- finds: ([^\n]*) -->\n)?", re.S | re.M)


def guide_blocks() -> List[Tuple[str, str, str]]:
    """(info string, text, expected findings) of every fenced block of the guide."""
    return [(m.group(1).strip(), m.group(2), (m.group(3) or "").strip())
            for m in _BLOCK.finditer(GUIDE.read_text(encoding="utf-8"))]


def example_template() -> bytes:
    (text,) = [text for info, text, _ in guide_blocks() if info == "yaml template"]
    return text.encode()


RULE_KINDS = ("json cel", "rego", "guard")
RULES = [(info, text, finds) for info, text, finds in guide_blocks() if info in RULE_KINDS]


def expected(finds: str) -> Set[Tuple[str, str]]:
    out = set()
    for item in finds.split(","):
        words = item.split()
        out.add((words[0], words[1] if len(words) > 1 else ""))
    return out


def run_rule(kind: str, text: str, template: bytes) -> formwork.ValidationReport:
    source = formwork.ExternalRuleSource(name=f"guide.{kind.split()[-1]}", content=text)
    if kind == "json cel":
        engine = formwork.PyCelEngine(formwork.EngineConfig(custom_rules=[source]))
    elif kind == "rego":
        engine = formwork.PyRegoEngine(formwork.EngineConfig(custom_rules=[source]))
    else:
        engine = formwork.PyCelEngine(formwork.EngineConfig(guard_rules=[source]))
    return engine.validate_template(template, formwork.ValidateConfig(disable_builtin_rules=True), "example.yaml")


def test_the_guide_has_rules_of_every_language() -> None:
    kinds = [info for info, _, _ in RULES]
    assert kinds.count("json cel") >= 2 and kinds.count("rego") >= 2 and kinds.count("guard") >= 1, kinds
    assert all(finds for _, _, finds in RULES), "every rule block says what it finds"


@pytest.mark.parametrize("kind,text,finds", RULES, ids=[f"{r[0]}-{i}" for i, r in enumerate(RULES)])
def test_each_rule_of_the_guide_finds_what_the_guide_says(kind: str, text: str, finds: str) -> None:
    report = run_rule(kind, text, example_template())
    found = {(d.rule_id, d.entity.logical_id if d.entity else "") for d in report.diagnostics}
    assert found == expected(finds), [(d.rule_id, d.message) for d in report.diagnostics]


# A caller module that hands the whole input document back as a finding's message.
_DOCUMENT_RULE = """package guide.document
import rego.v1
violation contains {"rule_id": "DOC", "severity": "info", "message": json.marshal(input)}
"""


def test_the_document_shown_is_the_one_the_rules_receive() -> None:
    report = run_rule("rego", _DOCUMENT_RULE, example_template())
    (finding,) = report.diagnostics
    actual: Dict = json.loads(finding.message)
    (shown_text,) = [text for info, text, _ in guide_blocks() if info == "json document"]
    shown = json.loads(shown_text)
    # The guide shortens the document to some members and some of their members; each member
    # shown is as the rules receive it.
    def check(shown_value, actual_value, where: str) -> None:
        if isinstance(shown_value, dict):
            assert isinstance(actual_value, dict), where
            for key, value in shown_value.items():
                assert key in actual_value, f"{where}/{key}"
                check(value, actual_value[key], f"{where}/{key}")
        else:
            assert shown_value == actual_value, where
    check(shown, actual, "")
