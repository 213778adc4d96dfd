"""The exported objects end to end through the library: engines, the semantic model and the
schema validator, their errors, and the references they hold."""
from __future__ import annotations

import copy
import ctypes
import gc
import pickle
import threading

import pytest

import formwork
from formwork import _generated as gen
from formwork._library import CallStatus

TEMPLATE = b"""AWSTemplateFormatVersion: "2010-09-09"
Description: one bucket and one queue
Parameters:
  Env:
    Type: String
    AllowedValues: [dev, prod]
    Default: dev
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: Not_A_Valid_Name
      Nope: 1
      VersioningConfiguration:
        Status: !If [IsProd, Enabled, Suspended]
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      QueueName: !GetAtt Bucket.Arn
Outputs:
  Arn:
    Value: !GetAtt Bucket.Arn
"""

VALID = b"""Resources:
  Topic:
    Type: AWS::SNS::Topic
"""


def finding_keys(report: formwork.ValidationReport) -> list:
    return [(d.rule_id, d.start_line, d.message) for d in report.diagnostics]


@pytest.mark.parametrize("kind", ["cel", "rego", "composite"])
def test_validate_round_trip(engines: dict, kind: str) -> None:
    engine = engines[kind]
    assert engine.engine_name() == kind
    report = engine.validate_template(TEMPLATE, formwork.ValidateConfig(), "t.yaml")
    assert report.file_path == "t.yaml" and report.version == "1.12.1"
    assert report.status == formwork.ReportStatus.Ok
    assert report.metadata.resources_scanned == 2 and report.metadata.rules_evaluated > 0
    rules = {d.rule_id for d in report.diagnostics}
    assert {"F3002", "I9001"} <= rules  # the unknown property 'Nope'; a create-only name
    nope = next(d for d in report.diagnostics if "'Nope'" in d.message)
    assert nope.entity == formwork.Entity("Bucket", formwork.EntityType.Resource, "AWS::S3::Bucket")
    assert nope.start_line is not None and nope.severity == formwork.Severity.Fatal
    assert nope.phase is not None and nope.rule_description  # the Detailed level by default
    counts = report.metadata.counts
    by_severity = {s: sum(1 for d in report.diagnostics if d.severity == s) for s in formwork.Severity}
    assert (counts.fatal, counts.errors, counts.warnings, counts.informational, counts.debug) == (
        by_severity[formwork.Severity.Fatal], by_severity[formwork.Severity.Error],
        by_severity[formwork.Severity.Warn], by_severity[formwork.Severity.Info],
        by_severity[formwork.Severity.Debug])
    perf = report.performance
    assert perf.validate_total.duration_ms >= perf.rule_evaluation.duration_ms >= 0
    # Any bytes-like template is taken as its bytes.
    assert finding_keys(engine.validate_template(memoryview(TEMPLATE), file_path="t.yaml")) == finding_keys(report)


def test_valid_template_has_no_findings_at_warn(engines: dict) -> None:
    config = formwork.ValidateConfig(severity_level=formwork.Severity.Warn)
    for kind, engine in engines.items():
        report = engine.validate_template(VALID, config, "valid.yaml")
        assert report.diagnostics == [], kind


def test_per_call_settings_reach_the_pipeline(cel: formwork.PyCelEngine) -> None:
    standard = cel.validate_template(TEMPLATE, formwork.ValidateConfig(detail_level=formwork.DetailLevel.Standard))
    assert standard.diagnostics and all(d.phase is None and d.context is None for d in standard.diagnostics)
    only = cel.validate_template(TEMPLATE, formwork.ValidateConfig(include=formwork.RuleFilterConfig(ids=["F3002"])))
    assert {d.rule_id for d in only.diagnostics} == {"F3002"} and only.metadata.suppressed > 0
    errors = cel.validate_template(TEMPLATE, formwork.ValidateConfig(severity_level=formwork.Severity.Error))
    assert errors.metadata.severity_level == formwork.Severity.Error
    assert all(d.severity >= formwork.Severity.Error for d in errors.diagnostics)
    with pytest.raises(TypeError, match="argument .file_path.: expected a str"):
        cel.validate_template(VALID, None, 42)  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        cel.validate_template(VALID, formwork.ValidateConfig(strict="yes"))  # type: ignore[arg-type]
    unparsable = cel.validate_template(b"{ not json", file_path="bad.json")
    assert unparsable.status == formwork.ReportStatus.Error
    assert [d.rule_id for d in unparsable.diagnostics] == ["F1101"]


def test_operation_errors_raise_validation_error(cel: formwork.PyCelEngine) -> None:
    bad_schema = formwork.SchemaValidatorConfig(
        additional_schemas=[formwork.AdditionalSchemaSource(schema="not a schema")])
    cases = [
        ("schema validator", lambda: formwork.PySchemaValidator(bad_schema)),
        ("cel engine", lambda: formwork.PyCelEngine(formwork.EngineConfig(schema_validator_config=bad_schema))),
        ("composite engine",
         lambda: formwork.PyCompositeEngine(formwork.CompositeEngineConfig(schema_validator_config=bad_schema))),
        ("bad cel rule file", lambda: formwork.PyCelEngine(formwork.EngineConfig(
            custom_rules=[formwork.ExternalRuleSource(name="r.json", content="{")]))),
        ("rego module in a built-in package", lambda: formwork.PyRegoEngine(formwork.EngineConfig(
            custom_rules=[formwork.ExternalRuleSource(
                name="org.rego", content="package resources\nimport rego.v1\nviolation contains 1 if false\n")]))),
        ("unparsable model", lambda: formwork.PySemanticModel.parse(b"{ not json")),
        ("invalid include pattern", lambda: cel.validate_template(VALID, formwork.ValidateConfig(
            include=formwork.RuleFilterConfig(id_patterns=["("])))),
    ]
    for name, call in cases:
        with pytest.raises(formwork.ValidationError) as failure:
            call()
        assert isinstance(failure.value, formwork.ValidationError.Engine), name
        assert failure.value.msg and str(failure.value) == failure.value.msg, name
    with pytest.raises(formwork.ValidationError, match="Invalid additional schema"):
        formwork.PySchemaValidator(bad_schema)
    # The engine is still usable after its failed call.
    assert cel.validate_template(VALID).status == formwork.ReportStatus.Ok


def test_unexpected_failures_raise_interface_error(cel: formwork.PyCelEngine) -> None:
    lib = formwork.library()
    handle = lib.clone["PyCelEngine"](cel._handle)
    config = lib.buffer(formwork._wire.encode(formwork.ValidateConfig(), gen._write_ValidateConfig) + b"\x00")
    status = CallStatus()
    out = lib.entry["PyCelEngine.validate_template"](
        handle, lib.buffer(formwork._wire.encode(VALID, formwork._wire.Writer.byte_seq)), config,
        lib.buffer(b"t"), ctypes.byref(status))
    assert status.code == 2 and out.len == 0
    with pytest.raises(formwork.InterfaceError) as failure:
        lib._check(status)
    assert str(failure.value) == "Failed to convert arg 'config':\njunk data left in buffer after lifting (count: 1)"


def test_objects_give_up_their_reference_when_deleted() -> None:
    lib = formwork.library()
    objects = [
        ("PyCelEngine", formwork.PyCelEngine()),
        ("PySemanticModel", formwork.PySemanticModel.parse(VALID)),
        ("PySchemaValidator", formwork.PySchemaValidator()),
    ]
    for kind, obj in objects:
        handle = obj._handle
        for _ in range(3):  # calls take references of their own; the object keeps its one
            if kind == "PySemanticModel":
                assert obj.conditions() == []
            else:
                assert obj.list_rules()
        probe = lib.clone[kind](handle)
        assert probe == handle
        lib.free(kind, probe)
    # A copy holds a reference of its own, so each goes without freeing the other's.
    twin = copy.copy(objects[0][1])
    assert twin._handle == objects[0][1]._handle
    deep = copy.deepcopy(objects[1][1])
    with pytest.raises(TypeError, match="cannot be pickled"):
        pickle.dumps(objects[2][1])
    del deep
    gc.collect()
    assert objects[1][1].conditions() == []
    handles = [(kind, obj._handle) for kind, obj in objects]
    del objects, obj
    gc.collect()
    assert twin.engine_name() == "cel"
    del twin
    gc.collect()
    for kind, handle in handles:
        assert lib.clone[kind](handle) == 0, kind  # the object is gone: its handle is refused


def test_threads_share_one_engine_with_identical_reports(cel: formwork.PyCelEngine) -> None:
    expected = finding_keys(cel.validate_template(TEMPLATE, file_path="t.yaml"))
    results: list = []
    errors: list = []

    def work() -> None:
        try:
            for _ in range(4):
                results.append(cel.validate_template(TEMPLATE, file_path="t.yaml"))
        except BaseException as e:  # noqa: BLE001
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(results) == 32
    for report in results:
        assert finding_keys(report) == expected
        assert report.diagnostics == results[0].diagnostics and report.metadata == results[0].metadata


def test_semantic_model_queries() -> None:
    model = formwork.PySemanticModel.parse(TEMPLATE)
    assert model.description() == "one bucket and one queue"
    assert model.format_version() == "2010-09-09"
    assert model.conditions() == ["IsProd"] and model.transforms() == []
    params = model.parameters()
    assert params["Env"].param_type == "String" and params["Env"].allowed_values == ["dev", "prod"]
    assert params["Env"].default == "dev" and params["Env"].no_echo is False

    resources = model.resources()
    assert set(resources) == {"Bucket", "Queue"}
    bucket = resources["Bucket"]
    assert bucket.resource_type == "AWS::S3::Bucket" and bucket.logical_id == "Bucket"
    assert bucket.properties["BucketName"] == gen.ResolvedValueConcrete("Not_A_Valid_Name")
    assert bucket.properties["Nope"] == gen.ResolvedValueConcrete(1)
    versioning = bucket.properties["VersioningConfiguration"]
    assert isinstance(versioning, gen.ResolvedValueMap)
    status = versioning.entries[0]
    assert status.key == "Status" and isinstance(status.value, gen.ResolvedValueConditional)
    assert status.value.condition == "IsProd"
    queue_name = resources["Queue"].properties["QueueName"]
    assert isinstance(queue_name, formwork.ResolvedValue)
    outputs = model.outputs()
    assert isinstance(outputs["Arn"].value, formwork.ResolvedValue)

    span = model.source_location("Resources/Bucket/Properties/Nope")
    assert span is not None and span.start_line == 15
    assert model.source_location("Resources.Bucket.Properties.Nope") is None

    dm = model.to_diagnostic_model()
    assert dm.has_parse_errors is False and set(dm.resources) == {"Bucket", "Queue"}
    assert dm.resources["Bucket"].properties["BucketName"] == "Not_A_Valid_Name"
    assert dm.template.description == "one bucket and one queue"
    assert any(e.source == "Queue" and e.target == "Bucket" for e in dm.edges)


def test_values_nested_as_deep_as_the_reader_accepts_come_back_whole() -> None:
    depth = 505  # YAML nests up to 512 levels; far beyond the interpreter's recursion limit in frames
    template = ("Resources:\n  X:\n    Type: AWS::SNS::Topic\n  T:\n    Type: AWS::SNS::Topic\n"
                "    Properties:\n      Tags: " + "[" * depth + "!GetAtt X.TopicArn" + "]" * depth + "\n")
    model = formwork.PySemanticModel.parse(template.encode())
    value = model.resources()["T"].properties["Tags"]
    for _ in range(depth):
        assert isinstance(value, gen.ResolvedValueListValue)
        value = value.items[0]
    assert value == gen.ResolvedValueReference("X", gen.RefKindGetAtt("TopicArn"))
    tags = model.to_diagnostic_model().resources["T"].properties["Tags"]
    for _ in range(depth):
        tags = tags[0]
    assert isinstance(tags, dict)  # a reference marker object
    assert formwork.PyCelEngine().validate_template(template.encode()).status != formwork.ReportStatus.Error


def test_schema_validator() -> None:
    validator = formwork.PySchemaValidator()
    rules = validator.list_rules()
    assert len(rules) == 38 and rules[0].id == "F3002" and rules[-1].id == "E3719"
    model = formwork.PySemanticModel.parse(TEMPLATE)
    result = validator.validate(model, "us-east-1")
    assert any("'Nope'" in d.message for d in result.diagnostics)
    assert all(d.phase is None for d in result.diagnostics)  # the Standard level
    assert result.metric.duration_ms >= 0
    assert model.conditions() == ["IsProd"]  # the model outlives the call that borrowed it

    overlay = formwork.SchemaValidatorConfig(additional_schemas=[formwork.AdditionalSchemaSource(schema="""{
        "typeName": "Example::Test::Thing",
        "properties": {"Name": {"type": "string"}},
        "additionalProperties": false
    }""")])
    assert formwork.PySchemaValidator(overlay).schema_count() == validator.schema_count() + 1


def test_aws_cli_commands(cel: formwork.PyCelEngine) -> None:
    # CRLF line ends, a non-ASCII description and a trailing comment: returned untouched.
    body = (b"Description: caf\xc3\xa9\r\nResources:\r\n  Q:\r\n    Type: AWS::SQS::Queue\r\n"
            b"    Properties:\r\n      Nope: 1\r\n# end\r\n")
    create_stack = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
        service_name="cloudformation", operation_name="CreateStack",
        parameters={"StackName": "s", "TemplateBody": gen.AwsCliValueBytes(body)}))
    assert create_stack.status == formwork.AwsCliCommandValidationStatus.Validated
    assert create_stack.template_source == formwork.AwsCliTemplateSource.TemplateBody
    assert create_stack.template == body  # the request's bytes, byte for byte
    assert create_stack.reason == "using exact request TemplateBody"
    assert create_stack.report.file_path == "aws-cli://cloudformation/CreateStack"
    assert any("'Nope'" in d.message for d in create_stack.report.diagnostics)

    read_only = cel.validate_aws_cli_command(formwork.AwsCliCommandContext(
        service_name="s3", operation_name="ListBuckets", parameters={}))
    assert read_only.status == formwork.AwsCliCommandValidationStatus.Skipped
    assert read_only.reason == "read-only calls do not need validation"
    assert read_only.report is None and read_only.template is None and read_only.template_source is None


CALLER_REGO = """package custom.topics
violation contains v if {
  some name
  r := input.resources[name]
  r.resourceType == "AWS::SNS::Topic"
  v := {"rule_id": "C0001", "message": sprintf("topic %s", [name]), "severity": "warn",
        "category": "Custom", "resource_id": name}
}
"""


def test_caller_rules_reach_the_composite_engine() -> None:
    engine = formwork.PyCompositeEngine(formwork.CompositeEngineConfig(
        rego_rules=[formwork.ExternalRuleSource(name="topics.rego", content=CALLER_REGO)]))
    report = engine.validate_template(VALID, formwork.ValidateConfig(disable_builtin_rules=True), "v.yaml")
    assert [(d.rule_id, d.severity, d.message, d.source, d.entity.logical_id) for d in report.diagnostics] == [
        ("C0001", formwork.Severity.Warn, "topic Topic", formwork.RuleOrigin.Custom, "Topic")]
    # A caller Rego rule is known by what its findings declared, once it has reported.
    assert "C0001" in {r.id for r in engine.list_rules()}
