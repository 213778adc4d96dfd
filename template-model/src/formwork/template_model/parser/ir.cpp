/*
 * Backs the template's intermediate form: a growing list of nodes that refer to one another by
 * position, so a node's children are ids to look up in the arena, not pointers. Lookups that miss
 * are answered with one shared empty node instead of an error, which lets callers chain reads
 * without checking each id. The arena and the two path maps work from one path table, and the
 * constructors at the end set up that sharing.
 */
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/parser/work_counters.hpp"

#include "formwork/common/log.hpp"

namespace formwork::template_model {

namespace {
constexpr std::string_view IR_TARGET = "template_model::ir";

// Indexed by the variant's position, so the order must match `IntrinsicFn::Variant`. "Fn::If"
// stands twice because `If` (5) and `IfInline` (6) are written with the same key.
constexpr std::string_view FUNCTION_KEYS[] = {
    "Ref",          "Fn::GetAtt",      "Fn::Sub",        "Fn::Join",
    "Fn::Select",   "Fn::If",          "Fn::If",         "Fn::FindInMap",
    "Fn::Split",    "Fn::Base64",      "Fn::Cidr",       "Fn::GetAZs",
    "Fn::ImportValue", "Fn::GetStackOutput", "Fn::Transform", "Fn::And",
    "Fn::Or",       "Fn::Not",         "Fn::Equals",     "Fn::ToJsonString",
    "Fn::Length",   "Fn::ForEach",     "Fn::ValueOf",    "Fn::ValueOfAll",
    "Fn::RefAll",   "Fn::Contains",    "Fn::EachMemberEquals", "Fn::EachMemberIn",
};
// Catches a missing or extra entry, but not two entries swapped.
static_assert(std::size(FUNCTION_KEYS) == std::variant_size_v<IntrinsicFn::Variant>);
}  // namespace

// A default call holds the first alternative, a `Ref` with an empty target.
IntrinsicFn::IntrinsicFn() = default;
IntrinsicFn::IntrinsicFn(const IntrinsicFn&) = default;
IntrinsicFn::IntrinsicFn(IntrinsicFn&&) noexcept = default;
IntrinsicFn& IntrinsicFn::operator=(const IntrinsicFn&) = default;
IntrinsicFn& IntrinsicFn::operator=(IntrinsicFn&&) noexcept = default;
IntrinsicFn::~IntrinsicFn() = default;
bool operator==(const IntrinsicFn&, const IntrinsicFn&) = default;

IntrinsicFn IntrinsicFn::join(NodeId delimiter, NodeId list) { return Join{delimiter, list}; }
IntrinsicFn IntrinsicFn::select(NodeId index, NodeId list) { return Select{index, list}; }
IntrinsicFn IntrinsicFn::and_(std::vector<NodeId> c) { return And{std::move(c)}; }
IntrinsicFn IntrinsicFn::or_(std::vector<NodeId> c) { return Or{std::move(c)}; }
IntrinsicFn IntrinsicFn::value_of(std::string p, std::string a) {
  return ValueOf{std::move(p), std::move(a)};
}
IntrinsicFn IntrinsicFn::value_of_all(std::string t, std::string a) {
  return ValueOfAll{std::move(t), std::move(a)};
}
IntrinsicFn IntrinsicFn::contains(NodeId a, NodeId b) { return Contains{a, b}; }
IntrinsicFn IntrinsicFn::each_member_equals(NodeId a, NodeId b) { return EachMemberEquals{a, b}; }
IntrinsicFn IntrinsicFn::each_member_in(NodeId a, NodeId b) { return EachMemberIn{a, b}; }

// A target "Condition:IsProd" gives "Condition", while a plain "Condition" without the colon stays
// "Ref". The views point at static text, so they outlive `fn`.
std::string_view cfn_function_name(const IntrinsicFn& fn) {
  if (const auto* r = fn.get_if<IntrinsicFn::Ref>()) {
    constexpr std::string_view prefix = "Condition:";
    if (r->target.size() >= prefix.size() && r->target.compare(0, prefix.size(), prefix) == 0)
      return "Condition";
  }
  return FUNCTION_KEYS[fn.index()];
}

bool is_custom_resource_type(std::string_view type) {
  constexpr std::string_view prefix = "Custom::";
  // The prefix is 8 bytes long, so a bare "Custom::" already counts.
  if (type.size() > 7 && type.substr(0, prefix.size()) == prefix) return true;
  return type == "AWS::CloudFormation::CustomResource";
}

namespace work_counters {
thread_local std::uint64_t object_members_scanned = 0;
}  // namespace work_counters

// Linear scan in member order. Both exits add to the work counter: a hit on the third member adds
// 3, a miss among five adds 5.
std::optional<NodeId> Node::Object::find(std::string_view key) const {
  std::uint64_t scanned = 0;
  for (const auto& m : members) {
    ++scanned;
    if (m.key == key) {
      work_counters::object_members_scanned += scanned;
      return m.value;
    }
  }
  work_counters::object_members_scanned += scanned;
  return std::nullopt;
}

std::string_view node_kind_name(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return "a boolean";
    case Node::Kind::Int:
    case Node::Kind::Float: return "a number";
    case Node::Kind::String: return "a string";
    case Node::Kind::Array: return "a list";
    case Node::Kind::Object: return "an object";
    case Node::Kind::Intrinsic: return "an intrinsic function";
  }
  // Reached when the variant is valueless: its index then casts to 255, which matches no case.
  return "null";
}

const SpannedNode& sentinel_node() {
  // Never freed, so references to the sentinel stay valid while other statics are destroyed at
  // exit.
  static const SpannedNode* node = new SpannedNode{};
  return *node;
}

Arena::Arena() : paths_(std::make_shared<PathTable>()) {}
Arena::Arena(std::shared_ptr<PathTable> paths)
    : paths_(paths ? std::move(paths) : std::make_shared<PathTable>()) {}

// The id is the size before the push, so the first node gets 0. Growth may move the slots: don't
// hold a reference from `get` across this call.
NodeId Arena::alloc(SpannedNode slot) {
  auto id = static_cast<NodeId>(slots_.size());
  slots_.push_back(std::move(slot));
  return id;
}

const SpannedNode& Arena::missing(NodeId id) const {
  log::warn(IR_TARGET, "NodeRef {} out of bounds (arena size {}), returning sentinel", id,
            slots_.size());
  return sentinel_node();
}

// The view points into the slot's own string and can dangle after a later `alloc` or a `set` of
// that id.
std::optional<std::string_view> Arena::as_str(NodeId id) const {
  const std::string* s = get(id).node.as_string();
  if (s == nullptr) return std::nullopt;
  return std::string_view(*s);
}

// Ids past the end are ignored without a warning; this never grows the arena.
void Arena::set(NodeId id, SpannedNode slot) {
  if (id < slots_.size()) slots_[id] = std::move(slot);
}

// Relies on `arena` being declared before both maps, so its path table exists when they take it.
TemplateIR::TemplateIR()
    : arena(), node_ids(arena.paths_ptr()), spans(arena.paths_ptr()) {}

TemplateIR::TemplateIR(Arena a, NodeIdMap ids, SpanMap sp)
    : arena(std::move(a)), node_ids(std::move(ids)), spans(std::move(sp)) {}

}  // namespace formwork::template_model
