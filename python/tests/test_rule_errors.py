"""Errors about caller rules name the place of the fault: the package and the rule file, or
the form of the expression."""
from __future__ import annotations

import pytest

import formwork

TEMPLATE = b"""Resources:
  Topic:
    Type: AWS::SNS::Topic
"""


@pytest.mark.parametrize("body,shape", [
    ('violation := "no findings"', "a string"),
    ('violation := {"rule_id": "X"}', "an object"),
])
def test_a_rego_rule_of_the_wrong_shape_names_its_package_and_file(body: str, shape: str) -> None:
    module = formwork.ExternalRuleSource(name="policies/shape.rego", content=f"package team.shape\n{body}\n")
    engine = formwork.PyRegoEngine(formwork.EngineConfig(custom_rules=[module]))
    with pytest.raises(formwork.ValidationError) as failure:
        engine.validate_template(TEMPLATE, formwork.ValidateConfig(), "t.yaml")
    text = str(failure.value)
    assert "Custom rule package 'data.team.shape.violation'" in text, (shape, text)
    assert "'policies/shape.rego'" in text and "Diagnostic output must be a JSON array" in text, (shape, text)


def test_a_finding_of_the_wrong_shape_names_its_package_and_file() -> None:
    module = formwork.ExternalRuleSource(name="policies/missing.rego", content=(
        'package team.missing\nimport rego.v1\nviolation contains {"rule_id": "X", "severity": "info"}\n'))
    engine = formwork.PyRegoEngine(formwork.EngineConfig(custom_rules=[module]))
    with pytest.raises(formwork.ValidationError) as failure:
        engine.validate_template(TEMPLATE, formwork.ValidateConfig(), "t.yaml")
    text = str(failure.value)
    assert "'data.team.missing.violation'" in text and "'policies/missing.rego'" in text, text
    assert "missing required field 'message'" in text, text


@pytest.mark.parametrize("expression,form", [
    ("[1, 2].exists(i, v, v > i)", "exists(i, v, ...)"),
    ("{'a': 1}.all(k, v, v > 0)", "all(i, v, ...)"),
    ("[1].exists_one(i, v, v == 1)", "exists_one(i, v, ...)"),
])
def test_a_two_variable_comprehension_is_refused_when_the_cel_rule_is_loaded(expression: str, form: str) -> None:
    rules = ('{"rules": [{"rule_id": "TWO", "severity": "WARN", "message": "m", "expression": "%s"}]}'
             % expression.replace('"', '\\"'))
    source = formwork.ExternalRuleSource(name="rules/two.json", content=rules)
    for build in (lambda: formwork.PyCelEngine(formwork.EngineConfig(custom_rules=[source])),
                  lambda: formwork.PyCompositeEngine(formwork.CompositeEngineConfig(cel_rules=[source]))):
        with pytest.raises(formwork.ValidationError) as failure:
            build()
        text = str(failure.value)
        assert "rules/two.json" in text and f"two-variable comprehension '{form}' is not supported" in text, text
