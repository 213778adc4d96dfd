/*
 * Translates parsed provider-schema JSON into the compiled records by recursive descent. The free
 * functions that compile a whole schema, a property or a conditional each start a fresh compiler
 * object, which carries the reference mode and a nesting counter through the walk. Properties,
 * conditionals and conditions call one another, while small readers turn a member of the wrong
 * JSON type into an absent value or an empty list. References are recorded by name and not looked
 * up here, so a definition may be missing or refer to itself without affecting compilation.
 */
#include "formwork/data_source/schema/compiler.hpp"

#include <algorithm>
#include <string_view>

#include "formwork/common/fault.hpp"
#include "formwork/common/json_member.hpp"

namespace formwork::data_source::compiled_schema {

namespace {

// A reference to "#/definitions/Tag" is stored as "Tag", the key under which `root` files that
// definition.
constexpr std::string_view DEFINITIONS_PREFIX = "#/definitions/";

// Members that add nothing to a reference: a schema holding only these beside a
// local `$ref` compiles to the reference alone.
constexpr std::string_view REF_ANNOTATIONS[] = {
    "$ref",     "title",          "description",      "default",
    "examples", "$comment",       "insertionOrder",   "relationshipRef",
    "markdownDescription"};

std::optional<std::string> text_of(const Json* v) {
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// Treats an empty string as absent, whereas `text_of` keeps it.
std::optional<std::string> nonempty_text_of(const Json* v) {
  auto t = text_of(v);
  if (t && t->empty()) return std::nullopt;
  return t;
}

std::optional<double> number_of(const Json* v) {
  if (v && v->is_number()) return v->get<double>();
  return std::nullopt;
}

// Accepts whole numbers from 0 up: 5 gives 5, while -1, 5.0 and "5" give nothing. The signed
// branch is for integers stored as signed, whose sign must be checked before the cast, or a
// negative would wrap to a huge count.
std::optional<std::uint64_t> count_of(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<bool> bool_of(const Json* v) {
  if (v && v->is_boolean()) return v->get<bool>();
  return std::nullopt;
}

std::vector<Json> values_of(const Json* v) {
  std::vector<Json> out;
  if (v && v->is_array()) out.assign(v->begin(), v->end());
  return out;
}

// `dependentRequired` and array-valued `dependencies`, each list sorted and free
// of repeats.
DependencyMap dependency_lists(const Json& obj) {
  // With `dependentRequired` giving A the names C, B and `dependencies` giving A the name B, the
  // result for A is B, C.
  DependencyMap out = str_map(json_member(obj, "dependentRequired"));
  if (const Json* deps = json_member(obj, "dependencies"); deps && deps->is_object()) {
    for (auto it = deps->begin(); it != deps->end(); ++it) {
      // A dependency whose value is a schema and not a list of names is left out.
      if (!it.value().is_array()) continue;
      NameList names = str_arr(&it.value());
      // Skipped before indexing `out`, which would otherwise create an entry with no names.
      if (names.empty()) continue;
      NameList& entry = out[it.key()];
      entry.insert(entry.end(), names.begin(), names.end());
    }
  }
  for (auto& [name, list] : out) {
    // Sorting comes first because `std::unique` drops only adjacent repeats.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return out;
}

// One walk over one schema value. `ref_only_` stays fixed for the walk, and `depth_` is shared by
// `prop`, `if_then_else` and `condition`, the methods through which the recursion passes.
class Compiler {
 public:
  explicit Compiler(bool ref_only) : ref_only_(ref_only) {}

  PropSchema prop(const Json& schema) {
    // Each schema level takes one unit of depth. A conditional takes one for itself and another
    // for the branch or condition compiled inside it.
    DepthGuard guard(depth_);
    PropSchema out;
    // A boolean schema or other non-object gives a record with nothing stated, which constrains no
    // value.
    if (!schema.is_object()) return out;

    if (const Json* ref = json_member(schema, "$ref"); ref && ref->is_string()) {
      const auto& text = ref->get_ref<const std::string&>();
      std::optional<std::string> name;
      // `substr` clamps the length, so text shorter than the prefix simply compares unequal.
      if (std::string_view(text).substr(0, DEFINITIONS_PREFIX.size()) == DEFINITIONS_PREFIX) {
        name = text.substr(DEFINITIONS_PREFIX.size());
      }
      // In this mode the result is final whatever stands beside the reference. A reference that is
      // not to a local definition leaves the record empty.
      if (ref_only_) {
        out.ref_name = std::move(name);
        return out;
      }
      // A reference that is not local is ignored here, and the keywords beside it compile as
      // usual.
      if (name) {
        bool only_annotations = true;
        // A `$ref` with a `description` compiles to the bare reference. With `minLength` 1 beside
        // it, the walk goes on and the record holds both the reference and `min_length` 1, which
        // `PropSchema::resolve` later merges over the definition.
        for (auto it = schema.begin(); it != schema.end(); ++it) {
          if (std::find(std::begin(REF_ANNOTATIONS), std::end(REF_ANNOTATIONS), it.key()) ==
              std::end(REF_ANNOTATIONS)) {
            only_annotations = false;
            break;
          }
        }
        out.ref_name = std::move(name);
        if (only_annotations) return out;
      }
    }

    if (const Json* t = json_member(schema, "type")) out.type = compile_prop_type(*t);
    if (const Json* p = json_member(schema, "properties"); p && p->is_object()) {
      out.properties = prop_map(*p);
    }
    if (const Json* p = json_member(schema, "patternProperties"); p && p->is_object()) {
      out.pattern_properties = prop_map(*p);
    }
    // `items` of any JSON type sets the child; when it is not an object, the child states nothing.
    if (const Json* items = json_member(schema, "items")) out.items.emplace(prop(*items));
    out.dependent_required = dependency_lists(schema);
    if (json_member(schema, "if")) {
      // A conditional on the schema itself goes in ahead of those that `allOf` adds to the same
      // list.
      if (auto c = if_then_else(schema)) out.if_then_else.push_back(std::move(*c));
    }
    all_of_into(json_member(schema, "allOf"), out.if_then_else, out.all_of);
    out.enum_values = values_of(json_member(schema, "enum"));
    out.enum_case_insensitive = values_of(json_member(schema, "enumCaseInsensitive"));
    // Of `not`, only the `enum` list is kept, as the values that are not allowed.
    if (const Json* n = json_member(schema, "not")) out.not_enum = values_of(json_member(*n, "enum"));
    if (const Json* c = json_member(schema, "const")) out.const_value.emplace(*c);
    out.pattern = text_of(json_member(schema, "pattern"));
    out.minimum = number_of(json_member(schema, "minimum"));
    out.maximum = number_of(json_member(schema, "maximum"));
    out.exclusive_minimum = number_of(json_member(schema, "exclusiveMinimum"));
    out.exclusive_maximum = number_of(json_member(schema, "exclusiveMaximum"));
    out.multiple_of = number_of(json_member(schema, "multipleOf"));
    out.min_length = count_of(json_member(schema, "minLength"));
    out.max_length = count_of(json_member(schema, "maxLength"));
    out.min_items = count_of(json_member(schema, "minItems"));
    out.max_items = count_of(json_member(schema, "maxItems"));
    out.unique_items = bool_of(json_member(schema, "uniqueItems"));
    out.min_properties = count_of(json_member(schema, "minProperties"));
    out.max_properties = count_of(json_member(schema, "maxProperties"));
    out.format = text_of(json_member(schema, "format"));
    out.required = str_arr(json_member(schema, "required"));
    // Only a boolean is kept; a schema given as `additionalProperties` leaves this unset.
    out.additional_properties = bool_of(json_member(schema, "additionalProperties"));
    out.any_of = prop_list(json_member(schema, "anyOf"));
    out.one_of = prop_list(json_member(schema, "oneOf"));
    out.dependent_excluded = str_map(json_member(schema, "dependentExcluded"));
    out.required_or = str_arr(json_member(schema, "requiredOr"));
    out.required_xor = str_arr(json_member(schema, "requiredXor"));
    return out;
  }

  PropMap prop_map(const Json& obj) {
    PropMap out;
    // Every key is kept, even when its value is not an object, so the property name stays known
    // with an empty schema.
    for (auto it = obj.begin(); it != obj.end(); ++it) out[it.key()] = prop(it.value());
    return out;
  }

  std::vector<PropSchema> prop_list(const Json* arr) {
    std::vector<PropSchema> out;
    if (!arr || !arr->is_array()) return out;
    out.reserve(arr->size());
    for (const auto& e : *arr) out.push_back(prop(e));
    return out;
  }

  // `allOf` entries with `if` become conditionals; every other entry a member.
  void all_of_into(const Json* arr, std::vector<IfThenElse>& conditionals,
                   std::vector<PropSchema>& members) {
    if (!arr || !arr->is_array()) return;
    for (const auto& entry : *arr) {
      if (entry.is_object() && entry.contains("if")) {
        // An entry with `if` but neither `then` nor `else` is dropped; it does not fall back to
        // being a member.
        if (auto c = if_then_else(entry)) conditionals.push_back(std::move(*c));
      } else {
        members.push_back(prop(entry));
      }
    }
  }

  std::optional<IfThenElse> if_then_else(const Json& schema) {
    DepthGuard guard(depth_);
    const Json* cond = json_member(schema, "if");
    if (!cond) return std::nullopt;
    const Json* then_v = json_member(schema, "then");
    const Json* else_v = json_member(schema, "else");
    // Without a branch the test has no consequence, so no record is made.
    if (!then_v && !else_v) return std::nullopt;
    IfThenElse out;
    out.condition = condition(*cond);
    if (then_v) out.then_schema.emplace(prop(*then_v));
    if (else_v) out.else_schema.emplace(prop(*else_v));
    return out;
  }

  // Conditions have their own record because they also hold properties that must be absent and a
  // full nested `not`, which `prop` reduces to its `enum`.
  ConditionSchema condition(const Json& value) {
    DepthGuard guard(depth_);
    ConditionSchema out;
    if (!value.is_object()) return out;
    if (const Json* p = json_member(value, "properties"); p && p->is_object()) {
      for (auto it = p->begin(); it != p->end(); ++it) {
        // A false schema accepts no value, so the property can only be missing. For example, A:
        // false puts A in `absent`, while A: true gives A an empty schema in `properties`.
        if (it.value().is_boolean() && !it.value().get<bool>()) {
          out.absent.push_back(it.key());
        } else {
          out.properties[it.key()] = prop(it.value());
        }
      }
    }
    if (const Json* t = json_member(value, "type")) out.type = compile_prop_type(*t);
    out.required = str_arr(json_member(value, "required"));
    if (const Json* a = json_member(value, "anyOf"); a && a->is_array()) {
      for (const auto& e : *a) out.any_of.push_back(condition(e));
    }
    if (const Json* a = json_member(value, "oneOf"); a && a->is_array()) {
      for (const auto& e : *a) out.one_of.push_back(condition(e));
    }
    if (const Json* n = json_member(value, "not")) out.not_schema.emplace(condition(*n));
    return out;
  }

  // Definitions and properties may be compiled in either order, since references stay as names
  // until resolved. A schema that is not an object yields a record holding only the type name.
  CompiledSchema root(const std::string& type_name, const Json& schema) {
    CompiledSchema out;
    out.type_name = type_name;
    if (!schema.is_object()) return out;
    if (const Json* d = json_member(schema, "definitions"); d && d->is_object()) {
      out.definitions = prop_map(*d);
    }
    if (const Json* p = json_member(schema, "properties"); p && p->is_object()) {
      out.properties = prop_map(*p);
    }
    all_of_into(json_member(schema, "allOf"), out.if_then_else, out.all_of);
    out.required = str_arr(json_member(schema, "required"));
    out.additional_properties = bool_of(json_member(schema, "additionalProperties"));
    // The path lists go from JSON pointers to dotted names; a missing member reads as JSON null
    // and gives an empty list.
    out.read_only_properties = convert_property_paths(json_or_null(schema, "readOnlyProperties"));
    out.write_only_properties =
        convert_property_paths(json_or_null(schema, "writeOnlyProperties"));
    out.create_only_properties =
        convert_property_paths(json_or_null(schema, "createOnlyProperties"));
    out.deprecated_properties =
        convert_property_paths(json_or_null(schema, "deprecatedProperties"));
    out.conditional_create_only_properties =
        convert_property_paths(json_or_null(schema, "conditionalCreateOnlyProperties"));
    out.primary_identifier = convert_property_paths(json_or_null(schema, "primaryIdentifier"));
    out.replacement_strategy = nonempty_text_of(json_member(schema, "replacementStrategy"));
    out.documentation_url = nonempty_text_of(json_member(schema, "documentationUrl"));
    out.source_url = nonempty_text_of(json_member(schema, "sourceUrl"));
    out.any_of = prop_list(json_member(schema, "anyOf"));
    out.one_of = prop_list(json_member(schema, "oneOf"));
    // These go through the same readers as in `prop`, so both levels treat `dependencies` and
    // malformed lists alike.
    out.dependent_required = dependency_lists(schema);
    out.dependent_excluded = str_map(json_member(schema, "dependentExcluded"));
    out.required_or = str_arr(json_member(schema, "requiredOr"));
    out.required_xor = str_arr(json_member(schema, "requiredXor"));
    return out;
  }

 private:
  // Counts nesting; a value built in code deeper than any accepted schema is a
  // fault of the caller, reported instead of exhausting the stack.
  struct DepthGuard {
    explicit DepthGuard(std::size_t& d) : depth(d) {
      if (++depth > COMPILE_DEPTH_LIMIT) {
        // The destructor does not run when a constructor throws, so the count is taken back here.
        // Level 512 is accepted and level 513 throws.
        --depth;
        throw InternalFault("provider schema nested deeper than the compiler's limit of " +
                            std::to_string(COMPILE_DEPTH_LIMIT) + " levels");
      }
    }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    // Refers to the compiler's own counter, so nested guards add up across the methods.
    std::size_t& depth;
  };

  static const Json& json_or_null(const Json& obj, std::string_view name) {
    // Static, so the returned reference stays valid after the call.
    static const Json null_value;
    const Json* m = json_member(obj, name);
    return m ? *m : null_value;
  }

  bool ref_only_;
  std::size_t depth_ = 0;
};

}  // namespace

// Elements that are not strings are skipped, while order and repeats are kept: "a", 1, "b" gives
// "a", "b". A null pointer gives an empty list, so callers can pass a member lookup straight in.
NameList str_arr(const Json* value) {
  NameList out;
  if (!value || !value->is_array()) return out;
  for (const auto& e : *value) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

DependencyMap str_map(const Json* value) {
  DependencyMap out;
  if (!value || !value->is_object()) return out;
  // A key whose value is not an array stays, with an empty list.
  for (auto it = value->begin(); it != value->end(); ++it) out[it.key()] = str_arr(&it.value());
  return out;
}

// "/properties/Endpoint/Address" becomes "Endpoint.Address". Entries that are not strings or lack
// the prefix are skipped, so the result can be shorter than the input.
NameList convert_property_paths(const Json& value) {
  constexpr std::string_view prefix = "/properties/";
  NameList out;
  if (!value.is_array()) return out;
  for (const auto& e : value) {
    if (!e.is_string()) continue;
    const auto& s = e.get_ref<const std::string&>();
    if (s.size() < prefix.size() || std::string_view(s).substr(0, prefix.size()) != prefix) {
      continue;
    }
    std::string rest = s.substr(prefix.size());
    std::replace(rest.begin(), rest.end(), '/', '.');
    out.push_back(std::move(rest));
  }
  return out;
}

// A value that is neither text nor an array counts as the single type "string". An array without
// any strings gives an empty list, for which `PropType::primary` returns nothing.
PropType compile_prop_type(const Json& value) {
  if (value.is_string()) return PropType::single(value.get<std::string>());
  if (value.is_array()) return PropType::list(str_arr(&value));
  return PropType::single("string");
}

PropSchema compile_prop_with(const Json& schema, bool ref_only) {
  // A new compiler for each call starts the depth count at zero, so the limit applies to the value
  // passed in and not to where it sat in a larger schema.
  return Compiler(ref_only).prop(schema);
}

std::optional<IfThenElse> compile_if_then_else(const Json& schema, bool ref_only) {
  return Compiler(ref_only).if_then_else(schema);
}

ConditionSchema compile_condition_schema(const Json& value, bool ref_only) {
  return Compiler(ref_only).condition(value);
}

CompiledSchema compile_schema_with(const std::string& type_name, const Json& schema,
                                   bool ref_only) {
  return Compiler(ref_only).root(type_name, schema);
}

CompiledSchema compile_schema(const std::string& type_name, const Json& schema) {
  // Full mode, so keywords stated beside a local reference are kept for the later merge.
  return compile_schema_with(type_name, schema, false);
}

}  // namespace formwork::data_source::compiled_schema
