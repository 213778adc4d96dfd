# Generated from bindings-python/interface/wire_interface.txt by tools/wiregen; do not edit.
"""The records and enumerations of the interface, with their wire codec."""
from __future__ import annotations

import enum
from dataclasses import dataclass, field
from typing import Any, Dict, List, NamedTuple, Optional, Tuple

from ._wire import REQUIRED, Reader, WireError, Writer, check_required

CONTRACT_VERSION = 30
NAMESPACES: Tuple[str, ...] = ("bindings_python", "data_source", "diagnostics", "rules", "schema_validator", "template_model", "validation_engine", )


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


@dataclass
class SourceSpan:
    """A range in the source template. Lines and columns are 1-based."""
    # First line of the range.
    start_line: int
    start_column: int
    # Last line of the range.
    end_line: int
    end_column: int


def _read_SourceSpan(r: Reader) -> SourceSpan:
    return SourceSpan(r.u32(), r.u32(), r.u32(), r.u32())


@dataclass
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


@dataclass
class IdRange:
    """A range of rule numbers under one identifier prefix, both ends included."""
    # The identifier letter or letters before the number.
    prefix: str
    # The first rule number of the range.
    start: int
    # The last rule number of the range.
    end: int


def _read_IdRange(r: Reader) -> IdRange:
    return IdRange(r.string(), r.u32(), r.u32())


def _write_IdRange(w: Writer, v: IdRange) -> None:
    if not isinstance(v, IdRange):
        raise TypeError(f"expected IdRange, not {type(v).__name__}")
    w.string(v.prefix)
    w.u32(v.start)
    w.u32(v.end)


@dataclass
class ResourceIdFilter:
    """Matches findings about one resource, optionally for one rule only."""
    rule_id: Optional[str] = None
    resource_id: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('resource_id',))


def _read_ResourceIdFilter(r: Reader) -> ResourceIdFilter:
    return ResourceIdFilter(r.optional(Reader.string), r.string())


def _write_ResourceIdFilter(w: Writer, v: ResourceIdFilter) -> None:
    if not isinstance(v, ResourceIdFilter):
        raise TypeError(f"expected ResourceIdFilter, not {type(v).__name__}")
    w.optional(v.rule_id, Writer.string)
    w.string(v.resource_id)


@dataclass
class LogicalIdFilter:
    """Matches findings about one template entity by its logical ID, optionally for one rule and one kind of entity only."""
    rule_id: Optional[str] = None
    logical_id: str = REQUIRED  # type: ignore[assignment]
    # The kind of entity; absent matches every kind.
    entity_type: Optional[EntityType] = None

    def __post_init__(self) -> None:
        check_required(self, ('logical_id',))


def _read_LogicalIdFilter(r: Reader) -> LogicalIdFilter:
    return LogicalIdFilter(r.optional(Reader.string), r.string(), r.optional(_read_EntityType))


def _write_LogicalIdFilter(w: Writer, v: LogicalIdFilter) -> None:
    if not isinstance(v, LogicalIdFilter):
        raise TypeError(f"expected LogicalIdFilter, not {type(v).__name__}")
    w.optional(v.rule_id, Writer.string)
    w.string(v.logical_id)
    w.optional(v.entity_type, _write_EntityType)


@dataclass
class ResourceTypeFilter:
    """Matches findings about resources of one type, optionally for one rule only."""
    rule_id: Optional[str] = None
    resource_type: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('resource_type',))


def _read_ResourceTypeFilter(r: Reader) -> ResourceTypeFilter:
    return ResourceTypeFilter(r.optional(Reader.string), r.string())


def _write_ResourceTypeFilter(w: Writer, v: ResourceTypeFilter) -> None:
    if not isinstance(v, ResourceTypeFilter):
        raise TypeError(f"expected ResourceTypeFilter, not {type(v).__name__}")
    w.optional(v.rule_id, Writer.string)
    w.string(v.resource_type)


@dataclass
class ServiceFilter:
    """Matches findings about resources of one AWS service, optionally for one rule only."""
    rule_id: Optional[str] = None
    service: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('service',))


def _read_ServiceFilter(r: Reader) -> ServiceFilter:
    return ServiceFilter(r.optional(Reader.string), r.string())


def _write_ServiceFilter(w: Writer, v: ServiceFilter) -> None:
    if not isinstance(v, ServiceFilter):
        raise TypeError(f"expected ServiceFilter, not {type(v).__name__}")
    w.optional(v.rule_id, Writer.string)
    w.string(v.service)


@dataclass
class RuleFilterConfig:
    """Criteria that select findings: a finding matches when any criterion matches it."""
    # Rule identifiers.
    ids: List[str] = field(default_factory=list)
    # Rule categories.
    categories: List[str] = field(default_factory=list)
    # Ranges of rule numbers.
    id_ranges: List[IdRange] = field(default_factory=list)
    # Regular expressions over rule identifiers.
    id_patterns: List[str] = field(default_factory=list)
    # Findings about given resources.
    resource_ids: List[ResourceIdFilter] = field(default_factory=list)
    # Findings about given template entities.
    logical_ids: List[LogicalIdFilter] = field(default_factory=list)
    # Findings about resources of given types.
    resource_types: List[ResourceTypeFilter] = field(default_factory=list)
    # Findings about resources of given AWS services.
    services: List[ServiceFilter] = field(default_factory=list)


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


@dataclass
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


@dataclass
class Entity:
    """The template entity a finding concerns."""
    # The logical ID or name of the entity.
    logical_id: str
    # The kind of entity.
    entity_type: EntityType
    # The resource type, for a resource.
    resource_type: Optional[str] = None


def _read_Entity(r: Reader) -> Entity:
    return Entity(r.string(), _read_EntityType(r), r.optional(Reader.string))


@dataclass
class ResourceRef:
    """A reference to a resource of the template."""
    id: Optional[str] = None
    resource_type: Optional[str] = None


def _read_ResourceRef(r: Reader) -> ResourceRef:
    return ResourceRef(r.optional(Reader.string), r.optional(Reader.string))


@dataclass
class RelatedResource:
    """Another place in the template that bears on a finding."""
    resource: Optional[ResourceRef] = None
    location: Optional[SourceSpan] = None
    # How the place bears on the finding.
    message: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('message',))


def _read_RelatedResource(r: Reader) -> RelatedResource:
    return RelatedResource(r.optional(_read_ResourceRef), r.optional(_read_SourceSpan), r.string())


@dataclass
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


def _read_ViolationContext(r: Reader) -> ViolationContext:
    return ViolationContext(r.optional(Reader.json), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(lambda r: r.map(Reader.json)))


@dataclass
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


def _read_Diagnostic(r: Reader) -> Diagnostic:
    return Diagnostic(r.string(), _read_Severity(r), r.string(), _read_RuleOrigin(r), r.optional(_read_Entity), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.u32), r.optional(Reader.u32), r.optional(Reader.u32), r.optional(Reader.u32), r.optional(lambda r: r.sequence(_read_RelatedResource)), r.optional(lambda r: r.map(Reader.boolean)), r.optional(Reader.string), r.optional(Reader.string), r.optional(_read_Phase), r.optional(_read_ViolationContext))


@dataclass
class Summary:
    """Counts of the reported findings by severity."""
    fatal: int
    errors: int
    warnings: int
    informational: int
    debug: int


def _read_Summary(r: Reader) -> Summary:
    return Summary(r.u32(), r.u32(), r.u32(), r.u32(), r.u32())


@dataclass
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


def _read_BudgetExhaustionRecord(r: Reader) -> BudgetExhaustionRecord:
    return BudgetExhaustionRecord(r.string(), r.string(), r.u64(), r.boolean())


@dataclass
class PhaseMetric:
    """The time spent in one phase of the work."""
    duration_ms: float


def _read_PhaseMetric(r: Reader) -> PhaseMetric:
    return PhaseMetric(r.f64())


@dataclass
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


def _read_PerformanceMetrics(r: Reader) -> PerformanceMetrics:
    return PerformanceMetrics(_read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r), _read_PhaseMetric(r))


@dataclass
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


def _read_ReportMetadata(r: Reader) -> ReportMetadata:
    return ReportMetadata(r.u32(), r.string(), r.string(), r.u32(), _read_Summary(r), r.u32(), r.boolean(), _read_Severity(r), r.optional(lambda r: r.sequence(_read_BudgetExhaustionRecord)))


@dataclass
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


def _read_ValidationReport(r: Reader) -> ValidationReport:
    return ValidationReport(r.string(), _read_ReportStatus(r), r.string(), _read_ReportMetadata(r), _read_PerformanceMetrics(r), r.sequence(_read_Diagnostic))


@dataclass
class AdditionalSchemaSource:
    """A resource provider schema supplied by the caller."""
    # The resource type; absent takes the schema's own typeName.
    type_name: Optional[str] = None
    # The schema document as JSON text.
    schema: str = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('schema',))


def _read_AdditionalSchemaSource(r: Reader) -> AdditionalSchemaSource:
    return AdditionalSchemaSource(r.optional(Reader.string), r.string())


def _write_AdditionalSchemaSource(w: Writer, v: AdditionalSchemaSource) -> None:
    if not isinstance(v, AdditionalSchemaSource):
        raise TypeError(f"expected AdditionalSchemaSource, not {type(v).__name__}")
    w.optional(v.type_name, Writer.string)
    w.string(v.schema)


@dataclass
class SchemaValidatorConfig:
    """How to build a schema validator."""
    # Schemas merged over the built-in ones, in list order.
    additional_schemas: List[AdditionalSchemaSource] = field(default_factory=list)


def _read_SchemaValidatorConfig(r: Reader) -> SchemaValidatorConfig:
    return SchemaValidatorConfig(r.sequence(_read_AdditionalSchemaSource))


def _write_SchemaValidatorConfig(w: Writer, v: SchemaValidatorConfig) -> None:
    if not isinstance(v, SchemaValidatorConfig):
        raise TypeError(f"expected SchemaValidatorConfig, not {type(v).__name__}")
    w.sequence(v.additional_schemas, _write_AdditionalSchemaSource)


@dataclass
class ValidateConfig:
    """ValidateConfig."""
    include: RuleFilterConfig = field(default_factory=RuleFilterConfig)
    exclude: RuleFilterConfig = field(default_factory=RuleFilterConfig)
    detail_level: Optional[DetailLevel] = None
    severity_level: Optional[Severity] = None
    parameter_overrides: Dict[str, str] = field(default_factory=dict)
    pseudo_parameter_overrides: PseudoParameterOverrides = field(default_factory=PseudoParameterOverrides)
    strict: Optional[bool] = None
    disable_builtin_rules: Optional[bool] = None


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


@dataclass
class PySchemaValidationResult:
    """PySchemaValidationResult."""
    diagnostics: List[Diagnostic]
    metric: PhaseMetric


def _read_PySchemaValidationResult(r: Reader) -> PySchemaValidationResult:
    return PySchemaValidationResult(r.sequence(_read_Diagnostic), _read_PhaseMetric(r))


class ValidationError(Exception):
    """ValidationError."""


class ValidationErrorEngine(ValidationError):
    """ValidationError::Engine."""

    def __init__(self, msg: str) -> None:
        super().__init__(msg)
        self.msg = msg


ValidationError.Engine = ValidationErrorEngine  # type: ignore[attr-defined]


def _read_ValidationError(r: Reader) -> ValidationError:
    i = r.i32()
    if i == 1:
        return ValidationErrorEngine(r.string())
    raise WireError(f"Invalid ValidationError enum value: {i}")


@dataclass
class ExternalRuleSource:
    """One caller rule file: its name and its text."""
    # The file name of the rule source.
    name: str
    # The text of the rule source.
    content: str


def _read_ExternalRuleSource(r: Reader) -> ExternalRuleSource:
    return ExternalRuleSource(r.string(), r.string())


def _write_ExternalRuleSource(w: Writer, v: ExternalRuleSource) -> None:
    if not isinstance(v, ExternalRuleSource):
        raise TypeError(f"expected ExternalRuleSource, not {type(v).__name__}")
    w.string(v.name)
    w.string(v.content)


@dataclass
class EngineConfig:
    """How to build a CEL or Rego engine."""
    # Caller rules in the engine's own language.
    custom_rules: List[ExternalRuleSource] = field(default_factory=list)
    # Guard rule files.
    guard_rules: List[ExternalRuleSource] = field(default_factory=list)
    # Additional resource schemas; absent means none.
    schema_validator_config: Optional[SchemaValidatorConfig] = None


def _read_EngineConfig(r: Reader) -> EngineConfig:
    return EngineConfig(r.sequence(_read_ExternalRuleSource), r.sequence(_read_ExternalRuleSource), r.optional(_read_SchemaValidatorConfig))


def _write_EngineConfig(w: Writer, v: EngineConfig) -> None:
    if not isinstance(v, EngineConfig):
        raise TypeError(f"expected EngineConfig, not {type(v).__name__}")
    w.sequence(v.custom_rules, _write_ExternalRuleSource)
    w.sequence(v.guard_rules, _write_ExternalRuleSource)
    w.optional(v.schema_validator_config, _write_SchemaValidatorConfig)


@dataclass
class CompositeEngineConfig:
    """How to build a composite engine."""
    # Custom Rego modules, evaluated by a Rego engine without built-in policies.
    rego_rules: List[ExternalRuleSource] = field(default_factory=list)
    # Custom CEL rules layered on top of the built-in rules. They are evaluated by the same engine that owns the built-ins, since CEL custom rules are a CEL-engine feature.
    cel_rules: List[ExternalRuleSource] = field(default_factory=list)
    # Guard rule files, evaluated once per validation.
    guard_rules: List[ExternalRuleSource] = field(default_factory=list)
    # Additional resource schemas; absent means none.
    schema_validator_config: Optional[SchemaValidatorConfig] = None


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


@dataclass(frozen=True)
class ResolvedValueConcrete(ResolvedValue):
    """A value known from the template alone."""
    value: Any


ResolvedValue.Concrete = ResolvedValueConcrete  # type: ignore[attr-defined]


@dataclass(frozen=True)
class ResolvedValueListValue(ResolvedValue):
    """A list whose members may be resolved values of any kind."""
    items: List[ResolvedValue]


ResolvedValue.ListValue = ResolvedValueListValue  # type: ignore[attr-defined]


@dataclass(frozen=True)
class ResolvedValueMap(ResolvedValue):
    """An object whose members may be resolved values of any kind."""
    entries: List[MapEntry]


ResolvedValue.Map = ResolvedValueMap  # type: ignore[attr-defined]


@dataclass(frozen=True)
class ResolvedValueEnumValue(ResolvedValue):
    """One of several candidate values."""
    variants: List[ResolvedValue]


ResolvedValue.EnumValue = ResolvedValueEnumValue  # type: ignore[attr-defined]


@dataclass(frozen=True)
class ResolvedValueConditional(ResolvedValue):
    """A value chosen by a condition."""
    condition: str
    if_true: ResolvedValue
    if_false: ResolvedValue


ResolvedValue.Conditional = ResolvedValueConditional  # type: ignore[attr-defined]


@dataclass(frozen=True)
class ResolvedValueReference(ResolvedValue):
    """A reference to another template entity."""
    target: str
    kind: RefKind


ResolvedValue.Reference = ResolvedValueReference  # type: ignore[attr-defined]


@dataclass(frozen=True)
class ResolvedValueDynamic(ResolvedValue):
    """A value only deployment determines."""
    reason: str


ResolvedValue.Dynamic = ResolvedValueDynamic  # type: ignore[attr-defined]


@dataclass(frozen=True)
class ResolvedValueTypedDynamic(ResolvedValue):
    """A value only deployment determines, of a known parameter type."""
    reason: str
    param_type: str


ResolvedValue.TypedDynamic = ResolvedValueTypedDynamic  # type: ignore[attr-defined]


def _read_ResolvedValue(r: Reader) -> ResolvedValue:
    return r.nested(_ResolvedValue_T)


@dataclass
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


def _read_ParameterInfo(r: Reader) -> ParameterInfo:
    return ParameterInfo(r.string(), r.optional(Reader.string), r.optional(lambda r: r.sequence(Reader.string)), r.optional(Reader.string), r.optional(Reader.u64), r.optional(Reader.u64), r.optional(Reader.i64), r.optional(Reader.i64), r.optional(Reader.string), r.boolean(), r.optional(Reader.boolean), r.optional(Reader.boolean))


@dataclass
class ResolvedOutput:
    """An output of the template with its resolved value."""
    # The resolved value.
    value: ResolvedValue
    description: Optional[str] = None
    condition: Optional[str] = None
    # The resolved export name.
    export_name: Optional[ResolvedValue] = None


def _read_ResolvedOutput(r: Reader) -> ResolvedOutput:
    return ResolvedOutput(_read_ResolvedValue(r), r.optional(Reader.string), r.optional(Reader.string), r.optional(_read_ResolvedValue))


@dataclass
class PathValuePair:
    """A property path with a text found there."""
    path: str
    value: str


def _read_PathValuePair(r: Reader) -> PathValuePair:
    return PathValuePair(r.string(), r.string())


@dataclass
class SelectIndex:
    """An Fn::Select whose index is negative or past the end of its known list."""
    path: str
    index: int


def _read_SelectIndex(r: Reader) -> SelectIndex:
    return SelectIndex(r.string(), r.i64())


@dataclass
class ConditionalNullEntry:
    """A property that Fn::If removes in one branch."""
    path: str
    condition: str
    # Whether the property is absent in the true branch.
    null_in_true_branch: bool


def _read_ConditionalNullEntry(r: Reader) -> ConditionalNullEntry:
    return ConditionalNullEntry(r.string(), r.string(), r.boolean())


@dataclass
class ForEachExpansion:
    """A property produced by expanding an Fn::ForEach loop."""
    property_path: str
    identifier: str
    collection_source: str


def _read_ForEachExpansion(r: Reader) -> ForEachExpansion:
    return ForEachExpansion(r.string(), r.string(), r.string())


@dataclass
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


def _read_ResourceDiagnostics(r: Reader) -> ResourceDiagnostics:
    return ResourceDiagnostics(r.sequence(Reader.string), r.sequence(_read_PathValuePair), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(_read_ConditionalNullEntry), r.sequence(_read_ForEachExpansion), r.sequence(_read_PathValuePair), r.sequence(_read_PathValuePair), r.sequence(_read_PathValuePair), r.sequence(Reader.string), r.sequence(_read_PathValuePair), r.sequence(_read_SelectIndex))


@dataclass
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


def _read_ResolvedResource(r: Reader) -> ResolvedResource:
    return ResolvedResource(r.string(), r.string(), r.optional(Reader.string), r.sequence(Reader.string), r.optional(_read_ResolvedValue), r.optional(_read_ResolvedValue), r.optional(Reader.json), r.optional(Reader.json), r.optional(Reader.json), r.map(_read_ResolvedValue), r.boolean(), _read_ResourceDiagnostics(r))


@dataclass
class DiagnosticTemplate:
    """Top-level facts of the template."""
    format_version: Optional[str] = None
    description: Optional[str] = None
    transforms: List[str] = REQUIRED  # type: ignore[assignment]
    raw_top_level_keys: List[str] = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('transforms', 'raw_top_level_keys',))


def _read_DiagnosticTemplate(r: Reader) -> DiagnosticTemplate:
    return DiagnosticTemplate(r.optional(Reader.string), r.optional(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string))


@dataclass
class DiagnosticCondition:
    """One condition of the Conditions section."""
    expression: Optional[str] = None
    deps: Optional[List[str]] = None
    mutex_with: Optional[List[str]] = None


def _read_DiagnosticCondition(r: Reader) -> DiagnosticCondition:
    return DiagnosticCondition(r.optional(Reader.string), r.optional(lambda r: r.sequence(Reader.string)), r.optional(lambda r: r.sequence(Reader.string)))


@dataclass
class DiagnosticImplication:
    """One condition that implies another."""
    antecedent: str
    consequent: str


def _read_DiagnosticImplication(r: Reader) -> DiagnosticImplication:
    return DiagnosticImplication(r.string(), r.string())


@dataclass
class DiagnosticMutexGroup:
    """Conditions that compare one parameter with different values, so at most one holds."""
    conditions: List[str]
    parameter: str
    values: List[str]


def _read_DiagnosticMutexGroup(r: Reader) -> DiagnosticMutexGroup:
    return DiagnosticMutexGroup(r.sequence(Reader.string), r.string(), r.sequence(Reader.string))


@dataclass
class OutgoingRef:
    """A reference from a resource to another template entity."""
    source_path: str
    target: str
    kind: str
    attr: Optional[str] = None
    condition_context: Optional[str] = None


def _read_OutgoingRef(r: Reader) -> OutgoingRef:
    return OutgoingRef(r.string(), r.string(), r.string(), r.optional(Reader.string), r.optional(Reader.string))


@dataclass
class IncomingRef:
    """A reference to a resource from another template entity."""
    source: str
    source_path: str
    kind: str
    attr: Optional[str] = None


def _read_IncomingRef(r: Reader) -> IncomingRef:
    return IncomingRef(r.string(), r.string(), r.string(), r.optional(Reader.string))


@dataclass
class PathVariable:
    """A property path with a variable found there."""
    path: str
    variable: str


def _read_PathVariable(r: Reader) -> PathVariable:
    return PathVariable(r.string(), r.string())


@dataclass
class PathTarget:
    """A property path with the target it references."""
    path: str
    target: str


def _read_PathTarget(r: Reader) -> PathTarget:
    return PathTarget(r.string(), r.string())


@dataclass
class ConditionalNull:
    """A property that Fn::If removes in one branch."""
    path: str
    condition: str
    null_in_true: bool


def _read_ConditionalNull(r: Reader) -> ConditionalNull:
    return ConditionalNull(r.string(), r.string(), r.boolean())


@dataclass
class DiagnosticForEachExpansion:
    """A property produced by expanding an Fn::ForEach loop."""
    path: str
    identifier: str
    collection: str


def _read_DiagnosticForEachExpansion(r: Reader) -> DiagnosticForEachExpansion:
    return DiagnosticForEachExpansion(r.string(), r.string(), r.string())


@dataclass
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


def _read_DiagnosticResource(r: Reader) -> DiagnosticResource:
    return DiagnosticResource(r.string(), r.optional(Reader.string), r.sequence(Reader.string), r.optional(Reader.json), r.optional(Reader.json), r.optional(Reader.json), r.optional(Reader.json), r.map(Reader.json), r.sequence(_read_OutgoingRef), r.sequence(_read_IncomingRef), r.sequence(Reader.string), r.sequence(_read_PathVariable), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(_read_ConditionalNull), r.sequence(Reader.string), r.sequence(_read_DiagnosticForEachExpansion), r.sequence(_read_PathVariable), r.sequence(_read_PathVariable), r.sequence(_read_PathVariable), r.sequence(Reader.string), r.sequence(_read_PathTarget), r.sequence(_read_SelectIndex))


@dataclass
class GetAttRef:
    """An attribute of a resource read with Fn::GetAtt."""
    resource: str
    attribute: str


def _read_GetAttRef(r: Reader) -> GetAttRef:
    return GetAttRef(r.string(), r.string())


@dataclass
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


def _read_DiagnosticOutput(r: Reader) -> DiagnosticOutput:
    return DiagnosticOutput(r.json(), r.optional(Reader.string), r.optional(Reader.string), r.optional(Reader.json), r.sequence(_read_GetAttRef), r.sequence(Reader.string))


@dataclass
class ReferenceEdge:
    """One edge of the reference graph."""
    source: str
    source_path: str
    target: str
    kind: str
    attr: Optional[str] = None
    condition_context: Optional[str] = None


def _read_ReferenceEdge(r: Reader) -> ReferenceEdge:
    return ReferenceEdge(r.string(), r.string(), r.string(), r.string(), r.optional(Reader.string), r.optional(Reader.string))


@dataclass
class DiagnosticRuleAssertion:
    """One assertion of a rule of the Rules section."""
    assert_expr: Any
    assert_description: Optional[str] = None


def _read_DiagnosticRuleAssertion(r: Reader) -> DiagnosticRuleAssertion:
    return DiagnosticRuleAssertion(r.json(), r.optional(Reader.string))


@dataclass
class DiagnosticRule:
    """One rule of the template's Rules section."""
    name: str
    condition: Optional[Any] = None
    assertions: List[DiagnosticRuleAssertion] = REQUIRED  # type: ignore[assignment]

    def __post_init__(self) -> None:
        check_required(self, ('assertions',))


def _read_DiagnosticRule(r: Reader) -> DiagnosticRule:
    return DiagnosticRule(r.string(), r.optional(Reader.json), r.sequence(_read_DiagnosticRuleAssertion))


@dataclass
class ResolutionSource:
    """Where a resolved property value came from."""
    resource_id: str
    property_path: str
    source: str


def _read_ResolutionSource(r: Reader) -> ResolutionSource:
    return ResolutionSource(r.string(), r.string(), r.string())


@dataclass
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


def _read_DiagnosticModel(r: Reader) -> DiagnosticModel:
    return DiagnosticModel(_read_DiagnosticTemplate(r), r.map(Reader.json), r.map(_read_DiagnosticCondition), r.sequence(Reader.string), r.sequence(_read_DiagnosticImplication), r.sequence(_read_DiagnosticMutexGroup), r.sequence(lambda r: r.sequence(Reader.string)), r.map(Reader.string), r.json(), r.map(_read_DiagnosticResource), r.map(_read_DiagnosticOutput), r.sequence(_read_ReferenceEdge), r.sequence(lambda r: r.sequence(Reader.string)), r.sequence(Reader.string), r.sequence(_read_SelectIndex), r.sequence(Reader.string), r.sequence(Reader.string), r.boolean(), r.sequence(Reader.string), r.sequence(Reader.string), r.sequence(Reader.string), r.boolean(), r.boolean(), r.sequence(_read_DiagnosticRule), r.sequence(_read_ResolutionSource))


class AwsCliValue:
    """A value of an AWS CLI command's parameters."""

    __slots__ = ()


@dataclass(frozen=True)
class AwsCliValueNull(AwsCliValue):
    """AwsCliValue::Null."""


AwsCliValue.Null = AwsCliValueNull  # type: ignore[attr-defined]


@dataclass(frozen=True)
class AwsCliValueBoolean(AwsCliValue):
    """AwsCliValue::Boolean."""
    value: bool


AwsCliValue.Boolean = AwsCliValueBoolean  # type: ignore[attr-defined]


@dataclass(frozen=True)
class AwsCliValueInteger(AwsCliValue):
    """AwsCliValue::Integer."""
    value: int


AwsCliValue.Integer = AwsCliValueInteger  # type: ignore[attr-defined]


@dataclass(frozen=True)
class AwsCliValueUnsignedInteger(AwsCliValue):
    """AwsCliValue::UnsignedInteger."""
    value: int


AwsCliValue.UnsignedInteger = AwsCliValueUnsignedInteger  # type: ignore[attr-defined]


@dataclass(frozen=True)
class AwsCliValueNumber(AwsCliValue):
    """AwsCliValue::Number."""
    value: float


AwsCliValue.Number = AwsCliValueNumber  # type: ignore[attr-defined]


@dataclass(frozen=True)
class AwsCliValueString(AwsCliValue):
    """AwsCliValue::String."""
    value: str


AwsCliValue.String = AwsCliValueString  # type: ignore[attr-defined]


@dataclass(frozen=True)
class AwsCliValueBytes(AwsCliValue):
    """AwsCliValue::Bytes."""
    value: bytes


AwsCliValue.Bytes = AwsCliValueBytes  # type: ignore[attr-defined]


@dataclass(frozen=True)
class AwsCliValueArray(AwsCliValue):
    """AwsCliValue::Array."""
    items: List[AwsCliValue]


AwsCliValue.Array = AwsCliValueArray  # type: ignore[attr-defined]


@dataclass(frozen=True)
class AwsCliValueObject(AwsCliValue):
    """AwsCliValue::Object."""
    entries: Dict[str, AwsCliValue]


AwsCliValue.Object = AwsCliValueObject  # type: ignore[attr-defined]


@dataclass(frozen=True)
class AwsCliValueUnsupported(AwsCliValue):
    """AwsCliValue::Unsupported."""
    type_name: str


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


@dataclass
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


@dataclass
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


def _read_AwsCliCommandValidation(r: Reader) -> AwsCliCommandValidation:
    return AwsCliCommandValidation(_read_AwsCliOperationKind(r), _read_AwsCliCommandValidationStatus(r), r.optional(_read_AwsCliTemplateSource), r.sequence(Reader.string), r.string(), r.optional(_read_ValidationReport), r.optional(Reader.byte_seq))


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


@dataclass(frozen=True)
class RefKindRef(RefKind):
    """Ref."""


RefKind.Ref = RefKindRef  # type: ignore[attr-defined]


@dataclass(frozen=True)
class RefKindGetAtt(RefKind):
    """Fn::GetAtt with the attribute read."""
    attr: str


RefKind.GetAtt = RefKindGetAtt  # type: ignore[attr-defined]


@dataclass(frozen=True)
class RefKindSub(RefKind):
    """A variable of Fn::Sub."""
    var: str


RefKind.Sub = RefKindSub  # type: ignore[attr-defined]


@dataclass(frozen=True)
class RefKindDependsOn(RefKind):
    """A DependsOn entry."""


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


@dataclass
class MapEntry:
    """One member of a resolved object."""
    key: str
    value: ResolvedValue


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
                         (("template", Writer.byte_seq), ("config", _write_ValidateConfig), ("file_path", TEXT), ), _read_ValidationReport, True),
    "PyRegoEngine.new": CallableItem("formwork_bindings_python_fn_constructor_pyregoengine_new", 24782, "formwork_bindings_python_checksum_constructor_pyregoengine_new",
                         (("config", _write_EngineConfig), ), HANDLE, True),
    "PyRegoEngine.engine_name": CallableItem("formwork_bindings_python_fn_method_pyregoengine_engine_name", 60109, "formwork_bindings_python_checksum_method_pyregoengine_engine_name",
                         (), TEXT, False),
    "PyRegoEngine.list_rules": CallableItem("formwork_bindings_python_fn_method_pyregoengine_list_rules", 62135, "formwork_bindings_python_checksum_method_pyregoengine_list_rules",
                         (), lambda r: r.sequence(_read_RuleInfo), True),
    "PyRegoEngine.validate_aws_cli_command": CallableItem("formwork_bindings_python_fn_method_pyregoengine_validate_aws_cli_command", 35915, "formwork_bindings_python_checksum_method_pyregoengine_validate_aws_cli_command",
                         (("request", _write_AwsCliCommandContext), ), _read_AwsCliCommandValidation, True),
    "PyRegoEngine.validate_template": CallableItem("formwork_bindings_python_fn_method_pyregoengine_validate_template", 29549, "formwork_bindings_python_checksum_method_pyregoengine_validate_template",
                         (("template", Writer.byte_seq), ("config", _write_ValidateConfig), ("file_path", TEXT), ), _read_ValidationReport, True),
    "PyCompositeEngine.new": CallableItem("formwork_bindings_python_fn_constructor_pycompositeengine_new", 62894, "formwork_bindings_python_checksum_constructor_pycompositeengine_new",
                         (("config", _write_CompositeEngineConfig), ), HANDLE, True),
    "PyCompositeEngine.engine_name": CallableItem("formwork_bindings_python_fn_method_pycompositeengine_engine_name", 775, "formwork_bindings_python_checksum_method_pycompositeengine_engine_name",
                         (), TEXT, False),
    "PyCompositeEngine.list_rules": CallableItem("formwork_bindings_python_fn_method_pycompositeengine_list_rules", 62711, "formwork_bindings_python_checksum_method_pycompositeengine_list_rules",
                         (), lambda r: r.sequence(_read_RuleInfo), True),
    "PyCompositeEngine.validate_aws_cli_command": CallableItem("formwork_bindings_python_fn_method_pycompositeengine_validate_aws_cli_command", 6904, "formwork_bindings_python_checksum_method_pycompositeengine_validate_aws_cli_command",
                         (("request", _write_AwsCliCommandContext), ), _read_AwsCliCommandValidation, True),
    "PyCompositeEngine.validate_template": CallableItem("formwork_bindings_python_fn_method_pycompositeengine_validate_template", 32327, "formwork_bindings_python_checksum_method_pycompositeengine_validate_template",
                         (("template", Writer.byte_seq), ("config", _write_ValidateConfig), ("file_path", TEXT), ), _read_ValidationReport, True),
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
