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
    (lambda e: e.validate_template(12, formwork.ValidateConfig()), "template", "bytes"),
    # a file name is not the template: a str is refused, not validated as text
    (lambda e: e.validate_template("t.yaml"), "template", "bytes"),
    (lambda e: formwork.PySemanticModel("Resources: {}"), "template", "bytes"),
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


@pytest.mark.parametrize("config, field", [
    # the service in the rule's place: the filter would match nothing
    (lambda: formwork.ValidateConfig(include=formwork.RuleFilterConfig(
        services=[formwork.ServiceFilter("E3012", "ec2")])), "config.include.services[0].service"),
    (lambda: formwork.ValidateConfig(exclude=formwork.RuleFilterConfig(
        services=[formwork.ServiceFilter(service="AWS::S3"), formwork.ServiceFilter(service="S3")])),
     "config.exclude.services[1].service"),
    (lambda: formwork.ValidateConfig(pseudo_parameter_overrides=formwork.PseudoParameterOverrides(
        region="us-esat-1")), "config.pseudo_parameter_overrides.region"),
])
def test_config_that_could_match_nothing_fails_naming_the_field(cel: formwork.PyCelEngine, config, field) -> None:
    with pytest.raises(formwork.ValidationError) as caught:
        cel.validate_template(TEMPLATE, config())
    assert str(caught.value).startswith(f"{field}: ")
    with pytest.raises(TypeError) as missing:
        formwork.ServiceFilter("ec2")  # the service where the rule goes, and no service
    assert "'service'" in str(missing.value)
    with pytest.raises(formwork.ValidationError) as region:
        formwork.PySchemaValidator().validate(formwork.PySemanticModel(TEMPLATE), "eu-wset-1")
    assert str(region.value).startswith("region: ")


def test_deeply_nested_command_parameter_fails_naming_the_parameter(cel: formwork.PyCelEngine) -> None:
    def nested(depth: int, leaf):
        value = leaf
        for i in range(depth):
            value = [value] if i % 2 else {"k": value}
        return value

    def variants(depth: int):
        value = gen.AwsCliValueString("x")
        for _ in range(depth):
            value = gen.AwsCliValueArray([value])
        return value

    limit = 128  # lists and objects the library reads inside one value
    for deep in (nested(limit + 1, "x"), nested(400, "x"), variants(limit + 1), variants(5000)):
        with pytest.raises(ValueError) as caught:
            cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
                "ec2", "CreateVpc", {"CidrBlock": "10.0.0.0/16", "Nested": deep}))
        assert "'Nested'" in str(caught.value)
    for within in (nested(limit, "x"), variants(limit)):
        outcome = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
            "ec2", "CreateVpc", {"CidrBlock": "10.0.0.0/16", "Nested": within}))
        assert outcome.reason == "parameter 'Nested' has no mapping to a property on AWS::EC2::VPC"


def test_every_record_and_variant_says_what_it_holds() -> None:
    placeholders = []
    for name in gen.__all__:
        obj = getattr(gen, name)
        if not inspect.isclass(obj) or issubclass(obj, int):
            continue
        doc = (obj.__doc__ or "").strip()
        # the generator's stand-in when the interface table documents nothing
        if doc in (f"{name}.", "") or ("::" in doc and doc.endswith(".") and " " not in doc):
            placeholders.append(name)
    assert placeholders == []
