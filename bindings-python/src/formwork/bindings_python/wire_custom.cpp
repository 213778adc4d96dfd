/*
 * Encodes resolved template values, and encodes and decodes command parameter values, as a variant
 * index followed by the fields of that variant. The `ValueCodec` specialisations at the end are
 * thin entries that pass on to the recursive functions in the unnamed namespace. Writing visits
 * the held alternative, while reading switches on the index and builds the matching one, so the
 * order of alternatives is part of the format. Resolved values are only written, under a node
 * budget shared by the whole recursion; command values also have a reader, which limits nesting
 * through the `Reader`.
 */
#include "formwork/bindings_python/wire_custom.hpp"

#include <algorithm>
#include <unordered_map>

#include "formwork/common/json.hpp"

namespace formwork::bindings_python::wire {

namespace {

using template_model::resolver::ResolvedValue;
using template_model::resolver::ResolvedValuePtr;
using template_model::resolver::RefKind;
namespace rv = template_model::resolver;

// The indexes are spelled out instead of derived from the tag, so reordering the tags would not
// change the bytes. Only GetAtt and Sub carry a string after the index.
void write_ref_kind(Writer& w, const RefKind& kind) {
  switch (kind.tag()) {
    case RefKind::Tag::Ref:
      w.variant(1);
      return;
    case RefKind::Tag::GetAtt:
      w.variant(2);
      w.string(kind.attr());
      return;
    case RefKind::Tag::Sub:
      w.variant(3);
      w.string(kind.var());
      return;
    case RefKind::Tag::DependsOn:
      w.variant(4);
      return;
  }
}

// Writes `v` in full; `nodes` counts what was written over the whole value.
void write_resolved(Writer& w, const ResolvedValue& v, std::size_t& nodes, std::size_t max_nodes) {
  // `nodes` is one counter passed by reference through the whole tree, and a subtree reached twice
  // counts twice. With a limit of 3, a list of three concrete items throws at its last item, the
  // fourth node. What was already written stays in `w`.
  if (++nodes > max_nodes) throw CountTooLarge{nodes};
  // The wire index comes from the numeric value of the kind, so renumbering the kinds changes the
  // format.
  w.variant(static_cast<std::int32_t>(v.kind()) + 1);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // A concrete value counts as one node however large its JSON is, since `write_json` does
        // not touch the counter.
        if constexpr (std::is_same_v<T, rv::Concrete>) {
          write_json(w, x.value());
        } else if constexpr (std::is_same_v<T, rv::List>) {
          w.count(x.items.size());
          for (const auto& item : x.items) write_resolved(w, *item, nodes, max_nodes);
        } else if constexpr (std::is_same_v<T, rv::Map>) {
          // Entries go out in the order they are stored; unlike JSON objects, they are not sorted
          // here.
          w.count(x.entries.size());
          for (const auto& entry : x.entries) {
            w.string(entry.key);
            write_resolved(w, *entry.value, nodes, max_nodes);
          }
        } else if constexpr (std::is_same_v<T, rv::Enum>) {
          w.count(x.variants.size());
          for (const auto& item : x.variants) write_resolved(w, *item, nodes, max_nodes);
        } else if constexpr (std::is_same_v<T, rv::Conditional>) {
          // Both branches are written without a count, the true one first, so a reader must rely
          // on that order.
          w.string(x.condition);
          write_resolved(w, *x.if_true, nodes, max_nodes);
          write_resolved(w, *x.if_false, nodes, max_nodes);
        } else if constexpr (std::is_same_v<T, rv::Reference>) {
          w.string(x.target);
          write_ref_kind(w, x.kind);
        } else if constexpr (std::is_same_v<T, rv::Dynamic>) {
          w.string(x.reason);
        } else {
          // Makes an alternative added to the variant fail to compile until it gets a branch of
          // its own.
          static_assert(std::is_same_v<T, rv::TypedDynamic>);
          w.string(x.reason);
          w.string(x.param_type);
        }
      },
      v.variant());
}

using validation_engine::cli::AwsCliValue;

// Wire indexes of the command value, in declared order.
enum CliIndex : std::int32_t {
  kCliNull = 1,
  kCliBoolean,
  kCliInteger,
  kCliUnsignedInteger,
  kCliNumber,
  kCliString,
  kCliBytes,
  kCliArray,
  kCliObject,
  kCliUnsupported,
};
// Catches an added or removed alternative, but not two that swapped places; their order has to be
// kept in step with `CliIndex` by hand.
static_assert(std::variant_size_v<AwsCliValue::Variant> == kCliUnsupported);

void write_cli(Writer& w, const AwsCliValue& v) {
  w.variant(static_cast<std::int32_t>(v.value.index()) + 1);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // Null has no fields: the index already written is its whole form.
        if constexpr (std::is_same_v<T, AwsCliValue::Null>) {
        } else if constexpr (std::is_same_v<T, bool>) {
          w.boolean(x);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.i64(x);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          w.u64(x);
        } else if constexpr (std::is_same_v<T, double>) {
          w.f64(x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.string(x);
        } else if constexpr (std::is_same_v<T, AwsCliValue::Bytes>) {
          w.bytes(x.value);
        } else if constexpr (std::is_same_v<T, AwsCliValue::Array>) {
          w.count(x.size());
          for (const auto& item : x) write_cli(w, item);
        } else if constexpr (std::is_same_v<T, AwsCliValue::Object>) {
          // Sorts pointers, so no key or nested value is copied and the caller's order is left
          // alone. The bytes then do not depend on the order in which distinct keys were added.
          std::vector<const std::pair<std::string, AwsCliValue>*> sorted;
          sorted.reserve(x.size());
          for (const auto& entry : x) sorted.push_back(&entry);
          std::sort(sorted.begin(), sorted.end(),
                    [](const auto* a, const auto* b) { return a->first < b->first; });
          w.count(sorted.size());
          for (const auto* entry : sorted) {
            w.string(entry->first);
            write_cli(w, entry->second);
          }
        } else {
          static_assert(std::is_same_v<T, AwsCliValue::Unsupported>);
          w.string(x.type_name);
        }
      },
      v.value);
}

// Recurses for arrays and objects and assigns `out.value` only when the whole value has been read,
// so a failure inside a container never leaves a partly filled one in `out`.
bool read_cli(Reader& r, AwsCliValue& out) {
  std::int32_t index = 0;
  if (!r.variant("AwsCliValue", kCliUnsupported, index)) return false;
  switch (index) {
    case kCliNull:
      out.value = AwsCliValue::Null{};
      return true;
    case kCliBoolean: {
      bool b = false;
      if (!r.boolean(b)) return false;
      out.value = b;
      return true;
    }
    case kCliInteger: {
      std::int64_t i = 0;
      if (!r.i64(i)) return false;
      out.value = i;
      return true;
    }
    case kCliUnsignedInteger: {
      std::uint64_t u = 0;
      if (!r.u64(u)) return false;
      out.value = u;
      return true;
    }
    case kCliNumber: {
      double d = 0;
      if (!r.f64(d)) return false;
      out.value = d;
      return true;
    }
    case kCliString: {
      std::string s;
      if (!r.string(s)) return false;
      out.value = std::move(s);
      return true;
    }
    case kCliBytes: {
      AwsCliValue::Bytes b;
      if (!r.bytes(b.value)) return false;
      out.value = std::move(b);
      return true;
    }
    case kCliArray: {
      std::size_t n = 0;
      // Takes a nesting level before reading any item, so deep input ends in an error message and
      // not in unbounded recursion. The matching `leave` runs only on success.
      if (!r.count(n) || !r.enter()) return false;
      AwsCliValue::Array items;
      // Every command value takes at least its 4-byte index, so the room reserved follows the
      // bytes left and not the claimed count.
      items.reserve(r.reservable(n, 4));
      for (std::size_t i = 0; i < n; ++i) {
        AwsCliValue item;
        if (!read_cli(r, item)) return false;
        items.push_back(std::move(item));
      }
      r.leave();
      out.value = std::move(items);
      return true;
    }
    case kCliObject: {
      std::size_t n = 0;
      if (!r.count(n) || !r.enter()) return false;
      AwsCliValue::Object entries;
      // Maps each key to its place in `entries`, which avoids a search through the list for each
      // key. A repeated key keeps its first place: a=1, b=2, a=3 gives a=3, b=2.
      std::unordered_map<std::string, std::size_t> position;
      for (std::size_t i = 0; i < n; ++i) {
        std::string key;
        AwsCliValue value;
        if (!r.string(key) || !read_cli(r, value)) return false;
        // A repeated key keeps the later value.
        auto [it, fresh] = position.try_emplace(key, entries.size());
        // `try_emplace` was given `key` as an lvalue and copied it, so it can still be moved here.
        // The stored position is the size before this append, which is the index of the new entry.
        if (fresh) entries.emplace_back(std::move(key), std::move(value));
        else entries[it->second].second = std::move(value);
      }
      r.leave();
      out.value = std::move(entries);
      return true;
    }
    case kCliUnsupported: {
      AwsCliValue::Unsupported u;
      if (!r.string(u.type_name)) return false;
      out.value = std::move(u);
      return true;
    }
    // Not reached after the range check in `variant`; a new index needs a case that records a
    // message when it fails.
    default:
      return false;
  }
}

}  // namespace

void write_resolved_value(Writer& w, const ResolvedValuePtr& v, std::size_t max_nodes) {
  // The count starts afresh for each call, so the limit applies to one value and not to everything
  // put into `w`.
  std::size_t nodes = 0;
  write_resolved(w, *v, nodes, max_nodes);
}

void ValueCodec<ResolvedValuePtr>::write(Writer& w, const ResolvedValuePtr& v) {
  write_resolved_value(w, v);
}

void ValueCodec<AwsCliValue>::write(Writer& w, const AwsCliValue& v) { write_cli(w, v); }

bool ValueCodec<AwsCliValue>::read(Reader& r, AwsCliValue& v) { return read_cli(r, v); }

// Gives the same layout as `encode_validation_error`, index 1 and then the message; the two have
// to change together.
void ValueCodec<ValidationError>::write(Writer& w, const ValidationError& v) {
  w.variant(1);
  w.string(v.msg);
}

}  // namespace formwork::bindings_python::wire
