#pragma once
// ResolvedValue: what a template value becomes once its intrinsic functions are
// resolved as far as can be known before deployment.
//
// Values are immutable and shared: children are held by std::shared_ptr<const ...>,
// and a Concrete holds a shared immutable JSON value, so copying a value, taking a
// sub-value or putting a value into many scenarios never copies a subtree. A copy is
// still independent in every observable way: nothing can change a shared child, and
// dropping the original leaves the copy intact.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "formwork/common/json_fwd.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::resolver {

class ResolvedValue;
// A shared, immutable value. Never null where a value is required; functions that
// may find nothing return a null pointer to mean "absent".
using ResolvedValuePtr = std::shared_ptr<const ResolvedValue>;
// A shared, immutable JSON value (it may point into a larger shared document).
using JsonPtr = std::shared_ptr<const Json>;

// How one template item refers to another.
class RefKind {
 public:
  enum class Tag : std::uint8_t { Ref, GetAtt, Sub, DependsOn };

  static RefKind ref() { return RefKind(Tag::Ref, {}); }
  static RefKind get_att(std::string attr) { return RefKind(Tag::GetAtt, std::move(attr)); }
  static RefKind sub(std::string var) { return RefKind(Tag::Sub, std::move(var)); }
  static RefKind depends_on() { return RefKind(Tag::DependsOn, {}); }

  Tag tag() const noexcept { return tag_; }
  // The attribute of a GetAtt; empty for the other kinds.
  const std::string& attr() const noexcept { return name_; }
  // The variable of a Sub, as written; empty for the other kinds.
  const std::string& var() const noexcept { return name_; }

  // Text form used where a kind is printed: Ref, DependsOn, GetAtt { attr: "Arn" },
  // Sub { var: "AWS::Region" } (the name quoted and escaped).
  std::string debug_text() const;

 private:
  RefKind(Tag tag, std::string name) : tag_(tag), name_(std::move(name)) {}
  Tag tag_;
  std::string name_;
};

// The variants, in their fixed order.
enum class ValueKind : std::uint8_t {
  Concrete,
  List,
  Map,
  Enum,
  Conditional,
  Reference,
  Dynamic,
  TypedDynamic,
};

// A fully known value held as one JSON value.
struct Concrete {
  // Owning when the JSON is shared with other values or a larger document; owning nothing
  // when the JSON was made with the value and lives as long as it. Only for reading while the
  // value is held: `ResolvedValue::shared_json` gives a pointer that keeps the JSON alive.
  JsonPtr json;
  // True when `json` was made for this value alone (not borrowed from a larger document), so
  // that whoever holds the only reference to the value and to `json` may move it away.
  bool sole_owner = false;
  const Json& value() const noexcept { return *json; }
};
// A list of which at least one element is not fully known.
struct List {
  std::vector<ResolvedValuePtr> items;
};
// One entry of a Map: the key as written and its resolved value.
struct MapEntry {
  std::string key;
  ResolvedValuePtr value;
};
// An object of which at least one entry is not fully known; entries in template
// order, duplicate keys kept.
struct Map {
  std::vector<MapEntry> entries;
};
// One of several candidate values, in the order they were produced (may be empty).
struct Enum {
  std::vector<ResolvedValuePtr> variants;
  // Per variant, the truth values of the conditions its choice decides: a parameter's allowed
  // value fixes every condition that compares the parameter to an answer. Empty when no variant
  // decides anything; otherwise one scenario per variant (empty for a variant deciding nothing).
  // A reader that takes one variant takes its scenario with it.
  std::vector<resolved_value::ConditionScenario> implied;

  // The scenario choosing variant `i` implies (empty when none).
  const resolved_value::ConditionScenario& implied_by(std::size_t i) const noexcept {
    static const resolved_value::ConditionScenario none;
    return i < implied.size() ? implied[i] : none;
  }
};
// if_true when the named condition holds, if_false otherwise.
struct Conditional {
  std::string condition;
  ResolvedValuePtr if_true;
  ResolvedValuePtr if_false;
};
// A reference to another template item instead of a concrete value.
struct Reference {
  std::string target;
  RefKind kind;
};
// A value only deployment determines; reason explains why.
struct TextPieces;
struct Dynamic {
  std::string reason;
  // For a text joined or substituted from pieces that conditions choose, too many choices to
  // list one by one: the pieces it is made of (see text_pieces.hpp); null otherwise.
  std::shared_ptr<const TextPieces> pieces{};
};
// A value only deployment determines but whose CloudFormation type is known.
struct TypedDynamic {
  std::string reason;
  std::string param_type;
};

class ResolvedValue {
 public:
  using Variant =
      std::variant<Concrete, List, Map, Enum, Conditional, Reference, Dynamic, TypedDynamic>;

  // Builds a value; throws InternalFault when a child pointer is null.
  explicit ResolvedValue(Variant v);
  // A copy (or a value moved out of another) holds its JSON itself: the original's JSON may
  // live in the original's block.
  ResolvedValue(const ResolvedValue& other);
  ResolvedValue(ResolvedValue&& other);
  ResolvedValue& operator=(const ResolvedValue& other);
  ResolvedValue& operator=(ResolvedValue&& other);
  ~ResolvedValue() = default;

  ValueKind kind() const noexcept { return static_cast<ValueKind>(v_.index()); }
  const Variant& variant() const noexcept { return v_; }

  template <typename T>
  const T* as() const noexcept {
    return std::get_if<T>(&v_);
  }
  template <typename T>
  bool is() const noexcept {
    return std::holds_alternative<T>(v_);
  }

  // Shared constructors; each answers a new immutable value.
  static ResolvedValuePtr concrete(Json value);
  static ResolvedValuePtr concrete(JsonPtr value);
  // The JSON of a Concrete value, moved out when `value` is its only reference and the JSON
  // is its own (nothing else can observe it any more), copied otherwise. Consumes `value`.
  static Json take_json(ResolvedValuePtr&& value);
  // The JSON of a Concrete value, kept alive by sharing the value's ownership.
  static JsonPtr shared_json(const ResolvedValuePtr& value);
  static ResolvedValuePtr list(std::vector<ResolvedValuePtr> items);
  static ResolvedValuePtr map(std::vector<MapEntry> entries);
  static ResolvedValuePtr enumeration(std::vector<ResolvedValuePtr> variants);
  // An enumeration whose variants each carry the scenario their choice implies (`implied` is
  // empty, or as long as `variants`).
  static ResolvedValuePtr enumeration(std::vector<ResolvedValuePtr> variants,
                                      std::vector<resolved_value::ConditionScenario> implied);
  // An enumeration made variant by variant from `source` (the i-th variant from source's i-th):
  // each keeps the scenario its source variant implies.
  static ResolvedValuePtr enumeration_from(const Enum& source, std::vector<ResolvedValuePtr> variants);
  static ResolvedValuePtr conditional(std::string condition, ResolvedValuePtr if_true,
                                      ResolvedValuePtr if_false);
  static ResolvedValuePtr reference(std::string target, RefKind kind);
  static ResolvedValuePtr dynamic(std::string reason);
  static ResolvedValuePtr typed_dynamic(std::string reason, std::string param_type);

 private:
  void own_json();
  Variant v_;
};

// The text of a variant kind ("Concrete", "List", ...), for logs and test output.
std::string_view value_kind_name(ValueKind kind) noexcept;

}  // namespace formwork::template_model::resolver
