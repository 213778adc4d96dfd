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

CREATE_VERBS = ["Create", "Put", "Associate", "Register", "Add", "Import", "Enable", "Start",
                "Set", "Allocate", "Publish", "Provision", "Attach", "Grant", "Request",
                "Issue", "Run", "Subscribe"]
DELETE_VERBS = ["Delete", "Disassociate", "Remove", "Deregister", "Cancel", "Release",
                "Terminate", "Revoke", "Deprovision", "Detach", "Unsubscribe", "Disable"]
# Request switches and tokens that change how a call runs, not what it creates (some
# models name an idempotency token without marking it as one).
SWITCHES = {"DryRun", "dryRun", "ClientToken", "clientToken", "IdempotencyToken",
            "idempotencyToken", "ClientRequestToken", "clientRequestToken"}

# Calls that carry a template or a desired state of their own are validated from it,
# never through an adapter.
EXCLUDED_SERVICES = {"cloudformation", "cloudcontrol"}

SCALAR_API = {"string": "string", "integer": "integer", "long": "integer",
              "float": "number", "double": "number", "boolean": "boolean"}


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
            divergence["api"] = api["pattern"]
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
    def __init__(self, models, renames, curated):
        self.models = models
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
            if item.get("type") in SCALAR_API and "items" in cfn:
                nested = self.scalar_domain(service, item, schema, cfn["items"])
                if nested:
                    out["items"] = nested
        elif kind == "map" and tags:
            out = _bound_domain(api, cfn, ("minItems", "maxItems"))
            tag = schema.resolve(cfn.get("items", {})).get("properties", {})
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

    def accepts(self, service, api, schema, target):
        """Whether a request value of the member's shape can fill the property."""
        kinds = schema.kinds(schema.properties[target])
        kind = api.get("type")
        if kind in SCALAR_API:
            want = SCALAR_API[kind]
            if kinds is None:
                return True
            if want == "integer":
                return bool(kinds & {"integer", "number"})
            return want in kinds
        if kind == "list":
            item = self.models.shape(service, api["member"])
            return item.get("type") in SCALAR_API and (kinds is None or "array" in kinds)
        if kind == "map":
            if target != "Tags" or not (kinds is None or "array" in kinds):
                return False
            value = self.models.shape(service, api["value"])
            return value.get("type") == "string"
        return False

    def target_of(self, schema, member):
        if member in schema.properties:
            return member
        folded = schema.lower.get(member.lower(), [])
        if len(folded) == 1:
            return folded[0]
        return self.renames.get(schema.type_name, {}).get(member)

    def adapter(self, service, operation, phase, schema, only=None, ignore=()):
        shape = self.models.operation_input(service, operation)
        members = shape.get("members", {})
        ignored = [m for m, ref in members.items()
                   if ref.get("idempotencyToken") or m in SWITCHES]
        ignored += [m for m in ignore if m not in ignored]
        excluded = set(schema.read_only)
        if phase != "create":
            excluded |= set(schema.identifiers)
        names = only if only is not None else sorted(members)
        mappings, targets = [], set()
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
                continue
            api = self.models.shape(service, members[member])
            if not self.accepts(service, api, schema, target):
                continue
            targets.add(target)
            mapping = {"source": member, "target": target}
            domain = self.curated.get(schema.type_name, {}).get(target) or self.member_domain(
                service, api, schema, schema.properties[target], target == "Tags")
            if domain:
                mapping["unrepresentable"] = domain
            mappings.append(mapping)
        adapter = {"service": service, "operation": operation, "phase": phase,
                   "cfn_type": schema.type_name, "mappings": mappings}
        if ignored:
            adapter["ignored_inputs"] = ignored
        return adapter


def _rank(operation, verbs, resource):
    """How plainly the operation names the resource: 0 best, None when it does not."""
    verb = _leading_word(operation)
    if verb not in verbs:
        return None
    noun = operation[len(verb):]
    if noun == resource:
        return 0
    n, r = noun.lower(), resource.lower()
    if n.rstrip("s") == r.rstrip("s"):
        return 1
    if len(n) >= 3 and len(r) >= 3 and (n.endswith(r) or r.endswith(n)):
        return 2
    noun_words, resource_words = _words(noun), _words(resource)
    if noun_words and noun_words[-1] == resource_words[-1]:
        return 3
    if resource_words[-1] in noun_words:
        return 4
    return None


def _choose(models, joiner, schema, handler, verbs):
    """(rank, -mappings, service, operation, adapter) of the best candidate, or None."""
    permissions = schema.doc.get("handlers", {}).get(handler, {}).get("permissions", [])
    resource = schema.type_name.split("::")[-1]
    best = None
    for permission in permissions:
        if not isinstance(permission, str) or ":" not in permission:
            continue
        prefix, operation = permission.split(":", 1)
        rank = _rank(operation, verbs, resource)
        if rank is None:
            continue
        for service in models.by_prefix.get(prefix.lower(), []):
            if service in EXCLUDED_SERVICES:
                continue
            if models.operation_input(service, operation) is None:
                continue
            adapter = joiner.adapter(service, operation, handler, schema)
            key = (rank, verbs.index(_leading_word(operation)), -len(adapter["mappings"]),
                   service, operation)
            if best is None or key < best[0]:
                best = (key, adapter)
    return best


def _schema_digest(paths):
    digest = hashlib.sha256()
    for path in paths:
        digest.update(os.path.basename(path).encode())
        with open(path, "rb") as f:
            digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()


def build(shared):
    with open(os.path.join(HERE, "cli_catalog_curated.json"), encoding="utf-8") as f:
        curated = json.load(f)
    models = Models()
    joiner = Joiner(models, curated["renames"], curated["domains"])
    paths = sorted(glob.glob(os.path.join(shared, "provider-schemas", "*.json")))
    schemas = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            schema = Schema(json.load(f))
        schemas[schema.type_name] = schema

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
            ranked = (key[0], key[2], type_name)
            if slot not in claims or ranked < claims[slot][0]:
                claims[slot] = (ranked, adapter)
    for entry in curated["updates"]:
        schema = schemas[entry["cfn_type"]]
        adapter = joiner.adapter(entry["service"], entry["operation"], "update", schema,
                                 only=entry["members"], ignore=entry["ignored"])
        claims[(entry["service"], entry["operation"])] = ((0, 0, entry["cfn_type"]), adapter)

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
        assert len({m["target"] for m in a["mappings"]}) == len(a["mappings"])


def generate(out_dir, shared):
    catalog = build(shared)
    write_document(out_dir, "AWS_CLI_OPERATION_CATALOG", catalog)
    return len(catalog["adapters"])
