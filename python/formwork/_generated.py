# Generated from bindings-python/interface/wire_interface.txt by tools/wiregen; do not edit.
"""The records and enumerations of the interface, with their wire codec."""
from __future__ import annotations

import enum
import struct
from typing import Any, Dict, List, NamedTuple, Optional, Tuple

from ._wire import (_FACTORY, REQUIRED, Reader, WireError, Writer, _Bad, _bad, _dec_json, _dec_slow,
                    _frozen_delattr, _frozen_setattr, _setattr, check_required, factory,
                    frozen_record, read_deferred, record, state_with_deferred_read)

CONTRACT_VERSION = 30
NAMESPACES: Tuple[str, ...] = ("bindings_python", "data_source", "diagnostics", "rules", "schema_validator", "template_model", "validation_engine", )

# The record decoders' structs
_U_B = struct.Struct(">B").unpack_from
_U_BIBIBIBI = struct.Struct(">BIBIBIBI").unpack_from
_U_I = struct.Struct(">I").unpack_from
_U_II = struct.Struct(">II").unpack_from
_U_IIII = struct.Struct(">IIII").unpack_from
_U_IIIII = struct.Struct(">IIIII").unpack_from
_U_IIIIIIIBiB = struct.Struct(">IIIIIIIBiB").unpack_from
_U_QB = struct.Struct(">QB").unpack_from
_U_d = struct.Struct(">d").unpack_from
_U_ddddddd = struct.Struct(">ddddddd").unpack_from
_U_i = struct.Struct(">i").unpack_from
_U_iB = struct.Struct(">iB").unpack_from
_U_iI = struct.Struct(">iI").unpack_from
_U_iiB = struct.Struct(">iiB").unpack_from
_new = object.__new__


class EntityType(enum.IntEnum):
    """The kind of template entity a finding or filter names."""
    Resource = 0
    Parameter = 1
    Output = 2
    Mapping = 3
    Metadata = 4
    Rule = 5
    Condition = 6
    Transform = 7
    FormatVersion = 8
    Description = 9

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_EntityType_ORDER = (EntityType.Resource, EntityType.Parameter, EntityType.Output, EntityType.Mapping, EntityType.Metadata, EntityType.Rule, EntityType.Condition, EntityType.Transform, EntityType.FormatVersion, EntityType.Description,)
_EntityType_INDEX = {v: i + 1 for i, v in enumerate(_EntityType_ORDER)}


def _read_EntityType(r: Reader) -> EntityType:
    i = r.i32()
    if not 1 <= i <= 10:
        raise WireError(f"Invalid EntityType enum value: {i}")
    return _EntityType_ORDER[i - 1]


def _write_EntityType(w: Writer, v: EntityType) -> None:
    if isinstance(v, bool) or not isinstance(v, int):
        raise TypeError(f"expected EntityType, not {type(v).__name__}")
    w.i32(_EntityType_INDEX[EntityType(v)])


@record
class SourceSpan:
    """A range in the source template. Lines and columns are 1-based."""
    # First line of the range.
    start_line: int
    start_column: int
    # Last line of the range.
    end_line: int
    end_column: int

    def __init__(self, start_line: int, start_column: int, end_line: int, end_column: int) -> None:
        self.start_line = start_line
        self.start_column = start_column
        self.end_line = end_line
        self.end_column = end_column

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(start_line={self.start_line!r}, start_column={self.start_column!r}, end_line={self.end_line!r}, end_column={self.end_column!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.start_line, self.start_column, self.end_line, self.end_column, ) == (other.start_line, other.start_column, other.end_line, other.end_column, )  # type: ignore[attr-defined]
        return NotImplemented


def _dec_SourceSpan(b: bytes, p: int) -> Tuple[SourceSpan, int]:
    v5, v6, v7, v8, = _U_IIII(b, p)
    p += 16
    v1 = v5
    v2 = v6
    v3 = v7
    v4 = v8
    v9 = _new(SourceSpan)
    v9.start_line = v1
    v9.start_column = v2
    v9.end_line = v3
    v9.end_column = v4
    return v9, p


def _read_SourceSpan_by_field(r: Reader) -> SourceSpan:
    return SourceSpan(r.u32(), r.u32(), r.u32(), r.u32())


def _read_SourceSpan(r: Reader) -> SourceSpan:
    return r.fast(_dec_SourceSpan, _read_SourceSpan_by_field)


# A result read whole is decoded straight over its bytes (see Library.call).
_read_SourceSpan.straight = _dec_SourceSpan  # type: ignore[attr-defined]


@record
class PseudoParameterOverrides:
    """Values for the AWS pseudo parameters; an absent value takes the model's default."""
    # AWS::AccountId.
    account_id: Optional[str] = None
    notification_arns: Optional[str] = None
    partition: Optional[str] = None
    # AWS::Region; also the region of the region-aware checks.
    region: Optional[str] = None
    stack_id: Optional[str] = None
    # AWS::StackName.
    stack_name: Optional[str] = None
    url_suffix: Optional[str] = None

    def __init__(self, account_id: Optional[str] = None, notification_arns: Optional[str] = None, partition: Optional[str] = None, region: Optional[str] = None, stack_id: Optional[str] = None, stack_name: Optional[str] = None, url_suffix: Optional[str] = None) -> None:
        self.account_id = account_id
        self.notification_arns = notification_arns
        self.partition = partition
        self.region = region
        self.stack_id = stack_id
        self.stack_name = stack_name
        self.url_suffix = url_suffix

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(account_id={self.account_id!r}, notification_arns={self.notification_arns!r}, partition={self.partition!r}, region={self.region!r}, stack_id={self.stack_id!r}, stack_name={self.stack_name!r}, url_suffix={self.url_suffix!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.account_id, self.notification_arns, self.partition, self.region, self.stack_id, self.stack_name, self.url_suffix, ) == (other.account_id, other.notification_arns, other.partition, other.region, other.stack_id, other.stack_name, other.url_suffix, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_PseudoParameterOverrides(r: Reader) -> PseudoParameterOverrides:
    return PseudoParameterOverrides(r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string))


def _write_PseudoParameterOverrides(w: Writer, v: PseudoParameterOverrides) -> None:
    if not isinstance(v, PseudoParameterOverrides):
        raise TypeError(f"expected PseudoParameterOverrides, not {type(v).__name__}")
    w.optional(v.account_id, Writer.string)
    w.optional(v.notification_arns, Writer.string)
    w.optional(v.partition, Writer.string)
    w.optional(v.region, Writer.string)
    w.optional(v.stack_id, Writer.string)
    w.optional(v.stack_name, Writer.string)
    w.optional(v.url_suffix, Writer.string)


class Severity(enum.IntEnum):
    """How serious a finding is, from debug output to a fatal problem."""
    Debug = 0
    Info = 1
    Warn = 2
    Error = 3
    Fatal = 4

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_Severity_ORDER = (Severity.Debug, Severity.Info, Severity.Warn, Severity.Error, Severity.Fatal,)
_Severity_INDEX = {v: i + 1 for i, v in enumerate(_Severity_ORDER)}


def _read_Severity(r: Reader) -> Severity:
    i = r.i32()
    if not 1 <= i <= 5:
        raise WireError(f"Invalid Severity enum value: {i}")
    return _Severity_ORDER[i - 1]


def _write_Severity(w: Writer, v: Severity) -> None:
    if isinstance(v, bool) or not isinstance(v, int):
        raise TypeError(f"expected Severity, not {type(v).__name__}")
    w.i32(_Severity_INDEX[Severity(v)])


class RuleOrigin(enum.IntEnum):
    """Where the logic of a rule comes from."""
    Schema = 0
    Tollard = 1
    Engine = 2
    Custom = 3
    Guard = 4

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_RuleOrigin_ORDER = (RuleOrigin.Schema, RuleOrigin.Tollard, RuleOrigin.Engine, RuleOrigin.Custom, RuleOrigin.Guard,)
_RuleOrigin_INDEX = {v: i + 1 for i, v in enumerate(_RuleOrigin_ORDER)}


def _read_RuleOrigin(r: Reader) -> RuleOrigin:
    i = r.i32()
    if not 1 <= i <= 5:
        raise WireError(f"Invalid RuleOrigin enum value: {i}")
    return _RuleOrigin_ORDER[i - 1]


@record
class IdRange:
    """A range of rule numbers under one identifier prefix, both ends included."""
    # The identifier letter or letters before the number.
    prefix: str
    # The first rule number of the range.
    start: int
    # The last rule number of the range.
    end: int

    def __init__(self, prefix: str, start: int, end: int) -> None:
        self.prefix = prefix
        self.start = start
        self.end = end

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(prefix={self.prefix!r}, start={self.start!r}, end={self.end!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.prefix, self.start, self.end, ) == (other.prefix, other.start, other.end, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_IdRange(r: Reader) -> IdRange:
    return IdRange(r.string(), r.u32(), r.u32())


def _write_IdRange(w: Writer, v: IdRange) -> None:
    if not isinstance(v, IdRange):
        raise TypeError(f"expected IdRange, not {type(v).__name__}")
    w.string(v.prefix)
    w.u32(v.start)
    w.u32(v.end)


@record
class ResourceIdFilter:
    """Matches findings about one resource, optionally for one rule only."""
    rule_id: Optional[str] = None
    resource_id: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('resource_id',))

    def __init__(self, rule_id: Optional[str] = None, resource_id: str = REQUIRED) -> None:
        self.rule_id = rule_id
        self.resource_id = resource_id
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(rule_id={self.rule_id!r}, resource_id={self.resource_id!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.rule_id, self.resource_id, ) == (other.rule_id, other.resource_id, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ResourceIdFilter(r: Reader) -> ResourceIdFilter:
    return ResourceIdFilter(r.optional(Reader.string), r.string())


def _write_ResourceIdFilter(w: Writer, v: ResourceIdFilter) -> None:
    if not isinstance(v, ResourceIdFilter):
        raise TypeError(f"expected ResourceIdFilter, not {type(v).__name__}")
    w.optional(v.rule_id, Writer.string)
    w.string(v.resource_id)


@record
class LogicalIdFilter:
    """Matches findings about one template entity by its logical ID, optionally for one rule and one kind of entity only."""
    rule_id: Optional[str] = None
    logical_id: str = REQUIRED  # type: ignore[assignment]
    # The kind of entity; absent matches every kind.
    entity_type: Optional[EntityType] = None

    def __post_init__(self) -> None:
        check_required(self, ('logical_id',))

    def __init__(self, rule_id: Optional[str] = None, logical_id: str = REQUIRED, entity_type: Optional[EntityType] = None) -> None:
        self.rule_id = rule_id
        self.logical_id = logical_id
        self.entity_type = entity_type
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(rule_id={self.rule_id!r}, logical_id={self.logical_id!r}, entity_type={self.entity_type!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.rule_id, self.logical_id, self.entity_type, ) == (other.rule_id, other.logical_id, other.entity_type, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_LogicalIdFilter(r: Reader) -> LogicalIdFilter:
    return LogicalIdFilter(r.optional(Reader.string), r.string(), r.optional(_read_EntityType))


def _write_LogicalIdFilter(w: Writer, v: LogicalIdFilter) -> None:
    if not isinstance(v, LogicalIdFilter):
        raise TypeError(f"expected LogicalIdFilter, not {type(v).__name__}")
    w.optional(v.rule_id, Writer.string)
    w.string(v.logical_id)
    w.optional(v.entity_type, _write_EntityType)


@record
class ResourceTypeFilter:
    """Matches findings about resources of one type, optionally for one rule only."""
    rule_id: Optional[str] = None
    resource_type: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('resource_type',))

    def __init__(self, rule_id: Optional[str] = None, resource_type: str = REQUIRED) -> None:
        self.rule_id = rule_id
        self.resource_type = resource_type
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(rule_id={self.rule_id!r}, resource_type={self.resource_type!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.rule_id, self.resource_type, ) == (other.rule_id, other.resource_type, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ResourceTypeFilter(r: Reader) -> ResourceTypeFilter:
    return ResourceTypeFilter(r.optional(Reader.string), r.string())


def _write_ResourceTypeFilter(w: Writer, v: ResourceTypeFilter) -> None:
    if not isinstance(v, ResourceTypeFilter):
        raise TypeError(f"expected ResourceTypeFilter, not {type(v).__name__}")
    w.optional(v.rule_id, Writer.string)
    w.string(v.resource_type)


@record
class ServiceFilter:
    """Matches findings about resources of one AWS service, optionally for one rule only."""
    rule_id: Optional[str] = None
    service: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('service',))

    def __init__(self, rule_id: Optional[str] = None, service: str = REQUIRED) -> None:
        self.rule_id = rule_id
        self.service = service
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(rule_id={self.rule_id!r}, service={self.service!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.rule_id, self.service, ) == (other.rule_id, other.service, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ServiceFilter(r: Reader) -> ServiceFilter:
    return ServiceFilter(r.optional(Reader.string), r.string())


def _write_ServiceFilter(w: Writer, v: ServiceFilter) -> None:
    if not isinstance(v, ServiceFilter):
        raise TypeError(f"expected ServiceFilter, not {type(v).__name__}")
    w.optional(v.rule_id, Writer.string)
    w.string(v.service)


@record
class RuleFilterConfig:
    """Criteria that select findings: a finding matches when any criterion matches it."""
    # Rule identifiers.
    ids: List[str] = factory(list)
    # Rule categories.
    categories: List[str] = factory(list)
    # Ranges of rule numbers.
    id_ranges: List[IdRange] = factory(list)
    # Regular expressions over rule identifiers.
    id_patterns: List[str] = factory(list)
    # Findings about given resources.
    resource_ids: List[ResourceIdFilter] = factory(list)
    # Findings about given template entities.
    logical_ids: List[LogicalIdFilter] = factory(list)
    # Findings about resources of given types.
    resource_types: List[ResourceTypeFilter] = factory(list)
    # Findings about resources of given AWS services.
    services: List[ServiceFilter] = factory(list)

    def __init__(self, ids: List[str] = _FACTORY, categories: List[str] = _FACTORY, id_ranges: List[IdRange] = _FACTORY, id_patterns: List[str] = _FACTORY, resource_ids: List[ResourceIdFilter] = _FACTORY, logical_ids: List[LogicalIdFilter] = _FACTORY, resource_types: List[ResourceTypeFilter] = _FACTORY, services: List[ServiceFilter] = _FACTORY) -> None:
        self.ids = [] if ids is _FACTORY else ids
        self.categories = [] if categories is _FACTORY else categories
        self.id_ranges = [] if id_ranges is _FACTORY else id_ranges
        self.id_patterns = [] if id_patterns is _FACTORY else id_patterns
        self.resource_ids = [] if resource_ids is _FACTORY else resource_ids
        self.logical_ids = [] if logical_ids is _FACTORY else logical_ids
        self.resource_types = [] if resource_types is _FACTORY else resource_types
        self.services = [] if services is _FACTORY else services

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(ids={self.ids!r}, categories={self.categories!r}, id_ranges={self.id_ranges!r}, id_patterns={self.id_patterns!r}, resource_ids={self.resource_ids!r}, logical_ids={self.logical_ids!r}, resource_types={self.resource_types!r}, services={self.services!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.ids, self.categories, self.id_ranges, self.id_patterns, self.resource_ids, self.logical_ids, self.resource_types, self.services, ) == (other.ids, other.categories, other.id_ranges, other.id_patterns, other.resource_ids, other.logical_ids, other.resource_types, other.services, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_RuleFilterConfig(r: Reader) -> RuleFilterConfig:
    return RuleFilterConfig(r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(_read_IdRange), r.sequence(Reader.string), r.sequence(_read_ResourceIdFilter), r.sequence(_read_LogicalIdFilter), r.sequence(_read_ResourceTypeFilter), r.sequence(_read_ServiceFilter))


def _write_RuleFilterConfig(w: Writer, v: RuleFilterConfig) -> None:
    if not isinstance(v, RuleFilterConfig):
        raise TypeError(f"expected RuleFilterConfig, not {type(v).__name__}")
    w.sequence(v.ids, Writer.string)
    w.sequence(v.categories, Writer.string)
    w.sequence(v.id_ranges, _write_IdRange)
    w.sequence(v.id_patterns, Writer.string)
    w.sequence(v.resource_ids, _write_ResourceIdFilter)
    w.sequence(v.logical_ids, _write_LogicalIdFilter)
    w.sequence(v.resource_types, _write_ResourceTypeFilter)
    w.sequence(v.services, _write_ServiceFilter)


@record
class RuleInfo:
    """The public description of one rule."""
    # The rule identifier.
    id: str
    # The severity of the rule's findings.
    severity: Severity
    # The rule category.
    category: Optional[str] = None
    # What the rule checks.
    description: str = REQUIRED  # type: ignore[assignment]
    # Where the rule's logic comes from.
    origin: RuleOrigin = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('description', 'origin',))

    def __init__(self, id: str, severity: Severity, category: Optional[str] = None, description: str = REQUIRED, origin: RuleOrigin = REQUIRED) -> None:
        self.id = id
        self.severity = severity
        self.category = category
        self.description = description
        self.origin = origin
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(id={self.id!r}, severity={self.severity!r}, category={self.category!r}, description={self.description!r}, origin={self.origin!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.id, self.severity, self.category, self.description, self.origin, ) == (other.id, other.severity, other.category, other.description, other.origin, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_RuleInfo(r: Reader) -> RuleInfo:
    return RuleInfo(r.string(), _read_Severity(r), r.optional(Reader.string), r.string(), _read_RuleOrigin(r))


class DetailLevel(enum.IntEnum):
    """How much of each finding a report carries."""
    Standard = 0
    Detailed = 1

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_DetailLevel_ORDER = (DetailLevel.Standard, DetailLevel.Detailed,)
_DetailLevel_INDEX = {v: i + 1 for i, v in enumerate(_DetailLevel_ORDER)}


def _read_DetailLevel(r: Reader) -> DetailLevel:
    i = r.i32()
    if not 1 <= i <= 2:
        raise WireError(f"Invalid DetailLevel enum value: {i}")
    return _DetailLevel_ORDER[i - 1]


def _write_DetailLevel(w: Writer, v: DetailLevel) -> None:
    if isinstance(v, bool) or not isinstance(v, int):
        raise TypeError(f"expected DetailLevel, not {type(v).__name__}")
    w.i32(_DetailLevel_INDEX[DetailLevel(v)])


class Phase(enum.IntEnum):
    """The validation phase that produced a finding."""
    Parse = 0
    Schema = 1
    Lint = 2

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_Phase_ORDER = (Phase.Parse, Phase.Schema, Phase.Lint,)
_Phase_INDEX = {v: i + 1 for i, v in enumerate(_Phase_ORDER)}


def _read_Phase(r: Reader) -> Phase:
    i = r.i32()
    if not 1 <= i <= 3:
        raise WireError(f"Invalid Phase enum value: {i}")
    return _Phase_ORDER[i - 1]


class ReportStatus(enum.IntEnum):
    """The overall outcome of a validation."""
    Ok = 0
    AnalysisIncomplete = 1
    Error = 2

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_ReportStatus_ORDER = (ReportStatus.Ok, ReportStatus.AnalysisIncomplete, ReportStatus.Error,)
_ReportStatus_INDEX = {v: i + 1 for i, v in enumerate(_ReportStatus_ORDER)}


def _read_ReportStatus(r: Reader) -> ReportStatus:
    i = r.i32()
    if not 1 <= i <= 3:
        raise WireError(f"Invalid ReportStatus enum value: {i}")
    return _ReportStatus_ORDER[i - 1]


@record
class Entity:
    """The template entity a finding concerns."""
    # The logical ID or name of the entity.
    logical_id: str
    # The kind of entity.
    entity_type: EntityType
    # The resource type, for a resource.
    resource_type: Optional[str] = None

    def __init__(self, logical_id: str, entity_type: EntityType, resource_type: Optional[str] = None) -> None:
        self.logical_id = logical_id
        self.entity_type = entity_type
        self.resource_type = resource_type

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(logical_id={self.logical_id!r}, entity_type={self.entity_type!r}, resource_type={self.resource_type!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.logical_id, self.entity_type, self.resource_type, ) == (other.logical_id, other.entity_type, other.resource_type, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_Entity(r: Reader) -> Entity:
    return Entity(r.string(), _read_EntityType(r), r.optional(Reader.string))


@record
class ResourceRef:
    """A reference to a resource of the template."""
    id: Optional[str] = None
    resource_type: Optional[str] = None

    def __init__(self, id: Optional[str] = None, resource_type: Optional[str] = None) -> None:
        self.id = id
        self.resource_type = resource_type

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(id={self.id!r}, resource_type={self.resource_type!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.id, self.resource_type, ) == (other.id, other.resource_type, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ResourceRef(r: Reader) -> ResourceRef:
    return ResourceRef(r.optional(Reader.string), r.optional(Reader.string))


@record
class RelatedResource:
    """Another place in the template that bears on a finding."""
    resource: Optional[ResourceRef] = None
    location: Optional[SourceSpan] = None
    # How the place bears on the finding.
    message: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('message',))

    def __init__(self, resource: Optional[ResourceRef] = None, location: Optional[SourceSpan] = None, message: str = REQUIRED) -> None:
        self.resource = resource
        self.location = location
        self.message = message
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(resource={self.resource!r}, location={self.location!r}, message={self.message!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.resource, self.location, self.message, ) == (other.resource, other.location, other.message, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_RelatedResource(r: Reader) -> RelatedResource:
    return RelatedResource(r.optional(_read_ResourceRef), r.optional(_read_SourceSpan), r.string())


@record
class ViolationContext:
    """Why a finding was made: the value found, the constraint it broke and where the value came from."""
    # The value found.
    actual_value: Optional[Any] = None
    # The constraint the value broke.
    expected_constraint: Optional[str] = None
    property: Optional[str] = None
    lifecycle: Optional[str] = None
    # Where the value came from.
    resolution_source: Optional[str] = None
    extra: Optional[Dict[str, Any]] = None

    def __init__(self, actual_value: Optional[Any] = None, expected_constraint: Optional[str] = None, property: Optional[str] = None, lifecycle: Optional[str] = None, resolution_source: Optional[str] = None, extra: Optional[Dict[str, Any]] = None) -> None:
        self.actual_value = actual_value
        self.expected_constraint = expected_constraint
        self.property = property
        self.lifecycle = lifecycle
        self.resolution_source = resolution_source
        self.extra = extra

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(actual_value={self.actual_value!r}, expected_constraint={self.expected_constraint!r}, property={self.property!r}, lifecycle={self.lifecycle!r}, resolution_source={self.resolution_source!r}, extra={self.extra!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.actual_value, self.expected_constraint, self.property, self.lifecycle, self.resolution_source, self.extra, ) == (other.actual_value, other.expected_constraint, other.property, other.lifecycle, other.resolution_source, other.extra, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ViolationContext(r: Reader) -> ViolationContext:
    return ViolationContext(r.optional(Reader.json), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(lambda r: r.map(Reader.json)))


@record
class Diagnostic:
    """One finding of a validation."""
    # The identifier of the rule that made the finding.
    rule_id: str
    # How serious the finding is.
    severity: Severity
    # The finding in words.
    message: str
    # Where the rule's logic comes from.
    source: RuleOrigin
    # The template entity concerned.
    entity: Optional[Entity] = None
    # The property concerned, as a path.
    property_path: Optional[str] = None
    # How to fix the problem.
    suggested_fix: Optional[str] = None
    # The rule category.
    category: Optional[str] = None
    start_line: Optional[int] = None
    start_column: Optional[int] = None
    end_line: Optional[int] = None
    end_column: Optional[int] = None
    # Other places in the template that bear on the finding.
    related_resources: Optional[List[RelatedResource]] = None
    # The condition values under which the finding holds.
    condition_scenario: Optional[Dict[str, bool]] = None
    # Where the rule is documented.
    documentation_url: Optional[str] = None
    # What the rule checks.
    rule_description: Optional[str] = None
    # The validation phase that made the finding.
    phase: Optional[Phase] = None
    # Why the finding was made.
    context: Optional[ViolationContext] = None

    def __init__(self, rule_id: str, severity: Severity, message: str, source: RuleOrigin, entity: Optional[Entity] = None, property_path: Optional[str] = None, suggested_fix: Optional[str] = None, category: Optional[str] = None, start_line: Optional[int] = None, start_column: Optional[int] = None, end_line: Optional[int] = None, end_column: Optional[int] = None, related_resources: Optional[List[RelatedResource]] = None, condition_scenario: Optional[Dict[str, bool]] = None, documentation_url: Optional[str] = None, rule_description: Optional[str] = None, phase: Optional[Phase] = None, context: Optional[ViolationContext] = None) -> None:
        self.rule_id = rule_id
        self.severity = severity
        self.message = message
        self.source = source
        self.entity = entity
        self.property_path = property_path
        self.suggested_fix = suggested_fix
        self.category = category
        self.start_line = start_line
        self.start_column = start_column
        self.end_line = end_line
        self.end_column = end_column
        self.related_resources = related_resources
        self.condition_scenario = condition_scenario
        self.documentation_url = documentation_url
        self.rule_description = rule_description
        self.phase = phase
        self.context = context

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(rule_id={self.rule_id!r}, severity={self.severity!r}, message={self.message!r}, source={self.source!r}, entity={self.entity!r}, property_path={self.property_path!r}, suggested_fix={self.suggested_fix!r}, category={self.category!r}, start_line={self.start_line!r}, start_column={self.start_column!r}, end_line={self.end_line!r}, end_column={self.end_column!r}, related_resources={self.related_resources!r}, condition_scenario={self.condition_scenario!r}, documentation_url={self.documentation_url!r}, rule_description={self.rule_description!r}, phase={self.phase!r}, context={self.context!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.rule_id, self.severity, self.message, self.source, self.entity, self.property_path, self.suggested_fix, self.category, self.start_line, self.start_column, self.end_line, self.end_column, self.related_resources, self.condition_scenario, self.documentation_url, self.rule_description, self.phase, self.context, ) == (other.rule_id, other.severity, other.message, other.source, other.entity, other.property_path, other.suggested_fix, other.category, other.start_line, other.start_column, other.end_line, other.end_column, other.related_resources, other.condition_scenario, other.documentation_url, other.rule_description, other.phase, other.context, )  # type: ignore[attr-defined]
        return NotImplemented


def _dec_Diagnostic_list(b: bytes, p: int, n: int) -> Tuple[List[Diagnostic], int]:
    """`n` Diagnostic records from `p` on, and the position after them."""
    items = []
    for _ in range(n):
        v20, = _U_I(b, p)
        p += 4
        v21 = p + v20
        v1 = b[p:v21].decode()
        p = v21
        v22, v23, = _U_iI(b, p)
        p += 8
        v2 = _Severity_ORDER[v22 - 1] if v22 > 0 else _bad()
        v24 = p + v23
        v3 = b[p:v24].decode()
        p = v24
        v25, v26, = _U_iB(b, p)
        p += 5
        v4 = _RuleOrigin_ORDER[v25 - 1] if v25 > 0 else _bad()
        if v26 == 1:
            v30, = _U_I(b, p)
            p += 4
            v31 = p + v30
            v27 = b[p:v31].decode()
            p = v31
            v32, v33, = _U_iB(b, p)
            p += 5
            v28 = _EntityType_ORDER[v32 - 1] if v32 > 0 else _bad()
            if v33 == 1:
                v34, = _U_I(b, p)
                p += 4
                v35 = p + v34
                v29 = b[p:v35].decode()
                p = v35
            elif v33:
                raise _Bad
            else:
                v29 = None
            v5 = _new(Entity)
            v5.logical_id = v27
            v5.entity_type = v28
            v5.resource_type = v29
        elif v26:
            raise _Bad
        else:
            v5 = None
        v36 = b[p]
        p += 1
        if v36 == 1:
            v37, = _U_I(b, p)
            p += 4
            v38 = p + v37
            v6 = b[p:v38].decode()
            p = v38
        elif v36:
            raise _Bad
        else:
            v6 = None
        v39 = b[p]
        p += 1
        if v39 == 1:
            v40, = _U_I(b, p)
            p += 4
            v41 = p + v40
            v7 = b[p:v41].decode()
            p = v41
        elif v39:
            raise _Bad
        else:
            v7 = None
        v42 = b[p]
        p += 1
        if v42 == 1:
            v43, = _U_I(b, p)
            p += 4
            v44 = p + v43
            v8 = b[p:v44].decode()
            p = v44
        elif v42:
            raise _Bad
        else:
            v8 = None
        try:
            v45, v46, v47, v48, v49, v50, v51, v52, = _U_BIBIBIBI(b, p)
        except Exception:
            v45 = 0
        if v45 == 1 and v47 == 1 and v49 == 1 and v51 == 1:
            p += 20
            v9 = v46
            v10 = v48
            v11 = v50
            v12 = v52
        else:
            v53 = b[p]
            p += 1
            if v53 == 1:
                v54, = _U_I(b, p)
                p += 4
                v9 = v54
            elif v53:
                raise _Bad
            else:
                v9 = None
            v55 = b[p]
            p += 1
            if v55 == 1:
                v56, = _U_I(b, p)
                p += 4
                v10 = v56
            elif v55:
                raise _Bad
            else:
                v10 = None
            v57 = b[p]
            p += 1
            if v57 == 1:
                v58, = _U_I(b, p)
                p += 4
                v11 = v58
            elif v57:
                raise _Bad
            else:
                v11 = None
            v59 = b[p]
            p += 1
            if v59 == 1:
                v60, = _U_I(b, p)
                p += 4
                v12 = v60
            elif v59:
                raise _Bad
            else:
                v12 = None
        v61 = b[p]
        p += 1
        if v61 == 1:
            v62, = _U_i(b, p)
            p += 4
            if v62 < 0:
                raise _Bad
            v13 = []
            for _ in range(v62):
                v67 = b[p]
                p += 1
                if v67 == 1:
                    v70 = b[p]
                    p += 1
                    if v70 == 1:
                        v71, = _U_I(b, p)
                        p += 4
                        v72 = p + v71
                        v68 = b[p:v72].decode()
                        p = v72
                    elif v70:
                        raise _Bad
                    else:
                        v68 = None
                    v73 = b[p]
                    p += 1
                    if v73 == 1:
                        v74, = _U_I(b, p)
                        p += 4
                        v75 = p + v74
                        v69 = b[p:v75].decode()
                        p = v75
                    elif v73:
                        raise _Bad
                    else:
                        v69 = None
                    v64 = _new(ResourceRef)
                    v64.id = v68
                    v64.resource_type = v69
                elif v67:
                    raise _Bad
                else:
                    v64 = None
                v76 = b[p]
                p += 1
                if v76 == 1:
                    v77, v78, v79, v80, = _U_IIII(b, p)
                    p += 16
                    v81 = v77
                    v82 = v78
                    v83 = v79
                    v84 = v80
                    v65 = _new(SourceSpan)
                    v65.start_line = v81
                    v65.start_column = v82
                    v65.end_line = v83
                    v65.end_column = v84
                elif v76:
                    raise _Bad
                else:
                    v65 = None
                v85, = _U_I(b, p)
                p += 4
                v86 = p + v85
                v66 = b[p:v86].decode()
                p = v86
                v63 = RelatedResource(v64, v65, v66)
                v13.append(v63)
        elif v61:
            raise _Bad
        else:
            v13 = None
        v87 = b[p]
        p += 1
        if v87 == 1:
            v88, = _U_i(b, p)
            p += 4
            if v88 < 0:
                raise _Bad
            v14 = {}
            for _ in range(v88):
                v91, = _U_I(b, p)
                p += 4
                v92 = p + v91
                v90 = b[p:v92].decode()
                p = v92
                v93, = _U_B(b, p)
                p += 1
                if v93 > 1:
                    raise _Bad
                v89 = v93 == 1
                v14[v90] = v89
        elif v87:
            raise _Bad
        else:
            v14 = None
        v94 = b[p]
        p += 1
        if v94 == 1:
            v95, = _U_I(b, p)
            p += 4
            v96 = p + v95
            v15 = b[p:v96].decode()
            p = v96
        elif v94:
            raise _Bad
        else:
            v15 = None
        v97 = b[p]
        p += 1
        if v97 == 1:
            v98, = _U_I(b, p)
            p += 4
            v99 = p + v98
            v16 = b[p:v99].decode()
            p = v99
        elif v97:
            raise _Bad
        else:
            v16 = None
        v100 = b[p]
        p += 1
        if v100 == 1:
            v101, = _U_i(b, p)
            p += 4
            v17 = _Phase_ORDER[v101 - 1] if v101 > 0 else _bad()
        elif v100:
            raise _Bad
        else:
            v17 = None
        v102 = b[p]
        p += 1
        if v102 == 1:
            v109 = b[p]
            p += 1
            if v109 == 1:
                v103, p = _dec_json(b, p)
            elif v109:
                raise _Bad
            else:
                v103 = None
            v110 = b[p]
            p += 1
            if v110 == 1:
                v111, = _U_I(b, p)
                p += 4
                v112 = p + v111
                v104 = b[p:v112].decode()
                p = v112
            elif v110:
                raise _Bad
            else:
                v104 = None
            v113 = b[p]
            p += 1
            if v113 == 1:
                v114, = _U_I(b, p)
                p += 4
                v115 = p + v114
                v105 = b[p:v115].decode()
                p = v115
            elif v113:
                raise _Bad
            else:
                v105 = None
            v116 = b[p]
            p += 1
            if v116 == 1:
                v117, = _U_I(b, p)
                p += 4
                v118 = p + v117
                v106 = b[p:v118].decode()
                p = v118
            elif v116:
                raise _Bad
            else:
                v106 = None
            v119 = b[p]
            p += 1
            if v119 == 1:
                v120, = _U_I(b, p)
                p += 4
                v121 = p + v120
                v107 = b[p:v121].decode()
                p = v121
            elif v119:
                raise _Bad
            else:
                v107 = None
            v122 = b[p]
            p += 1
            if v122 == 1:
                v123, = _U_i(b, p)
                p += 4
                if v123 < 0:
                    raise _Bad
                v108 = {}
                for _ in range(v123):
                    v126, = _U_I(b, p)
                    p += 4
                    v127 = p + v126
                    v125 = b[p:v127].decode()
                    p = v127
                    v124, p = _dec_json(b, p)
                    v108[v125] = v124
            elif v122:
                raise _Bad
            else:
                v108 = None
            v18 = _new(ViolationContext)
            v18.actual_value = v103
            v18.expected_constraint = v104
            v18.property = v105
            v18.lifecycle = v106
            v18.resolution_source = v107
            v18.extra = v108
        elif v102:
            raise _Bad
        else:
            v18 = None
        v19 = _new(Diagnostic)
        v19.rule_id = v1
        v19.severity = v2
        v19.message = v3
        v19.source = v4
        v19.entity = v5
        v19.property_path = v6
        v19.suggested_fix = v7
        v19.category = v8
        v19.start_line = v9
        v19.start_column = v10
        v19.end_line = v11
        v19.end_column = v12
        v19.related_resources = v13
        v19.condition_scenario = v14
        v19.documentation_url = v15
        v19.rule_description = v16
        v19.phase = v17
        v19.context = v18
        items.append(v19)
    return items, p


def _dec_Diagnostic(b: bytes, p: int) -> Tuple[Diagnostic, int]:
    items, p = _dec_Diagnostic_list(b, p, 1)
    return items[0], p


def _read_Diagnostic_by_field(r: Reader) -> Diagnostic:
    return Diagnostic(r.string(), _read_Severity(r), r.string(), _read_RuleOrigin(r), r.optional(_read_Entity), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.u32), r.optional(Reader.u32), r.optional(Reader.u32), r.optional(Reader.u32), r.optional(lambda r: r.sequence(_read_RelatedResource)), r.optional(lambda r: r.map(Reader.boolean)), r.optional(Reader.string), r.optional(Reader.string), r.optional(_read_Phase), r.optional(_read_ViolationContext))


def _read_Diagnostic(r: Reader) -> Diagnostic:
    return r.fast(_dec_Diagnostic, _read_Diagnostic_by_field)


# A result read whole is decoded straight over its bytes (see Library.call).
_read_Diagnostic.straight = _dec_Diagnostic  # type: ignore[attr-defined]


@record
class Summary:
    """Counts of the reported findings by severity."""
    fatal: int
    errors: int
    warnings: int
    informational: int
    debug: int

    def __init__(self, fatal: int, errors: int, warnings: int, informational: int, debug: int) -> None:
        self.fatal = fatal
        self.errors = errors
        self.warnings = warnings
        self.informational = informational
        self.debug = debug

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(fatal={self.fatal!r}, errors={self.errors!r}, warnings={self.warnings!r}, informational={self.informational!r}, debug={self.debug!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.fatal, self.errors, self.warnings, self.informational, self.debug, ) == (other.fatal, other.errors, other.warnings, other.informational, other.debug, )  # type: ignore[attr-defined]
        return NotImplemented


def _dec_Summary(b: bytes, p: int) -> Tuple[Summary, int]:
    v6, v7, v8, v9, v10, = _U_IIIII(b, p)
    p += 20
    v1 = v6
    v2 = v7
    v3 = v8
    v4 = v9
    v5 = v10
    v11 = _new(Summary)
    v11.fatal = v1
    v11.errors = v2
    v11.warnings = v3
    v11.informational = v4
    v11.debug = v5
    return v11, p


def _read_Summary_by_field(r: Reader) -> Summary:
    return Summary(r.u32(), r.u32(), r.u32(), r.u32(), r.u32())


def _read_Summary(r: Reader) -> Summary:
    return r.fast(_dec_Summary, _read_Summary_by_field)


# A result read whole is decoded straight over its bytes (see Library.call).
_read_Summary.straight = _dec_Summary  # type: ignore[attr-defined]


@record
class BudgetExhaustionRecord:
    """A deterministic analysis budget that ran out during a validation."""
    # Stable lower camelCase budget kind identifier.
    kind: str
    # What the budget bounds.
    description: str
    # The budget's fixed limit.
    limit: int
    # Whether the analysis went on with partial results.
    analysis_incomplete: bool

    def __init__(self, kind: str, description: str, limit: int, analysis_incomplete: bool) -> None:
        self.kind = kind
        self.description = description
        self.limit = limit
        self.analysis_incomplete = analysis_incomplete

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(kind={self.kind!r}, description={self.description!r}, limit={self.limit!r}, analysis_incomplete={self.analysis_incomplete!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.kind, self.description, self.limit, self.analysis_incomplete, ) == (other.kind, other.description, other.limit, other.analysis_incomplete, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_BudgetExhaustionRecord(r: Reader) -> BudgetExhaustionRecord:
    return BudgetExhaustionRecord(r.string(), r.string(), r.u64(), r.boolean())


@record
class PhaseMetric:
    """The time spent in one phase of the work."""
    duration_ms: float

    def __init__(self, duration_ms: float) -> None:
        self.duration_ms = duration_ms

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(duration_ms={self.duration_ms!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.duration_ms, ) == (other.duration_ms, )  # type: ignore[attr-defined]
        return NotImplemented


def _dec_PhaseMetric(b: bytes, p: int) -> Tuple[PhaseMetric, int]:
    v2, = _U_d(b, p)
    p += 8
    v1 = v2
    v3 = _new(PhaseMetric)
    v3.duration_ms = v1
    return v3, p


def _read_PhaseMetric_by_field(r: Reader) -> PhaseMetric:
    return PhaseMetric(r.f64())


def _read_PhaseMetric(r: Reader) -> PhaseMetric:
    return r.fast(_dec_PhaseMetric, _read_PhaseMetric_by_field)


# A result read whole is decoded straight over its bytes (see Library.call).
_read_PhaseMetric.straight = _dec_PhaseMetric  # type: ignore[attr-defined]


@record
class PerformanceMetrics:
    """The time spent in each phase of a validation."""
    schema_init: PhaseMetric
    engine_init: PhaseMetric
    model_build: PhaseMetric
    schema_validate: PhaseMetric
    rule_evaluation: PhaseMetric
    diagnostic_finalize: PhaseMetric
    # The whole validation.
    validate_total: PhaseMetric

    def __init__(self, schema_init: PhaseMetric, engine_init: PhaseMetric, model_build: PhaseMetric, schema_validate: PhaseMetric, rule_evaluation: PhaseMetric, diagnostic_finalize: PhaseMetric, validate_total: PhaseMetric) -> None:
        self.schema_init = schema_init
        self.engine_init = engine_init
        self.model_build = model_build
        self.schema_validate = schema_validate
        self.rule_evaluation = rule_evaluation
        self.diagnostic_finalize = diagnostic_finalize
        self.validate_total = validate_total

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(schema_init={self.schema_init!r}, engine_init={self.engine_init!r}, model_build={self.model_build!r}, schema_validate={self.schema_validate!r}, rule_evaluation={self.rule_evaluation!r}, diagnostic_finalize={self.diagnostic_finalize!r}, validate_total={self.validate_total!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.schema_init, self.engine_init, self.model_build, self.schema_validate, self.rule_evaluation, self.diagnostic_finalize, self.validate_total, ) == (other.schema_init, other.engine_init, other.model_build, other.schema_validate, other.rule_evaluation, other.diagnostic_finalize, other.validate_total, )  # type: ignore[attr-defined]
        return NotImplemented


def _dec_PerformanceMetrics(b: bytes, p: int) -> Tuple[PerformanceMetrics, int]:
    v8, v9, v10, v11, v12, v13, v14, = _U_ddddddd(b, p)
    p += 56
    v15 = v8
    v1 = _new(PhaseMetric)
    v1.duration_ms = v15
    v16 = v9
    v2 = _new(PhaseMetric)
    v2.duration_ms = v16
    v17 = v10
    v3 = _new(PhaseMetric)
    v3.duration_ms = v17
    v18 = v11
    v4 = _new(PhaseMetric)
    v4.duration_ms = v18
    v19 = v12
    v5 = _new(PhaseMetric)
    v5.duration_ms = v19
    v20 = v13
    v6 = _new(PhaseMetric)
    v6.duration_ms = v20
    v21 = v14
    v7 = _new(PhaseMetric)
    v7.duration_ms = v21
    v22 = _new(PerformanceMetrics)
    v22.schema_init = v1
    v22.engine_init = v2
    v22.model_build = v3
    v22.schema_validate = v4
    v22.rule_evaluation = v5
    v22.diagnostic_finalize = v6
    v22.validate_total = v7
    return v22, p


def _read_PerformanceMetrics_by_field(r: Reader) -> PerformanceMetrics:
    return PerformanceMetrics(_read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r))


def _read_PerformanceMetrics(r: Reader) -> PerformanceMetrics:
    return r.fast(_dec_PerformanceMetrics, _read_PerformanceMetrics_by_field)


# A result read whole is decoded straight over its bytes (see Library.call).
_read_PerformanceMetrics.straight = _dec_PerformanceMetrics  # type: ignore[attr-defined]


@record
class ReportMetadata:
    """What a validation ran with and what it counted."""
    # Number of rules that were active for this run after any category exclusions.
    rules_evaluated: int
    # The tollard release whose lint judgments the rules follow.
    tollard_version: str
    # The version of the embedded resource provider schemas.
    resource_schema_version: str
    # Number of resources in the template.
    resources_scanned: int
    # Reported findings by severity.
    counts: Summary
    # Number of diagnostics removed by filters and the severity threshold.
    suppressed: int
    # Whether warnings were promoted to errors.
    strict: bool
    # The lowest severity reported.
    severity_level: Severity
    # Records of deterministic validation budgets exhausted during this run. Absent when no budget was exhausted.
    budget_exhaustions: Optional[List[BudgetExhaustionRecord]]

    def __init__(self, rules_evaluated: int, tollard_version: str, resource_schema_version: str, resources_scanned: int, counts: Summary, suppressed: int, strict: bool, severity_level: Severity, budget_exhaustions: Optional[List[BudgetExhaustionRecord]]) -> None:
        self.rules_evaluated = rules_evaluated
        self.tollard_version = tollard_version
        self.resource_schema_version = resource_schema_version
        self.resources_scanned = resources_scanned
        self.counts = counts
        self.suppressed = suppressed
        self.strict = strict
        self.severity_level = severity_level
        self.budget_exhaustions = budget_exhaustions

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(rules_evaluated={self.rules_evaluated!r}, tollard_version={self.tollard_version!r}, resource_schema_version={self.resource_schema_version!r}, resources_scanned={self.resources_scanned!r}, counts={self.counts!r}, suppressed={self.suppressed!r}, strict={self.strict!r}, severity_level={self.severity_level!r}, budget_exhaustions={self.budget_exhaustions!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.rules_evaluated, self.tollard_version, self.resource_schema_version, self.resources_scanned, self.counts, self.suppressed, self.strict, self.severity_level, self.budget_exhaustions, ) == (other.rules_evaluated, other.tollard_version, other.resource_schema_version, other.resources_scanned, other.counts, other.suppressed, other.strict, other.severity_level, other.budget_exhaustions, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ReportMetadata(r: Reader) -> ReportMetadata:
    return ReportMetadata(r.u32(), r.string(), r.string(), r.u32(), _read_Summary(r), r.u32(), r.boolean(), _read_Severity(r), r.optional(lambda r: r.sequence(_read_BudgetExhaustionRecord)))


@record
class ValidationReport:
    """The result of validating one template."""
    # The name the caller gave the template.
    file_path: str
    # The overall outcome.
    status: ReportStatus
    # The library version.
    version: str
    # What the validation ran with and counted.
    metadata: ReportMetadata
    # Time spent in each phase.
    performance: PerformanceMetrics
    # The findings, in severity order.
    diagnostics: List[Diagnostic]

    def __init__(self, file_path: str, status: ReportStatus, version: str, metadata: ReportMetadata, performance: PerformanceMetrics, diagnostics: List[Diagnostic]) -> None:
        self.file_path = file_path
        self.status = status
        self.version = version
        self.metadata = metadata
        self.performance = performance
        self.diagnostics = diagnostics

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(file_path={self.file_path!r}, status={self.status!r}, version={self.version!r}, metadata={self.metadata!r}, performance={self.performance!r}, diagnostics={self.diagnostics!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.file_path, self.status, self.version, self.metadata, self.performance, self.diagnostics, ) == (other.file_path, other.status, other.version, other.metadata, other.performance, other.diagnostics, )  # type: ignore[attr-defined]
        return NotImplemented

    # A whole result keeps its last field as bytes until it is first read.
    __getattr__ = read_deferred
    __getstate__ = state_with_deferred_read


def _dec_ValidationReport_head(b: bytes, p: int) -> Tuple[Any, ...]:
    """The fields of a ValidationReport before its last, and the position after them."""
    v6, = _U_I(b, p)
    p += 4
    v7 = p + v6
    v1 = b[p:v7].decode()
    p = v7
    v8, v9, = _U_iI(b, p)
    p += 8
    v2 = _ReportStatus_ORDER[v8 - 1] if v8 > 0 else _bad()
    v10 = p + v9
    v3 = b[p:v10].decode()
    p = v10
    v20, v21, = _U_II(b, p)
    p += 8
    v11 = v20
    v22 = p + v21
    v12 = b[p:v22].decode()
    p = v22
    v23, = _U_I(b, p)
    p += 4
    v24 = p + v23
    v13 = b[p:v24].decode()
    p = v24
    v25, v26, v27, v28, v29, v30, v31, v32, v33, v34, = _U_IIIIIIIBiB(b, p)
    p += 34
    v14 = v25
    v35 = v26
    v36 = v27
    v37 = v28
    v38 = v29
    v39 = v30
    v15 = _new(Summary)
    v15.fatal = v35
    v15.errors = v36
    v15.warnings = v37
    v15.informational = v38
    v15.debug = v39
    v16 = v31
    if v32 > 1:
        raise _Bad
    v17 = v32 == 1
    v18 = _Severity_ORDER[v33 - 1] if v33 > 0 else _bad()
    if v34 == 1:
        v40, = _U_i(b, p)
        p += 4
        if v40 < 0:
            raise _Bad
        v19 = []
        for _ in range(v40):
            v46, = _U_I(b, p)
            p += 4
            v47 = p + v46
            v42 = b[p:v47].decode()
            p = v47
            v48, = _U_I(b, p)
            p += 4
            v49 = p + v48
            v43 = b[p:v49].decode()
            p = v49
            v50, v51, = _U_QB(b, p)
            p += 9
            v44 = v50
            if v51 > 1:
                raise _Bad
            v45 = v51 == 1
            v41 = _new(BudgetExhaustionRecord)
            v41.kind = v42
            v41.description = v43
            v41.limit = v44
            v41.analysis_incomplete = v45
            v19.append(v41)
    elif v34:
        raise _Bad
    else:
        v19 = None
    v4 = _new(ReportMetadata)
    v4.rules_evaluated = v11
    v4.tollard_version = v12
    v4.resource_schema_version = v13
    v4.resources_scanned = v14
    v4.counts = v15
    v4.suppressed = v16
    v4.strict = v17
    v4.severity_level = v18
    v4.budget_exhaustions = v19
    v52, v53, v54, v55, v56, v57, v58, = _U_ddddddd(b, p)
    p += 56
    v60 = v52
    v59 = _new(PhaseMetric)
    v59.duration_ms = v60
    v62 = v53
    v61 = _new(PhaseMetric)
    v61.duration_ms = v62
    v64 = v54
    v63 = _new(PhaseMetric)
    v63.duration_ms = v64
    v66 = v55
    v65 = _new(PhaseMetric)
    v65.duration_ms = v66
    v68 = v56
    v67 = _new(PhaseMetric)
    v67.duration_ms = v68
    v70 = v57
    v69 = _new(PhaseMetric)
    v69.duration_ms = v70
    v72 = v58
    v71 = _new(PhaseMetric)
    v71.duration_ms = v72
    v5 = _new(PerformanceMetrics)
    v5.schema_init = v59
    v5.engine_init = v61
    v5.model_build = v63
    v5.schema_validate = v65
    v5.rule_evaluation = v67
    v5.diagnostic_finalize = v69
    v5.validate_total = v71
    return v1, v2, v3, v4, v5, p


def _dec_ValidationReport(b: bytes, p: int) -> Tuple[ValidationReport, int]:
    v1, v2, v3, v4, v5, p = _dec_ValidationReport_head(b, p)
    v7, = _U_i(b, p)
    p += 4
    if v7 < 0:
        raise _Bad
    v6, p = _dec_Diagnostic_list(b, p, v7)
    v9 = _new(ValidationReport)
    v9.file_path = v1
    v9.status = v2
    v9.version = v3
    v9.metadata = v4
    v9.performance = v5
    v9.diagnostics = v6
    return v9, p


def _read_ValidationReport_by_field(r: Reader) -> ValidationReport:
    return ValidationReport(r.string(), _read_ReportStatus(r), r.string(), _read_ReportMetadata(r), _read_PerformanceMetrics(r), r.sequence(_read_Diagnostic))


def _read_ValidationReport(r: Reader) -> ValidationReport:
    return r.fast(_dec_ValidationReport, _read_ValidationReport_by_field)


# A result read whole is decoded straight over its bytes (see Library.call).
_read_ValidationReport.straight = _dec_ValidationReport  # type: ignore[attr-defined]


def _dec_ValidationReport_deferred(b: bytes, p: int) -> Tuple[ValidationReport, int]:
    v1, v2, v3, v4, v5, p = _dec_ValidationReport_head(b, p)
    v6, = _U_i(b, p)
    if v6 < 0:
        raise _Bad
    record = _new(ValidationReport)
    record.file_path = v1
    record.status = v2
    record.version = v3
    record.metadata = v4
    record.performance = v5
    record._formwork_deferred = ("diagnostics", b, p + 4, v6, _dec_Diagnostic_list, _read_ValidationReport_by_field)
    return record, len(b)


def _read_ValidationReport_deferred(r: Reader) -> ValidationReport:
    return r.fast(_dec_ValidationReport_deferred, _read_ValidationReport_by_field)


_read_ValidationReport_deferred.straight = _dec_ValidationReport_deferred  # type: ignore[attr-defined]


@record
class AdditionalSchemaSource:
    """A resource provider schema supplied by the caller."""
    # The resource type; absent takes the schema's own typeName.
    type_name: Optional[str] = None
    # The schema document as JSON text.
    schema: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('schema',))

    def __init__(self, type_name: Optional[str] = None, schema: str = REQUIRED) -> None:
        self.type_name = type_name
        self.schema = schema
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(type_name={self.type_name!r}, schema={self.schema!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.type_name, self.schema, ) == (other.type_name, other.schema, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_AdditionalSchemaSource(r: Reader) -> AdditionalSchemaSource:
    return AdditionalSchemaSource(r.optional(Reader.string), r.string())


def _write_AdditionalSchemaSource(w: Writer, v: AdditionalSchemaSource) -> None:
    if not isinstance(v, AdditionalSchemaSource):
        raise TypeError(f"expected AdditionalSchemaSource, not {type(v).__name__}")
    w.optional(v.type_name, Writer.string)
    w.string(v.schema)


@record
class SchemaValidatorConfig:
    """How to build a schema validator."""
    # Schemas merged over the built-in ones, in list order.
    additional_schemas: List[AdditionalSchemaSource] = factory(list)

    def __init__(self, additional_schemas: List[AdditionalSchemaSource] = _FACTORY) -> None:
        self.additional_schemas = [] if additional_schemas is _FACTORY else additional_schemas

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(additional_schemas={self.additional_schemas!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.additional_schemas, ) == (other.additional_schemas, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_SchemaValidatorConfig(r: Reader) -> SchemaValidatorConfig:
    return SchemaValidatorConfig(r.sequence(_read_AdditionalSchemaSource))


def _write_SchemaValidatorConfig(w: Writer, v: SchemaValidatorConfig) -> None:
    if not isinstance(v, SchemaValidatorConfig):
        raise TypeError(f"expected SchemaValidatorConfig, not {type(v).__name__}")
    w.sequence(v.additional_schemas, _write_AdditionalSchemaSource)


@record
class ValidateConfig:
    """The settings of one template's validation; every field may be left out."""
    # When it holds any criterion, only findings that match one are reported.
    include: RuleFilterConfig = factory(RuleFilterConfig)
    # Findings that match any criterion are not reported.
    exclude: RuleFilterConfig = factory(RuleFilterConfig)
    # How much of each finding the report carries; absent means Detailed.
    detail_level: Optional[DetailLevel] = None
    # The least severity reported; absent means Info.
    severity_level: Optional[Severity] = None
    # Values for the template's parameters by name, in place of their defaults.
    parameter_overrides: Dict[str, str] = factory(dict)
    # Values for the AWS pseudo parameters; a region must be a known one.
    pseudo_parameter_overrides: PseudoParameterOverrides = factory(PseudoParameterOverrides)
    # Whether warnings are promoted to errors; absent means not.
    strict: Optional[bool] = None
    # Whether only caller rules run; absent means the built-in rules run too.
    disable_builtin_rules: Optional[bool] = None

    def __init__(self, include: RuleFilterConfig = _FACTORY, exclude: RuleFilterConfig = _FACTORY, detail_level: Optional[DetailLevel] = None, severity_level: Optional[Severity] = None, parameter_overrides: Dict[str, str] = _FACTORY, pseudo_parameter_overrides: PseudoParameterOverrides = _FACTORY, strict: Optional[bool] = None, disable_builtin_rules: Optional[bool] = None) -> None:
        self.include = RuleFilterConfig() if include is _FACTORY else include
        self.exclude = RuleFilterConfig() if exclude is _FACTORY else exclude
        self.detail_level = detail_level
        self.severity_level = severity_level
        self.parameter_overrides = {} if parameter_overrides is _FACTORY else parameter_overrides
        self.pseudo_parameter_overrides = PseudoParameterOverrides() if pseudo_parameter_overrides is _FACTORY else pseudo_parameter_overrides
        self.strict = strict
        self.disable_builtin_rules = disable_builtin_rules

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(include={self.include!r}, exclude={self.exclude!r}, detail_level={self.detail_level!r}, severity_level={self.severity_level!r}, parameter_overrides={self.parameter_overrides!r}, pseudo_parameter_overrides={self.pseudo_parameter_overrides!r}, strict={self.strict!r}, disable_builtin_rules={self.disable_builtin_rules!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.include, self.exclude, self.detail_level, self.severity_level, self.parameter_overrides, self.pseudo_parameter_overrides, self.strict, self.disable_builtin_rules, ) == (other.include, other.exclude, other.detail_level, other.severity_level, other.parameter_overrides, other.pseudo_parameter_overrides, other.strict, other.disable_builtin_rules, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ValidateConfig(r: Reader) -> ValidateConfig:
    return ValidateConfig(_read_RuleFilterConfig(r), _read_RuleFilterConfig(r), r.optional(_read_DetailLevel), r.optional(_read_Severity), r.map(Reader.string), _read_PseudoParameterOverrides(r), r.optional(Reader.boolean), r.optional(Reader.boolean))


def _write_ValidateConfig(w: Writer, v: ValidateConfig) -> None:
    if not isinstance(v, ValidateConfig):
        raise TypeError(f"expected ValidateConfig, not {type(v).__name__}")
    _write_RuleFilterConfig(w, v.include)
    _write_RuleFilterConfig(w, v.exclude)
    w.optional(v.detail_level, _write_DetailLevel)
    w.optional(v.severity_level, _write_Severity)
    w.map(v.parameter_overrides, Writer.string)
    _write_PseudoParameterOverrides(w, v.pseudo_parameter_overrides)
    w.optional(v.strict, Writer.boolean)
    w.optional(v.disable_builtin_rules, Writer.boolean)


@record
class PySchemaValidationResult:
    """The findings of schema validation alone."""
    # The schema findings, at the Standard detail level.
    diagnostics: List[Diagnostic]
    # The time the schema validation took.
    metric: PhaseMetric

    def __init__(self, diagnostics: List[Diagnostic], metric: PhaseMetric) -> None:
        self.diagnostics = diagnostics
        self.metric = metric

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(diagnostics={self.diagnostics!r}, metric={self.metric!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.diagnostics, self.metric, ) == (other.diagnostics, other.metric, )  # type: ignore[attr-defined]
        return NotImplemented


def _dec_PySchemaValidationResult(b: bytes, p: int) -> Tuple[PySchemaValidationResult, int]:
    v3, = _U_i(b, p)
    p += 4
    if v3 < 0:
        raise _Bad
    v1, p = _dec_Diagnostic_list(b, p, v3)
    v5, = _U_d(b, p)
    p += 8
    v6 = v5
    v2 = _new(PhaseMetric)
    v2.duration_ms = v6
    v7 = _new(PySchemaValidationResult)
    v7.diagnostics = v1
    v7.metric = v2
    return v7, p


def _read_PySchemaValidationResult_by_field(r: Reader) -> PySchemaValidationResult:
    return PySchemaValidationResult(r.sequence(_read_Diagnostic), _read_PhaseMetric(r))


def _read_PySchemaValidationResult(r: Reader) -> PySchemaValidationResult:
    return r.fast(_dec_PySchemaValidationResult, _read_PySchemaValidationResult_by_field)


# A result read whole is decoded straight over its bytes (see Library.call).
_read_PySchemaValidationResult.straight = _dec_PySchemaValidationResult  # type: ignore[attr-defined]


class ValidationError(Exception):
    """The failure of an operation of the library, with its message."""


class ValidationErrorEngine(ValidationError):
    """The operation failed; `msg` says why (a rule or schema that cannot be used, a configuration field that could match nothing, a failing rule engine)."""

    def __init__(self, msg: str) -> None:
        super().__init__(msg)
        self.msg = msg


ValidationError.Engine = ValidationErrorEngine  # type: ignore[attr-defined]


def _read_ValidationError(r: Reader) -> ValidationError:
    i = r.i32()
    if i == 1:
        return ValidationErrorEngine(r.string())
    raise WireError(f"Invalid ValidationError enum value: {i}")


@record
class ExternalRuleSource:
    """One caller rule file: its name and its text."""
    # The file name of the rule source.
    name: str
    # The text of the rule source.
    content: str

    def __init__(self, name: str, content: str) -> None:
        self.name = name
        self.content = content

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(name={self.name!r}, content={self.content!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.name, self.content, ) == (other.name, other.content, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ExternalRuleSource(r: Reader) -> ExternalRuleSource:
    return ExternalRuleSource(r.string(), r.string())


def _write_ExternalRuleSource(w: Writer, v: ExternalRuleSource) -> None:
    if not isinstance(v, ExternalRuleSource):
        raise TypeError(f"expected ExternalRuleSource, not {type(v).__name__}")
    w.string(v.name)
    w.string(v.content)


@record
class EngineConfig:
    """How to build a CEL or Rego engine."""
    # Caller rules in the engine's own language.
    custom_rules: List[ExternalRuleSource] = factory(list)
    # Guard rule files.
    guard_rules: List[ExternalRuleSource] = factory(list)
    # Additional resource schemas; absent means none.
    schema_validator_config: Optional[SchemaValidatorConfig] = None

    def __init__(self, custom_rules: List[ExternalRuleSource] = _FACTORY, guard_rules: List[ExternalRuleSource] = _FACTORY, schema_validator_config: Optional[SchemaValidatorConfig] = None) -> None:
        self.custom_rules = [] if custom_rules is _FACTORY else custom_rules
        self.guard_rules = [] if guard_rules is _FACTORY else guard_rules
        self.schema_validator_config = schema_validator_config

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(custom_rules={self.custom_rules!r}, guard_rules={self.guard_rules!r}, schema_validator_config={self.schema_validator_config!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.custom_rules, self.guard_rules, self.schema_validator_config, ) == (other.custom_rules, other.guard_rules, other.schema_validator_config, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_EngineConfig(r: Reader) -> EngineConfig:
    return EngineConfig(r.sequence(_read_ExternalRuleSource), r.sequence(_read_ExternalRuleSource), r.optional(_read_SchemaValidatorConfig))


def _write_EngineConfig(w: Writer, v: EngineConfig) -> None:
    if not isinstance(v, EngineConfig):
        raise TypeError(f"expected EngineConfig, not {type(v).__name__}")
    w.sequence(v.custom_rules, _write_ExternalRuleSource)
    w.sequence(v.guard_rules, _write_ExternalRuleSource)
    w.optional(v.schema_validator_config, _write_SchemaValidatorConfig)


@record
class CompositeEngineConfig:
    """How to build a composite engine."""
    # Custom Rego modules, evaluated by a Rego engine without built-in policies.
    rego_rules: List[ExternalRuleSource] = factory(list)
    # Custom CEL rules layered on top of the built-in rules. They are evaluated by the same engine that owns the built-ins, since CEL custom rules are a CEL-engine feature.
    cel_rules: List[ExternalRuleSource] = factory(list)
    # Guard rule files, evaluated once per validation.
    guard_rules: List[ExternalRuleSource] = factory(list)
    # Additional resource schemas; absent means none.
    schema_validator_config: Optional[SchemaValidatorConfig] = None

    def __init__(self, rego_rules: List[ExternalRuleSource] = _FACTORY, cel_rules: List[ExternalRuleSource] = _FACTORY, guard_rules: List[ExternalRuleSource] = _FACTORY, schema_validator_config: Optional[SchemaValidatorConfig] = None) -> None:
        self.rego_rules = [] if rego_rules is _FACTORY else rego_rules
        self.cel_rules = [] if cel_rules is _FACTORY else cel_rules
        self.guard_rules = [] if guard_rules is _FACTORY else guard_rules
        self.schema_validator_config = schema_validator_config

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(rego_rules={self.rego_rules!r}, cel_rules={self.cel_rules!r}, guard_rules={self.guard_rules!r}, schema_validator_config={self.schema_validator_config!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.rego_rules, self.cel_rules, self.guard_rules, self.schema_validator_config, ) == (other.rego_rules, other.cel_rules, other.guard_rules, other.schema_validator_config, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_CompositeEngineConfig(r: Reader) -> CompositeEngineConfig:
    return CompositeEngineConfig(r.sequence(_read_ExternalRuleSource), r.sequence(_read_ExternalRuleSource), r.sequence(_read_ExternalRuleSource), r.optional(_read_SchemaValidatorConfig))


def _write_CompositeEngineConfig(w: Writer, v: CompositeEngineConfig) -> None:
    if not isinstance(v, CompositeEngineConfig):
        raise TypeError(f"expected CompositeEngineConfig, not {type(v).__name__}")
    w.sequence(v.rego_rules, _write_ExternalRuleSource)
    w.sequence(v.cel_rules, _write_ExternalRuleSource)
    w.sequence(v.guard_rules, _write_ExternalRuleSource)
    w.optional(v.schema_validator_config, _write_SchemaValidatorConfig)


class EngineType(enum.IntEnum):
    """The rule engines a caller can choose from."""
    Rego = 0
    Cel = 1
    Composite = 2

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_EngineType_ORDER = (EngineType.Rego, EngineType.Cel, EngineType.Composite,)
_EngineType_INDEX = {v: i + 1 for i, v in enumerate(_EngineType_ORDER)}


def _read_EngineType(r: Reader) -> EngineType:
    i = r.i32()
    if not 1 <= i <= 3:
        raise WireError(f"Invalid EngineType enum value: {i}")
    return _EngineType_ORDER[i - 1]


class ResolvedValue:
    """A property value after intrinsic functions were resolved as far as the template allows."""

    __slots__ = ()


@frozen_record
class ResolvedValueConcrete(ResolvedValue):
    """A value known from the template alone."""
    value: Any

    def __init__(self, value: Any) -> None:
        _setattr(self, "value", value)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(value={self.value!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.value, ) == (other.value, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.value, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


ResolvedValue.Concrete = ResolvedValueConcrete  # type: ignore[attr-defined]


@frozen_record
class ResolvedValueListValue(ResolvedValue):
    """A list whose members may be resolved values of any kind."""
    items: List[ResolvedValue]

    def __init__(self, items: List[ResolvedValue]) -> None:
        _setattr(self, "items", items)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(items={self.items!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.items, ) == (other.items, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.items, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


ResolvedValue.ListValue = ResolvedValueListValue  # type: ignore[attr-defined]


@frozen_record
class ResolvedValueMap(ResolvedValue):
    """An object whose members may be resolved values of any kind."""
    entries: List[MapEntry]

    def __init__(self, entries: List[MapEntry]) -> None:
        _setattr(self, "entries", entries)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(entries={self.entries!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.entries, ) == (other.entries, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.entries, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


ResolvedValue.Map = ResolvedValueMap  # type: ignore[attr-defined]


@frozen_record
class ResolvedValueEnumValue(ResolvedValue):
    """One of several candidate values."""
    variants: List[ResolvedValue]

    def __init__(self, variants: List[ResolvedValue]) -> None:
        _setattr(self, "variants", variants)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(variants={self.variants!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.variants, ) == (other.variants, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.variants, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


ResolvedValue.EnumValue = ResolvedValueEnumValue  # type: ignore[attr-defined]


@frozen_record
class ResolvedValueConditional(ResolvedValue):
    """A value chosen by a condition."""
    condition: str
    if_true: ResolvedValue
    if_false: ResolvedValue

    def __init__(self, condition: str, if_true: ResolvedValue, if_false: ResolvedValue) -> None:
        _setattr(self, "condition", condition)
        _setattr(self, "if_true", if_true)
        _setattr(self, "if_false", if_false)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(condition={self.condition!r}, if_true={self.if_true!r}, if_false={self.if_false!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.condition, self.if_true, self.if_false, ) == (other.condition, other.if_true, other.if_false, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.condition, self.if_true, self.if_false, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


ResolvedValue.Conditional = ResolvedValueConditional  # type: ignore[attr-defined]


@frozen_record
class ResolvedValueReference(ResolvedValue):
    """A reference to another template entity."""
    target: str
    kind: RefKind

    def __init__(self, target: str, kind: RefKind) -> None:
        _setattr(self, "target", target)
        _setattr(self, "kind", kind)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(target={self.target!r}, kind={self.kind!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.target, self.kind, ) == (other.target, other.kind, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.target, self.kind, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


ResolvedValue.Reference = ResolvedValueReference  # type: ignore[attr-defined]


@frozen_record
class ResolvedValueDynamic(ResolvedValue):
    """A value only deployment determines."""
    reason: str

    def __init__(self, reason: str) -> None:
        _setattr(self, "reason", reason)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(reason={self.reason!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.reason, ) == (other.reason, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.reason, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


ResolvedValue.Dynamic = ResolvedValueDynamic  # type: ignore[attr-defined]


@frozen_record
class ResolvedValueTypedDynamic(ResolvedValue):
    """A value only deployment determines, of a known parameter type."""
    reason: str
    param_type: str

    def __init__(self, reason: str, param_type: str) -> None:
        _setattr(self, "reason", reason)
        _setattr(self, "param_type", param_type)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(reason={self.reason!r}, param_type={self.param_type!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.reason, self.param_type, ) == (other.reason, other.param_type, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.reason, self.param_type, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


ResolvedValue.TypedDynamic = ResolvedValueTypedDynamic  # type: ignore[attr-defined]


def _read_ResolvedValue(r: Reader) -> ResolvedValue:
    return r.nested(_ResolvedValue_T)


@record
class ParameterInfo:
    """A parameter declared by the template."""
    # The declared type; String when the template gives none.
    param_type: str
    default: Optional[str] = None
    allowed_values: Optional[List[str]] = None
    allowed_pattern: Optional[str] = None
    min_length: Optional[int] = None
    max_length: Optional[int] = None
    min_value: Optional[int] = None
    max_value: Optional[int] = None
    description: Optional[str] = None
    # Whether NoEcho is declared.
    no_echo: bool = REQUIRED  # type: ignore[assignment]
    # Whether the AllowedPattern is a valid, supported regular expression; absent when no AllowedPattern is declared.
    allowed_pattern_valid: Optional[bool] = None
    # Whether the Default value satisfies the AllowedPattern; absent unless both a Default and an AllowedPattern are declared.
    default_matches_allowed_pattern: Optional[bool] = None

    def __post_init__(self) -> None:
        check_required(self, ('no_echo',))

    def __init__(self, param_type: str, default: Optional[str] = None, allowed_values: Optional[List[str]] = None, allowed_pattern: Optional[str] = None, min_length: Optional[int] = None, max_length: Optional[int] = None, min_value: Optional[int] = None, max_value: Optional[int] = None, description: Optional[str] = None, no_echo: bool = REQUIRED, allowed_pattern_valid: Optional[bool] = None, default_matches_allowed_pattern: Optional[bool] = None) -> None:
        self.param_type = param_type
        self.default = default
        self.allowed_values = allowed_values
        self.allowed_pattern = allowed_pattern
        self.min_length = min_length
        self.max_length = max_length
        self.min_value = min_value
        self.max_value = max_value
        self.description = description
        self.no_echo = no_echo
        self.allowed_pattern_valid = allowed_pattern_valid
        self.default_matches_allowed_pattern = default_matches_allowed_pattern
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(param_type={self.param_type!r}, default={self.default!r}, allowed_values={self.allowed_values!r}, allowed_pattern={self.allowed_pattern!r}, min_length={self.min_length!r}, max_length={self.max_length!r}, min_value={self.min_value!r}, max_value={self.max_value!r}, description={self.description!r}, no_echo={self.no_echo!r}, allowed_pattern_valid={self.allowed_pattern_valid!r}, default_matches_allowed_pattern={self.default_matches_allowed_pattern!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.param_type, self.default, self.allowed_values, self.allowed_pattern, self.min_length, self.max_length, self.min_value, self.max_value, self.description, self.no_echo, self.allowed_pattern_valid, self.default_matches_allowed_pattern, ) == (other.param_type, other.default, other.allowed_values, other.allowed_pattern, other.min_length, other.max_length, other.min_value, other.max_value, other.description, other.no_echo, other.allowed_pattern_valid, other.default_matches_allowed_pattern, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ParameterInfo(r: Reader) -> ParameterInfo:
    return ParameterInfo(r.string(), r.optional(Reader.string), r.optional(lambda r: r.sequence(Reader.string)), r.optional(Reader.string), r.optional(Reader.u64), r.optional(Reader.u64), r.optional(Reader.i64), r.optional(Reader.i64), r.optional(Reader.string), r.boolean(), r.optional(Reader.boolean), r.optional(Reader.boolean))


@record
class ResolvedOutput:
    """An output of the template with its resolved value."""
    # The resolved value.
    value: ResolvedValue
    description: Optional[str] = None
    condition: Optional[str] = None
    # The resolved export name.
    export_name: Optional[ResolvedValue] = None

    def __init__(self, value: ResolvedValue, description: Optional[str] = None, condition: Optional[str] = None, export_name: Optional[ResolvedValue] = None) -> None:
        self.value = value
        self.description = description
        self.condition = condition
        self.export_name = export_name

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(value={self.value!r}, description={self.description!r}, condition={self.condition!r}, export_name={self.export_name!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.value, self.description, self.condition, self.export_name, ) == (other.value, other.description, other.condition, other.export_name, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ResolvedOutput(r: Reader) -> ResolvedOutput:
    return ResolvedOutput(_read_ResolvedValue(r), r.optional(Reader.string), r.optional(Reader.string), r.optional(_read_ResolvedValue))


@record
class PathValuePair:
    """A property path with a text found there."""
    path: str
    value: str

    def __init__(self, path: str, value: str) -> None:
        self.path = path
        self.value = value

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(path={self.path!r}, value={self.value!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.path, self.value, ) == (other.path, other.value, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_PathValuePair(r: Reader) -> PathValuePair:
    return PathValuePair(r.string(), r.string())


@record
class SelectIndex:
    """An Fn::Select whose index is negative or past the end of its known list."""
    path: str
    index: int

    def __init__(self, path: str, index: int) -> None:
        self.path = path
        self.index = index

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(path={self.path!r}, index={self.index!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.path, self.index, ) == (other.path, other.index, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_SelectIndex(r: Reader) -> SelectIndex:
    return SelectIndex(r.string(), r.i64())


@record
class ConditionalNullEntry:
    """A property that Fn::If removes in one branch."""
    path: str
    condition: str
    # Whether the property is absent in the true branch.
    null_in_true_branch: bool

    def __init__(self, path: str, condition: str, null_in_true_branch: bool) -> None:
        self.path = path
        self.condition = condition
        self.null_in_true_branch = null_in_true_branch

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(path={self.path!r}, condition={self.condition!r}, null_in_true_branch={self.null_in_true_branch!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.path, self.condition, self.null_in_true_branch, ) == (other.path, other.condition, other.null_in_true_branch, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ConditionalNullEntry(r: Reader) -> ConditionalNullEntry:
    return ConditionalNullEntry(r.string(), r.string(), r.boolean())


@record
class ForEachExpansion:
    """A property produced by expanding an Fn::ForEach loop."""
    property_path: str
    identifier: str
    collection_source: str

    def __init__(self, property_path: str, identifier: str, collection_source: str) -> None:
        self.property_path = property_path
        self.identifier = identifier
        self.collection_source = collection_source

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(property_path={self.property_path!r}, identifier={self.identifier!r}, collection_source={self.collection_source!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.property_path, self.identifier, self.collection_source, ) == (other.property_path, other.identifier, other.collection_source, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ForEachExpansion(r: Reader) -> ForEachExpansion:
    return ForEachExpansion(r.string(), r.string(), r.string())


@record
class ResourceDiagnostics:
    """Observations made while a resource's properties were resolved."""
    # Mapping names used by Fn::FindInMap.
    find_in_map_refs: List[str]
    simple_subs: List[PathValuePair]
    redundant_subs: List[str]
    empty_joins: List[str]
    condition_refs: List[str]
    hardcoded_partition_arns: List[str]
    conditionally_null_props: List[ConditionalNullEntry]
    foreach_expansions: List[ForEachExpansion]
    unsubstituted_variables: List[PathValuePair]
    unused_sub_keys: List[PathValuePair]
    raw_pseudo_params: List[PathValuePair]
    secretsmanager_ref_paths: List[str]
    # Paths and the missing targets they reference.
    invalid_refs: List[PathValuePair]
    select_indexes: List[SelectIndex]

    def __init__(self, find_in_map_refs: List[str], simple_subs: List[PathValuePair], redundant_subs: List[str], empty_joins: List[str], condition_refs: List[str], hardcoded_partition_arns: List[str], conditionally_null_props: List[ConditionalNullEntry], foreach_expansions: List[ForEachExpansion], unsubstituted_variables: List[PathValuePair], unused_sub_keys: List[PathValuePair], raw_pseudo_params: List[PathValuePair], secretsmanager_ref_paths: List[str], invalid_refs: List[PathValuePair], select_indexes: List[SelectIndex]) -> None:
        self.find_in_map_refs = find_in_map_refs
        self.simple_subs = simple_subs
        self.redundant_subs = redundant_subs
        self.empty_joins = empty_joins
        self.condition_refs = condition_refs
        self.hardcoded_partition_arns = hardcoded_partition_arns
        self.conditionally_null_props = conditionally_null_props
        self.foreach_expansions = foreach_expansions
        self.unsubstituted_variables = unsubstituted_variables
        self.unused_sub_keys = unused_sub_keys
        self.raw_pseudo_params = raw_pseudo_params
        self.secretsmanager_ref_paths = secretsmanager_ref_paths
        self.invalid_refs = invalid_refs
        self.select_indexes = select_indexes

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(find_in_map_refs={self.find_in_map_refs!r}, simple_subs={self.simple_subs!r}, redundant_subs={self.redundant_subs!r}, empty_joins={self.empty_joins!r}, condition_refs={self.condition_refs!r}, hardcoded_partition_arns={self.hardcoded_partition_arns!r}, conditionally_null_props={self.conditionally_null_props!r}, foreach_expansions={self.foreach_expansions!r}, unsubstituted_variables={self.unsubstituted_variables!r}, unused_sub_keys={self.unused_sub_keys!r}, raw_pseudo_params={self.raw_pseudo_params!r}, secretsmanager_ref_paths={self.secretsmanager_ref_paths!r}, invalid_refs={self.invalid_refs!r}, select_indexes={self.select_indexes!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.find_in_map_refs, self.simple_subs, self.redundant_subs, self.empty_joins, self.condition_refs, self.hardcoded_partition_arns, self.conditionally_null_props, self.foreach_expansions, self.unsubstituted_variables, self.unused_sub_keys, self.raw_pseudo_params, self.secretsmanager_ref_paths, self.invalid_refs, self.select_indexes, ) == (other.find_in_map_refs, other.simple_subs, other.redundant_subs, other.empty_joins, other.condition_refs, other.hardcoded_partition_arns, other.conditionally_null_props, other.foreach_expansions, other.unsubstituted_variables, other.unused_sub_keys, other.raw_pseudo_params, other.secretsmanager_ref_paths, other.invalid_refs, other.select_indexes, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ResourceDiagnostics(r: Reader) -> ResourceDiagnostics:
    return ResourceDiagnostics(r.sequence(Reader.string), r.sequence(_read_PathValuePair), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(_read_ConditionalNullEntry), r.sequence(_read_ForEachExpansion), r.sequence(_read_PathValuePair), r.sequence(_read_PathValuePair), r.sequence(_read_PathValuePair), r.sequence(Reader.string), r.sequence(_read_PathValuePair), r.sequence(_read_SelectIndex))


@record
class ResolvedResource:
    """A resource of the template with its resolved properties."""
    logical_id: str
    resource_type: str
    # The gating condition.
    condition: Optional[str] = None
    depends_on: List[str] = REQUIRED  # type: ignore[assignment]
    deletion_policy: Optional[ResolvedValue] = None
    update_replace_policy: Optional[ResolvedValue] = None
    update_policy: Optional[Any] = None
    creation_policy: Optional[Any] = None
    metadata: Optional[Any] = None
    # Top-level property name to resolved value.
    properties: Dict[str, ResolvedValue] = REQUIRED  # type: ignore[assignment]
    # Whether the whole Properties block is an intrinsic known only at deployment.
    properties_dynamic: bool = REQUIRED  # type: ignore[assignment]
    # Observations made while resolving.
    diagnostics: ResourceDiagnostics = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('depends_on', 'properties', 'properties_dynamic', 'diagnostics',))

    def __init__(self, logical_id: str, resource_type: str, condition: Optional[str] = None, depends_on: List[str] = REQUIRED, deletion_policy: Optional[ResolvedValue] = None, update_replace_policy: Optional[ResolvedValue] = None, update_policy: Optional[Any] = None, creation_policy: Optional[Any] = None, metadata: Optional[Any] = None, properties: Dict[str, ResolvedValue] = REQUIRED, properties_dynamic: bool = REQUIRED, diagnostics: ResourceDiagnostics = REQUIRED) -> None:
        self.logical_id = logical_id
        self.resource_type = resource_type
        self.condition = condition
        self.depends_on = depends_on
        self.deletion_policy = deletion_policy
        self.update_replace_policy = update_replace_policy
        self.update_policy = update_policy
        self.creation_policy = creation_policy
        self.metadata = metadata
        self.properties = properties
        self.properties_dynamic = properties_dynamic
        self.diagnostics = diagnostics
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(logical_id={self.logical_id!r}, resource_type={self.resource_type!r}, condition={self.condition!r}, depends_on={self.depends_on!r}, deletion_policy={self.deletion_policy!r}, update_replace_policy={self.update_replace_policy!r}, update_policy={self.update_policy!r}, creation_policy={self.creation_policy!r}, metadata={self.metadata!r}, properties={self.properties!r}, properties_dynamic={self.properties_dynamic!r}, diagnostics={self.diagnostics!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.logical_id, self.resource_type, self.condition, self.depends_on, self.deletion_policy, self.update_replace_policy, self.update_policy, self.creation_policy, self.metadata, self.properties, self.properties_dynamic, self.diagnostics, ) == (other.logical_id, other.resource_type, other.condition, other.depends_on, other.deletion_policy, other.update_replace_policy, other.update_policy, other.creation_policy, other.metadata, other.properties, other.properties_dynamic, other.diagnostics, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ResolvedResource(r: Reader) -> ResolvedResource:
    return ResolvedResource(r.string(), r.string(), r.optional(Reader.string), r.sequence(Reader.string), r.optional(_read_ResolvedValue), r.optional(_read_ResolvedValue), r.optional(Reader.json), r.optional(Reader.json), r.optional(Reader.json), r.map(_read_ResolvedValue), r.boolean(), _read_ResourceDiagnostics(r))


@record
class DiagnosticTemplate:
    """Top-level facts of the template."""
    format_version: Optional[str] = None
    description: Optional[str] = None
    transforms: List[str] = REQUIRED  # type: ignore[assignment]
    raw_top_level_keys: List[str] = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('transforms', 'raw_top_level_keys',))

    def __init__(self, format_version: Optional[str] = None, description: Optional[str] = None, transforms: List[str] = REQUIRED, raw_top_level_keys: List[str] = REQUIRED) -> None:
        self.format_version = format_version
        self.description = description
        self.transforms = transforms
        self.raw_top_level_keys = raw_top_level_keys
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(format_version={self.format_version!r}, description={self.description!r}, transforms={self.transforms!r}, raw_top_level_keys={self.raw_top_level_keys!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.format_version, self.description, self.transforms, self.raw_top_level_keys, ) == (other.format_version, other.description, other.transforms, other.raw_top_level_keys, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticTemplate(r: Reader) -> DiagnosticTemplate:
    return DiagnosticTemplate(r.optional(Reader.string), r.optional(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string))


@record
class DiagnosticCondition:
    """One condition of the Conditions section."""
    expression: Optional[str] = None
    deps: Optional[List[str]] = None
    mutex_with: Optional[List[str]] = None

    def __init__(self, expression: Optional[str] = None, deps: Optional[List[str]] = None, mutex_with: Optional[List[str]] = None) -> None:
        self.expression = expression
        self.deps = deps
        self.mutex_with = mutex_with

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(expression={self.expression!r}, deps={self.deps!r}, mutex_with={self.mutex_with!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.expression, self.deps, self.mutex_with, ) == (other.expression, other.deps, other.mutex_with, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticCondition(r: Reader) -> DiagnosticCondition:
    return DiagnosticCondition(r.optional(Reader.string), r.optional(lambda r: r.sequence(Reader.string)), r.optional(lambda r: r.sequence(Reader.string)))


@record
class DiagnosticImplication:
    """One condition that implies another."""
    antecedent: str
    consequent: str

    def __init__(self, antecedent: str, consequent: str) -> None:
        self.antecedent = antecedent
        self.consequent = consequent

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(antecedent={self.antecedent!r}, consequent={self.consequent!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.antecedent, self.consequent, ) == (other.antecedent, other.consequent, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticImplication(r: Reader) -> DiagnosticImplication:
    return DiagnosticImplication(r.string(), r.string())


@record
class DiagnosticMutexGroup:
    """Conditions that compare one parameter with different values, so at most one holds."""
    conditions: List[str]
    parameter: str
    values: List[str]

    def __init__(self, conditions: List[str], parameter: str, values: List[str]) -> None:
        self.conditions = conditions
        self.parameter = parameter
        self.values = values

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(conditions={self.conditions!r}, parameter={self.parameter!r}, values={self.values!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.conditions, self.parameter, self.values, ) == (other.conditions, other.parameter, other.values, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticMutexGroup(r: Reader) -> DiagnosticMutexGroup:
    return DiagnosticMutexGroup(r.sequence(Reader.string), r.string(), r.sequence(Reader.string))


@record
class OutgoingRef:
    """A reference from a resource to another template entity."""
    source_path: str
    target: str
    kind: str
    attr: Optional[str] = None
    condition_context: Optional[str] = None

    def __init__(self, source_path: str, target: str, kind: str, attr: Optional[str] = None, condition_context: Optional[str] = None) -> None:
        self.source_path = source_path
        self.target = target
        self.kind = kind
        self.attr = attr
        self.condition_context = condition_context

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(source_path={self.source_path!r}, target={self.target!r}, kind={self.kind!r}, attr={self.attr!r}, condition_context={self.condition_context!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.source_path, self.target, self.kind, self.attr, self.condition_context, ) == (other.source_path, other.target, other.kind, other.attr, other.condition_context, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_OutgoingRef(r: Reader) -> OutgoingRef:
    return OutgoingRef(r.string(), r.string(), r.string(), r.optional(Reader.string), r.optional(Reader.string))


@record
class IncomingRef:
    """A reference to a resource from another template entity."""
    source: str
    source_path: str
    kind: str
    attr: Optional[str] = None

    def __init__(self, source: str, source_path: str, kind: str, attr: Optional[str] = None) -> None:
        self.source = source
        self.source_path = source_path
        self.kind = kind
        self.attr = attr

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(source={self.source!r}, source_path={self.source_path!r}, kind={self.kind!r}, attr={self.attr!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.source, self.source_path, self.kind, self.attr, ) == (other.source, other.source_path, other.kind, other.attr, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_IncomingRef(r: Reader) -> IncomingRef:
    return IncomingRef(r.string(), r.string(), r.string(), r.optional(Reader.string))


@record
class PathVariable:
    """A property path with a variable found there."""
    path: str
    variable: str

    def __init__(self, path: str, variable: str) -> None:
        self.path = path
        self.variable = variable

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(path={self.path!r}, variable={self.variable!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.path, self.variable, ) == (other.path, other.variable, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_PathVariable(r: Reader) -> PathVariable:
    return PathVariable(r.string(), r.string())


@record
class PathTarget:
    """A property path with the target it references."""
    path: str
    target: str

    def __init__(self, path: str, target: str) -> None:
        self.path = path
        self.target = target

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(path={self.path!r}, target={self.target!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.path, self.target, ) == (other.path, other.target, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_PathTarget(r: Reader) -> PathTarget:
    return PathTarget(r.string(), r.string())


@record
class ConditionalNull:
    """A property that Fn::If removes in one branch."""
    path: str
    condition: str
    null_in_true: bool

    def __init__(self, path: str, condition: str, null_in_true: bool) -> None:
        self.path = path
        self.condition = condition
        self.null_in_true = null_in_true

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(path={self.path!r}, condition={self.condition!r}, null_in_true={self.null_in_true!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.path, self.condition, self.null_in_true, ) == (other.path, other.condition, other.null_in_true, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ConditionalNull(r: Reader) -> ConditionalNull:
    return ConditionalNull(r.string(), r.string(), r.boolean())


@record
class DiagnosticForEachExpansion:
    """A property produced by expanding an Fn::ForEach loop."""
    path: str
    identifier: str
    collection: str

    def __init__(self, path: str, identifier: str, collection: str) -> None:
        self.path = path
        self.identifier = identifier
        self.collection = collection

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(path={self.path!r}, identifier={self.identifier!r}, collection={self.collection!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.path, self.identifier, self.collection, ) == (other.path, other.identifier, other.collection, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticForEachExpansion(r: Reader) -> DiagnosticForEachExpansion:
    return DiagnosticForEachExpansion(r.string(), r.string(), r.string())


@record
class DiagnosticResource:
    """One resource of the template as the rule engines see it."""
    resource_type: str
    condition: Optional[str] = None
    depends_on: List[str] = REQUIRED  # type: ignore[assignment]
    deletion_policy: Optional[Any] = None
    update_replace_policy: Optional[Any] = None
    creation_policy: Optional[Any] = None
    update_policy: Optional[Any] = None
    properties: Dict[str, Any] = REQUIRED  # type: ignore[assignment]
    outgoing_refs: List[OutgoingRef] = REQUIRED  # type: ignore[assignment]
    incoming_refs: List[IncomingRef] = REQUIRED  # type: ignore[assignment]
    find_in_map_refs: List[str] = REQUIRED  # type: ignore[assignment]
    simple_subs: List[PathVariable] = REQUIRED  # type: ignore[assignment]
    redundant_subs: List[str] = REQUIRED  # type: ignore[assignment]
    empty_joins: List[str] = REQUIRED  # type: ignore[assignment]
    hardcoded_partition_arns: List[str] = REQUIRED  # type: ignore[assignment]
    conditionally_null_props: List[ConditionalNull] = REQUIRED  # type: ignore[assignment]
    condition_refs: List[str] = REQUIRED  # type: ignore[assignment]
    for_each_expansions: List[DiagnosticForEachExpansion] = REQUIRED  # type: ignore[assignment]
    unsubstituted_variables: List[PathVariable] = REQUIRED  # type: ignore[assignment]
    unused_sub_keys: List[PathVariable] = REQUIRED  # type: ignore[assignment]
    raw_pseudo_params: List[PathVariable] = REQUIRED  # type: ignore[assignment]
    secretsmanager_ref_paths: List[str] = REQUIRED  # type: ignore[assignment]
    invalid_refs: List[PathTarget] = REQUIRED  # type: ignore[assignment]
    select_indexes: List[SelectIndex] = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('depends_on', 'properties', 'outgoing_refs', 'incoming_refs', 'find_in_map_refs', 'simple_subs', 'redundant_subs', 'empty_joins', 'hardcoded_partition_arns', 'conditionally_null_props', 'condition_refs', 'for_each_expansions', 'unsubstituted_variables', 'unused_sub_keys', 'raw_pseudo_params', 'secretsmanager_ref_paths', 'invalid_refs', 'select_indexes',))

    def __init__(self, resource_type: str, condition: Optional[str] = None, depends_on: List[str] = REQUIRED, deletion_policy: Optional[Any] = None, update_replace_policy: Optional[Any] = None, creation_policy: Optional[Any] = None, update_policy: Optional[Any] = None, properties: Dict[str, Any] = REQUIRED, outgoing_refs: List[OutgoingRef] = REQUIRED, incoming_refs: List[IncomingRef] = REQUIRED, find_in_map_refs: List[str] = REQUIRED, simple_subs: List[PathVariable] = REQUIRED, redundant_subs: List[str] = REQUIRED, empty_joins: List[str] = REQUIRED, hardcoded_partition_arns: List[str] = REQUIRED, conditionally_null_props: List[ConditionalNull] = REQUIRED, condition_refs: List[str] = REQUIRED, for_each_expansions: List[DiagnosticForEachExpansion] = REQUIRED, unsubstituted_variables: List[PathVariable] = REQUIRED, unused_sub_keys: List[PathVariable] = REQUIRED, raw_pseudo_params: List[PathVariable] = REQUIRED, secretsmanager_ref_paths: List[str] = REQUIRED, invalid_refs: List[PathTarget] = REQUIRED, select_indexes: List[SelectIndex] = REQUIRED) -> None:
        self.resource_type = resource_type
        self.condition = condition
        self.depends_on = depends_on
        self.deletion_policy = deletion_policy
        self.update_replace_policy = update_replace_policy
        self.creation_policy = creation_policy
        self.update_policy = update_policy
        self.properties = properties
        self.outgoing_refs = outgoing_refs
        self.incoming_refs = incoming_refs
        self.find_in_map_refs = find_in_map_refs
        self.simple_subs = simple_subs
        self.redundant_subs = redundant_subs
        self.empty_joins = empty_joins
        self.hardcoded_partition_arns = hardcoded_partition_arns
        self.conditionally_null_props = conditionally_null_props
        self.condition_refs = condition_refs
        self.for_each_expansions = for_each_expansions
        self.unsubstituted_variables = unsubstituted_variables
        self.unused_sub_keys = unused_sub_keys
        self.raw_pseudo_params = raw_pseudo_params
        self.secretsmanager_ref_paths = secretsmanager_ref_paths
        self.invalid_refs = invalid_refs
        self.select_indexes = select_indexes
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(resource_type={self.resource_type!r}, condition={self.condition!r}, depends_on={self.depends_on!r}, deletion_policy={self.deletion_policy!r}, update_replace_policy={self.update_replace_policy!r}, creation_policy={self.creation_policy!r}, update_policy={self.update_policy!r}, properties={self.properties!r}, outgoing_refs={self.outgoing_refs!r}, incoming_refs={self.incoming_refs!r}, find_in_map_refs={self.find_in_map_refs!r}, simple_subs={self.simple_subs!r}, redundant_subs={self.redundant_subs!r}, empty_joins={self.empty_joins!r}, hardcoded_partition_arns={self.hardcoded_partition_arns!r}, conditionally_null_props={self.conditionally_null_props!r}, condition_refs={self.condition_refs!r}, for_each_expansions={self.for_each_expansions!r}, unsubstituted_variables={self.unsubstituted_variables!r}, unused_sub_keys={self.unused_sub_keys!r}, raw_pseudo_params={self.raw_pseudo_params!r}, secretsmanager_ref_paths={self.secretsmanager_ref_paths!r}, invalid_refs={self.invalid_refs!r}, select_indexes={self.select_indexes!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.resource_type, self.condition, self.depends_on, self.deletion_policy, self.update_replace_policy, self.creation_policy, self.update_policy, self.properties, self.outgoing_refs, self.incoming_refs, self.find_in_map_refs, self.simple_subs, self.redundant_subs, self.empty_joins, self.hardcoded_partition_arns, self.conditionally_null_props, self.condition_refs, self.for_each_expansions, self.unsubstituted_variables, self.unused_sub_keys, self.raw_pseudo_params, self.secretsmanager_ref_paths, self.invalid_refs, self.select_indexes, ) == (other.resource_type, other.condition, other.depends_on, other.deletion_policy, other.update_replace_policy, other.creation_policy, other.update_policy, other.properties, other.outgoing_refs, other.incoming_refs, other.find_in_map_refs, other.simple_subs, other.redundant_subs, other.empty_joins, other.hardcoded_partition_arns, other.conditionally_null_props, other.condition_refs, other.for_each_expansions, other.unsubstituted_variables, other.unused_sub_keys, other.raw_pseudo_params, other.secretsmanager_ref_paths, other.invalid_refs, other.select_indexes, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticResource(r: Reader) -> DiagnosticResource:
    return DiagnosticResource(r.string(), r.optional(Reader.string), r.sequence(Reader.string), r.optional(Reader.json), r.optional(Reader.json), r.optional(Reader.json), r.optional(Reader.json), r.map(Reader.json), r.sequence(_read_OutgoingRef), r.sequence(_read_IncomingRef), r.sequence(Reader.string), r.sequence(_read_PathVariable), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(_read_ConditionalNull), r.sequence(Reader.string), r.sequence(_read_DiagnosticForEachExpansion), r.sequence(_read_PathVariable), r.sequence(_read_PathVariable), r.sequence(_read_PathVariable), r.sequence(Reader.string), r.sequence(_read_PathTarget), r.sequence(_read_SelectIndex))


@record
class GetAttRef:
    """An attribute of a resource read with Fn::GetAtt."""
    resource: str
    attribute: str

    def __init__(self, resource: str, attribute: str) -> None:
        self.resource = resource
        self.attribute = attribute

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(resource={self.resource!r}, attribute={self.attribute!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.resource, self.attribute, ) == (other.resource, other.attribute, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_GetAttRef(r: Reader) -> GetAttRef:
    return GetAttRef(r.string(), r.string())


@record
class DiagnosticOutput:
    """One output of the template as the rule engines see it."""
    value: Any
    description: Optional[str] = None
    condition: Optional[str] = None
    export_name: Optional[Any] = None
    getatt_refs: List[GetAttRef] = REQUIRED  # type: ignore[assignment]
    condition_refs: List[str] = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('getatt_refs', 'condition_refs',))

    def __init__(self, value: Any, description: Optional[str] = None, condition: Optional[str] = None, export_name: Optional[Any] = None, getatt_refs: List[GetAttRef] = REQUIRED, condition_refs: List[str] = REQUIRED) -> None:
        self.value = value
        self.description = description
        self.condition = condition
        self.export_name = export_name
        self.getatt_refs = getatt_refs
        self.condition_refs = condition_refs
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(value={self.value!r}, description={self.description!r}, condition={self.condition!r}, export_name={self.export_name!r}, getatt_refs={self.getatt_refs!r}, condition_refs={self.condition_refs!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.value, self.description, self.condition, self.export_name, self.getatt_refs, self.condition_refs, ) == (other.value, other.description, other.condition, other.export_name, other.getatt_refs, other.condition_refs, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticOutput(r: Reader) -> DiagnosticOutput:
    return DiagnosticOutput(r.json(), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.json), r.sequence(_read_GetAttRef), r.sequence(Reader.string))


@record
class ReferenceEdge:
    """One edge of the reference graph."""
    source: str
    source_path: str
    target: str
    kind: str
    attr: Optional[str] = None
    condition_context: Optional[str] = None

    def __init__(self, source: str, source_path: str, target: str, kind: str, attr: Optional[str] = None, condition_context: Optional[str] = None) -> None:
        self.source = source
        self.source_path = source_path
        self.target = target
        self.kind = kind
        self.attr = attr
        self.condition_context = condition_context

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(source={self.source!r}, source_path={self.source_path!r}, target={self.target!r}, kind={self.kind!r}, attr={self.attr!r}, condition_context={self.condition_context!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.source, self.source_path, self.target, self.kind, self.attr, self.condition_context, ) == (other.source, other.source_path, other.target, other.kind, other.attr, other.condition_context, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ReferenceEdge(r: Reader) -> ReferenceEdge:
    return ReferenceEdge(r.string(), r.string(), r.string(), r.string(), r.optional(Reader.string), r.optional(Reader.string))


@record
class DiagnosticRuleAssertion:
    """One assertion of a rule of the Rules section."""
    assert_expr: Any
    assert_description: Optional[str] = None

    def __init__(self, assert_expr: Any, assert_description: Optional[str] = None) -> None:
        self.assert_expr = assert_expr
        self.assert_description = assert_description

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(assert_expr={self.assert_expr!r}, assert_description={self.assert_description!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.assert_expr, self.assert_description, ) == (other.assert_expr, other.assert_description, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticRuleAssertion(r: Reader) -> DiagnosticRuleAssertion:
    return DiagnosticRuleAssertion(r.json(), r.optional(Reader.string))


@record
class DiagnosticRule:
    """One rule of the template's Rules section."""
    name: str
    condition: Optional[Any] = None
    assertions: List[DiagnosticRuleAssertion] = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('assertions',))

    def __init__(self, name: str, condition: Optional[Any] = None, assertions: List[DiagnosticRuleAssertion] = REQUIRED) -> None:
        self.name = name
        self.condition = condition
        self.assertions = assertions
        self.__post_init__()

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(name={self.name!r}, condition={self.condition!r}, assertions={self.assertions!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.name, self.condition, self.assertions, ) == (other.name, other.condition, other.assertions, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticRule(r: Reader) -> DiagnosticRule:
    return DiagnosticRule(r.string(), r.optional(Reader.json), r.sequence(_read_DiagnosticRuleAssertion))


@record
class ResolutionSource:
    """Where a resolved property value came from."""
    resource_id: str
    property_path: str
    source: str

    def __init__(self, resource_id: str, property_path: str, source: str) -> None:
        self.resource_id = resource_id
        self.property_path = property_path
        self.source = source

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(resource_id={self.resource_id!r}, property_path={self.property_path!r}, source={self.source!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.resource_id, self.property_path, self.source, ) == (other.resource_id, other.property_path, other.source, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_ResolutionSource(r: Reader) -> ResolutionSource:
    return ResolutionSource(r.string(), r.string(), r.string())


@record
class DiagnosticModel:
    """The introspection record of a parsed template: what the rule engines receive."""
    template: DiagnosticTemplate
    parameters: Dict[str, Any]
    conditions: Dict[str, DiagnosticCondition]
    condition_param_refs: List[str]
    condition_implications: List[DiagnosticImplication]
    condition_mutex_groups: List[DiagnosticMutexGroup]
    condition_exclusions: List[List[str]]
    resource_condition_map: Dict[str, str]
    # The Mappings section.
    mappings: Any
    resources: Dict[str, DiagnosticResource]
    outputs: Dict[str, DiagnosticOutput]
    # The reference graph.
    edges: List[ReferenceEdge]
    # Each reference cycle as logical IDs.
    cycles: List[List[str]]
    output_empty_joins: List[str]
    output_select_indexes: List[SelectIndex]
    sam_implicit_resources: List[str]
    globals_param_refs: List[str]
    # Whether the template was generated by the AWS CDK.
    is_cdk: bool
    fn_if_conditions: List[str]
    find_in_map_names: List[str]
    params_referenced_in_definitions: List[str]
    has_dynamic_findinmap_name: bool
    # Whether a defect made the model incomplete.
    has_parse_errors: bool
    # The rules of the Rules section.
    parsed_rules: List[DiagnosticRule]
    # Where resolved property values came from.
    resolution_sources: List[ResolutionSource]

    def __init__(self, template: DiagnosticTemplate, parameters: Dict[str, Any], conditions: Dict[str, DiagnosticCondition], condition_param_refs: List[str], condition_implications: List[DiagnosticImplication], condition_mutex_groups: List[DiagnosticMutexGroup], condition_exclusions: List[List[str]], resource_condition_map: Dict[str, str], mappings: Any, resources: Dict[str, DiagnosticResource], outputs: Dict[str, DiagnosticOutput], edges: List[ReferenceEdge], cycles: List[List[str]], output_empty_joins: List[str], output_select_indexes: List[SelectIndex], sam_implicit_resources: List[str], globals_param_refs: List[str], is_cdk: bool, fn_if_conditions: List[str], find_in_map_names: List[str], params_referenced_in_definitions: List[str], has_dynamic_findinmap_name: bool, has_parse_errors: bool, parsed_rules: List[DiagnosticRule], resolution_sources: List[ResolutionSource]) -> None:
        self.template = template
        self.parameters = parameters
        self.conditions = conditions
        self.condition_param_refs = condition_param_refs
        self.condition_implications = condition_implications
        self.condition_mutex_groups = condition_mutex_groups
        self.condition_exclusions = condition_exclusions
        self.resource_condition_map = resource_condition_map
        self.mappings = mappings
        self.resources = resources
        self.outputs = outputs
        self.edges = edges
        self.cycles = cycles
        self.output_empty_joins = output_empty_joins
        self.output_select_indexes = output_select_indexes
        self.sam_implicit_resources = sam_implicit_resources
        self.globals_param_refs = globals_param_refs
        self.is_cdk = is_cdk
        self.fn_if_conditions = fn_if_conditions
        self.find_in_map_names = find_in_map_names
        self.params_referenced_in_definitions = params_referenced_in_definitions
        self.has_dynamic_findinmap_name = has_dynamic_findinmap_name
        self.has_parse_errors = has_parse_errors
        self.parsed_rules = parsed_rules
        self.resolution_sources = resolution_sources

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(template={self.template!r}, parameters={self.parameters!r}, conditions={self.conditions!r}, condition_param_refs={self.condition_param_refs!r}, condition_implications={self.condition_implications!r}, condition_mutex_groups={self.condition_mutex_groups!r}, condition_exclusions={self.condition_exclusions!r}, resource_condition_map={self.resource_condition_map!r}, mappings={self.mappings!r}, resources={self.resources!r}, outputs={self.outputs!r}, edges={self.edges!r}, cycles={self.cycles!r}, output_empty_joins={self.output_empty_joins!r}, output_select_indexes={self.output_select_indexes!r}, sam_implicit_resources={self.sam_implicit_resources!r}, globals_param_refs={self.globals_param_refs!r}, is_cdk={self.is_cdk!r}, fn_if_conditions={self.fn_if_conditions!r}, find_in_map_names={self.find_in_map_names!r}, params_referenced_in_definitions={self.params_referenced_in_definitions!r}, has_dynamic_findinmap_name={self.has_dynamic_findinmap_name!r}, has_parse_errors={self.has_parse_errors!r}, parsed_rules={self.parsed_rules!r}, resolution_sources={self.resolution_sources!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.template, self.parameters, self.conditions, self.condition_param_refs, self.condition_implications, self.condition_mutex_groups, self.condition_exclusions, self.resource_condition_map, self.mappings, self.resources, self.outputs, self.edges, self.cycles, self.output_empty_joins, self.output_select_indexes, self.sam_implicit_resources, self.globals_param_refs, self.is_cdk, self.fn_if_conditions, self.find_in_map_names, self.params_referenced_in_definitions, self.has_dynamic_findinmap_name, self.has_parse_errors, self.parsed_rules, self.resolution_sources, ) == (other.template, other.parameters, other.conditions, other.condition_param_refs, other.condition_implications, other.condition_mutex_groups, other.condition_exclusions, other.resource_condition_map, other.mappings, other.resources, other.outputs, other.edges, other.cycles, other.output_empty_joins, other.output_select_indexes, other.sam_implicit_resources, other.globals_param_refs, other.is_cdk, other.fn_if_conditions, other.find_in_map_names, other.params_referenced_in_definitions, other.has_dynamic_findinmap_name, other.has_parse_errors, other.parsed_rules, other.resolution_sources, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_DiagnosticModel(r: Reader) -> DiagnosticModel:
    return DiagnosticModel(_read_DiagnosticTemplate(r), r.map(Reader.json), r.map(_read_DiagnosticCondition), r.sequence(Reader.string), r.sequence(_read_DiagnosticImplication), r.sequence(_read_DiagnosticMutexGroup), r.sequence(lambda r: r.sequence(Reader.string)), r.map(Reader.string), r.json(), r.map(_read_DiagnosticResource), r.map(_read_DiagnosticOutput), r.sequence(_read_ReferenceEdge), r.sequence(lambda r: r.sequence(Reader.string)), r.sequence(Reader.string), r.sequence(_read_SelectIndex), r.sequence(Reader.string), r.sequence(Reader.string), r.boolean(), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string), r.boolean(), r.boolean(), r.sequence(_read_DiagnosticRule), r.sequence(_read_ResolutionSource))


class AwsCliValue:
    """A value of an AWS CLI command's parameters."""

    __slots__ = ()


@frozen_record
class AwsCliValueNull(AwsCliValue):
    """A null value (Python None)."""

    def __init__(self) -> None:
        pass

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}()"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return () == ()  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash(())

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.Null = AwsCliValueNull  # type: ignore[attr-defined]


@frozen_record
class AwsCliValueBoolean(AwsCliValue):
    """A boolean; `value` is it."""
    value: bool

    def __init__(self, value: bool) -> None:
        _setattr(self, "value", value)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(value={self.value!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.value, ) == (other.value, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.value, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.Boolean = AwsCliValueBoolean  # type: ignore[attr-defined]


@frozen_record
class AwsCliValueInteger(AwsCliValue):
    """A whole number that fits a signed 64-bit integer; `value` is it."""
    value: int

    def __init__(self, value: int) -> None:
        _setattr(self, "value", value)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(value={self.value!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.value, ) == (other.value, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.value, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.Integer = AwsCliValueInteger  # type: ignore[attr-defined]


@frozen_record
class AwsCliValueUnsignedInteger(AwsCliValue):
    """A whole number above the signed 64-bit range that fits an unsigned one; `value` is it."""
    value: int

    def __init__(self, value: int) -> None:
        _setattr(self, "value", value)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(value={self.value!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.value, ) == (other.value, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.value, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.UnsignedInteger = AwsCliValueUnsignedInteger  # type: ignore[attr-defined]


@frozen_record
class AwsCliValueNumber(AwsCliValue):
    """A floating-point number; `value` is it (NaN and the infinities have no JSON form)."""
    value: float

    def __init__(self, value: float) -> None:
        _setattr(self, "value", value)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(value={self.value!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.value, ) == (other.value, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.value, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.Number = AwsCliValueNumber  # type: ignore[attr-defined]


@frozen_record
class AwsCliValueString(AwsCliValue):
    """A text; `value` is it."""
    value: str

    def __init__(self, value: str) -> None:
        _setattr(self, "value", value)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(value={self.value!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.value, ) == (other.value, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.value, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.String = AwsCliValueString  # type: ignore[attr-defined]


@frozen_record
class AwsCliValueBytes(AwsCliValue):
    """A byte string kept apart from text (`fileb://` contents, a TemplateBody read as bytes); `value` holds the bytes."""
    value: bytes

    def __init__(self, value: bytes) -> None:
        _setattr(self, "value", value)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(value={self.value!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.value, ) == (other.value, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.value, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.Bytes = AwsCliValueBytes  # type: ignore[attr-defined]


@frozen_record
class AwsCliValueArray(AwsCliValue):
    """A list; `items` are its values in order."""
    items: List[AwsCliValue]

    def __init__(self, items: List[AwsCliValue]) -> None:
        _setattr(self, "items", items)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(items={self.items!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.items, ) == (other.items, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.items, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.Array = AwsCliValueArray  # type: ignore[attr-defined]


@frozen_record
class AwsCliValueObject(AwsCliValue):
    """A structure or map; `entries` are its values by member name."""
    entries: Dict[str, AwsCliValue]

    def __init__(self, entries: Dict[str, AwsCliValue]) -> None:
        _setattr(self, "entries", entries)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(entries={self.entries!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.entries, ) == (other.entries, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.entries, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.Object = AwsCliValueObject  # type: ignore[attr-defined]


@frozen_record
class AwsCliValueUnsupported(AwsCliValue):
    """A value the host cannot represent; `type_name` is the host's name for its kind. It never becomes a property value."""
    type_name: str

    def __init__(self, type_name: str) -> None:
        _setattr(self, "type_name", type_name)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(type_name={self.type_name!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.type_name, ) == (other.type_name, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.type_name, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


AwsCliValue.Unsupported = AwsCliValueUnsupported  # type: ignore[attr-defined]


def _read_AwsCliValue(r: Reader) -> AwsCliValue:
    return r.nested(_AwsCliValue_T)


def _write_AwsCliValue(w: Writer, v: AwsCliValue) -> None:
    if isinstance(v, AwsCliValueNull):
        w.i32(1)
    elif isinstance(v, AwsCliValueBoolean):
        w.i32(2)
        w.boolean(v.value)
    elif isinstance(v, AwsCliValueInteger):
        w.i32(3)
        w.i64(v.value)
    elif isinstance(v, AwsCliValueUnsignedInteger):
        w.i32(4)
        w.u64(v.value)
    elif isinstance(v, AwsCliValueNumber):
        w.i32(5)
        w.f64(v.value)
    elif isinstance(v, AwsCliValueString):
        w.i32(6)
        w.string(v.value)
    elif isinstance(v, AwsCliValueBytes):
        w.i32(7)
        w.byte_seq(v.value)
    elif isinstance(v, AwsCliValueArray):
        w.i32(8)
        w.sequence(v.items, _write_AwsCliValue)
    elif isinstance(v, AwsCliValueObject):
        w.i32(9)
        w.map(v.entries, _write_AwsCliValue)
    elif isinstance(v, AwsCliValueUnsupported):
        w.i32(10)
        w.string(v.type_name)
    else:
        raise TypeError(f"expected AwsCliValue, not {type(v).__name__}")


@record
class AwsCliCommandContext:
    """One described AWS CLI command."""
    # The CLI service name.
    service_name: str
    # The API operation name.
    operation_name: str
    # The request's input values by parameter name.
    parameters: Dict[str, AwsCliValue]
    service_prefix: Optional[str] = None
    http_method: Optional[str] = None
    # The host's assertion that the call changes nothing.
    is_read_only: Optional[bool] = None

    def __init__(self, service_name: str, operation_name: str, parameters: Dict[str, AwsCliValue], service_prefix: Optional[str] = None, http_method: Optional[str] = None, is_read_only: Optional[bool] = None) -> None:
        self.service_name = service_name
        self.operation_name = operation_name
        self.parameters = parameters
        self.service_prefix = service_prefix
        self.http_method = http_method
        self.is_read_only = is_read_only

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(service_name={self.service_name!r}, operation_name={self.operation_name!r}, parameters={self.parameters!r}, service_prefix={self.service_prefix!r}, http_method={self.http_method!r}, is_read_only={self.is_read_only!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.service_name, self.operation_name, self.parameters, self.service_prefix, self.http_method, self.is_read_only, ) == (other.service_name, other.operation_name, other.parameters, other.service_prefix, other.http_method, other.is_read_only, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_AwsCliCommandContext(r: Reader) -> AwsCliCommandContext:
    return AwsCliCommandContext(r.string(), r.string(), r.map(_read_AwsCliValue), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.boolean))


def _write_AwsCliCommandContext(w: Writer, v: AwsCliCommandContext) -> None:
    if not isinstance(v, AwsCliCommandContext):
        raise TypeError(f"expected AwsCliCommandContext, not {type(v).__name__}")
    w.string(v.service_name)
    w.string(v.operation_name)
    w.map(v.parameters, _write_AwsCliValue)
    w.optional(v.service_prefix, Writer.string)
    w.optional(v.http_method, Writer.string)
    w.optional(v.is_read_only, Writer.boolean)


class AwsCliOperationKind(enum.IntEnum):
    """What an AWS CLI operation does."""
    ReadOnly = 0
    CloudFormationCreate = 1
    CloudFormationUpdate = 2
    CloudFormationDelete = 3
    DataPlaneMutation = 4
    UnmappedMutation = 5

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_AwsCliOperationKind_ORDER = (AwsCliOperationKind.ReadOnly, AwsCliOperationKind.CloudFormationCreate, AwsCliOperationKind.CloudFormationUpdate, AwsCliOperationKind.CloudFormationDelete, AwsCliOperationKind.DataPlaneMutation, AwsCliOperationKind.UnmappedMutation,)
_AwsCliOperationKind_INDEX = {v: i + 1 for i, v in enumerate(_AwsCliOperationKind_ORDER)}


def _read_AwsCliOperationKind(r: Reader) -> AwsCliOperationKind:
    i = r.i32()
    if not 1 <= i <= 6:
        raise WireError(f"Invalid AwsCliOperationKind enum value: {i}")
    return _AwsCliOperationKind_ORDER[i - 1]


class AwsCliTemplateSource(enum.IntEnum):
    """Where the validated template of a command came from."""
    TemplateBody = 0
    CloudControlDesiredState = 1
    SynthesizedCreate = 2
    SynthesizedUpdate = 3

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_AwsCliTemplateSource_ORDER = (AwsCliTemplateSource.TemplateBody, AwsCliTemplateSource.CloudControlDesiredState, AwsCliTemplateSource.SynthesizedCreate, AwsCliTemplateSource.SynthesizedUpdate,)
_AwsCliTemplateSource_INDEX = {v: i + 1 for i, v in enumerate(_AwsCliTemplateSource_ORDER)}


def _read_AwsCliTemplateSource(r: Reader) -> AwsCliTemplateSource:
    i = r.i32()
    if not 1 <= i <= 4:
        raise WireError(f"Invalid AwsCliTemplateSource enum value: {i}")
    return _AwsCliTemplateSource_ORDER[i - 1]


class AwsCliCommandValidationStatus(enum.IntEnum):
    """Whether a command's template was validated."""
    Validated = 0
    Skipped = 1

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_AwsCliCommandValidationStatus_ORDER = (AwsCliCommandValidationStatus.Validated, AwsCliCommandValidationStatus.Skipped,)
_AwsCliCommandValidationStatus_INDEX = {v: i + 1 for i, v in enumerate(_AwsCliCommandValidationStatus_ORDER)}


def _read_AwsCliCommandValidationStatus(r: Reader) -> AwsCliCommandValidationStatus:
    i = r.i32()
    if not 1 <= i <= 2:
        raise WireError(f"Invalid AwsCliCommandValidationStatus enum value: {i}")
    return _AwsCliCommandValidationStatus_ORDER[i - 1]


@record
class AwsCliCommandValidation:
    """The outcome of validating one AWS CLI command."""
    # The classification of the command.
    operation_kind: AwsCliOperationKind
    status: AwsCliCommandValidationStatus
    template_source: Optional[AwsCliTemplateSource]
    resource_types: List[str]
    # How the template was obtained, or why the command was skipped.
    reason: str
    # The validation report; absent when skipped.
    report: Optional[ValidationReport]
    # The bytes that were validated; absent when skipped.
    template: Optional[bytes] = None

    def __init__(self, operation_kind: AwsCliOperationKind, status: AwsCliCommandValidationStatus, template_source: Optional[AwsCliTemplateSource], resource_types: List[str], reason: str, report: Optional[ValidationReport], template: Optional[bytes] = None) -> None:
        self.operation_kind = operation_kind
        self.status = status
        self.template_source = template_source
        self.resource_types = resource_types
        self.reason = reason
        self.report = report
        self.template = template

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(operation_kind={self.operation_kind!r}, status={self.status!r}, template_source={self.template_source!r}, resource_types={self.resource_types!r}, reason={self.reason!r}, report={self.report!r}, template={self.template!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.operation_kind, self.status, self.template_source, self.resource_types, self.reason, self.report, self.template, ) == (other.operation_kind, other.status, other.template_source, other.resource_types, other.reason, other.report, other.template, )  # type: ignore[attr-defined]
        return NotImplemented


def _dec_AwsCliCommandValidation(b: bytes, p: int) -> Tuple[AwsCliCommandValidation, int]:
    v8, v9, v10, = _U_iiB(b, p)
    p += 9
    v1 = _AwsCliOperationKind_ORDER[v8 - 1] if v8 > 0 else _bad()
    v2 = _AwsCliCommandValidationStatus_ORDER[v9 - 1] if v9 > 0 else _bad()
    if v10 == 1:
        v11, = _U_i(b, p)
        p += 4
        v3 = _AwsCliTemplateSource_ORDER[v11 - 1] if v11 > 0 else _bad()
    elif v10:
        raise _Bad
    else:
        v3 = None
    v12, = _U_i(b, p)
    p += 4
    if v12 < 0:
        raise _Bad
    v4 = []
    for _ in range(v12):
        v14, = _U_I(b, p)
        p += 4
        v15 = p + v14
        v13 = b[p:v15].decode()
        p = v15
        v4.append(v13)
    v16, = _U_I(b, p)
    p += 4
    v17 = p + v16
    v5 = b[p:v17].decode()
    p = v17
    v18 = b[p]
    p += 1
    if v18 == 1:
        v6, p = _dec_ValidationReport(b, p)
    elif v18:
        raise _Bad
    else:
        v6 = None
    v19 = b[p]
    p += 1
    if v19 == 1:
        v20, = _U_I(b, p)
        p += 4
        v21 = p + v20
        v7 = bytes(b[p:v21])
        p = v21
    elif v19:
        raise _Bad
    else:
        v7 = None
    v22 = _new(AwsCliCommandValidation)
    v22.operation_kind = v1
    v22.status = v2
    v22.template_source = v3
    v22.resource_types = v4
    v22.reason = v5
    v22.report = v6
    v22.template = v7
    return v22, p


def _read_AwsCliCommandValidation_by_field(r: Reader) -> AwsCliCommandValidation:
    return AwsCliCommandValidation(_read_AwsCliOperationKind(r), _read_AwsCliCommandValidationStatus(r), r.optional(_read_AwsCliTemplateSource), r.sequence(Reader.string), r.string(), r.optional(_read_ValidationReport), r.optional(Reader.byte_seq))


def _read_AwsCliCommandValidation(r: Reader) -> AwsCliCommandValidation:
    return r.fast(_dec_AwsCliCommandValidation, _read_AwsCliCommandValidation_by_field)


# A result read whole is decoded straight over its bytes (see Library.call).
_read_AwsCliCommandValidation.straight = _dec_AwsCliCommandValidation  # type: ignore[attr-defined]


class TopLevelSection(enum.IntEnum):
    """A top-level section of a template."""
    Resources = 0
    Parameters = 1
    Outputs = 2
    Mappings = 3
    Metadata = 4
    Rules = 5
    Conditions = 6
    Transform = 7
    FormatVersion = 8
    Description = 9

    def __str__(self) -> str:
        return self.name

    def __format__(self, spec: str) -> str:
        return self.name if not spec else int.__format__(self, spec)


_TopLevelSection_ORDER = (TopLevelSection.Resources, TopLevelSection.Parameters, TopLevelSection.Outputs, TopLevelSection.Mappings, TopLevelSection.Metadata, TopLevelSection.Rules, TopLevelSection.Conditions, TopLevelSection.Transform, TopLevelSection.FormatVersion, TopLevelSection.Description,)
_TopLevelSection_INDEX = {v: i + 1 for i, v in enumerate(_TopLevelSection_ORDER)}


def _read_TopLevelSection(r: Reader) -> TopLevelSection:
    i = r.i32()
    if not 1 <= i <= 10:
        raise WireError(f"Invalid TopLevelSection enum value: {i}")
    return _TopLevelSection_ORDER[i - 1]


class RefKind:
    """How a reference names its target."""

    __slots__ = ()


@frozen_record
class RefKindRef(RefKind):
    """Ref."""

    def __init__(self) -> None:
        pass

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}()"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return () == ()  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash(())

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


RefKind.Ref = RefKindRef  # type: ignore[attr-defined]


@frozen_record
class RefKindGetAtt(RefKind):
    """Fn::GetAtt with the attribute read."""
    attr: str

    def __init__(self, attr: str) -> None:
        _setattr(self, "attr", attr)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(attr={self.attr!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.attr, ) == (other.attr, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.attr, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


RefKind.GetAtt = RefKindGetAtt  # type: ignore[attr-defined]


@frozen_record
class RefKindSub(RefKind):
    """A variable of Fn::Sub."""
    var: str

    def __init__(self, var: str) -> None:
        _setattr(self, "var", var)

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(var={self.var!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.var, ) == (other.var, )  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash((self.var, ))

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


RefKind.Sub = RefKindSub  # type: ignore[attr-defined]


@frozen_record
class RefKindDependsOn(RefKind):
    """A DependsOn entry."""

    def __init__(self) -> None:
        pass

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}()"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return () == ()  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash(())

    __setattr__ = _frozen_setattr
    __delattr__ = _frozen_delattr


RefKind.DependsOn = RefKindDependsOn  # type: ignore[attr-defined]


def _read_RefKind(r: Reader) -> RefKind:
    i = r.i32()
    if i == 1:
        return RefKindRef()
    elif i == 2:
        return RefKindGetAtt(r.string())
    elif i == 3:
        return RefKindSub(r.string())
    elif i == 4:
        return RefKindDependsOn()
    raise WireError(f"Invalid RefKind enum value: {i}")


@record
class MapEntry:
    """One member of a resolved object."""
    key: str
    value: ResolvedValue

    def __init__(self, key: str, value: ResolvedValue) -> None:
        self.key = key
        self.value = value

    def __repr__(self) -> str:
        return f"{self.__class__.__qualname__}(key={self.key!r}, value={self.value!r})"

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return (self.key, self.value, ) == (other.key, other.value, )  # type: ignore[attr-defined]
        return NotImplemented


def _read_MapEntry(r: Reader) -> MapEntry:
    return r.nested(_MapEntry_T)


# Descriptors of the types that can hold themselves: the reader follows them with a stack
# of its own. A descriptor is a read function, ("opt" | "list" | "map", element), a
# record ["record", class, field descriptors] or an enumeration ["variants", name,
# ((variant class, field descriptors), ...)].
_ResolvedValue_T: List[Any] = ["variants", "ResolvedValue", ()]
_AwsCliValue_T: List[Any] = ["variants", "AwsCliValue", ()]
_MapEntry_T: List[Any] = ["record", MapEntry, ()]
_ResolvedValue_T[2] = (
    (ResolvedValueConcrete, (Reader.json, )),
    (ResolvedValueListValue, (("list", _ResolvedValue_T), )),
    (ResolvedValueMap, (("list", _MapEntry_T), )),
    (ResolvedValueEnumValue, (("list", _ResolvedValue_T), )),
    (ResolvedValueConditional, (Reader.string, _ResolvedValue_T, _ResolvedValue_T, )),
    (ResolvedValueReference, (Reader.string, _read_RefKind, )),
    (ResolvedValueDynamic, (Reader.string, )),
    (ResolvedValueTypedDynamic, (Reader.string, Reader.string, )),
)
_AwsCliValue_T[2] = (
    (AwsCliValueNull, ()),
    (AwsCliValueBoolean, (Reader.boolean, )),
    (AwsCliValueInteger, (Reader.i64, )),
    (AwsCliValueUnsignedInteger, (Reader.u64, )),
    (AwsCliValueNumber, (Reader.f64, )),
    (AwsCliValueString, (Reader.string, )),
    (AwsCliValueBytes, (Reader.byte_seq, )),
    (AwsCliValueArray, (("list", _AwsCliValue_T), )),
    (AwsCliValueObject, (("map", _AwsCliValue_T), )),
    (AwsCliValueUnsupported, (Reader.string, )),
)
_MapEntry_T[2] = (Reader.string, _ResolvedValue_T, )


class CallableItem(NamedTuple):
    """One exported entry point: its symbol, how its arguments and result travel."""

    symbol: str
    checksum: int
    checksum_symbol: str
    arguments: Tuple[Tuple[str, Any], ...]
    result: Any
    throws: bool


# Arguments and results: HANDLE (an object), TEXT (a bare string), U32 (a plain integer),
# or the function that writes the argument or reads the result.
HANDLE = "handle"
TEXT = "text"
U32 = "u32"

CALLABLES: Dict[str, CallableItem] = {
    "version": CallableItem("formwork_bindings_python_fn_func_version", 16735, "formwork_bindings_python_checksum_func_version",
                         (), TEXT, False),
    "PyCelEngine.new": CallableItem("formwork_bindings_python_fn_constructor_pycelengine_new", 34416, "formwork_bindings_python_checksum_constructor_pycelengine_new",
                         (("config", _write_EngineConfig), ), HANDLE, True),
    "PyCelEngine.engine_name": CallableItem("formwork_bindings_python_fn_method_pycelengine_engine_name", 49561, "formwork_bindings_python_checksum_method_pycelengine_engine_name",
                         (), TEXT, False),
    "PyCelEngine.list_rules": CallableItem("formwork_bindings_python_fn_method_pycelengine_list_rules", 23883, "formwork_bindings_python_checksum_method_pycelengine_list_rules",
                         (), lambda r: r.sequence(_read_RuleInfo), True),
    "PyCelEngine.validate_aws_cli_command": CallableItem("formwork_bindings_python_fn_method_pycelengine_validate_aws_cli_command", 9119, "formwork_bindings_python_checksum_method_pycelengine_validate_aws_cli_command",
                         (("request", _write_AwsCliCommandContext), ), _read_AwsCliCommandValidation, True),
    "PyCelEngine.validate_template": CallableItem("formwork_bindings_python_fn_method_pycelengine_validate_template", 32319, "formwork_bindings_python_checksum_method_pycelengine_validate_template",
                         (("template", Writer.byte_seq), ("config", _write_ValidateConfig), ("file_path", TEXT), ), _read_ValidationReport_deferred, True),
    "PyRegoEngine.new": CallableItem("formwork_bindings_python_fn_constructor_pyregoengine_new", 24782, "formwork_bindings_python_checksum_constructor_pyregoengine_new",
                         (("config", _write_EngineConfig), ), HANDLE, True),
    "PyRegoEngine.engine_name": CallableItem("formwork_bindings_python_fn_method_pyregoengine_engine_name", 60109, "formwork_bindings_python_checksum_method_pyregoengine_engine_name",
                         (), TEXT, False),
    "PyRegoEngine.list_rules": CallableItem("formwork_bindings_python_fn_method_pyregoengine_list_rules", 62135, "formwork_bindings_python_checksum_method_pyregoengine_list_rules",
                         (), lambda r: r.sequence(_read_RuleInfo), True),
    "PyRegoEngine.validate_aws_cli_command": CallableItem("formwork_bindings_python_fn_method_pyregoengine_validate_aws_cli_command", 35915, "formwork_bindings_python_checksum_method_pyregoengine_validate_aws_cli_command",
                         (("request", _write_AwsCliCommandContext), ), _read_AwsCliCommandValidation, True),
    "PyRegoEngine.validate_template": CallableItem("formwork_bindings_python_fn_method_pyregoengine_validate_template", 29549, "formwork_bindings_python_checksum_method_pyregoengine_validate_template",
                         (("template", Writer.byte_seq), ("config", _write_ValidateConfig), ("file_path", TEXT), ), _read_ValidationReport_deferred, True),
    "PyCompositeEngine.new": CallableItem("formwork_bindings_python_fn_constructor_pycompositeengine_new", 62894, "formwork_bindings_python_checksum_constructor_pycompositeengine_new",
                         (("config", _write_CompositeEngineConfig), ), HANDLE, True),
    "PyCompositeEngine.engine_name": CallableItem("formwork_bindings_python_fn_method_pycompositeengine_engine_name", 775, "formwork_bindings_python_checksum_method_pycompositeengine_engine_name",
                         (), TEXT, False),
    "PyCompositeEngine.list_rules": CallableItem("formwork_bindings_python_fn_method_pycompositeengine_list_rules", 62711, "formwork_bindings_python_checksum_method_pycompositeengine_list_rules",
                         (), lambda r: r.sequence(_read_RuleInfo), True),
    "PyCompositeEngine.validate_aws_cli_command": CallableItem("formwork_bindings_python_fn_method_pycompositeengine_validate_aws_cli_command", 6904, "formwork_bindings_python_checksum_method_pycompositeengine_validate_aws_cli_command",
                         (("request", _write_AwsCliCommandContext), ), _read_AwsCliCommandValidation, True),
    "PyCompositeEngine.validate_template": CallableItem("formwork_bindings_python_fn_method_pycompositeengine_validate_template", 32327, "formwork_bindings_python_checksum_method_pycompositeengine_validate_template",
                         (("template", Writer.byte_seq), ("config", _write_ValidateConfig), ("file_path", TEXT), ), _read_ValidationReport_deferred, True),
    "PySchemaValidator.new": CallableItem("formwork_bindings_python_fn_constructor_pyschemavalidator_new", 16318, "formwork_bindings_python_checksum_constructor_pyschemavalidator_new",
                         (("config", _write_SchemaValidatorConfig), ), HANDLE, True),
    "PySchemaValidator.list_rules": CallableItem("formwork_bindings_python_fn_method_pyschemavalidator_list_rules", 9430, "formwork_bindings_python_checksum_method_pyschemavalidator_list_rules",
                         (), lambda r: r.sequence(_read_RuleInfo), True),
    "PySchemaValidator.schema_count": CallableItem("formwork_bindings_python_fn_method_pyschemavalidator_schema_count", 19798, "formwork_bindings_python_checksum_method_pyschemavalidator_schema_count",
                         (), U32, False),
    "PySchemaValidator.validate": CallableItem("formwork_bindings_python_fn_method_pyschemavalidator_validate", 20974, "formwork_bindings_python_checksum_method_pyschemavalidator_validate",
                         (("model", HANDLE), ("region", lambda w, v: w.optional(v, Writer.string)), ), _read_PySchemaValidationResult, True),
    "PySemanticModel.parse": CallableItem("formwork_bindings_python_fn_constructor_pysemanticmodel_parse", 55400, "formwork_bindings_python_checksum_constructor_pysemanticmodel_parse",
                         (("template", Writer.byte_seq), ), HANDLE, True),
    "PySemanticModel.conditions": CallableItem("formwork_bindings_python_fn_method_pysemanticmodel_conditions", 2904, "formwork_bindings_python_checksum_method_pysemanticmodel_conditions",
                         (), lambda r: r.sequence(Reader.string), True),
    "PySemanticModel.description": CallableItem("formwork_bindings_python_fn_method_pysemanticmodel_description", 64109, "formwork_bindings_python_checksum_method_pysemanticmodel_description",
                         (), lambda r: r.optional(Reader.string), False),
    "PySemanticModel.format_version": CallableItem("formwork_bindings_python_fn_method_pysemanticmodel_format_version", 24944, "formwork_bindings_python_checksum_method_pysemanticmodel_format_version",
                         (), lambda r: r.optional(Reader.string), False),
    "PySemanticModel.outputs": CallableItem("formwork_bindings_python_fn_method_pysemanticmodel_outputs", 43201, "formwork_bindings_python_checksum_method_pysemanticmodel_outputs",
                         (), lambda r: r.map(_read_ResolvedOutput), True),
    "PySemanticModel.parameters": CallableItem("formwork_bindings_python_fn_method_pysemanticmodel_parameters", 56527, "formwork_bindings_python_checksum_method_pysemanticmodel_parameters",
                         (), lambda r: r.map(_read_ParameterInfo), True),
    "PySemanticModel.resources": CallableItem("formwork_bindings_python_fn_method_pysemanticmodel_resources", 31458, "formwork_bindings_python_checksum_method_pysemanticmodel_resources",
                         (), lambda r: r.map(_read_ResolvedResource), True),
    "PySemanticModel.source_location": CallableItem("formwork_bindings_python_fn_method_pysemanticmodel_source_location", 30947, "formwork_bindings_python_checksum_method_pysemanticmodel_source_location",
                         (("path", TEXT), ), lambda r: r.optional(_read_SourceSpan), True),
    "PySemanticModel.to_diagnostic_model": CallableItem("formwork_bindings_python_fn_method_pysemanticmodel_to_diagnostic_model", 61137, "formwork_bindings_python_checksum_method_pysemanticmodel_to_diagnostic_model",
                         (), _read_DiagnosticModel, True),
    "PySemanticModel.transforms": CallableItem("formwork_bindings_python_fn_method_pysemanticmodel_transforms", 7437, "formwork_bindings_python_checksum_method_pysemanticmodel_transforms",
                         (), lambda r: r.sequence(Reader.string), True),
}


def read_validation_error(data: bytes) -> ValidationError:
    """The error encoded in a failure buffer."""
    return Reader(data).whole(_read_ValidationError)


__all__ = [
    "EntityType",
    "SourceSpan",
    "PseudoParameterOverrides",
    "Severity",
    "RuleOrigin",
    "IdRange",
    "ResourceIdFilter",
    "LogicalIdFilter",
    "ResourceTypeFilter",
    "ServiceFilter",
    "RuleFilterConfig",
    "RuleInfo",
    "DetailLevel",
    "Phase",
    "ReportStatus",
    "Entity",
    "ResourceRef",
    "RelatedResource",
    "ViolationContext",
    "Diagnostic",
    "Summary",
    "BudgetExhaustionRecord",
    "PhaseMetric",
    "PerformanceMetrics",
    "ReportMetadata",
    "ValidationReport",
    "AdditionalSchemaSource",
    "SchemaValidatorConfig",
    "ValidateConfig",
    "PySchemaValidationResult",
    "ValidationError",
    "ValidationErrorEngine",
    "ExternalRuleSource",
    "EngineConfig",
    "CompositeEngineConfig",
    "EngineType",
    "ResolvedValue",
    "ResolvedValueConcrete",
    "ResolvedValueListValue",
    "ResolvedValueMap",
    "ResolvedValueEnumValue",
    "ResolvedValueConditional",
    "ResolvedValueReference",
    "ResolvedValueDynamic",
    "ResolvedValueTypedDynamic",
    "ParameterInfo",
    "ResolvedOutput",
    "PathValuePair",
    "SelectIndex",
    "ConditionalNullEntry",
    "ForEachExpansion",
    "ResourceDiagnostics",
    "ResolvedResource",
    "DiagnosticTemplate",
    "DiagnosticCondition",
    "DiagnosticImplication",
    "DiagnosticMutexGroup",
    "OutgoingRef",
    "IncomingRef",
    "PathVariable",
    "PathTarget",
    "ConditionalNull",
    "DiagnosticForEachExpansion",
    "DiagnosticResource",
    "GetAttRef",
    "DiagnosticOutput",
    "ReferenceEdge",
    "DiagnosticRuleAssertion",
    "DiagnosticRule",
    "ResolutionSource",
    "DiagnosticModel",
    "AwsCliValue",
    "AwsCliValueNull",
    "AwsCliValueBoolean",
    "AwsCliValueInteger",
    "AwsCliValueUnsignedInteger",
    "AwsCliValueNumber",
    "AwsCliValueString",
    "AwsCliValueBytes",
    "AwsCliValueArray",
    "AwsCliValueObject",
    "AwsCliValueUnsupported",
    "AwsCliCommandContext",
    "AwsCliOperationKind",
    "AwsCliTemplateSource",
    "AwsCliCommandValidationStatus",
    "AwsCliCommandValidation",
    "TopLevelSection",
    "RefKind",
    "RefKindRef",
    "RefKindGetAtt",
    "RefKindSub",
    "RefKindDependsOn",
    "MapEntry",
    "CALLABLES",
    "CONTRACT_VERSION",
    "NAMESPACES",
]
