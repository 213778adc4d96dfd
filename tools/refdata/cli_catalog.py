"""The AWS CLI operation catalog (AWS_CLI_OPERATION_CATALOG).

For each CloudFormation resource type of ../shared/data/provider-schemas, the create and
the delete handler's permissions name the API operations the handler calls. The operation
that creates (or deletes) the resource itself is picked among them by its verb and noun,
its input members are joined with the type's properties by name (exact, then ASCII
case-insensitive, then the curated renames of cli_catalog_curated.json), and every
joined member records the request values the API accepts but the property cannot hold.
The result is deterministic: compact JSON, sorted keys, adapters ordered by type.
"""
import glob
import hashlib
import json
import os
import re

from common import TOOL, write_document

HERE = os.path.dirname(os.path.abspath(__file__))

# Verbs in order of preference: a Create call wins over a Run call, which wins over a Put
# call, then the rest; Start (which may only resume a resource made by another call) is
# taken only when the handler calls no other creating verb.
CREATE_VERBS = ["Create", "Run", "Put", "Associate", "Register", "Add", "Import", "Enable",
                "Set", "Allocate", "Publish", "Provision", "Attach", "Grant", "Request",
                "Issue", "Subscribe", "Start"]
DELETE_VERBS = ["Delete", "Disassociate", "Remove", "Deregister", "Cancel", "Release",
                "Terminate", "Revoke", "Deprovision", "Detach", "Unsubscribe", "Disable"]
# Request switches and tokens that change how a call runs, not what it creates (some
# models name an idempotency token without marking it as one).
SWITCHES = {"DryRun", "dryRun", "ClientToken", "clientToken", "IdempotencyToken",
            "idempotencyToken", "ClientRequestToken", "clientRequestToken",
            "CallerReference", "callerReference", "CreatorRequestId", "creatorRequestId",
            "ChangeToken"}

# Calls that carry a template or a desired state of their own are validated from it,
# never through an adapter.
EXCLUDED_SERVICES = {"cloudformation", "cloudcontrol"}

SCALAR_API = {"string": "string", "integer": "integer", "long": "integer",
              "float": "number", "double": "number", "boolean": "boolean"}


# Request shapes by the kind of value a command carries for them: timestamps arrive as the
# text typed, blobs as bytes.
SCALAR_KINDS = {"string": "string", "integer": "integer", "long": "integer", "float": "number",
                "double": "number", "boolean": "boolean", "timestamp": "timestamp",
                "blob": "bytes"}
# How deep request structures are followed into a property's objects.
MAX_MEMBER_DEPTH = 8


COMPOSITIONS = ("oneOf", "anyOf", "allOf")


def _object_kinds(prop, schema=None, depth=0):
    """The kinds a property admits, those of its alternatives included (as the command
    road reads them from the compiled schema), or None when it states none."""
    kind = prop.get("type")
    if kind is not None:
        return set(kind) if isinstance(kind, list) else {kind}
    if schema is None or depth > 8:
        return None  # unknown: any kind
    out = set()
    if "items" in prop:
        out.add("array")
    if "properties" in prop or "patternProperties" in prop:
        out.add("object")
    for key in COMPOSITIONS:
        for alternative in prop.get(key, []):
            inner = _object_kinds(schema.resolve(alternative), schema, depth + 1)
            if inner is None:
                return None
            out |= inner
    return out or None


def _items(schema, prop, depth=0):
    """The item schema of an array property, read through its alternatives too."""
    prop = schema.resolve(prop)
    if "items" in prop:
        return prop["items"]
    if depth > 8:
        return {}
    for key in COMPOSITIONS:
        for alternative in prop.get(key, []):
            found = _items(schema, alternative, depth + 1)
            if found:
                return found
    return {}


def _object_properties(schema, prop):
    """The properties an object may hold, those of its alternatives included."""
    out = dict(prop.get("properties", {}))
    for key in COMPOSITIONS:
        for alternative in prop.get(key, []):
            for name, value in schema.resolve(alternative).get("properties", {}).items():
                out.setdefault(name, value)
    return out


def _entry_schema(schema, prop):
    """The schema of every value of an object keyed by the caller's names, or None when
    the object has fixed properties instead."""
    if _object_properties(schema, prop):
        return None
    patterns = prop.get("patternProperties", {})
    if len(patterns) > 1:
        return None
    if patterns:
        return next(iter(patterns.values()))
    extra = prop.get("additionalProperties", True)
    if extra is False:
        return None
    return extra if isinstance(extra, dict) else {}


def _scalar_conversion(want, schema, prop, top):
    """How a scalar request value fills the property: None as it is, the conversion's
    name, or False when it cannot."""
    kinds = _object_kinds(prop, schema)
    if kinds is None:
        return "text" if want == "bytes" else None
    if want in kinds or (want == "integer" and "number" in kinds):
        return None
    if want == "timestamp":
        return None if "string" in kinds else False
    if want == "string" and top and "object" in kinds:
        return None  # a JSON document passed as text
    if want == "bytes" and "string" in kinds and "base64" in prop.get("description", "").lower():
        return "base64"  # the property states that it holds the bytes' Base64 text
    if want in ("integer", "number", "boolean", "bytes") and "string" in kinds:
        return "text"
    if want == "string" and kinds & {"integer", "number"}:
        return "number"
    if want == "string" and "array" in kinds:
        item = _object_kinds(schema.resolve(_items(schema, prop)), schema)
        return "list" if item is None or "string" in item else False
    return False


def _leading_word(operation):
    m = re.match(r"[A-Z][a-z]*", operation)
    return m.group(0) if m else ""


def _words(name):
    return [w.lower() for w in re.findall(r"[A-Z]+(?![a-z])|[A-Z]?[a-z]+|[0-9]+", name)]


class Models:
    """The botocore service models: operations and shapes, by CLI service name."""

    def __init__(self):
        import botocore  # noqa: PLC0415 (found on this kind of machine)
        import botocore.loaders  # noqa: PLC0415

        self.version = botocore.__version__
        loader = botocore.loaders.Loader()
        self.services = {}
        self.by_prefix = {}
        for name in sorted(loader.list_available_services("service-2")):
            model = loader.load_service_model(name, "service-2")
            self.services[name] = model
            meta = model.get("metadata", {})
            prefixes = {meta.get("signingName"), meta.get("endpointPrefix"), name}
            for prefix in sorted(p.lower() for p in prefixes if p):
                self.by_prefix.setdefault(prefix, []).append(name)

    def operation_input(self, service, operation):
        model = self.services[service]
        op = model["operations"].get(operation)
        if op is None:
            return None
        shape = op.get("input", {}).get("shape")
        return model["shapes"][shape] if shape else {"type": "structure", "members": {}}

    def shape(self, service, ref):
        return self.services[service]["shapes"][ref["shape"]]


class Schema:
    """One provider schema: writable properties, read-only and identifier names."""

    def __init__(self, doc):
        self.doc = doc
        self.type_name = doc["typeName"]
        self.properties = doc.get("properties", {})
        self.read_only = {p.split("/")[2] for p in doc.get("readOnlyProperties", [])
                          if p.startswith("/properties/") and p.count("/") == 2}
        self.identifiers = [p.split("/")[2] for p in doc.get("primaryIdentifier", [])
                            if p.startswith("/properties/") and p.count("/") == 2]
        self.lower = {}
        for name in self.properties:
            self.lower.setdefault(name.lower(), []).append(name)

    def resolve(self, prop, depth=0):
        while isinstance(prop, dict) and "$ref" in prop and depth < 16:
            ref = prop["$ref"]
            if not ref.startswith("#/definitions/"):
                return {}
            prop = self.doc.get("definitions", {}).get(ref[len("#/definitions/"):], {})
            depth += 1
        return prop if isinstance(prop, dict) else {}

    def kinds(self, prop):
        prop = self.resolve(prop)
        kind = prop.get("type")
        if kind is None:
            return None  # unknown: any kind
        return set(kind) if isinstance(kind, list) else {kind}


def _bound_domain(api, cfn, measure):
    """Length or item-count bounds where CloudFormation is tighter than the API."""
    out = {}
    lo_key, hi_key = measure
    cfn_lo, cfn_hi = cfn.get(lo_key), cfn.get(hi_key)
    api_lo, api_hi = api.get("min"), api.get("max")
    if isinstance(cfn_lo, int) and cfn_lo > 0 and (api_lo is None or cfn_lo > api_lo):
        out["min_length"] = cfn_lo
    if isinstance(cfn_hi, int) and cfn_hi >= 0 and (api_hi is None or cfn_hi < api_hi):
        out["max_length"] = cfn_hi
    return out


def _unanchored(pattern):
    if pattern.startswith("^"):
        pattern = pattern[1:]
    if pattern.endswith("$") and not pattern.endswith("\\$"):
        pattern = pattern[:-1]
    return pattern


def _anchored(pattern):
    return f"^({_unanchored(pattern)})$"


def _string_domain(api, cfn):
    api_enum, cfn_enum = api.get("enum"), cfn.get("enum")
    out = _bound_domain(api, cfn, ("minLength", "maxLength"))
    if api_enum:
        # Bounds matter only when some value the API offers breaks them.
        lengths = [len(v) for v in api_enum]
        if "min_length" in out and min(lengths) >= out["min_length"]:
            del out["min_length"]
        if "max_length" in out and max(lengths) <= out["max_length"]:
            del out["max_length"]
    if api_enum and cfn_enum:
        rejected = [v for v in api_enum if v not in cfn_enum]
        if rejected:
            out["rejected_values"] = rejected
    elif cfn_enum and all(isinstance(v, str) for v in cfn_enum):
        out["allowed_values"] = list(cfn_enum)
    pattern = cfn.get("pattern")
    api_pattern = api.get("pattern")
    if isinstance(pattern, str) and pattern and not api_enum and (
            not api_pattern or _unanchored(pattern) != _unanchored(api_pattern)):
        divergence = {"cloudformation": pattern}
        if api.get("pattern"):
            # A service matches its pattern against the whole value; the command road
            # matches anywhere in the text, so the pattern is anchored here.
            divergence["api"] = _anchored(api["pattern"])
        out["pattern"] = divergence
    return out


def _number_domain(api, cfn):
    out = {}
    lo, hi = cfn.get("minimum"), cfn.get("maximum")
    if isinstance(lo, (int, float)) and not isinstance(lo, bool):
        if api.get("min") is None or lo > api["min"]:
            out["minimum"] = float(lo)
    if isinstance(hi, (int, float)) and not isinstance(hi, bool):
        if api.get("max") is None or hi < api["max"]:
            out["maximum"] = float(hi)
    return out


class Joiner:
    def __init__(self, models, renames, curated, ignored, unmappable=None, conversions=None,
                 tag_resource_types=None, aliases=None):
        self.models = models
        self.aliases = aliases or {}
        self.tag_resource_types = tag_resource_types or {}
        self.unmappable = unmappable or {}
        self.conversions = conversions or {}
        self.causes = None  # a list of (member path, cause) while causes are kept
        self.ignored = ignored
        self.renames = renames
        self.curated = curated

    def scalar_domain(self, service, api, schema, cfn):
        cfn = schema.resolve(cfn)
        kind = SCALAR_API.get(api.get("type"))
        if kind == "string":
            return _string_domain(api, cfn)
        if kind in ("integer", "number"):
            return _number_domain(api, cfn)
        return {}

    def member_domain(self, service, api, schema, cfn, tags):
        """The UnrepresentableDomain of one joined member, or None."""
        cfn = schema.resolve(cfn)
        kind = api.get("type")
        if kind in SCALAR_API:
            out = self.scalar_domain(service, api, schema, cfn)
        elif kind == "list":
            out = _bound_domain(api, cfn, ("minItems", "maxItems"))
            item = self.models.shape(service, api["member"])
            if item.get("type") in SCALAR_API and _items(schema, cfn):
                nested = self.scalar_domain(service, item, schema, _items(schema, cfn))
                if nested:
                    out["items"] = nested
        elif kind == "map" and tags:
            out = _bound_domain(api, cfn, ("minItems", "maxItems"))
            tag = schema.resolve(_items(schema, cfn)).get("properties", {})
            for side, key in (("tag_key", "key"), ("tag_value", "value")):
                cfn_side = tag.get(key.capitalize())
                if cfn_side is None:
                    continue
                nested = self.scalar_domain(service, self.models.shape(service, api[key]),
                                            schema, cfn_side)
                if nested:
                    out[side] = nested
        else:
            out = {}
        return out or None

    def refuse(self, path, cause):
        """None, noting why the member at `path` has no mapping when causes are kept."""
        if self.causes is not None:
            self.causes.append((path, cause))

    def fill(self, service, api, schema, cfn, source, target, top, depth=0, path=None):
        """The mapping of request member `source` (shape `api`) onto property `target`
        (schema `cfn`), or None when the property cannot hold what the member carries.
        A structure maps member by member onto an object; scalars whose kinds differ
        name the conversion the command road applies."""
        path = path or source
        if depth > MAX_MEMBER_DEPTH:
            return self.refuse(path, "nested too deep")
        cfn = schema.resolve(cfn)
        kinds = _object_kinds(cfn, schema)
        kind = api.get("type")
        mapping = {"source": source, "target": target}
        structure_domain = None
        kind_gap = f"{kind} for a property of kind {'/'.join(sorted(kinds or ['any']))}"
        if kind in SCALAR_KINDS:
            convert = _scalar_conversion(SCALAR_KINDS[kind], schema, cfn, top)
            if convert is False:
                return self.refuse(path, kind_gap)
            if convert:
                mapping["convert"] = convert
        elif kind == "list":
            item = self.models.shape(service, api["member"])
            if kinds is not None and "array" not in kinds:
                # One text member holds the request's one-item list.
                if item.get("type") == "string" and "string" in kinds:
                    mapping["convert"] = "item"
                    return mapping
                return self.refuse(path, kind_gap)
            if item.get("type") in ("list", "map"):
                return self.refuse(path, f"list of {item.get('type')}s")
            inner = self.fill(service, item, schema, _items(schema, cfn), source, target,
                              False, depth + 1, path)
            if inner is None:
                return None
            if inner.get("convert") in ("list", "item", "tags"):
                return self.refuse(path, "list items that need a list conversion")
            for key in ("convert", "members"):
                if key in inner:
                    mapping[key] = inner[key]
            if "members" in inner:
                structure_domain = inner.get("unrepresentable")
        elif kind == "structure":
            if kinds is not None and "object" not in kinds:
                return self.unwrap(service, api, schema, cfn, source, target, depth, path,
                                   kind_gap)
            joined = self.structure_members(service, api, schema, cfn, depth, path)
            if joined is None:
                return None
            mapping["members"], required = joined
            if required:
                mapping["unrepresentable"] = {"required_members": required}
            return mapping
        elif kind == "map" and top and target == "Tags" and (kinds is None or "array" in kinds):
            # A string map for a Tags list (an object of tags takes the map as it is).
            value = self.models.shape(service, api["value"])
            if value.get("type") != "string":
                return self.refuse(path, "tags that are not text")
        elif kind == "map":
            value = self.models.shape(service, api["value"])
            if kinds is not None and "array" in kinds:
                tag = schema.resolve(_items(schema, cfn)).get("properties", {})
                if value.get("type") != "string" or set(tag) != {"Key", "Value"}:
                    return self.refuse(path, "map for a list that is not of Key/Value tags")
                mapping["convert"] = "tags"
                return mapping
            if kinds is not None and "object" not in kinds:
                return self.refuse(path, kind_gap)
            entry = _entry_schema(schema, cfn)
            if entry is None:
                return self.refuse(path, "map for an object of fixed properties")
            if value.get("type") == "list" and self.models.shape(
                    service, value["member"]).get("type") in SCALAR_API:
                entry_kinds = _object_kinds(schema.resolve(entry), schema)
                if entry_kinds is None or "array" in entry_kinds:
                    # Lists of scalars under the caller's keys (SSM document parameters).
                    mapping["convert"] = "object"
                    return mapping
            if value.get("type") in ("list", "map"):
                return self.refuse(path, f"map of {value.get('type')}s")
            inner = self.fill(service, value, schema, entry, source, target, False, depth + 1,
                              path)
            if inner is None:
                return None
            if inner.get("convert"):
                return self.refuse(path, "map values that need a conversion")
            mapping["convert"] = "object"
            if "members" in inner:
                mapping["members"] = inner["members"]
            if "unrepresentable" in inner:
                mapping["unrepresentable"] = {"tag_value": inner["unrepresentable"]}
            return mapping
        else:
            return self.refuse(path, kind_gap)
        if "convert" not in mapping:
            domain = self.member_domain(service, api, schema, cfn, top and target == "Tags")
            if structure_domain:
                domain = dict(domain or {}, items=structure_domain)
            if domain:
                mapping["unrepresentable"] = domain
        return mapping

    def unwrap(self, service, api, schema, cfn, source, target, depth, path, gap):
        """A structure for a property that takes no object: the value of its one member
        (Auto Scaling's InstanceMonitoring {Enabled} for a boolean, a WAF regex {RegexString}
        for a text), or of `Items` beside the `Quantity` that counts them (CloudFront's
        lists); None when it has more."""
        members = api.get("members", {})
        names = [m for m in members if not _counts_items(m, members)]
        if len(names) != 1:
            return self.refuse(path, f"{gap} with members {', '.join(sorted(names))}")
        inner = self.fill(service, self.models.shape(service, members[names[0]]), schema, cfn,
                          names[0], "", False, depth + 1, f"{path}.{names[0]}")
        if inner is None:
            return None
        dropped = [{"source": m, "target": "", "convert": "ignore"}
                   for m in members if m not in names]
        return {"source": source, "target": target, "convert": "unwrap",
                "members": sorted([inner] + dropped, key=lambda m: m["source"])}

    def structure_members(self, service, api, schema, cfn, depth, path, top=False):
        """(the member mappings of a request structure onto an object's properties, the
        members the object requires that the request may leave out), or None when a
        member the request requires, or a property the object requires, has no
        counterpart. A union with one member requires it."""
        properties = _object_properties(schema, cfn)
        if not properties:
            return self.refuse(path, "structure for an object without declared properties")
        lower = {}
        for name in properties:
            lower.setdefault(name.lower(), []).append(name)
        required = set(api.get("required", []))
        if api.get("union") and len(api.get("members", {})) == 1:
            required = set(api["members"])
        renames = self.renames.get(schema.type_name, {})
        unmappable = self.unmappable.get(schema.type_name, {})
        ignored = self.ignored.get(schema.type_name, {})
        out, filled, dropped = [], set(), []
        for member in sorted(api.get("members", {})):
            member_path = f"{path}.{member}"
            if member_path in ignored or (member.lower() not in lower and (
                    member in SWITCHES or (member == "Quantity" and "Items" in api["members"]))):
                # A token, or a member naming the resource being made (an Auto Scaling
                # tag's group): read and dropped.
                dropped.append({"source": member, "target": "", "convert": "ignore"})
                continue
            target = member if member in properties else None
            if target is None and len(lower.get(member.lower(), [])) == 1:
                target = lower[member.lower()][0]
            if target is None:
                target = _noun_prefixed(schema, member, lower)
            target = renames.get(member_path, target)
            if target not in properties or member_path in unmappable:
                target = None
            inner = None
            if target is not None and target not in filled:
                inner = self.fill(service, self.models.shape(service, api["members"][member]),
                                  schema, properties[target], member, target, top, depth + 1,
                                  member_path)
            if inner is None:
                if member in required:
                    if target is None:
                        self.refuse(member_path, "required member without a property")
                    return None
                continue
            filled.add(target)
            out.append(inner)
        if not out:
            return self.refuse(path, "no member has a property")
        by_target = {m["target"]: m["source"] for m in out}
        missing = [name for name in cfn.get("required", []) if name not in by_target]
        if missing:
            return self.refuse(path, "required property without a member")
        return (sorted(out + dropped, key=lambda m: m["source"]),
                sorted(by_target[name] for name in set(cfn.get("required", []))
                       if by_target[name] not in required))

    def target_of(self, schema, member):
        renamed = self.renames.get(schema.type_name, {}).get(member)
        if renamed is not None:
            return renamed
        if member in schema.properties:
            return member
        folded = schema.lower.get(member.lower(), [])
        if len(folded) == 1:
            return folded[0]
        return _noun_prefixed(schema, member)

    def suffix_mapping(self, service, members, member, schema, taken):
        """A required member left unjoined: the one writable property whose name ends
        with the member's (Description to GroupDescription) or whose name the member's
        ends with after words of the resource's own noun (StreamName to Name,
        DBParameterGroupFamily to Family for a DBClusterParameterGroup)."""
        m = member.lower()
        noun = schema.type_name.split("::")[-1]
        found = []
        for name in schema.properties:
            p = name.lower()
            if name in taken or name in schema.read_only or len(p) < 4 or len(m) < 4:
                continue
            if p.endswith(m) or _names_noun(member, name, noun):
                found.append(name)
        if len(found) != 1:
            return None
        return self.mapping(service, self.models.shape(service, members[member]), schema,
                            member, found[0])

    def tag_specifications(self, service, operation, members, member, schema, taken):
        """EC2's list of {ResourceType, Tags}: the tags of the items whose ResourceType
        is the created resource's fill its Tags; the other items tag other resources
        (an instance's volumes) and are ignored."""
        api = self.models.shape(service, members[member])
        if api.get("type") != "list" or "Tags" in taken or "Tags" not in schema.properties:
            return None
        item = self.models.shape(service, api["member"])
        fields = item.get("members", {})
        if item.get("type") != "structure" or set(fields) != {"ResourceType", "Tags"}:
            return None
        kinds = self.models.shape(service, fields["ResourceType"]).get("enum", [])
        value = _tag_resource_type(kinds, schema.type_name, operation,
                                   self.tag_resource_types)
        if value is None:
            return self.refuse(member, "no ResourceType names the resource")
        tags = self.fill(service, self.models.shape(service, fields["Tags"]), schema,
                         schema.properties["Tags"], "Tags", "Tags", False, 1, f"{member}.Tags")
        if tags is None:
            return None
        key = {"source": "ResourceType", "target": "", "unrepresentable": {
            "allowed_values": [value]}}
        return {"source": member, "target": "Tags", "convert": "select", "members": [key, tags]}

    def spread_mapping(self, service, members, member, schema, taken, single=False):
        """A required structure without a property of its own whose members are the
        resource's properties (a list of such structures too, when a command passes one);
        with `single`, an optional structure (never a list) whose members all are."""
        api = self.models.shape(service, members[member])
        if api.get("type") == "list" and not single:
            api = self.models.shape(service, api["member"])
        if api.get("type") != "structure":
            return None
        free = {name: prop for name, prop in schema.properties.items()
                if name not in taken and name not in schema.read_only}
        joined = self.structure_members(service, api, schema, {"properties": free}, 0, member,
                                        top=True)
        if joined is None:
            return None
        # An optional structure spreads when all its members are properties, or two and
        # at least half of them (a command passing another is skipped, naming it).
        spread = len(joined[0])
        total = len(api.get("members", {}))
        if single and spread != total and (spread < 2 or 2 * spread < total):
            return self.refuse(member, "optional structure with members that are no property")
        return {"source": member, "target": "", "convert": "spread", "members": joined[0]}

    def mapping(self, service, api, schema, member, target):
        """The top-level mapping of one member, or None when the property cannot hold it."""
        mapping = self.fill(service, api, schema, schema.properties[target], member, target,
                            True)
        converted = self.conversions.get(schema.type_name, {}).get(member)
        if mapping is not None and converted is not None:
            mapping.pop("unrepresentable", None)
            mapping["convert"] = converted["convert"]
        curated = self.curated.get(schema.type_name, {})
        if mapping is not None and target in curated:
            mapping.pop("unrepresentable", None)
            if curated[target]["unrepresentable"]:
                mapping["unrepresentable"] = curated[target]["unrepresentable"]
        return mapping

    def adapter(self, service, operation, phase, schema, only=None, ignore=()):
        shape = self.models.operation_input(service, operation)
        members = shape.get("members", {})
        ignored = [m for m, ref in members.items()
                   if ref.get("idempotencyToken") or m in SWITCHES]
        ignored += [m for m in ignore if m not in ignored]
        ignored += [m for m in sorted(self.ignored.get(schema.type_name, {}))
                    if m in members and m not in ignored]
        excluded = set(schema.read_only)
        if phase != "create":
            excluded |= set(schema.identifiers)
        names = only if only is not None else sorted(members)
        mappings, targets, generated = [], set(), []
        for member in names:
            if member in ignored:
                continue
            target = self.target_of(schema, member)
            if target is None or target not in schema.properties or target in targets:
                continue
            if phase == "delete":
                if target not in schema.identifiers or target in schema.read_only:
                    continue
            elif target in excluded:
                if phase == "create" and target in schema.read_only:
                    generated.append(member)
                continue
            mapping = self.mapping(service, self.models.shape(service, members[member]),
                                   schema, member, target)
            if mapping is None:
                continue
            targets.add(target)
            mappings.append(mapping)
        if phase == "create" and only is None:
            # A required member that no name join reached would block every command.
            mapped = {m["source"] for m in mappings}
            for member in shape.get("required", []):
                if member in ignored or member in mapped:
                    continue
                mapping = self.suffix_mapping(service, members, member, schema, targets)
                if mapping is None and self.target_of(schema, member) is None:
                    mapping = self.spread_mapping(service, members, member, schema, targets)
                if mapping is not None:
                    targets |= _targets([mapping])
                    mappings.append(mapping)
            # Optional members without a property of their own: EC2's TagSpecifications,
            # and structures whose members are the resource's properties (the Options of a
            # transit gateway or a VPN connection).
            mapped = {m["source"] for m in mappings}
            for member in sorted(members):
                if member in ignored or member in mapped or self.target_of(schema, member):
                    continue
                mapping = self.tag_specifications(service, operation, members, member, schema,
                                                  targets)
                if mapping is None and member not in shape.get("required", []):
                    mapping = self.spread_mapping(service, members, member, schema, targets,
                                                  single=True)
                if mapping is not None:
                    targets |= _targets([mapping])
                    mappings.append(mapping)
        # What CloudFormation sets itself (a generated name or identifier) and no other
        # property takes: a template cannot state it, so the member maps to nothing and is
        # read and dropped rather than refusing the command.
        mapped = {m["source"] for m in mappings}
        ignored += [m for m in generated if m not in mapped]
        adapter = {"service": service, "operation": operation, "phase": phase,
                   "cfn_type": schema.type_name, "mappings": mappings}
        if ignored:
            adapter["ignored_inputs"] = ignored
        sources = {m["source"] for m in mappings}
        aliases = {alias: row["source"]
                   for alias, row in self.aliases.get(schema.type_name, {}).items()
                   if alias in members and alias not in sources and row["source"] in sources}
        if aliases:
            adapter["aliases"] = aliases
        return adapter


def _counts_items(member, members):
    """Whether the member only counts or switches on a structure's `Items` (CloudFront's
    `Quantity`, and the `Enabled` of its trusted signers, which holds when Items does)."""
    return "Items" in members and (member == "Quantity" or (
        member == "Enabled" and "Quantity" in members))


def _tag_resource_type(values, type_name, operation, curated):
    """The ResourceType value that names the resource an EC2 call creates: the curated
    one, else the value spelling the type's noun or the operation's (case and hyphens
    aside: `vpc-endpoint` for VPCEndpoint), else the one value the noun's last words spell
    (`transit-gateway-attachment` for TransitGatewayVpcAttachment)."""
    if type_name in curated:
        return curated[type_name] if curated[type_name] in values else None
    plain = {v.replace("-", "").lower(): v for v in values}
    noun = type_name.split("::")[-1]
    verb = _leading_word(operation)
    for name in (noun, operation[len(verb):]):
        for candidate in (name.lower(), _singular(name.lower())):
            if candidate in plain:
                return plain[candidate]
    return None


def _noun_prefixed(schema, member, lower=None):
    """The one property (of the resource, or of an object whose names by lower case are
    `lower`) named as the member after the resource's noun or its last words (EFS `Tags`
    to `FileSystemTags`, ECS `settings` to `ClusterSettings`, ECR Public `catalogData` to
    `RepositoryCatalogData` and its `description` to `RepositoryDescription`)."""
    lower = schema.lower if lower is None else lower
    noun = re.findall(r"[A-Z]+(?![a-z])|[A-Z]?[a-z]+|[0-9]+", schema.type_name.split("::")[-1])
    for start in range(len(noun)):
        found = lower.get("".join(noun[start:]).lower() + member.lower(), [])
        if len(found) == 1:
            return found[0]
    return None


def _names_noun(member, prop, noun):
    """Whether the member's name is the property's after words that name the resource:
    the end of its noun (StreamName for a Stream's Name) or some of the noun's words in
    their order (DBParameterGroupFamily for a DBClusterParameterGroup's Family)."""
    m, p = member.lower(), prop.lower()
    if not m.endswith(p) or m == p:
        return False
    if noun.lower().endswith(m[:-len(p)]):
        return True
    member_words, prop_words = _words(member), _words(prop)
    if member_words[-len(prop_words):] != prop_words or len(member_words) == len(prop_words):
        return False
    noun_words = iter(_words(noun))
    return all(any(w == n for n in noun_words) for w in member_words[:-len(prop_words)])


def _singular(word):
    if word.endswith("ies") and len(word) > 4:
        return word[:-3] + "y"
    if word.endswith("sses") or word.endswith("xes"):
        return word[:-2]
    if word.endswith("s") and not word.endswith("ss"):
        return word[:-1]
    return word


def _rank(operation, verbs, resource):
    """How plainly the operation names the resource: 0 best, None when it does not."""
    verb = _leading_word(operation)
    if verb not in verbs:
        return None
    noun = operation[len(verb):]
    n, r = noun.lower(), resource.lower()
    if _singular(n) == _singular(r):
        return 0  # the exact noun or its plural (RunInstances, CreateInstances)
    if len(n) >= 3 and len(r) >= 3 and (n.endswith(r) or r.endswith(n)):
        return 2
    noun_words, resource_words = _words(noun), _words(resource)
    if noun_words and noun_words[-1] == resource_words[-1]:
        return 3
    if resource_words[-1] in noun_words:
        return 4
    return None


def preference(operation, verbs, resource):
    """(how plainly the noun names the resource, verb rank), lower first; None when the
    operation does not name the resource with one of the verbs."""
    rank = _rank(operation, verbs, resource)
    return None if rank is None else (rank, verbs.index(_leading_word(operation)))


def _choose(models, joiner, schema, handler, verbs):
    """((rank, verb rank, foreign service, -mappings, service, operation), adapter) of the
    best candidate, or None."""
    permissions = schema.doc.get("handlers", {}).get(handler, {}).get("permissions", [])
    resource = schema.type_name.split("::")[-1]
    namespace = schema.type_name.split("::")[1].lower()
    best = None
    for permission in permissions:
        if not isinstance(permission, str) or ":" not in permission:
            continue
        prefix, operation = permission.split(":", 1)
        preferred = preference(operation, verbs, resource)
        if preferred is None:
            continue
        for service in models.by_prefix.get(prefix.lower(), []):
            if service in EXCLUDED_SERVICES:
                continue
            if models.operation_input(service, operation) is None:
                continue
            adapter = joiner.adapter(service, operation, handler, schema)
            # One API under several CLI services (rds, docdb, neptune): the service the
            # type's own namespace names, then the one whose call maps more properties.
            foreign = service.replace("-", "") != namespace
            key = (*preferred, foreign, -len(adapter["mappings"]), service, operation)
            if best is None or key < best[0]:
                best = (key, adapter)
    return best


# The verbs of a create call the second way finds: Start may only resume a resource.
DISCOVERY_VERBS = [v for v in CREATE_VERBS if v != "Start"]


def _namespace_services(models, namespace):
    """The CLI services of a type's namespace: the one named like it, else those whose
    name begins with it (Cognito: cognito-idp, cognito-identity)."""
    ns = namespace.lower()
    exact = [s for s in models.services if s.replace("-", "") == ns]
    exact += [s for s in models.by_prefix.get(ns, []) if s not in exact]
    if exact:
        return sorted(exact)
    return sorted(s for s in models.services if s.replace("-", "").startswith(ns))


def _discover(models, joiner, schema, claims):
    """The adapter of the create call a type's handlers do not name: among the operations
    of its namespace's services whose verb creates and whose noun is the type's own (or
    its plural), not claimed by another type, the one whose request maps the most
    properties; it is taken only when it maps some member and every required member is
    mapped or ignored, or at least half of them and more than one member."""
    parts = schema.type_name.split("::")
    resource = parts[-1]
    best = None
    for service in _namespace_services(models, parts[1]):
        if service in EXCLUDED_SERVICES:
            continue
        for operation in sorted(models.services[service]["operations"]):
            preferred = preference(operation, DISCOVERY_VERBS, resource)
            if preferred is None or preferred[0] != 0 or (service, operation) in claims:
                continue
            adapter = joiner.adapter(service, operation, "create", schema)
            mapped = len(adapter["mappings"])
            if mapped == 0:
                continue
            required = [m for m in models.operation_input(service, operation).get("required", [])
                        if m not in adapter.get("ignored_inputs", [])]
            blocked = len(blocking_members(models, adapter))
            if blocked and (2 * blocked > len(required) or mapped < 2):
                continue
            key = (preferred[1], blocked, -mapped, service, operation)
            if best is None or key < best[0]:
                best = (key, adapter)
    return best[1] if best else None


def _targets(mappings):
    """The resource properties the mappings fill, those of spread structures included."""
    return {t for m in mappings
            for t in (_targets(m["members"]) if m.get("convert") == "spread" else {m["target"]})}


def _source_paths(mappings, prefix=""):
    """The dotted request paths the mappings read, nested members included."""
    out = set()
    for m in mappings:
        path = prefix + m["source"]
        out.add(path)
        out |= _source_paths(m.get("members", []), path + ".")
    return out


def _schema_digest(paths):
    digest = hashlib.sha256()
    for path in paths:
        digest.update(os.path.basename(path).encode())
        with open(path, "rb") as f:
            digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()


def _inputs(shared, models):
    """(the curated rows, their joiner, the schema paths in order, the schemas by type)."""
    with open(os.path.join(HERE, "cli_catalog_curated.json"), encoding="utf-8") as f:
        curated = json.load(f)
    joiner = Joiner(models, curated["renames"], curated["domains"], curated["ignored"],
                    curated["unmappable"], curated["conversions"],
                    {t: row["value"] for t, row in curated["tag_resource_types"].items()},
                    curated["aliases"])
    paths = sorted(glob.glob(os.path.join(shared, "provider-schemas", "*.json")))
    schemas = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            schema = Schema(json.load(f))
        schemas[schema.type_name] = schema
    return curated, joiner, paths, schemas


def build(shared, models=None):
    models = models or Models()
    curated, joiner, paths, schemas = _inputs(shared, models)

    # The best candidate per (type, phase); an operation claimed by several types goes
    # to the one it names most plainly.
    claims = {}
    for type_name in sorted(schemas):
        for phase, verbs in (("create", CREATE_VERBS), ("delete", DELETE_VERBS)):
            chosen = _choose(models, joiner, schemas[type_name], phase, verbs)
            if chosen is None:
                continue
            key, adapter = chosen
            slot = (adapter["service"], adapter["operation"])
            ranked = (key[0], key[2], key[3], type_name)
            if slot not in claims or ranked < claims[slot][0]:
                claims[slot] = (ranked, adapter)
    # Types whose create handler names no creating call of a model (API Gateway's
    # permissions are HTTP verbs; many schemas have no handlers): the service's own
    # Create<Noun> call, when its request members map to the type's properties.
    created = {a["cfn_type"] for _, a in claims.values() if a["phase"] == "create"}
    for type_name in sorted(schemas):
        if type_name in created or not type_name.startswith("AWS::"):
            continue
        found = _discover(models, joiner, schemas[type_name], claims)
        if found is not None:
            claims[(found["service"], found["operation"])] = ((9, 0, 0, type_name), found)
    # Curated choices override the ranking; each row names why the rules would be wrong
    # or must not drift.
    for row in curated["operations"]:
        assert row["reason"].strip(), row
        schema = schemas[row["cfn_type"]]
        for slot in [s for s, (_, a) in claims.items()
                     if a["cfn_type"] == row["cfn_type"] and a["phase"] == row["phase"]]:
            del claims[slot]
        verbs = CREATE_VERBS if row["phase"] == "create" else DELETE_VERBS
        assert models.operation_input(row["service"], row["operation"]) is not None, row
        adapter = joiner.adapter(row["service"], row["operation"], row["phase"], schema)
        claims[(row["service"], row["operation"])] = ((-1, 0, row["cfn_type"]), adapter)
        assert _leading_word(row["operation"]) in verbs, row
    for entry in curated["updates"]:
        schema = schemas[entry["cfn_type"]]
        adapter = joiner.adapter(entry["service"], entry["operation"], "update", schema,
                                 only=entry["members"], ignore=entry["ignored"])
        claims[(entry["service"], entry["operation"])] = ((0, 0, entry["cfn_type"]), adapter)

    for rows in curated["conversions"].values():
        for row in rows.values():
            assert row["reason"].strip(), row
    for row in curated["tag_resource_types"].values():
        assert row["reason"].strip(), row
    for rows in curated["aliases"].values():
        for row in rows.values():
            assert row["reason"].strip(), row
    # Members recorded as having no property must indeed stay unmapped.
    for cfn_type, members in curated["unmappable"].items():
        for a in (a for _, a in claims.values() if a["cfn_type"] == cfn_type):
            assert not _source_paths(a["mappings"]) & set(members), (a["operation"], members)
    phase_order = {"create": 0, "update": 1, "delete": 2}
    adapters = sorted((a for _, a in claims.values()),
                      key=lambda a: (a["cfn_type"], phase_order[a["phase"]], a["service"],
                                     a["operation"]))
    _verify(models, adapters)
    return {
        "format_version": 1,
        "adapters": adapters,
        "source": {
            "generator": TOOL,
            "botocore": models.version,
            "service_models": len(models.services),
            "provider_schemas": len(paths),
            "provider_schemas_sha256": _schema_digest(paths),
        },
    }


def _verify(models, adapters):
    """Every source is an input member of its operation; identities are unique."""
    seen = set()
    for a in adapters:
        key = (a["service"].lower(), a["operation"])
        assert key not in seen, key
        seen.add(key)
        members = models.operation_input(a["service"], a["operation"])["members"]
        for m in a["mappings"]:
            assert m["source"] in members, (a["service"], a["operation"], m["source"])
        for alias in a.get("aliases", {}):
            assert alias in members, (a["service"], a["operation"], alias)
        targets = [t for m in a["mappings"] for t in sorted(_targets([m]))]
        assert len(set(targets)) == len(targets), (a["service"], a["operation"])


def blocking_members(models, adapter):
    """The operation's required members that the adapter neither maps nor ignores: a
    command must pass them, and the command road skips a command with an unmapped one."""
    shape = models.operation_input(adapter["service"], adapter["operation"])
    covered = {m["source"] for m in adapter["mappings"]} | set(adapter.get("ignored_inputs", []))
    covered |= set(adapter.get("aliases", {}))
    return [m for m in shape.get("required", []) if m not in covered]


def generated_members(shared, adapters):
    """[(service, operation, member, property)] of the create adapters' ignored members
    that name a property CloudFormation sets itself."""
    _, joiner, _, schemas = _inputs(shared, None)
    out = []
    for a in adapters:
        if a["phase"] != "create":
            continue
        schema = schemas[a["cfn_type"]]
        for member in a.get("ignored_inputs", []):
            target = joiner.target_of(schema, member)
            if target in schema.read_only:
                out.append((a["service"], a["operation"], member, target))
    return out


def minimal_command_share(models, adapters):
    """(adapters that can validate a minimal command, create and update adapters)."""
    writers = [a for a in adapters if a["phase"] in ("create", "update")]
    return sum(1 for a in writers if not blocking_members(models, a)), len(writers)


def blocked_causes(shared, models, adapters):
    """{cause: [(service, operation, member path)]} for the required members that keep a
    create or update adapter from validating a minimal command."""
    curated, joiner, _, schemas = _inputs(shared, models)
    out = {}
    for a in adapters:
        if a["phase"] not in ("create", "update"):
            continue
        schema = schemas[a["cfn_type"]]
        members = models.operation_input(a["service"], a["operation"])["members"]
        for member in blocking_members(models, a):
            target = joiner.target_of(schema, member)
            path = member
            if member in curated["unmappable"].get(a["cfn_type"], {}):
                cause = "no property (curated)"
            elif target is None or target not in schema.properties:
                cause = "no property of that name"
            elif target in schema.read_only:
                cause = "read-only property"
            else:
                joiner.causes = []
                joiner.mapping(a["service"], models.shape(a["service"], members[member]),
                               schema, member, target)
                path, cause = joiner.causes[0] if joiner.causes else (member, "unknown")
                joiner.causes = None
            out.setdefault(cause, []).append((a["service"], a["operation"], path))
    return out


def generate(out_dir, shared):
    models = Models()
    catalog = build(shared, models)
    write_document(out_dir, "AWS_CLI_OPERATION_CATALOG", catalog)
    ready, writers = minimal_command_share(models, catalog["adapters"])
    print(f"cli_catalog: {len(catalog['adapters'])} adapters; {ready} of {writers} create and "
          f"update adapters ({100.0 * ready / writers:.1f}%) can validate a minimal command")
    print_blocked(blocked_causes(shared, models, catalog["adapters"]), indent="    ")
    generated = generated_members(shared, catalog["adapters"])
    print(f"    {len(generated)} request members name what CloudFormation sets itself, so they map "
          f"to nothing and a command's value for them is not validated:")
    for service, operation, member, target in generated:
        print(f"        {service} {operation} {member} (read-only {target})")
    return len(catalog["adapters"])


def print_blocked(causes, indent=""):
    """The blocked adapters by cause, the most common cause first."""
    print(f"{indent}blocked adapters by cause (required member: cause):")
    for cause, rows in sorted(causes.items(), key=lambda c: (-len(c[1]), c[0])):
        print(f"{indent}{len(rows)} {cause}")
        for service, operation, path in rows:
            print(f"{indent}    {service} {operation} {path}")


if __name__ == "__main__":
    # python3 tools/refdata/cli_catalog.py [--shared ../shared/data]: the blocked create and
    # update adapters of the committed catalog, grouped by what blocks them.
    import argparse  # noqa: PLC0415

    repo = os.path.dirname(os.path.dirname(HERE))
    parser = argparse.ArgumentParser(description="blocked CLI catalog adapters by cause")
    parser.add_argument("--shared", default=os.path.join(repo, "..", "shared", "data"))
    parser.add_argument("--catalog", default=os.path.join(
        repo, "data-source", "data", "aws_cli_operation_catalog.json"))
    args = parser.parse_args()
    with open(args.catalog, encoding="utf-8") as f:
        committed = json.load(f)["adapters"]
    service_models = Models()
    print_blocked(blocked_causes(args.shared, service_models, committed))
