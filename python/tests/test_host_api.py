"""What a Python user sees of the package itself: argument errors, enumeration names, type
hints and the version."""
from __future__ import annotations

import inspect
import typing
from pathlib import Path

import pytest

import formwork
from formwork import _generated as gen

TEMPLATE = b"Resources:\n  Topic:\n    Type: AWS::SNS::Topic\n"


@pytest.mark.parametrize("call, argument, expected", [
    # the natural slip: the file name where the config goes
    (lambda e: e.validate_template(TEMPLATE, "t.yaml"), "config", "ValidateConfig"),
    (lambda e: e.validate_template(TEMPLATE, formwork.ValidateConfig(), 7), "file_path", "str"),
    (lambda e: e.validate_template(12, formwork.ValidateConfig()), None, "bytes or str"),
    (lambda e: e.validate_template(TEMPLATE, formwork.ValidateConfig(severity_level="warn")),
     "config", "Severity"),
    (lambda e: e.validate_template(TEMPLATE, formwork.ValidateConfig(include=["E3012"])),
     "config", "RuleFilterConfig"),
    (lambda e: e.validate_aws_cli_command(formwork.ValidateConfig()), None, "AwsCliCommandContext"),
    (lambda e: type(e)(formwork.ValidateConfig()), "config", "EngineConfig"),
    (lambda e: formwork.PySchemaValidator().validate("Resources: {}"), None, "PySemanticModel"),
    (lambda e: formwork.PySchemaValidator(formwork.EngineConfig()), "config", "SchemaValidatorConfig"),
    (lambda e: formwork.PySemanticModel(TEMPLATE).source_location(3), "path", "str"),
])
def test_wrong_argument_types_raise_type_error_naming_argument_and_type(
        cel: formwork.PyCelEngine, call, argument, expected) -> None:
    with pytest.raises(TypeError) as caught:
        call(cel)
    text = str(caught.value)
    assert expected in text
    if argument is not None:
        assert f"'{argument}'" in text


def test_enumerations_print_their_names() -> None:
    assert str(formwork.Severity.Warn) == "Warn"
    assert f"{formwork.Severity.Error}" == "Error"
    assert f"{formwork.EntityType.Resource}" == "Resource"
    assert "%s" % formwork.ReportStatus.Ok == "Ok"
    # still integers where a number is asked for
    assert f"{formwork.Severity.Warn:d}" == str(int(formwork.Severity.Warn))
    assert formwork.Severity.Warn == int(formwork.Severity.Warn)
    for enum in (formwork.Severity, formwork.EntityType, formwork.RuleOrigin, formwork.DetailLevel):
        for member in enum:
            assert str(member) == member.name


def test_version_and_typing_marker() -> None:
    assert formwork.__version__ == formwork.version()
    assert formwork.__version__ == formwork.PyCelEngine().validate_template(TEMPLATE).version
    assert (Path(formwork.__file__).parent / "py.typed").is_file()


def _public_callables():
    for name in formwork.__all__:
        obj = getattr(formwork, name)
        if inspect.isclass(obj):
            for attr, member in vars(obj).items():
                if (not attr.startswith("_") or attr == "__init__") and inspect.isfunction(member):
                    yield f"{name}.{attr}", member
        elif inspect.isfunction(obj):
            yield name, obj


def test_every_public_callable_and_record_field_has_type_hints() -> None:
    missing = []
    for name, fn in _public_callables():
        hints = typing.get_type_hints(fn, localns=vars(gen) | vars(formwork))
        params = [p for p in inspect.signature(fn).parameters.values() if p.name not in ("self", "cls")]
        if "return" not in hints or any(p.name not in hints for p in params):
            missing.append(name)
    assert missing == []
    for name in gen.__all__:
        obj = getattr(gen, name)
        fields = getattr(obj, "__dataclass_fields__", None)
        if fields:
            hints = typing.get_type_hints(obj, vars(gen))
            assert set(fields) <= set(hints), name
