"""The Python side of the wire codec: record defaults, enumeration indexes, and the reader's
checks on bytes that do not hold the expected value."""
from __future__ import annotations

import dataclasses
import decimal
import struct

import pytest

import formwork
from formwork import _generated as gen
from formwork._wire import REQUIRED, Reader, WireError, Writer, encode


def enc(value, write) -> bytes:
    return encode(value, write)


def test_records_left_at_their_defaults_have_the_documented_bytes() -> None:
    cases = [
        ("ValidateConfig", formwork.ValidateConfig(), gen._write_ValidateConfig, bytes(79)),
        ("EngineConfig", formwork.EngineConfig(), gen._write_EngineConfig, bytes(9)),
        ("CompositeEngineConfig", formwork.CompositeEngineConfig(), gen._write_CompositeEngineConfig, bytes(13)),
        ("SchemaValidatorConfig", formwork.SchemaValidatorConfig(), gen._write_SchemaValidatorConfig, bytes(4)),
        ("PseudoParameterOverrides", formwork.PseudoParameterOverrides(), gen._write_PseudoParameterOverrides,
         bytes(7)),
        ("LogicalIdFilter", formwork.LogicalIdFilter(logical_id="P", entity_type=formwork.EntityType.Parameter),
         gen._write_LogicalIdFilter, b"\x00\x00\x00\x00\x01P\x01\x00\x00\x00\x02"),
        ("AdditionalSchemaSource", formwork.AdditionalSchemaSource(schema=""), gen._write_AdditionalSchemaSource,
         b"\x00" + bytes(4)),
    ]
    for name, value, write, expected in cases:
        assert enc(value, write) == expected, name


def test_fields_with_defaults_may_be_omitted_and_others_may_not() -> None:
    # Every record field the interface marks as defaulted can be left out: 106 in all.
    defaulted = 0
    for name in gen.__all__:
        cls = getattr(gen, name)
        if dataclasses.is_dataclass(cls) and not issubclass(cls, (gen.ResolvedValue, gen.AwsCliValue)):
            for f in dataclasses.fields(cls):
                if f.default is not dataclasses.MISSING and f.default is not REQUIRED:
                    defaulted += 1
                elif f.default_factory is not dataclasses.MISSING:
                    defaulted += 1
    assert defaulted == 106

    d = formwork.Diagnostic(rule_id="E1", severity=formwork.Severity.Error, message="m",
                            source=formwork.RuleOrigin.Custom)
    assert d.entity is None and d.related_resources is None and d.context is None
    ctx = formwork.AwsCliCommandContext(service_name="s3", operation_name="ListBuckets", parameters={})
    assert ctx.is_read_only is None
    config = formwork.ValidateConfig()
    assert config.include == formwork.RuleFilterConfig() and config.include is not config.exclude
    assert formwork.ValidateConfig().parameter_overrides is not config.parameter_overrides

    # A field that must be given, after one that may be left out, is still required.
    with pytest.raises(TypeError, match="missing required field 'description'"):
        formwork.RuleInfo(id="E1", severity=formwork.Severity.Error, origin=formwork.RuleOrigin.Schema)
    with pytest.raises(TypeError, match="missing required field 'resource_id'"):
        formwork.ResourceIdFilter(rule_id="E1")
    with pytest.raises(TypeError):
        formwork.Diagnostic(rule_id="E1")


def test_severity_is_0_to_4_in_python_and_1_to_5_on_the_wire() -> None:
    expected = [("Debug", 0), ("Info", 1), ("Warn", 2), ("Error", 3), ("Fatal", 4)]
    assert [(s.name, int(s)) for s in formwork.Severity] == expected
    for name, value in expected:
        wire = enc(formwork.Severity[name], gen._write_Severity)
        assert wire == struct.pack(">i", value + 1)
        assert Reader(wire).whole(gen._read_Severity) is formwork.Severity[name]
    # A plain integer is taken as the Python value, not as the wire index.
    assert enc(2, gen._write_Severity) == b"\x00\x00\x00\x03"
    for bad in (0, 6):
        with pytest.raises(WireError, match=f"Invalid Severity enum value: {bad}"):
            Reader(struct.pack(">i", bad)).whole(gen._read_Severity)


def test_reader_failures_carry_the_library_messages() -> None:
    cases = [
        ("junk after a value", b"\x00\x00\x00\x00\x00", Reader.string,
         "junk data left in buffer after lifting (count: 1)"),
        ("string longer than the bytes", b"\x00\x00\x00\x0aabc", Reader.string,
         "not enough bytes remaining in buffer (3 < 10)"),
        ("negative count", b"\x80\x00\x00\x00", Reader.string, "out of range integral type conversion attempted"),
        ("boolean byte 2", b"\x01\x02", lambda r: r.optional(Reader.boolean), "unexpected byte for Boolean"),
        ("option tag 2", b"\x02", lambda r: r.optional(Reader.string), "unexpected tag byte for Option"),
        ("detail level 3", b"\x00\x00\x00\x03", gen._read_DetailLevel, "Invalid DetailLevel enum value: 3"),
        ("json index 8", b"\x00\x00\x00\x08", Reader.json, "Invalid JsonValueEnum enum value: 8"),
        ("list count past the end", b"\x7f\xff\xff\xff", lambda r: r.sequence(Reader.u32),
         "not enough bytes remaining in buffer (0 < 4)"),
        ("truncated u32", b"\x00\x01", Reader.u32, "not enough bytes remaining in buffer (2 < 4)"),
    ]
    for name, data, read, message in cases:
        with pytest.raises(WireError) as failure:
            Reader(data).whole(read)
        assert str(failure.value) == message, name


def _json(index: int, payload: bytes = b"") -> bytes:
    return struct.pack(">i", index) + payload


def _s(text: str) -> bytes:
    raw = text.encode()
    return struct.pack(">i", len(raw)) + raw


def test_json_values_arrive_as_native_python_values() -> None:
    cases = [
        (_json(1), None),
        (_json(2, b"\x01"), True),
        (_json(3, struct.pack(">q", -5)), -5),
        (_json(4, struct.pack(">d", 2.5)), 2.5),
        (_json(5, _s("x")), "x"),
        (_json(6, struct.pack(">i", 0)), []),
        (_json(7, struct.pack(">i", 0)), {}),
        (_json(6, struct.pack(">i", 2) + _json(1) + _json(6, struct.pack(">i", 1) + _json(5, _s("a")))),
         [None, ["a"]]),
        # A repeated key keeps the later value.
        (_json(7, struct.pack(">i", 3) + _s("k") + _json(3, struct.pack(">q", 1)) + _s("k")
               + _json(3, struct.pack(">q", 2)) + _s("m") + _json(7, struct.pack(">i", 0))), {"k": 2, "m": {}}),
    ]
    for data, expected in cases:
        value = Reader(data).whole(Reader.json)
        assert value == expected and type(value) is type(expected), data


def test_deeply_nested_json_is_read_without_recursion() -> None:
    depth = 50_000
    data = _json(6, struct.pack(">i", 1)) * depth + _json(1)
    value = Reader(data).whole(Reader.json)
    for _ in range(depth):
        assert isinstance(value, list) and len(value) == 1
        value = value[0]
    assert value is None


def test_writer_rejects_values_the_wire_cannot_carry() -> None:
    w = Writer()
    with pytest.raises(ValueError):
        w.u32(-1)
    with pytest.raises(ValueError):
        w.u64(1 << 64)
    with pytest.raises(TypeError):
        w.string(b"bytes")
    with pytest.raises(TypeError):
        w.byte_seq("text")
    with pytest.raises(TypeError):
        w.sequence("abc", Writer.string)
    # Maps are written in key order, so equal maps give equal bytes.
    a = encode({"b": "1", "a": "2"}, lambda w, v: w.map(v, Writer.string))
    b = encode({"a": "2", "b": "1"}, lambda w, v: w.map(v, Writer.string))
    assert a == b == struct.pack(">i", 2) + _s("a") + _s("2") + _s("b") + _s("1")
    assert enc(1.0, Writer.f64) == bytes.fromhex("3FF0000000000000")
    # A Decimal is a number where the codec takes one.
    assert enc(decimal.Decimal("1.0"), Writer.f64) == bytes.fromhex("3FF0000000000000")
    assert enc(decimal.Decimal("5"), Writer.i64) == enc(5, Writer.i64)
    with pytest.raises(TypeError):
        enc(decimal.Decimal("5.5"), Writer.i64)


def test_aws_cli_values_from_plain_python_values() -> None:
    cases = [
        (None, gen.AwsCliValueNull()),
        (True, gen.AwsCliValueBoolean(True)),
        (-5, gen.AwsCliValueInteger(-5)),
        ((1 << 64) - 1, gen.AwsCliValueUnsignedInteger((1 << 64) - 1)),
        (1.5, gen.AwsCliValueNumber(1.5)),
        ("s", gen.AwsCliValueString("s")),
        (b"\x00\xff", gen.AwsCliValueBytes(b"\x00\xff")),
        ([1, {"k": "v"}], gen.AwsCliValueArray([gen.AwsCliValueInteger(1),
                                                gen.AwsCliValueObject({"k": gen.AwsCliValueString("v")})])),
        (gen.AwsCliValueUnsupported("blob"), gen.AwsCliValueUnsupported("blob")),
        # The AWS CLI's argument parsing hands some numbers as Decimal: an integer when
        # integral, else the nearest double.
        (decimal.Decimal("7"), gen.AwsCliValueInteger(7)),
        (decimal.Decimal("-3.000"), gen.AwsCliValueInteger(-3)),
        (decimal.Decimal("1E+2"), gen.AwsCliValueInteger(100)),
        (decimal.Decimal("18446744073709551615"), gen.AwsCliValueUnsignedInteger((1 << 64) - 1)),
        (decimal.Decimal("2.5"), gen.AwsCliValueNumber(2.5)),
        (decimal.Decimal("0.1"), gen.AwsCliValueNumber(0.1)),
        (decimal.Decimal("1E+30"), gen.AwsCliValueNumber(1e30)),
        ([decimal.Decimal("1.25")], gen.AwsCliValueArray([gen.AwsCliValueNumber(1.25)])),
    ]
    for value, expected in cases:
        converted = formwork.aws_cli_value(value)
        assert converted == expected, value
        # and it survives the codec both ways
        data = enc(converted, gen._write_AwsCliValue)
        assert Reader(data).whole(gen._read_AwsCliValue) == expected
    with pytest.raises(ValueError):
        formwork.aws_cli_value(1 << 64)
    for bad in (object(), {1: "a"}, [{"k": {2}}]):
        with pytest.raises(TypeError):
            formwork.aws_cli_value(bad)


def _rv(index: int, payload: bytes = b"") -> bytes:
    return struct.pack(">i", index) + payload


def test_values_that_hold_themselves_are_read_without_recursion() -> None:
    RV = gen.ResolvedValue
    concrete_null = _rv(1, _json(1))
    cases = [
        ("dynamic with an empty reason", _rv(7, _s("")), gen.ResolvedValueDynamic("")),
        ("depends-on reference", _rv(6, _s("B") + _rv(4)), gen.ResolvedValueReference("B", gen.RefKindDependsOn())),
        ("conditional of two nulls", _rv(5, _s("C") + concrete_null * 2),
         gen.ResolvedValueConditional("C", gen.ResolvedValueConcrete(None), gen.ResolvedValueConcrete(None))),
        ("empty list", _rv(2, struct.pack(">i", 0)), gen.ResolvedValueListValue([])),
        ("map entries keep their order",
         _rv(3, struct.pack(">i", 2) + _s("b") + _rv(7, _s("x")) + _s("a") + concrete_null),
         gen.ResolvedValueMap([gen.MapEntry("b", gen.ResolvedValueDynamic("x")),
                               gen.MapEntry("a", gen.ResolvedValueConcrete(None))])),
    ]
    for name, data, expected in cases:
        assert Reader(data).whole(gen._read_ResolvedValue) == expected, name

    depth = 20_000
    data = _rv(4, struct.pack(">i", 1)) * depth + _rv(8, _s("r") + _s("String"))
    value = Reader(data).whole(gen._read_ResolvedValue)
    for _ in range(depth):
        assert isinstance(value, RV.EnumValue)
        value = value.variants[0]
    assert value == gen.ResolvedValueTypedDynamic("r", "String")

    failures = [
        (_rv(9), "Invalid ResolvedValue enum value: 9"),
        (_rv(2, struct.pack(">i", 1)), "not enough bytes remaining in buffer (0 < 4)"),
        (_rv(6, _s("B") + _rv(0)), "Invalid RefKind enum value: 0"),
    ]
    for data, message in failures:
        with pytest.raises(WireError) as failure:
            Reader(data).whole(gen._read_ResolvedValue)
        assert str(failure.value) == message
    # An AWS CLI object with a repeated key keeps the later value.
    obj = _rv(9, struct.pack(">i", 2) + _s("k") + _rv(1) + _s("k") + _rv(6, _s("v")))
    assert Reader(obj).whole(gen._read_AwsCliValue) == gen.AwsCliValueObject({"k": gen.AwsCliValueString("v")})


def _opt(value: bytes = None) -> bytes:  # type: ignore[assignment]
    return b"\x00" if value is None else b"\x01" + value


def _u32(value: int) -> bytes:
    return struct.pack(">I", value)


def _finding(rule: str, entity: bytes = None, lines: tuple = (None,) * 4, related: bytes = None,  # type: ignore[assignment]
             context: bytes = None, phase: int = None, described: bool = True) -> bytes:  # type: ignore[assignment]
    """A finding's bytes: the optional parts given, the others absent."""
    return (_s(rule) + _u32(4) + _s("message é") + _u32(2) + _opt(entity) + _opt(_s("Properties.A")) + _opt()
            + _opt(_s("Category")) + b"".join(_opt(None if n is None else _u32(n)) for n in lines)
            + _opt(related) + _opt() + _opt() + _opt(_s("What it checks") if described else None)
            + _opt(None if phase is None else _u32(phase))
            + _opt(context))


_ENTITY = _s("Bucket") + _u32(1) + _opt(_s("AWS::S3::Bucket"))
_RELATED = (struct.pack(">i", 2) + _opt(_opt(_s("Queue")) + _opt()) + _opt(_u32(1) * 4) + _s("here")
            + _opt() + _opt() + _s("there"))
_CONTEXT = (_opt(_json(5, _s("v"))) + _opt() + _opt(_s("Prop")) + _opt(_s("create")) + _opt()
            + _opt(struct.pack(">i", 1) + _s("k") + _json(3, struct.pack(">q", 7))))


def test_findings_of_every_shape_are_read_straight_as_field_by_field() -> None:
    # The straight decoder reads a run of numbers, tags and lengths by one struct, and the four
    # optional line and column numbers by one struct when every one is present; a run cut short
    # (a finding without lines at the very end of the bytes) or a part absent takes the long way.
    cases = [
        ("every optional part absent, at the end", [_finding("E1", described=False)]),
        ("no lines, then a description", [_finding("E1")]),
        ("lines present", [_finding("E1", lines=(3, 1, 3, 9))]),
        ("some lines absent", [_finding("E1", lines=(3, None, None, 9)), _finding("E2")]),
        ("an entity without its type", [_finding("E1", entity=_s("Param") + _u32(2) + _opt())]),
        ("entity, related places, phase and context",
         [_finding("W1", entity=_ENTITY, lines=(1, 2, 3, 4), related=_RELATED, context=_CONTEXT, phase=3),
          _finding("W2", entity=_ENTITY, context=_CONTEXT)]),
    ]
    for name, findings in cases:
        data = b"".join(findings)
        straight, end = gen._dec_Diagnostic_list(data, 0, len(findings))
        by_field = Reader(data).whole(lambda r: [gen._read_Diagnostic_by_field(r) for _ in findings])
        assert end == len(data) and straight == by_field, name
        assert straight[0].message == "message é" and straight[0].category == "Category", name
    read = gen._dec_Diagnostic_list(b"".join(cases[-1][1]), 0, 2)[0]
    assert read[0].related_resources[0].resource == gen.ResourceRef(id="Queue")
    assert read[0].related_resources[1].location is None and read[0].related_resources[1].message == "there"
    assert read[1].context.extra == {"k": 7} and read[1].context.actual_value == "v"
    assert read[0].phase is gen.Phase.Lint and read[1].start_line is None
