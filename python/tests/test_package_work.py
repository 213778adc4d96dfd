"""The package's own work around the library: what importing it builds, and what decoding a
report costs in Python calls (bounded as counts, never as time)."""
from __future__ import annotations

import copy
import dataclasses
import logging
import os
import pickle
import subprocess
import sys
import tracemalloc
from typing import Any, Dict

import pytest

import formwork
from formwork import _generated as gen

# A template with several findings of several kinds: a reference cycle, an unknown property,
# a bad value and a reference to nothing.
FINDINGS_TEMPLATE = b"""AWSTemplateFormatVersion: "2010-09-09"
Parameters:
  Unused:
    Type: String
Resources:
  A:
    Type: AWS::SNS::Topic
    DependsOn: B
  B:
    Type: AWS::SNS::Topic
    DependsOn: A
  Queue:
    Type: AWS::SQS::Queue
    Properties:
      Colour: blue
      DelaySeconds: lots
      QueueName: !Ref Nowhere
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: Not_A_Valid_Name
"""


def _profiled_events(call: Any) -> Dict[str, int]:
    """The Python-level calls and the calls of built-in functions made while `call` runs, in
    this thread. A string made from its bytes by their decode() method is counted apart
    ("decode"), not among the built-in calls: made by str(bytes, "utf-8") it is a call of a type,
    which the profiler does not see, so the built-in calls count the same work either way. A
    record made by object.__new__ (its fields then stored, as its constructor would) is counted
    apart as well ("new"): it stands for the call of the record's constructor."""
    counts = {"call": 0, "c_call": 0, "decode": 0, "new": 0}

    def profile(frame: Any, event: str, arg: Any) -> None:
        if event == "c_call" and getattr(arg, "__name__", "") == "decode" and type(getattr(arg, "__self__", None)) is bytes:
            counts["decode"] += 1
        elif event == "c_call" and arg is object.__new__:
            counts["new"] += 1
        elif event in counts:
            counts[event] += 1

    sys.setprofile(profile)
    try:
        call()
    finally:
        sys.setprofile(None)
    return counts


def _more_findings(copies: int) -> bytes:
    """FINDINGS_TEMPLATE with `copies` more copies of its queue, each with the queue's findings."""
    queue = FINDINGS_TEMPLATE[FINDINGS_TEMPLATE.index(b"  Queue:"):FINDINGS_TEMPLATE.index(b"  Bucket:")]
    return FINDINGS_TEMPLATE + b"".join(queue.replace(b"  Queue:", b"  Queue%d:" % i) for i in range(copies))


def test_a_report_is_decoded_with_a_few_calls_per_finding(engines: dict) -> None:
    for kind in ("cel", "rego"):
        engine = engines[kind]
        seen = []
        for template in (FINDINGS_TEMPLATE, _more_findings(8)):
            report = engine.validate_template(template, formwork.ValidateConfig(), "t.yaml")
            # The findings are decoded when first read: the validation and that first read.
            counts = _profiled_events(
                lambda: engine.validate_template(template, formwork.ValidateConfig(), "t.yaml").diagnostics)
            seen.append((len(report.diagnostics), counts))
        (few, at_few), (many, at_many) = seen
        assert few >= 5 and many >= few + 16, (kind, few, many)
        per_finding = {event: (at_many[event] - at_few[event]) / (many - few) for event in at_few}
        # Decoded field by field, each finding took about 115 Python calls and 75 calls of
        # built-in functions (reads of the bytes among them); decoded as whole records, a
        # finding takes its record's decoder and a read per field that is not of fixed size.
        assert per_finding["c_call"] <= 30, (kind, per_finding)
        # A finding's four line and column numbers, each optional, are read by one struct
        # when all are present (they took one read each, 24 built-in calls a finding).
        assert per_finding["c_call"] <= 21, (kind, per_finding)
        # The records are made without a call of their constructors, a Python frame each;
        # those that only a finding holds (its entity, context, related resources) are read
        # inside the finding's decoder, without one of their own; and the findings are read by
        # one decoder of the whole list, without a call per finding: about 9.4 Python calls a
        # finding with all three. A number or tag before a length, count or tag is read with
        # it by one struct (21 built-in calls a finding).
        assert per_finding["call"] <= 5, (kind, per_finding)
        assert per_finding["c_call"] <= 20, (kind, per_finding)
        assert per_finding["call"] + per_finding["new"] <= 7, (kind, per_finding)
        # Each of a finding's strings is made from its bytes once (this finding has ten or
        # eleven: its rule, message, entity, path, category, documentation, description and
        # context).
        assert per_finding["decode"] <= 11, (kind, per_finding)


def test_a_validation_decodes_its_findings_when_they_are_first_read(engines: dict) -> None:
    for kind in ("cel", "rego"):
        engine = engines[kind]
        seen = []
        for template in (FINDINGS_TEMPLATE, _more_findings(8)):
            counts = _profiled_events(lambda: engine.validate_template(template, formwork.ValidateConfig(), "t.yaml"))
            report = engine.validate_template(template, formwork.ValidateConfig(), "t.yaml")
            assert report.metadata.counts.warnings + report.metadata.counts.errors > 0
            seen.append((len(report.diagnostics), counts))
        (few, at_few), (many, at_many) = seen
        assert many >= few + 16, (kind, few, many)
        # The call itself does the same work whatever the number of findings (it decoded
        # every finding, about 6 calls and 25 built-in calls each).
        assert at_many == at_few, (kind, at_few, at_many)

        report = engine.validate_template(_more_findings(2), formwork.ValidateConfig(), "t.yaml")
        copied = copy.copy(report)  # a copy and a pickle hold the findings themselves
        pickled = pickle.loads(pickle.dumps(engine.validate_template(_more_findings(2), formwork.ValidateConfig(),
                                                                     "t.yaml")))
        assert copied.diagnostics == pickled.diagnostics == report.diagnostics and report.diagnostics
        assert set(vars(report)) == {f.name for f in dataclasses.fields(report)}
        assert set(vars(pickled)) == set(vars(report))
        assert report.diagnostics is report.diagnostics
        with pytest.raises(AttributeError):
            report.no_such_field  # noqa: B018


def test_a_validation_calls_none_of_the_work_it_leaves_out(engines: dict) -> None:
    called = set()

    def profile(frame: Any, event: str, arg: Any) -> None:
        if event == "call":
            called.add(frame.f_code.co_name)

    for kind in ("cel", "rego"):
        engines[kind].validate_template(FINDINGS_TEMPLATE, formwork.ValidateConfig(), "t.yaml")
        sys.setprofile(profile)
        try:
            engines[kind].validate_template(FINDINGS_TEMPLATE, formwork.ValidateConfig(), "t.yaml")
        finally:
            sys.setprofile(None)
    left_out = {
        "getLogger": "the formwork logger is looked up once",
        "byte_seq": "a template goes into the library's buffer without an encoding",
        "_dec_Diagnostic": "the findings are decoded when first read",
        "_dec_Diagnostic_list": "the findings are decoded when first read",
        "_dec_PhaseMetric": "fixed-size records are read inside their holder",
        "_write_ValidateConfig": "a config equal to ValidateConfig() is encoded once, not on every call",
        "fast": "a whole result is decoded straight over its bytes, not through a Reader",
        "__eq__": "a config equal to ValidateConfig() is recognised by its fields, without the records' equality",
        "call": "a validation takes its own path, not the loops of the general call",
    }
    assert not called & set(left_out), {name: left_out[name] for name in called & set(left_out)}


def test_a_validation_is_a_few_calls_in_python(engines: dict) -> None:
    # Everything the package does around the library for one validation, findings left unread:
    # with a config equal to ValidateConfig() it took 24 Python calls and 61 built-in calls
    # (the general call's loops, the config's equality through four records' __eq__, a
    # buffer method per argument, the result's bytes read by string_at, a Python function
    # around a foreign call); without a config, 21 and 61. The template's warnings reach
    # no handler here, as in a program that leaves logging unconfigured.
    logger = logging.getLogger("formwork")
    propagate, logger.propagate = logger.propagate, False
    try:
        for kind in ("cel", "rego"):
            engine = engines[kind]
            config = formwork.ValidateConfig()
            engine.validate_template(FINDINGS_TEMPLATE, config, "t.yaml")
            given = _profiled_events(lambda: engine.validate_template(FINDINGS_TEMPLATE, config, "t.yaml"))
            default = _profiled_events(lambda: engine.validate_template(FINDINGS_TEMPLATE))
            # (A record made by object.__new__ counts as the built-in call it is here.)
            assert given["call"] <= 10 and given["c_call"] + given["new"] <= 37, (kind, given)
            assert default["call"] <= 11 and default["c_call"] + default["new"] <= 34, (kind, default)
    finally:
        logger.propagate = propagate


def test_a_validation_crosses_into_the_library_a_few_times(engines: dict) -> None:
    # Three argument buffers, each made by one call that copies the bytes, the reference of
    # the engine, the call, and freeing the result. A buffer was allocated and then written
    # (the template's count and bytes apart): eleven crossings.
    lib = formwork.library()
    crossings = []

    def counted(name: str, fn: Any) -> Any:
        def call(*args: Any) -> Any:
            crossings.append(name)
            return fn(*args)
        return call

    for kind in ("cel", "rego"):
        engine = engines[kind]
        key = f"{engine._kind}.validate_template"
        saved = (lib._alloc, lib._from_bytes, lib._free, lib.entry[key], lib.clone[engine._kind],
                 formwork._library._memmove)
        lib._alloc, lib._from_bytes, lib._free = (counted(n, f) for n, f in zip(("alloc", "from_bytes", "free"),
                                                                                  saved))
        lib.entry[key] = counted("call", saved[3])
        lib.clone[engine._kind] = counted("clone", saved[4])
        formwork._library._memmove = counted("memmove", saved[5])
        try:
            crossings.clear()
            report = engine.validate_template(FINDINGS_TEMPLATE, formwork.ValidateConfig(), "t.yaml")
        finally:
            (lib._alloc, lib._from_bytes, lib._free, lib.entry[key], lib.clone[engine._kind],
             formwork._library._memmove) = saved
        assert report.diagnostics
        assert sorted(crossings) == ["call", "clone", "free", "from_bytes", "from_bytes", "from_bytes"], crossings


# Configs a validation must read as given, whatever config the calls before it had.
def _mutated_default() -> formwork.ValidateConfig:
    config = formwork.ValidateConfig()
    config.include.ids.append("W2001")
    return config


CONFIG_CASES = [
    ("the default", formwork.ValidateConfig, lambda d: len(d) > 1),
    ("a default whose include list changed after it was made", _mutated_default,
     lambda d: d and {x.rule_id for x in d} == {"W2001"}),
    ("the standard detail level", lambda: formwork.ValidateConfig(detail_level=formwork.DetailLevel.Standard),
     lambda d: d and all(x.rule_description is None for x in d)),
    ("the default again", formwork.ValidateConfig, lambda d: any(x.rule_description for x in d)),
]


def test_each_config_is_read_as_given(engines: dict) -> None:
    for kind in ("cel", "rego"):
        for what, make, holds in CONFIG_CASES:
            findings = engines[kind].validate_template(FINDINGS_TEMPLATE, make(), "t.yaml").diagnostics
            assert holds(findings), (kind, what, [(d.rule_id, d.rule_description) for d in findings])
        # A field of the wrong type is refused, also where the default leaves it absent.
        with pytest.raises(TypeError, match="expected a bool"):
            engines[kind].validate_template(FINDINGS_TEMPLATE, formwork.ValidateConfig(strict=1), "t.yaml")


def test_a_validation_without_a_config_makes_none(engines: dict) -> None:
    # Without a config, the package's own default is used as it stands: no config is made,
    # compared or encoded (one config and its three parts were made, then compared).
    for kind in ("cel", "rego"):
        seen = []

        def profile(frame: Any, event: str, arg: Any) -> None:
            if event == "call" and frame.f_code.co_name in ("__init__", "__eq__", "_write_ValidateConfig"):
                seen.append((frame.f_code.co_name, type(frame.f_locals.get("self")).__name__))

        engines[kind].validate_template(FINDINGS_TEMPLATE)
        sys.setprofile(profile)
        try:
            report = engines[kind].validate_template(FINDINGS_TEMPLATE)
        finally:
            sys.setprofile(None)
        config_parts = {"ValidateConfig", "RuleFilterConfig", "PseudoParameterOverrides"}
        assert not [s for s in seen if s[1] in config_parts or s[0] == "_write_ValidateConfig"], seen
        assert report.diagnostics == engines[kind].validate_template(FINDINGS_TEMPLATE, formwork.ValidateConfig(),
                                                                     "").diagnostics


def test_records_of_fixed_size_values_are_read_inside_their_holder(engines: dict) -> None:
    # A report's head: its own decoders (the head the whole and the deferred decoder share) and the
    # metadata's; the timings (seven phase timings) and the counts (five integers) are read within
    # them, not by a decoder each.
    decoders = []
    constructed = []  # the records whose constructor ran

    def profile(frame: Any, event: str, arg: Any) -> None:
        if event == "call" and frame.f_code.co_name.startswith("_dec_"):
            decoders.append(frame.f_code.co_name)
        if event == "call" and frame.f_code.co_name == "__init__" and "self" in frame.f_locals:
            constructed.append(type(frame.f_locals["self"]).__name__)

    engine = engines["cel"]
    engine.validate_template(FINDINGS_TEMPLATE, formwork.ValidateConfig(), "t.yaml")
    sys.setprofile(profile)
    try:
        report = engine.validate_template(FINDINGS_TEMPLATE, formwork.ValidateConfig(), "t.yaml")
    finally:
        sys.setprofile(None)
    # The metadata, held by the report alone, is read inside the head (it had a decoder of its own).
    assert sorted(decoders) == ["_dec_ValidationReport_deferred", "_dec_ValidationReport_head"]
    # Nor is a constructor of theirs called: they only store their fields, so they are made as
    # their constructor would make them (the seven timings, the timings record and the counts
    # took ten constructor calls).
    assert not {"PhaseMetric", "PerformanceMetrics", "Summary"} & set(constructed), constructed
    assert report.performance.validate_total.duration_ms > 0 and report.metadata.counts.warnings > 0


def test_findings_bytes_a_decoder_refuses_are_named_when_first_read(engines: dict) -> None:
    lib = formwork.library()
    key = f"{engines['cel']._kind}.validate_template"
    item = gen.CALLABLES[key]
    seen = []

    def keep(r: Any) -> Any:
        seen.append(bytes(r._bytes))
        return item.result(r)

    gen.CALLABLES[key] = item._replace(result=keep)
    try:
        engines["cel"].validate_template(FINDINGS_TEMPLATE, formwork.ValidateConfig(), "t.yaml")
    finally:
        gen.CALLABLES[key] = item
    whole = seen[0]
    assert gen.Reader(whole).whole(item.result).diagnostics == gen.Reader(whole).whole(
        gen._read_ValidationReport_by_field).diagnostics
    # One byte more than the report: the junk is found when the findings are read.
    late = gen.Reader(whole + b"\0").whole(item.result)
    assert late.status is not None
    with pytest.raises(formwork.WireError, match=r"junk data left in buffer after lifting \(count: 1\)"):
        late.diagnostics  # noqa: B018
    # A finding cut short.
    with pytest.raises(formwork.WireError, match="not enough bytes remaining"):
        gen.Reader(whole[:-3]).whole(item.result).diagnostics  # noqa: B018
    assert lib is formwork.library()


def test_a_template_goes_to_the_library_without_copies_in_python(engines: dict) -> None:
    # Two megabytes of comments: the template crosses as its own bytes, written into the
    # library's buffer (it was copied into an encoding, then into bytes, first).
    template = FINDINGS_TEMPLATE + b"".join(b"# " + b"x" * 1021 + b"\n" for _ in range(2048))
    for kind in ("cel", "rego"):
        engines[kind].validate_template(template, formwork.ValidateConfig(), "t.yaml")
        tracemalloc.start()
        try:
            report = engines[kind].validate_template(template, formwork.ValidateConfig(), "t.yaml")
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        assert report.diagnostics
        assert peak < len(template) // 4, (kind, peak)


def test_an_oversize_template_is_refused_without_being_copied_whole(engines: dict, monkeypatch: Any) -> None:
    # Four times the size limit, in each form a template may take: the library is handed no
    # more than one byte past the limit, Python copies no more than that twice, and the report
    # is the one a template one byte over the limit gets.
    from formwork import _objects

    limit = _objects._MAX_TEMPLATE_BYTES
    lib = formwork.library()
    handed: list = []
    real_buffer = lib.buffer

    def recording_buffer(data: Any, prefix: bytes = b"", status: Any = None) -> Any:
        handed.append(len(data))
        return real_buffer(data, prefix, status)

    monkeypatch.setattr(lib, "buffer", recording_buffer)
    expected = engines["cel"].validate_template(b" " * (limit + 1), formwork.ValidateConfig(), "t.yaml")
    assert [d.rule_id for d in expected.diagnostics] == ["F1101"]
    big = b" " * (4 * limit)
    cases = {"bytes": big, "bytearray": bytearray(big), "memoryview": memoryview(big)}
    for kind in ("cel", "rego"):
        for form, template in cases.items():
            handed.clear()
            tracemalloc.start()
            try:
                report = engines[kind].validate_template(template, formwork.ValidateConfig(), "t.yaml")
                _, peak = tracemalloc.get_traced_memory()
            finally:
                tracemalloc.stop()
            assert [(d.rule_id, d.message) for d in report.diagnostics] == [
                (d.rule_id, d.message) for d in expected.diagnostics], (kind, form)
            assert handed and max(handed) <= limit + 1, (kind, form, handed)
            assert peak < 2 * limit + (1 << 20), (kind, form, peak)
    del cases, big
    with pytest.raises(Exception) as refused:
        formwork.PySemanticModel(b" " * (4 * limit))
    assert "maximum size" in str(refused.value)
    assert max(handed) <= limit + 1, handed


def test_records_decoded_whole_equal_those_decoded_field_by_field(engines: dict) -> None:
    detailed = formwork.ValidateConfig(detail_level=formwork.DetailLevel.Detailed)
    for kind in ("cel", "rego"):
        lib = formwork.library()
        item = gen.CALLABLES[f"{engines[kind]._kind}.validate_template"]
        seen = []
        original = item.result

        def keep(r: Any) -> Any:
            seen.append(bytes(r._bytes))
            return original(r)

        gen.CALLABLES[f"{engines[kind]._kind}.validate_template"] = item._replace(result=keep)
        try:
            report = engines[kind].validate_template(FINDINGS_TEMPLATE, detailed, "t.yaml")
        finally:
            gen.CALLABLES[f"{engines[kind]._kind}.validate_template"] = item
        by_field = gen.Reader(seen[0]).whole(gen._read_ValidationReport_by_field)
        assert report == by_field
        assert any(d.context is not None for d in report.diagnostics)
        assert lib is formwork.library()


# Counts the functions built from text (as dataclass builds each record's methods) while the
# package is imported in a fresh interpreter.
_IMPORT_SCRIPT = """
import sys
built = []
def hook(event, args):
    if event == "exec" and getattr(args[0], "co_filename", "") == "<string>":
        built.append(args[0])
sys.addaudithook(hook)
import formwork
print(len(built))
"""


def test_importing_the_package_builds_no_methods_from_text() -> None:
    out = subprocess.run([sys.executable, "-c", _IMPORT_SCRIPT], capture_output=True, text=True, check=True,
                         env=dict(os.environ), timeout=120).stdout
    # The standard library's own (about 15) and the two template dataclasses whose parameters
    # the records share (9); a dataclass per record built its methods with exec, three or more
    # each, about 300 in all.
    assert int(out) <= 40, out


# Counts the classes the dataclasses module works out the fields of while the package is
# imported in a fresh interpreter, then uses some records as dataclasses there.
_FIELDS_SCRIPT = """
import sys
processed = []
def profile(frame, event, arg):
    if event == "call" and frame.f_code.co_name == "_process_class" and frame.f_code.co_filename.endswith("dataclasses.py"):
        processed.append(frame.f_locals["cls"].__name__)
loaded = set(sys.modules)
sys.setprofile(profile)
import formwork
sys.setprofile(None)
at_import = list(processed)
loaded = set(sys.modules) - loaded
assert not loaded & {"dataclasses", "inspect"}, sorted(loaded)
sys.setprofile(profile)
import dataclasses
assert dataclasses.is_dataclass(formwork.SourceSpan) and dataclasses.is_dataclass(formwork.Entity(logical_id="A", entity_type=formwork.EntityType.Resource))
assert [f.name for f in dataclasses.fields(formwork.Entity)] == ["logical_id", "entity_type", "resource_type"]
match formwork.SourceSpan(1, 2, 3, 4):
    case formwork.SourceSpan(line, column):
        assert (line, column) == (1, 2)
v = formwork.AwsCliValueInteger(3)
assert dataclasses.replace(v, value=4) == formwork.AwsCliValueInteger(4)
assert formwork.AwsCliValueInteger.__dataclass_params__.frozen
sys.setprofile(None)
import threading
seen = []
threads = [threading.Thread(target=lambda: seen.append(
    (dataclasses.is_dataclass(formwork.RuleInfo), [f.name for f in dataclasses.fields(formwork.RuleInfo)],
     formwork.RuleInfo.__match_args__))) for _ in range(8)]
for t in threads:
    t.start()
for t in threads:
    t.join()
assert len(seen) == 8 and all(s == seen[0] for s in seen) and seen[0][0] and seen[0][1][0] == "id", seen
print(len(at_import), sorted(set(processed) - set(at_import) - {"Template"}))  # the parameters' templates
"""


def test_importing_the_package_works_out_no_record_fields() -> None:
    out = subprocess.run([sys.executable, "-c", _FIELDS_SCRIPT], capture_output=True, text=True, check=True,
                         env=dict(os.environ), timeout=120).stdout.split(" ", 1)
    # A record's fields are worked out when a caller first uses it as a dataclass, once (there
    # were 80 at import), and the import loads neither dataclasses nor inspect.
    assert int(out[0]) == 0, out
    assert out[1].strip() == "['AwsCliValueInteger', 'Entity', 'SourceSpan']", out


def test_records_are_the_dataclasses_they_were() -> None:
    d = formwork.Diagnostic(rule_id="E1", severity=formwork.Severity.Error, message="m",
                            source=formwork.RuleOrigin.Custom)
    assert dataclasses.is_dataclass(d)
    assert [f.name for f in dataclasses.fields(d)][:4] == ["rule_id", "severity", "message", "source"]
    assert repr(d).startswith("Diagnostic(rule_id='E1', severity=<Severity.Error: 3>, message='m', ")
    assert dataclasses.replace(d, message="x") == formwork.Diagnostic("E1", formwork.Severity.Error, "x",
                                                                      formwork.RuleOrigin.Custom)
    assert d != dataclasses.replace(d, message="x") and d.__hash__ is None
    assert dataclasses.asdict(formwork.SourceSpan(1, 2, 3, 4)) == {"start_line": 1, "start_column": 2,
                                                                    "end_line": 3, "end_column": 4}
    assert formwork.Diagnostic.__dataclass_params__.eq and not formwork.Diagnostic.__dataclass_params__.frozen
    # The variants stay frozen and hashable.
    v = gen.AwsCliValueInteger(3)
    assert gen.AwsCliValueInteger.__dataclass_params__.frozen and hash(v) == hash(gen.AwsCliValueInteger(3))
    try:
        v.value = 4  # type: ignore[misc]
    except dataclasses.FrozenInstanceError:
        pass
    else:
        raise AssertionError("a variant took an assignment")
    # A default made anew for each record, and a required field after a defaulted one.
    assert formwork.ValidateConfig().include is not formwork.ValidateConfig().include
    assert str(__import__("inspect").signature(formwork.ValidateConfig)).startswith(
        "(include: 'RuleFilterConfig' = <factory>,")
