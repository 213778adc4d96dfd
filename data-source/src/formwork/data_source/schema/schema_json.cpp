#include "formwork/data_source/schema/schema_json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>

#include "formwork/data_source/schema/json_reader.hpp"

namespace formwork::data_source::schema_json {

using compiled_schema::Box;
using compiled_schema::DependencyMap;
using compiled_schema::NameList;
using compiled_schema::PropMap;

// ---------------------------------------------------------------- writing

namespace {

Json names_json(const NameList& names) {
  Json out = Json::array();
  for (const auto& n : names) out.push_back(n);
  return out;
}

Json values_json(const std::vector<Json>& values) {
  Json out = Json::array();
  for (const auto& v : values) out.push_back(v);
  return out;
}

Json props_json(const PropMap& props) {
  Json out = Json::object();
  for (const auto& [name, schema] : props) out[name] = to_json(schema);
  return out;
}

Json deps_json(const DependencyMap& deps) {
  Json out = Json::object();
  for (const auto& [name, names] : deps) out[name] = names_json(names);
  return out;
}

template <typename T>
Json list_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& i : items) out.push_back(to_json(i));
  return out;
}

void put_names(Json& out, const char* key, const NameList& names) {
  if (!names.empty()) out[key] = names_json(names);
}

void put_values(Json& out, const char* key, const std::vector<Json>& values) {
  if (!values.empty()) out[key] = values_json(values);
}

void put_deps(Json& out, const char* key, const DependencyMap& deps) {
  if (!deps.empty()) out[key] = deps_json(deps);
}

void put_props(Json& out, const char* key, const PropMap& props) {
  if (!props.empty()) out[key] = props_json(props);
}

template <typename T>
void put_list(Json& out, const char* key, const std::vector<T>& items) {
  if (!items.empty()) out[key] = list_json(items);
}

template <typename T>
void put_opt(Json& out, const char* key, const std::optional<T>& v) {
  if (v) out[key] = *v;
}

}  // namespace

Json to_json(const PropType& type) {
  if (type.is_single()) return Json(type.names.empty() ? std::string() : type.names.front());
  return names_json(type.names);
}

Json to_json(const PropSchema& s) {
  Json out = Json::object();
  put_opt(out, "ref_name", s.ref_name);
  if (s.type) out["type"] = to_json(*s.type);
  put_values(out, "enum", s.enum_values);
  put_values(out, "enum_case_insensitive", s.enum_case_insensitive);
  put_values(out, "not_enum", s.not_enum);
  if (s.const_value) out["const"] = *s.const_value;
  put_opt(out, "pattern", s.pattern);
  put_opt(out, "minimum", s.minimum);
  put_opt(out, "maximum", s.maximum);
  put_opt(out, "exclusive_minimum", s.exclusive_minimum);
  put_opt(out, "exclusive_maximum", s.exclusive_maximum);
  put_opt(out, "multiple_of", s.multiple_of);
  put_opt(out, "min_length", s.min_length);
  put_opt(out, "max_length", s.max_length);
  put_opt(out, "min_items", s.min_items);
  put_opt(out, "max_items", s.max_items);
  put_opt(out, "unique_items", s.unique_items);
  put_opt(out, "format", s.format);
  put_opt(out, "min_properties", s.min_properties);
  put_opt(out, "max_properties", s.max_properties);
  put_props(out, "properties", s.properties);
  put_names(out, "required", s.required);
  put_opt(out, "additional_properties", s.additional_properties);
  put_props(out, "pattern_properties", s.pattern_properties);
  if (s.items) out["items"] = to_json(*s.items);
  put_list(out, "all_of", s.all_of);
  put_list(out, "any_of", s.any_of);
  put_list(out, "one_of", s.one_of);
  put_list(out, "if_then_else", s.if_then_else);
  put_deps(out, "dependent_required", s.dependent_required);
  put_deps(out, "dependent_excluded", s.dependent_excluded);
  put_names(out, "required_or", s.required_or);
  put_names(out, "required_xor", s.required_xor);
  return out;
}

Json to_json(const ConditionSchema& c) {
  Json out = Json::object();
  put_props(out, "properties", c.properties);
  put_names(out, "required", c.required);
  put_names(out, "absent", c.absent);
  if (c.type) out["type"] = to_json(*c.type);
  put_list(out, "any_of", c.any_of);
  put_list(out, "one_of", c.one_of);
  if (c.not_schema) out["not"] = to_json(*c.not_schema);
  return out;
}

Json to_json(const IfThenElse& c) {
  Json out = Json::object();
  out["condition"] = to_json(c.condition);
  if (c.then_schema) out["then_schema"] = to_json(*c.then_schema);
  if (c.else_schema) out["else_schema"] = to_json(*c.else_schema);
  return out;
}

Json to_json(const CompiledSchema& s) {
  Json out = Json::object();
  out["type_name"] = s.type_name;
  out["properties"] = props_json(s.properties);
  out["definitions"] = props_json(s.definitions);
  out["required"] = names_json(s.required);
  out["additional_properties"] =
      s.additional_properties ? Json(*s.additional_properties) : Json(nullptr);
  out["read_only_properties"] = names_json(s.read_only_properties);
  put_names(out, "write_only_properties", s.write_only_properties);
  put_names(out, "create_only_properties", s.create_only_properties);
  put_names(out, "deprecated_properties", s.deprecated_properties);
  put_names(out, "conditional_create_only_properties", s.conditional_create_only_properties);
  put_names(out, "primary_identifier", s.primary_identifier);
  put_opt(out, "replacement_strategy", s.replacement_strategy);
  put_opt(out, "documentation_url", s.documentation_url);
  put_opt(out, "source_url", s.source_url);
  put_list(out, "all_of", s.all_of);
  put_list(out, "any_of", s.any_of);
  put_list(out, "one_of", s.one_of);
  put_list(out, "if_then_else", s.if_then_else);
  put_deps(out, "dependent_required", s.dependent_required);
  put_deps(out, "dependent_excluded", s.dependent_excluded);
  put_names(out, "required_or", s.required_or);
  put_names(out, "required_xor", s.required_xor);
  return out;
}

Json to_json(const CompiledSchemaMap& schemas) {
  Json out = Json::object();
  for (const auto& [name, schema] : schemas) out[name] = to_json(schema);
  return out;
}

// ---------------------------------------------------------------- reading

namespace {

struct ReadFailure {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw ReadFailure{std::move(message)}; }

const char* kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

[[noreturn]] void wrong(const Json& v, std::string_view key, std::string_view expected) {
  fail(fmt::format("invalid type: {} in `{}`, expected {}", kind_of(v), key, expected));
}

class Reader {
 public:
  explicit Reader(const DuplicateIndex& dups) : dups_(dups) {}

  // Visits the members of one record object, refusing repeated members.
  void members(const Json& obj, std::string_view record,
               const std::function<void(const std::string&, const Json&)>& visit) {
    if (!obj.is_object()) fail(fmt::format("invalid type: {}, expected {}", kind_of(obj), record));
    auto dup = dups_.find(obj.get_ptr<const Json::object_t*>());
    if (dup != dups_.end()) fail(fmt::format("duplicate field `{}`", dup->second));
    for (auto it = obj.begin(); it != obj.end(); ++it) visit(it.key(), it.value());
  }

  static std::string text(const Json& v, std::string_view key) {
    if (!v.is_string()) wrong(v, key, "a string");
    return v.get<std::string>();
  }
  static std::optional<std::string> opt_text(const Json& v, std::string_view key) {
    if (v.is_null()) return std::nullopt;
    return text(v, key);
  }
  static std::optional<double> opt_number(const Json& v, std::string_view key) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) wrong(v, key, "a number");
    return v.get<double>();
  }
  static std::optional<std::uint64_t> opt_count(const Json& v, std::string_view key) {
    if (v.is_null()) return std::nullopt;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
      return static_cast<std::uint64_t>(v.get<std::int64_t>());
    }
    if (v.is_number()) {
      fail(fmt::format("invalid value: {} in `{}`, expected a non-negative integer", v.dump(), key));
    }
    wrong(v, key, "a non-negative integer");
  }
  static std::optional<bool> opt_bool(const Json& v, std::string_view key) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_boolean()) wrong(v, key, "a boolean");
    return v.get<bool>();
  }
  static std::vector<Json> values(const Json& v, std::string_view key) {
    if (!v.is_array()) wrong(v, key, "a sequence");
    return std::vector<Json>(v.begin(), v.end());
  }
  static NameList names(const Json& v, std::string_view key) {
    if (!v.is_array()) wrong(v, key, "a sequence of strings");
    NameList out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(text(e, key));
    return out;
  }
  static DependencyMap deps(const Json& v, std::string_view key) {
    if (!v.is_object()) wrong(v, key, "a map");
    DependencyMap out;
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = names(it.value(), key);
    return out;
  }
  static std::optional<PropType> opt_type(const Json& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return PropType::single(v.get<std::string>());
    if (v.is_array()) {
      NameList out;
      for (const auto& e : v) {
        if (!e.is_string()) fail("data did not match any variant of untagged enum PropType");
        out.push_back(e.get<std::string>());
      }
      return PropType::list(std::move(out));
    }
    fail("data did not match any variant of untagged enum PropType");
  }

  PropMap props(const Json& v, std::string_view key) {
    if (!v.is_object()) wrong(v, key, "a map");
    PropMap out;
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = prop(it.value());
    return out;
  }

  template <typename T, typename F>
  std::vector<T> records(const Json& v, std::string_view key, F read_one) {
    if (!v.is_array()) wrong(v, key, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(read_one(e));
    return out;
  }

  PropSchema prop(const Json& obj) {
    PropSchema s;
    members(obj, "struct PropSchema", [&](const std::string& k, const Json& v) {
      if (k == "ref_name") s.ref_name = opt_text(v, k);
      else if (k == "type") s.type = opt_type(v);
      else if (k == "enum") s.enum_values = values(v, k);
      else if (k == "enum_case_insensitive") s.enum_case_insensitive = values(v, k);
      else if (k == "not_enum") s.not_enum = values(v, k);
      else if (k == "const") { if (!v.is_null()) s.const_value.emplace(v); }
      else if (k == "pattern") s.pattern = opt_text(v, k);
      else if (k == "minimum") s.minimum = opt_number(v, k);
      else if (k == "maximum") s.maximum = opt_number(v, k);
      else if (k == "exclusive_minimum") s.exclusive_minimum = opt_number(v, k);
      else if (k == "exclusive_maximum") s.exclusive_maximum = opt_number(v, k);
      else if (k == "multiple_of") s.multiple_of = opt_number(v, k);
      else if (k == "min_length") s.min_length = opt_count(v, k);
      else if (k == "max_length") s.max_length = opt_count(v, k);
      else if (k == "min_items") s.min_items = opt_count(v, k);
      else if (k == "max_items") s.max_items = opt_count(v, k);
      else if (k == "unique_items") s.unique_items = opt_bool(v, k);
      else if (k == "format") s.format = opt_text(v, k);
      else if (k == "min_properties") s.min_properties = opt_count(v, k);
      else if (k == "max_properties") s.max_properties = opt_count(v, k);
      else if (k == "properties") s.properties = props(v, k);
      else if (k == "required") s.required = names(v, k);
      else if (k == "additional_properties") s.additional_properties = opt_bool(v, k);
      else if (k == "pattern_properties") s.pattern_properties = props(v, k);
      else if (k == "items") { if (!v.is_null()) s.items.emplace(prop(v)); }
      else if (k == "all_of") s.all_of = records<PropSchema>(v, k, [&](const Json& e) { return prop(e); });
      else if (k == "any_of") s.any_of = records<PropSchema>(v, k, [&](const Json& e) { return prop(e); });
      else if (k == "one_of") s.one_of = records<PropSchema>(v, k, [&](const Json& e) { return prop(e); });
      else if (k == "if_then_else") s.if_then_else = records<IfThenElse>(v, k, [&](const Json& e) { return conditional(e); });
      else if (k == "dependent_required") s.dependent_required = deps(v, k);
      else if (k == "dependent_excluded") s.dependent_excluded = deps(v, k);
      else if (k == "required_or") s.required_or = names(v, k);
      else if (k == "required_xor") s.required_xor = names(v, k);
    });
    return s;
  }

  ConditionSchema condition(const Json& obj) {
    ConditionSchema c;
    members(obj, "struct ConditionSchema", [&](const std::string& k, const Json& v) {
      if (k == "properties") c.properties = props(v, k);
      else if (k == "required") c.required = names(v, k);
      else if (k == "absent") c.absent = names(v, k);
      else if (k == "type") c.type = opt_type(v);
      else if (k == "any_of") c.any_of = records<ConditionSchema>(v, k, [&](const Json& e) { return condition(e); });
      else if (k == "one_of") c.one_of = records<ConditionSchema>(v, k, [&](const Json& e) { return condition(e); });
      else if (k == "not") { if (!v.is_null()) c.not_schema.emplace(condition(v)); }
    });
    return c;
  }

  IfThenElse conditional(const Json& obj) {
    IfThenElse c;
    bool has_condition = false;
    members(obj, "struct IfThenElse", [&](const std::string& k, const Json& v) {
      if (k == "condition") {
        c.condition = condition(v);
        has_condition = true;
      } else if (k == "then_schema") {
        if (!v.is_null()) c.then_schema.emplace(prop(v));
      } else if (k == "else_schema") {
        if (!v.is_null()) c.else_schema.emplace(prop(v));
      }
    });
    if (!has_condition) fail("missing field `condition`");
    return c;
  }

  CompiledSchema schema(const Json& obj) {
    CompiledSchema s;
    auto read_props = [&](const Json& e) { return prop(e); };
    members(obj, "struct CompiledSchema", [&](const std::string& k, const Json& v) {
      if (k == "type_name") s.type_name = text(v, k);
      else if (k == "properties") s.properties = props(v, k);
      else if (k == "definitions") s.definitions = props(v, k);
      else if (k == "required") s.required = names(v, k);
      else if (k == "additional_properties") s.additional_properties = opt_bool(v, k);
      else if (k == "read_only_properties") s.read_only_properties = names(v, k);
      else if (k == "write_only_properties") s.write_only_properties = names(v, k);
      else if (k == "create_only_properties") s.create_only_properties = names(v, k);
      else if (k == "deprecated_properties") s.deprecated_properties = names(v, k);
      else if (k == "conditional_create_only_properties") s.conditional_create_only_properties = names(v, k);
      else if (k == "primary_identifier") s.primary_identifier = names(v, k);
      else if (k == "replacement_strategy") s.replacement_strategy = opt_text(v, k);
      else if (k == "documentation_url") s.documentation_url = opt_text(v, k);
      else if (k == "source_url") s.source_url = opt_text(v, k);
      else if (k == "all_of") s.all_of = records<PropSchema>(v, k, read_props);
      else if (k == "any_of") s.any_of = records<PropSchema>(v, k, read_props);
      else if (k == "one_of") s.one_of = records<PropSchema>(v, k, read_props);
      else if (k == "if_then_else") s.if_then_else = records<IfThenElse>(v, k, [&](const Json& e) { return conditional(e); });
      else if (k == "dependent_required") s.dependent_required = deps(v, k);
      else if (k == "dependent_excluded") s.dependent_excluded = deps(v, k);
      else if (k == "required_or") s.required_or = names(v, k);
      else if (k == "required_xor") s.required_xor = names(v, k);
    });
    return s;
  }

 private:
  const DuplicateIndex& dups_;
};

template <typename T, typename F>
Result<T, SchemaReadError> read_text(std::string_view text, F read) {
  DuplicateIndex dups;
  auto parsed = parse_json(text, DOCUMENT_DEPTH_LIMIT, &dups);
  if (!parsed.ok()) return make_err(SchemaReadError{std::move(parsed.error())});
  try {
    Reader reader(dups);
    return read(reader, parsed.value());
  } catch (const ReadFailure& f) {
    return make_err(SchemaReadError{f.message});
  }
}

}  // namespace

Result<CompiledSchemaMap, SchemaReadError> read_compiled_schemas(std::string_view text) {
  return read_text<CompiledSchemaMap>(text, [](Reader& r, const Json& doc) {
    if (!doc.is_object()) wrong(doc, "COMPILED_SCHEMAS", "a map");
    CompiledSchemaMap out;
    for (auto it = doc.begin(); it != doc.end(); ++it) out[it.key()] = r.schema(it.value());
    return out;
  });
}

Result<CompiledSchema, SchemaReadError> read_compiled_schema(std::string_view text) {
  return read_text<CompiledSchema>(text, [](Reader& r, const Json& v) { return r.schema(v); });
}

Result<PropSchema, SchemaReadError> read_prop_schema(std::string_view text) {
  return read_text<PropSchema>(text, [](Reader& r, const Json& v) { return r.prop(v); });
}

Result<IfThenElse, SchemaReadError> read_if_then_else(std::string_view text) {
  return read_text<IfThenElse>(text, [](Reader& r, const Json& v) { return r.conditional(v); });
}

Result<ConditionSchema, SchemaReadError> read_condition_schema(std::string_view text) {
  return read_text<ConditionSchema>(text,
                                    [](Reader& r, const Json& v) { return r.condition(v); });
}

}  // namespace formwork::data_source::schema_json
