"""The exported objects: engines, the schema validator and the semantic model."""
from __future__ import annotations

from typing import Any, Dict, List, Mapping, Optional, Union

from . import _generated as gen
from ._generated import (
    AwsCliCommandContext,
    AwsCliCommandValidation,
    AwsCliValue,
    CompositeEngineConfig,
    DiagnosticModel,
    EngineConfig,
    ParameterInfo,
    PySchemaValidationResult,
    ResolvedOutput,
    ResolvedResource,
    RuleInfo,
    SchemaValidatorConfig,
    SourceSpan,
    ValidateConfig,
    ValidationReport,
)
from ._library import _MAX_TEMPLATE_BYTES, default_config, library
from ._wire import is_decimal

# A template is its bytes (JSON or YAML, UTF-8): read a file in binary mode. A str is refused,
# since a file name passed by mistake would otherwise be validated as a template's text.
Template = Union[bytes, bytearray, memoryview]

_I64_MIN, _I64_MAX, _U64_MAX = -(1 << 63), (1 << 63) - 1, (1 << 64) - 1


# The AWS CLI's own command names for the services it renames, to the SDK's service names.
CLI_COMMAND_SERVICES = {"s3api": "s3", "configservice": "config", "deploy": "codedeploy"}


def _template_bytes(template: Template, call: str) -> bytes:
    # An input past the library's size limit is handed over as its first bytes past the limit,
    # which the library refuses the same way: it is never copied whole.
    cut = _MAX_TEMPLATE_BYTES + 1
    if isinstance(template, (bytes, bytearray)):
        return bytes(template[:cut]) if len(template) > _MAX_TEMPLATE_BYTES else bytes(template)
    if isinstance(template, memoryview):
        if template.nbytes > _MAX_TEMPLATE_BYTES and template.c_contiguous:
            return bytes(template.cast("B")[:cut])
        return bytes(template)
    hint = " (the template's text as bytes, e.g. open(path, 'rb').read())" if isinstance(template, str) else ""
    raise TypeError(f"{call}() argument 'template': expected bytes{hint}, not {type(template).__name__}")


def version() -> str:
    """The library version."""
    return library().call("version", None)


class _Object:
    """A reference to one object of the library, given up when the Python object goes."""

    _kind = ""

    def __init__(self, handle: int) -> None:
        self._handle = handle

    def __copy__(self) -> "_Object":
        # A copy holds a reference of its own: the object is immutable, so both may use it.
        twin = object.__new__(type(self))
        twin._handle = library().clone[self._kind](self._handle)
        if not twin._handle:
            raise ValueError(f"{self._kind} is no longer alive")
        return twin

    def __deepcopy__(self, memo: Dict[int, Any]) -> "_Object":
        return self.__copy__()

    def __reduce__(self) -> Any:
        raise TypeError(f"a {self._kind} lives in the library and cannot be pickled")

    def __del__(self) -> None:
        handle = getattr(self, "_handle", 0)
        if handle:
            self._handle = 0
            try:
                library().free(self._kind, handle)
            except Exception:  # the interpreter may be shutting down
                pass


class _Engine(_Object):
    _config_type: Any = EngineConfig

    def __init__(self, config: Optional[Any] = None) -> None:
        self._handle = 0
        if config is None:
            config = self._config_type()
        super().__init__(library().call(f"{self._kind}.new", None, config))

    @classmethod
    def new(cls, config: Optional[Any] = None) -> "_Engine":
        """Builds the engine (same as calling the class)."""
        return cls(config)

    def engine_name(self) -> str:
        """"cel", "rego" or "composite"."""
        return library().call(f"{self._kind}.engine_name", self)

    def list_rules(self) -> List[RuleInfo]:
        """The rules the engine evaluates, sorted by identifier."""
        return library().call(f"{self._kind}.list_rules", self)

    def validate_template(self, template: Template, config: Optional[ValidateConfig] = None,
                          file_path: str = "") -> ValidationReport:
        """Validates one template and returns its report. `template` is the template's bytes
        (JSON or YAML, UTF-8), such as `open(path, "rb").read()`; a str raises TypeError.
        `file_path` only names the template in the report."""
        if template.__class__ is not bytes:
            template = _template_bytes(template, "validate_template")
        return library().validate_template(self, template, config if config is not None else default_config(),
                                           file_path)

    def validate_aws_cli_command(self, request: AwsCliCommandContext) -> AwsCliCommandValidation:
        """Validates one described AWS CLI command. The service is the SDK's service name
        (`s3`) or the command name the AWS CLI gives it (`s3api`). Parameter values may be
        AwsCliValue variants or plain Python values (None, bool, int, float, Decimal, str,
        bytes, lists, dicts)."""
        if isinstance(request, AwsCliCommandContext):  # anything else: the call names the type
            import dataclasses  # noqa: PLC0415 (the package's import does without it)

            parameters = {}
            for name, value in request.parameters.items():
                try:
                    parameters[name] = _cli_value(value, 0)
                except _TooDeep:
                    raise ValueError(f"validate_aws_cli_command() parameter '{name}': nested deeper than "
                                     f"{MAX_VALUE_NESTING} lists and objects") from None
            request = dataclasses.replace(
                request, parameters=parameters,
                service_name=CLI_COMMAND_SERVICES.get(request.service_name, request.service_name))
        return library().call(f"{self._kind}.validate_aws_cli_command", self, request)


class PyCelEngine(_Engine):
    """The CEL engine with the built-in rules; caller rules are CEL rule files."""

    _kind = "PyCelEngine"
    _validate_key = "PyCelEngine.validate_template"


class PyRegoEngine(_Engine):
    """The Rego engine with the built-in policies; caller rules are Rego modules."""

    _kind = "PyRegoEngine"
    _validate_key = "PyRegoEngine.validate_template"


class PyCompositeEngine(_Engine):
    """Built-in rules on the CEL engine, with caller CEL, Rego and Guard rules on top."""

    _kind = "PyCompositeEngine"
    _validate_key = "PyCompositeEngine.validate_template"
    _config_type = CompositeEngineConfig


class PySemanticModel(_Object):
    """A parsed template and the queries about it."""

    _kind = "PySemanticModel"

    def __init__(self, template: Template) -> None:
        self._handle = 0
        super().__init__(library().call("PySemanticModel.parse", None, _template_bytes(template, "PySemanticModel")))

    @classmethod
    def parse(cls, template: Template) -> "PySemanticModel":
        """Parses a template given as its bytes (same as calling the class)."""
        return cls(template)

    def _query(self, name: str, *args: Any) -> Any:
        return library().call(f"PySemanticModel.{name}", self, *args)

    def resources(self) -> Dict[str, ResolvedResource]:
        return self._query("resources")

    def parameters(self) -> Dict[str, ParameterInfo]:
        return self._query("parameters")

    def outputs(self) -> Dict[str, ResolvedOutput]:
        return self._query("outputs")

    def conditions(self) -> List[str]:
        return self._query("conditions")

    def transforms(self) -> List[str]:
        return self._query("transforms")

    def description(self) -> Optional[str]:
        return self._query("description")

    def format_version(self) -> Optional[str]:
        return self._query("format_version")

    def source_location(self, path: str) -> Optional[SourceSpan]:
        """The span of a '/'-separated template path, such as 'Resources/Bucket/Properties'."""
        return self._query("source_location", path)

    def to_diagnostic_model(self) -> DiagnosticModel:
        return self._query("to_diagnostic_model")


class PySchemaValidator(_Object):
    """Schema validation alone, with the built-in and the caller's schemas."""

    _kind = "PySchemaValidator"

    def __init__(self, config: Optional[SchemaValidatorConfig] = None) -> None:
        self._handle = 0
        super().__init__(library().call("PySchemaValidator.new", None,
                                        config if config is not None else SchemaValidatorConfig()))

    @classmethod
    def new(cls, config: Optional[SchemaValidatorConfig] = None) -> "PySchemaValidator":
        return cls(config)

    def validate(self, model: PySemanticModel, region: Optional[str] = None) -> PySchemaValidationResult:
        """Checks the model's resources against their schemas."""
        if not isinstance(model, PySemanticModel):
            raise TypeError("model must be a PySemanticModel")
        return library().call("PySchemaValidator.validate", self, model, region)

    def list_rules(self) -> List[RuleInfo]:
        return library().call("PySchemaValidator.list_rules", self)

    def schema_count(self) -> int:
        """How many resource types have a schema, built-in and overlay together."""
        return library().call("PySchemaValidator.schema_count", self)


# How deep the library reads lists and objects inside one command value.
MAX_VALUE_NESTING = 128


class _TooDeep(Exception):
    """A value nests lists and objects deeper than MAX_VALUE_NESTING."""


def _variant_depth_within(value: AwsCliValue, depth: int) -> None:
    """Raises _TooDeep when the variant, met at `depth`, nests past the limit; walked without
    recursion, since a variant may arrive already nested any depth."""
    pending = [(value, depth)]
    while pending:
        item, level = pending.pop()
        if isinstance(item, gen.AwsCliValueArray):
            children: Any = item.items
        elif isinstance(item, gen.AwsCliValueObject):
            children = item.entries.values()
        else:
            continue
        if level >= MAX_VALUE_NESTING:
            raise _TooDeep
        pending.extend((child, level + 1) for child in children)


def aws_cli_value(value: Any) -> AwsCliValue:
    """An AwsCliValue for a plain Python value; AwsCliValue variants pass unchanged. Lists
    and objects may nest at most MAX_VALUE_NESTING deep (ValueError)."""
    try:
        return _cli_value(value, 0)
    except _TooDeep:
        raise ValueError(f"an AWS CLI value is nested deeper than {MAX_VALUE_NESTING} lists and objects") from None


def _cli_value(value: Any, depth: int) -> AwsCliValue:
    """aws_cli_value of a value met inside `depth` lists and objects."""
    if isinstance(value, AwsCliValue):
        _variant_depth_within(value, depth)
        return value
    if value is None:
        return gen.AwsCliValueNull()
    if isinstance(value, bool):
        return gen.AwsCliValueBoolean(value)
    if isinstance(value, int):
        if _I64_MIN <= value <= _I64_MAX:
            return gen.AwsCliValueInteger(value)
        if 0 <= value <= _U64_MAX:
            return gen.AwsCliValueUnsignedInteger(value)
        raise ValueError(f"{value} does not fit a 64-bit integer")
    if isinstance(value, float):
        return gen.AwsCliValueNumber(value)
    if is_decimal(value):
        # As the AWS CLI's own argument parsing hands some numbers: an integer when the value
        # is integral and fits 64 bits, else the nearest double.
        if value.is_finite() and value == value.to_integral_value():
            whole = int(value)
            if _I64_MIN <= whole <= _I64_MAX:
                return gen.AwsCliValueInteger(whole)
            if 0 <= whole <= _U64_MAX:
                return gen.AwsCliValueUnsignedInteger(whole)
        return gen.AwsCliValueNumber(float(value))
    if isinstance(value, str):
        return gen.AwsCliValueString(value)
    if isinstance(value, (bytes, bytearray, memoryview)):
        return gen.AwsCliValueBytes(bytes(value))
    if isinstance(value, (list, tuple)):
        if depth >= MAX_VALUE_NESTING:
            raise _TooDeep
        return gen.AwsCliValueArray([_cli_value(v, depth + 1) for v in value])
    if isinstance(value, Mapping):
        if not all(isinstance(k, str) for k in value):
            raise TypeError("the keys of an AWS CLI object are strings")
        if depth >= MAX_VALUE_NESTING:
            raise _TooDeep
        return gen.AwsCliValueObject({k: _cli_value(v, depth + 1) for k, v in value.items()})
    raise TypeError(f"no AWS CLI value for {type(value).__name__}")
