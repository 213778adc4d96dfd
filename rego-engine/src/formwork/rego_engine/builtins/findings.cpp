#include "formwork/rego_engine/builtins/findings.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace model = template_model::model;
using template_model::SourceSpan;

namespace {

void put_span(Json& out, const SourceSpan& span) {
  out["start_line"] = span.start_line;
  out["start_column"] = span.start_column;
  out["end_line"] = span.end_line;
  out["end_column"] = span.end_column;
}

// The related locations of a related list in its JSON form: array elements that are objects
// with a string "resource", each written with its span whether the model places it or not.
Json related_locations(const model::SemanticModel& m, const Json& related) {
  Json out = Json::array();
  if (!related.is_array()) return out;
  for (const Json& element : related) {
    if (!element.is_object()) continue;
    auto resource = element.find("resource");
    if (resource == element.end() || !resource->is_string()) continue;
    const std::string& id = resource->get_ref<const std::string&>();
    auto path = element.find("path");
    auto message = element.find("message");
    const std::string_view path_text =
        path != element.end() && path->is_string() ? std::string_view(path->get_ref<const std::string&>()) : "";
    const model::ResolvedResource* r = model::resource(m, id);
    // A resource the template lacks has no location (the span walk would otherwise settle on
    // the Resources section); the empty resource names a template path.
    const SourceSpan span = r == nullptr && !id.empty() ? SourceSpan::none() : model::resource_span(m, id, path_text);
    Json loc = Json::object();
    put_span(loc, span);
    loc["message"] = message != element.end() && message->is_string() ? *message : Json("");
    loc["resource_id"] = id;
    loc["resource_type"] = r != nullptr ? r->resource_type : std::string();
    out.push_back(std::move(loc));
  }
  return out;
}

// The member names of finding objects, made once and shared by every finding: no name reaches
// the length from which comparing texts is charged, so sharing them costs no step. Each comes
// with its place among the names in text order, the order of an object's members.
struct FindingKey {
  rego::Value text;
  std::uint8_t rank;
};

struct FindingKeys {
  FindingKey documentation_url{rego::Value::string("documentation_url"), 0};
  FindingKey end_column{rego::Value::string("end_column"), 1};
  FindingKey end_line{rego::Value::string("end_line"), 2};
  FindingKey message{rego::Value::string("message"), 3};
  FindingKey resource_id{rego::Value::string("resource_id"), 4};
  FindingKey resource_path{rego::Value::string("resource_path"), 5};
  FindingKey rule_id{rego::Value::string("rule_id"), 6};
  FindingKey severity{rego::Value::string("severity"), 7};
  FindingKey start_column{rego::Value::string("start_column"), 8};
  FindingKey start_line{rego::Value::string("start_line"), 9};
  FindingKey suggested_fix{rego::Value::string("suggested_fix"), 10};
};

const FindingKeys& finding_keys() {
  static const FindingKeys keys;
  return keys;
}

// A finding object written straight as the interpreter's value: the members and numbers of
// answer() for its JSON form, and within the object an equal text of at most
// MAX_SHARED_TEXT bytes is one string, as a conversion's pool makes it.
class FindingValue {
 public:
  // The five texts as the call's string arguments; `path` null for the empty path.
  FindingValue(const rego::Value& rule_id, const rego::Value& severity, const rego::Value& resource,
               const rego::Value* path, const rego::Value& message) {
    const FindingKeys& k = finding_keys();
    entries_.reserve(11);
    text(k.rule_id, rule_id);
    text(k.severity, severity);
    text(k.message, message);
    text(k.resource_id, resource);
    if (path != nullptr) {
      text(k.resource_path, *path);
    } else {
      put(k.resource_path, shared_text(std::string_view()));
    }
  }

  // A string argument's text: an equal text already in the object, else the argument's own
  // value when shorter than MAX_SHARED_TEXT (comparing it charges nothing, shared or not), else
  // a copy of its own.
  void text(const FindingKey& key, const rego::Value& arg) {
    const std::string& value = arg.as_string();
    if (value.size() < MAX_SHARED_TEXT) {
      if (const rego::Value* equal = equal_text(value)) {
        put(key, *equal);
      } else {
        put(key, arg);
      }
      return;
    }
    put(key, shared_text(value));
  }
  void text_or_null(const FindingKey& key, const rego::Value& arg) {
    if (arg.as_string().empty()) {
      put(key, rego::Value());
    } else {
      text(key, arg);
    }
  }
  // The four span members, only when the model places the finding.
  void found_span(const SourceSpan& span) {
    if (span.is_none()) return;
    const FindingKeys& k = finding_keys();
    number(k.start_line, span.start_line);
    number(k.start_column, span.start_column);
    number(k.end_line, span.end_line);
    number(k.end_column, span.end_column);
  }

  // The members in the order of their names' texts, as an object keeps them.
  NativeResult answer() && {
    std::vector<rego::Entry> sorted;
    sorted.reserve(entries_.size());
    for (std::uint8_t rank = 0; rank < kKeyCount; ++rank) {
      if (at_[rank] != kAbsent) sorted.push_back(std::move(entries_[at_[rank]]));
    }
    return NativeResult::of(rego::Value::sorted_object(std::move(sorted)));
  }

 private:
  static constexpr std::uint8_t kKeyCount = 11;
  static constexpr std::uint8_t kAbsent = 0xff;

  void put(const FindingKey& key, rego::Value value) {
    at_[key.rank] = static_cast<std::uint8_t>(entries_.size());
    entries_.emplace_back(key.text, std::move(value));
  }

  void number(const FindingKey& key, std::uint32_t n) { put(key, rego::Value::integer(static_cast<std::int64_t>(n))); }

  // A key or text member of the object equal to `text`, or null.
  const rego::Value* equal_text(std::string_view text) const {
    for (const auto& [key, value] : entries_) {
      if (key.as_string() == text) return &key;
      if (value.is_string() && value.as_string() == text) return &value;
    }
    return nullptr;
  }

  rego::Value shared_text(std::string_view text) const {
    if (text.size() <= MAX_SHARED_TEXT) {
      if (const rego::Value* equal = equal_text(text)) return *equal;
    }
    return rego::Value::string(std::string(text));
  }

  std::vector<rego::Entry> entries_;  // in the order they were put
  std::uint8_t at_[kKeyCount] = {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent,
                                 kAbsent, kAbsent, kAbsent, kAbsent, kAbsent};
};

}  // namespace

Json finding_object(std::string_view rule_id, std::string_view severity, std::string_view resource,
                    std::string_view path, std::string_view message) {
  Json f = Json::object();
  f["rule_id"] = rule_id;
  f["severity"] = severity;
  f["message"] = message;
  f["resource_id"] = resource;
  f["resource_path"] = path;
  return f;
}

void put_found_span(Json& out, const SourceSpan& span) {
  if (!span.is_none()) put_span(out, span);
}

bool rule_active(std::string_view rule_id) { return !eval_context::is_suppressed(rule_id).value_or(false); }

NativeResult cfn_rule_active(const Captured&, const Args& args) {
  if (args.empty() || !args[0].is_string()) return NativeResult::of(rego::Value::boolean(true));
  return NativeResult::of(rego::Value::boolean(rule_active(args[0].as_string())));
}

NativeResult listing_charge(const Captured&, const Args& args) {
  if (args.size() < 2 || !args[0].is_string() || !args[1].is_array()) return not_a_string();
  std::size_t bytes = 0;
  for (const rego::Value& part : args[1].items()) {
    if (!part.is_string()) return not_a_string();
    bytes += part.as_string().size();
  }
  return NativeResult::of(rego::Value::boolean(eval_context::charge_listing(args[0].as_string(), bytes)));
}

NativeResult make_diag(const ModelCall<4>& call) {
  const std::string_view resource = call.text[2];
  FindingValue f(call.args[0], call.args[1], call.args[2], nullptr, call.args[3]);
  if (!resource.empty()) f.found_span(model::resource_span(call.model, resource, ""));
  return std::move(f).answer();
}

NativeResult make_diag_at(const ModelCall<5>& call) {
  FindingValue f(call.args[0], call.args[1], call.args[2], &call.args[3], call.args[4]);
  f.found_span(model::resource_span(call.model, call.text[2], call.text[3]));
  return std::move(f).answer();
}

NativeResult make_diag_full(const ModelCall<7>& call) {
  FindingValue f(call.args[0], call.args[1], call.args[2], &call.args[3], call.args[4]);
  f.text_or_null(finding_keys().suggested_fix, call.args[5]);
  f.text_or_null(finding_keys().documentation_url, call.args[6]);
  f.found_span(model::resource_span(call.model, call.text[2], call.text[3]));
  return std::move(f).answer();
}

NativeResult make_diag_related(const ModelCall<5>& call) {
  auto related = value_to_json(call.args[5]);
  if (!related) return NativeResult::fail(std::move(related).error());
  const auto [rule_id, severity, resource, path, message] = call.text;
  Json f = finding_object(rule_id, severity, resource, path, message);
  f["related_locations"] = related_locations(call.model, *related);
  put_found_span(f, model::resource_span(call.model, resource, path));
  return answer(f);
}

}  // namespace formwork::rego_engine::builtins
