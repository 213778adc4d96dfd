#include "formwork/rego_engine/builtins/values.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/template_model/analyses/named_keys.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace formwork::rego_engine::builtins {

namespace coercion = template_model::coercion;

namespace {

bool is_container(const Json& j) { return j.is_array() || j.is_object(); }

// Values the searches below took up on this thread: the work a test bounds.
thread_local std::uint64_t t_searched_values = 0;

// The values a walk has still to visit, last in first out: held in place while few (most
// walks), spilling to the heap past that.
class PendingValues {
 public:
  explicit PendingValues(const rego::Value& first) { push(&first); }
  bool empty() const { return near_count_ == 0 && far_.empty(); }
  [[gnu::always_inline]] void push(const rego::Value* v) {
    if (near_count_ < near_.size()) [[likely]] {
      near_[near_count_++] = v;
    } else {
      spill(v);
    }
  }
  const rego::Value* pop() {
    if (far_.empty()) return near_[--near_count_];
    const rego::Value* v = far_.back();
    far_.pop_back();
    return v;
  }

 private:
  [[gnu::noinline]] void spill(const rego::Value* v) { far_.push_back(v); }

  std::array<const rego::Value*, 32> near_;  // the first near_count_ are set
  std::size_t near_count_ = 0;
  std::vector<const rego::Value*> far_;
};

// The large parts of a searched value met on the way, to be skipped when an earlier search of
// the same kind found nothing in them and remembered when this one finds nothing: a part the
// input holds in many places is searched once per evaluation. Small parts are searched again,
// as that costs less than remembering them.
class RememberedParts {
 public:
  static constexpr std::size_t kLargePart = 32;

  explicit RememberedParts(std::string_view search) : clean_(eval_context::clean_parts(search)) {}
  // Whether the walk should enter `v` (false for a part known to hold nothing).
  bool enter(const rego::Value& v) {
    ++t_searched_values;
    if (clean_ == nullptr || v.identity() == nullptr) return true;
    if (!(v.is_object() || v.is_array() || v.is_set()) || v.size() < kLargePart) return true;
    if (clean_->contains(v.identity())) return false;
    met_.push_back(&v);
    return true;
  }
  // The search found nothing: every part it met holds nothing.
  void found_nothing() {
    if (clean_ == nullptr) return;
    for (const rego::Value* v : met_) clean_->emplace(v->identity(), *v);
  }

 private:
  SearchedParts* clean_;
  std::vector<const rego::Value*> met_;
};

// True when no object member at any depth of `value` has one of the names, read from the
// value itself. False when one has, or when the value holds what its JSON form would reject
// or change (a set, a key that is no text, a number that is not a plain integer): the caller
// then takes the JSON road, which reports those.
bool holds_no_named_key(const rego::Value& value, const std::vector<rego::Value>& names) {
  std::string search = "names";
  for (const rego::Value& name : names) search.append(1, '\0').append(name.as_string());
  RememberedParts parts(search);
  if (!parts.enter(value)) return true;
  PendingValues pending(value);
  while (!pending.empty()) {
    const rego::Value* v = pending.pop();
    switch (v->kind()) {
      case rego::Value::Kind::Set:
        return false;
      case rego::Value::Kind::Number:
        if (!v->is_int() || v->is_big()) return false;
        break;
      case rego::Value::Kind::Array:
        for (const rego::Value& item : v->items()) {
          if (parts.enter(item)) pending.push(&item);
        }
        break;
      case rego::Value::Kind::Object:
        for (const auto& [key, member] : v->entries()) {
          if (!key.is_string()) return false;
          for (const rego::Value& name : names) {
            if (name.as_string() == key.as_string()) return false;
          }
          if (parts.enter(member)) pending.push(&member);
        }
        break;
      default:
        break;
    }
  }
  parts.found_nothing();
  return true;
}

// True when `text` occurs in a string or an object key at any depth of `value`.
bool text_held_within(const rego::Value& value, std::string_view text) {
  const auto holds = [text](const rego::Value& v) {
    return v.is_string() && v.as_string().find(text) != std::string_view::npos;
  };
  RememberedParts parts(std::string("text").append(1, '\0').append(text));
  if (!parts.enter(value)) return false;
  PendingValues pending(value);
  while (!pending.empty()) {
    const rego::Value* v = pending.pop();
    switch (v->kind()) {
      case rego::Value::Kind::String:
        if (holds(*v)) return true;
        break;
      case rego::Value::Kind::Array:
      case rego::Value::Kind::Set:
        for (const rego::Value& item : v->items()) {
          if (parts.enter(item)) pending.push(&item);
        }
        break;
      case rego::Value::Kind::Object:
        for (const auto& [key, member] : v->entries()) {
          if (holds(key)) return true;
          if (!key.is_string() && parts.enter(key)) pending.push(&key);
          if (parts.enter(member)) pending.push(&member);
        }
        break;
      default:
        break;
    }
  }
  parts.found_nothing();
  return false;
}

// Whether a member name stands for a value the model works out ("__...").
bool is_marker_key(const rego::Value& key) { return key.is_string() && key.as_string().starts_with("__"); }

// A map's names, or a set's members (which a walk over it gives as its keys).
bool keys_hold_marker(const rego::Value& v) {
  if (v.is_object()) {
    return std::any_of(v.entries().begin(), v.entries().end(), [](const rego::Entry& e) { return is_marker_key(e.first); });
  }
  if (v.is_set()) return std::any_of(v.items().begin(), v.items().end(), is_marker_key);
  return false;
}

}  // namespace

NativeResult settles_no_single_values(const Captured&, const Args& args) {
  const rego::Value& v = args[0];
  bool settled = false;
  if (v.is_object()) {
    settled = !keys_hold_marker(v);
  } else if (v.is_array()) {
    settled = std::all_of(v.items().begin(), v.items().end(), [](const rego::Value& x) {
      return (x.is_object() || x.is_array() || x.is_set()) && !keys_hold_marker(x);
    });
  }
  return NativeResult::of(rego::Value::boolean(settled));
}

NativeResult holds_text(const Captured&, const Args& args) {
  const auto t = texts<1>(args, 1);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(text_held_within(args[0], (*t)[0])));
}

NativeResult cfn_type_compatible(const Captured&, const Args& args) {
  const auto t = texts<1>(args, 1);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(coercion::type_compatible(general(args, 0), (*t)[0])));
}

NativeResult coerce_port_to_string(const Captured&, const Args& args) {
  auto s = coercion::coerce_port_to_string(general(args, 0));
  return s ? NativeResult::of(rego::Value::string(std::move(*s))) : NativeResult::undefined();
}

NativeResult effective_resource_type(const TextCall<1>& call) {
  const std::string_view type = call.text[0];
  const std::string_view effective = template_model::model::effective_resource_type(type);
  return NativeResult::of(effective == type ? call.args[0] : rego::Value::string(std::string(effective)));
}

NativeResult param_allowed_values(const ModelCall<1>& call) {
  std::vector<rego::Value> out;
  if (const auto* p = call.model.parameters.find(call.text[0]); p != nullptr && p->allowed_values) {
    out.reserve(p->allowed_values->size());
    for (const std::string& v : *p->allowed_values) out.push_back(rego::Value::string(v));
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

NativeResult matching_property_paths(const Captured&, const Args& args) {
  // Most resources have none of the names: answered without a JSON copy of their properties.
  if (const auto* names = array_items(args, 1); names != nullptr) {
    const bool texts_only =
        std::all_of(names->begin(), names->end(), [](const rego::Value& n) { return n.is_string(); });
    if (texts_only && holds_no_named_key(args[0], *names)) return NativeResult::of(rego::Value::array(std::vector<rego::Value>{}));
  }
  auto properties = value_to_json(args[0]);
  if (!properties) return NativeResult::fail(std::move(properties).error());
  const auto* names_list = array_items(args, 1);
  if (names_list == nullptr) return not_an_array();
  std::unordered_set<std::string, TextHash, std::equal_to<>> names;
  for (const rego::Value& n : *names_list) {
    if (!n.is_string()) return not_a_string();
    names.insert(n.as_string());
  }
  Json out = Json::array();
  if (names.empty() || !is_container(*properties)) return answer(out);

  template_model::named_keys::find(
      *properties, "Properties", [&names](std::string_view key) { return names.contains(key); },
      [&out](std::string_view path, std::string_view key, const Json& value) {
        Json match = Json::object();
        match["path"] = path;
        match["property"] = key;
        // A plain list or map is never the password itself, and its nested matches come on
        // their own: copying it for every match above would make nesting cost its square.
        match["value"] = template_model::named_keys::is_plain_container(value) ? Json() : value;
        out.push_back(std::move(match));
        return true;
      });
  return answer(out);
}

namespace test_hooks {
std::uint64_t searched_values() { return t_searched_values; }
}  // namespace test_hooks

}  // namespace formwork::rego_engine::builtins
