#include "formwork/template_model/resolver/resolved_value.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"
#include "formwork/template_model/resolver/utf8.hpp"

namespace formwork::template_model::resolver {
namespace {

bool is_non_printable(char32_t c) {
  // Control characters (C0, DEL, C1) and the invisible format characters that would
  // otherwise hide inside a printed name.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t c = utf8::next(s, pos);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0: out += "\\0"; break;
      default:
        if (c == utf8::INVALID) {
          out += "\\u{fffd}";
        } else if (is_non_printable(c)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(s.substr(start, pos - start));
        }
    }
  }
  out.push_back('"');
}

void require(const ResolvedValuePtr& p, const char* what) {
  if (!p) throw InternalFault(fmt::format("resolved value: null {}", what));
}

}  // namespace

std::string RefKind::debug_text() const {
  switch (tag_) {
    case Tag::Ref: return "Ref";
    case Tag::DependsOn: return "DependsOn";
    case Tag::GetAtt:
    case Tag::Sub: {
      std::string out = tag_ == Tag::GetAtt ? "GetAtt { attr: " : "Sub { var: ";
      append_quoted(out, name_);
      out += " }";
      return out;
    }
  }
  return {};
}

ResolvedValue::ResolvedValue(Variant v) : v_(std::move(v)) {
  if (const auto* c = std::get_if<Concrete>(&v_)) {
    if (!c->json) throw InternalFault("resolved value: null JSON value");
  } else if (const auto* l = std::get_if<List>(&v_)) {
    for (const auto& item : l->items) require(item, "list item");
  } else if (const auto* m = std::get_if<Map>(&v_)) {
    for (const auto& e : m->entries) require(e.value, "map entry value");
  } else if (const auto* en = std::get_if<Enum>(&v_)) {
    for (const auto& item : en->variants) require(item, "enum variant");
  } else if (const auto* cond = std::get_if<Conditional>(&v_)) {
    require(cond->if_true, "true branch");
    require(cond->if_false, "false branch");
  }
}

ResolvedValue::ResolvedValue(const ResolvedValue& other) : v_(other.v_) { own_json(); }
ResolvedValue::ResolvedValue(ResolvedValue&& other) : v_(std::move(other.v_)) { own_json(); }
ResolvedValue& ResolvedValue::operator=(const ResolvedValue& other) {
  if (this != &other) {
    v_ = other.v_;
    own_json();
  }
  return *this;
}
ResolvedValue& ResolvedValue::operator=(ResolvedValue&& other) {
  if (this != &other) {
    v_ = std::move(other.v_);
    own_json();
  }
  return *this;
}

void ResolvedValue::own_json() {
  auto* c = std::get_if<Concrete>(&v_);
  if (c != nullptr && c->json != nullptr && c->json.use_count() == 0) c->json = std::make_shared<Json>(*c->json);
}

namespace {
// A Concrete value made from a JSON value of its own: the value and its JSON share one
// allocation. The value's pointer to the JSON owns nothing (an owning one would keep the block
// alive forever); whoever needs the JSON beyond the value's lifetime shares the value's
// ownership instead (see `ResolvedValue::shared_json`).
struct OwnedConcrete {
  explicit OwnedConcrete(Json&& j) : json(std::move(j)), value(Concrete{JsonPtr(JsonPtr(), &json), true}) {}
  Json json;  // declared first: constructed before the value that points at it
  ResolvedValue value;
};
}  // namespace

ResolvedValuePtr ResolvedValue::concrete(Json value) {
  // Made as a mutable object behind a pointer to const, so that take_json may move it.
  auto block = std::make_shared<OwnedConcrete>(std::move(value));
  const ResolvedValue* made = &block->value;
  return ResolvedValuePtr(std::move(block), made);
}

JsonPtr ResolvedValue::shared_json(const ResolvedValuePtr& value) {
  const Concrete* c = value->as<Concrete>();
  if (c == nullptr) throw InternalFault("resolved value: shared_json of a value that is not Concrete");
  return JsonPtr(value, &c->value());
}

Json ResolvedValue::take_json(ResolvedValuePtr&& value) {
  const Concrete* c = value->as<Concrete>();
  if (c == nullptr) throw InternalFault("resolved value: take_json of a value that is not Concrete");
  // The JSON is the value's own and nothing else holds it: a JSON pointer that owns nothing
  // lives in the value's block (anything sharing it shares the value), an owning one must be
  // the last.
  if (c->sole_owner && value.use_count() == 1 && c->json.use_count() <= 1) {
    Json out = std::move(const_cast<Json&>(*c->json));  // NOLINT(const_cast): sole owner, see above
    value.reset();
    return out;
  }
  Json out = c->value();
  value.reset();
  return out;
}
ResolvedValuePtr ResolvedValue::concrete(JsonPtr value) {
  return std::make_shared<const ResolvedValue>(Concrete{std::move(value)});
}
ResolvedValuePtr ResolvedValue::list(std::vector<ResolvedValuePtr> items) {
  return std::make_shared<const ResolvedValue>(List{std::move(items)});
}
ResolvedValuePtr ResolvedValue::map(std::vector<MapEntry> entries) {
  return std::make_shared<const ResolvedValue>(Map{std::move(entries)});
}
ResolvedValuePtr ResolvedValue::enumeration(std::vector<ResolvedValuePtr> variants) {
  return std::make_shared<const ResolvedValue>(Enum{std::move(variants), {}});
}

ResolvedValuePtr ResolvedValue::enumeration(std::vector<ResolvedValuePtr> variants,
                                            std::vector<resolved_value::ConditionScenario> implied) {
  if (std::all_of(implied.begin(), implied.end(), [](const auto& s) { return s.empty(); }) ||
      implied.size() != variants.size())
    implied.clear();
  return std::make_shared<const ResolvedValue>(Enum{std::move(variants), std::move(implied)});
}

ResolvedValuePtr ResolvedValue::enumeration_from(const Enum& source, std::vector<ResolvedValuePtr> variants) {
  if (source.implied.empty() || source.implied.size() != variants.size()) return enumeration(std::move(variants));
  return enumeration(std::move(variants), source.implied);
}
ResolvedValuePtr ResolvedValue::conditional(std::string condition, ResolvedValuePtr if_true,
                                            ResolvedValuePtr if_false) {
  return std::make_shared<const ResolvedValue>(
      Conditional{std::move(condition), std::move(if_true), std::move(if_false)});
}
ResolvedValuePtr ResolvedValue::reference(std::string target, RefKind kind) {
  return std::make_shared<const ResolvedValue>(Reference{std::move(target), std::move(kind)});
}
ResolvedValuePtr ResolvedValue::dynamic(std::string reason) {
  return std::make_shared<const ResolvedValue>(Dynamic{std::move(reason)});
}
ResolvedValuePtr ResolvedValue::typed_dynamic(std::string reason, std::string param_type) {
  return std::make_shared<const ResolvedValue>(
      TypedDynamic{std::move(reason), std::move(param_type)});
}

std::string_view value_kind_name(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::Concrete: return "Concrete";
    case ValueKind::List: return "List";
    case ValueKind::Map: return "Map";
    case ValueKind::Enum: return "Enum";
    case ValueKind::Conditional: return "Conditional";
    case ValueKind::Reference: return "Reference";
    case ValueKind::Dynamic: return "Dynamic";
    case ValueKind::TypedDynamic: return "TypedDynamic";
  }
  return "";
}

}  // namespace formwork::template_model::resolver
