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
            "CallerReference", "callerReference", "CreatorRequestId", "creatorRequestId"}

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
    def __init__(self, models, renames, curated, ignored):
        self.models = models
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
            # A JSON document passed as text fills a property that takes an object.
            return want in kinds or (want == "string" and "object" in kinds)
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
        renamed = self.renames.get(schema.type_name, {}).get(member)
        if renamed is not None:
            return renamed
        if member in schema.properties:
            return member
        folded = schema.lower.get(member.lower(), [])
        if len(folded) == 1:
            return folded[0]
        return None

    def suffix_target(self, service, members, member, schema, taken):
        """A required member left unjoined: the one writable property whose name ends
        with the member's (Description to GroupDescription) or whose name the member's
        ends with after the resource's own noun (StreamName to Name)."""
        m = member.lower()
        noun = schema.type_name.split("::")[-1].lower()
        found = []
        for name in schema.properties:
            p = name.lower()
            if name in taken or name in schema.read_only or len(p) < 4 or len(m) < 4:
                continue
            if p.endswith(m) or (m.endswith(p) and noun.endswith(m[:-len(p)])):
                found.append(name)
        if len(found) != 1:
            return None
        api = self.models.shape(service, members[member])
        return found[0] if self.accepts(service, api, schema, found[0]) else None

    def mapping(self, service, api, schema, member, target):
        mapping = {"source": member, "target": target}
        curated = self.curated.get(schema.type_name, {})
        if target in curated:
            domain = curated[target]["unrepresentable"]
        else:
            domain = self.member_domain(service, api, schema, schema.properties[target],
                                        target == "Tags")
        if domain:
            mapping["unrepresentable"] = domain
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
            mappings.append(self.mapping(service, api, schema, member, target))
        if phase == "create" and only is None:
            # A required member that no name join reached would block every command.
            mapped = {m["source"] for m in mappings}
            for member in shape.get("required", []):
                if member in ignored or member in mapped:
                    continue
                target = self.suffix_target(service, members, member, schema, targets)
                if target is not None:
                    targets.add(target)
                    mappings.append(self.mapping(service, self.models.shape(
                        service, members[member]), schema, member, target))
        adapter = {"service": service, "operation": operation, "phase": phase,
                   "cfn_type": schema.type_name, "mappings": mappings}
        if ignored:
            adapter["ignored_inputs"] = ignored
        return adapter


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
    """(rank, -mappings, service, operation, adapter) of the best candidate, or None."""
    permissions = schema.doc.get("handlers", {}).get(handler, {}).get("permissions", [])
    resource = schema.type_name.split("::")[-1]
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
            key = (*preferred, -len(adapter["mappings"]), service, operation)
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


def build(shared, models=None):
    with open(os.path.join(HERE, "cli_catalog_curated.json"), encoding="utf-8") as f:
        curated = json.load(f)
    models = models or Models()
    joiner = Joiner(models, curated["renames"], curated["domains"], curated["ignored"])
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

    # Members recorded as having no property must indeed stay unmapped.
    for cfn_type, members in curated["unmappable"].items():
        for a in (a for _, a in claims.values() if a["cfn_type"] == cfn_type):
            assert not {m["source"] for m in a["mappings"]} & set(members), (a["operation"], members)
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


def blocking_members(models, adapter):
    """The operation's required members that the adapter neither maps nor ignores: a
    command must pass them, and the command road skips a command with an unmapped one."""
    shape = models.operation_input(adapter["service"], adapter["operation"])
    covered = {m["source"] for m in adapter["mappings"]} | set(adapter.get("ignored_inputs", []))
    return [m for m in shape.get("required", []) if m not in covered]


def minimal_command_share(models, adapters):
    """(adapters that can validate a minimal command, create and update adapters)."""
    writers = [a for a in adapters if a["phase"] in ("create", "update")]
    return sum(1 for a in writers if not blocking_members(models, a)), len(writers)


def generate(out_dir, shared):
    models = Models()
    catalog = build(shared, models)
    write_document(out_dir, "AWS_CLI_OPERATION_CATALOG", catalog)
    ready, writers = minimal_command_share(models, catalog["adapters"])
    print(f"cli_catalog: {len(catalog['adapters'])} adapters; {ready} of {writers} create and "
          f"update adapters ({100.0 * ready / writers:.1f}%) can validate a minimal command")
    return len(catalog["adapters"])
