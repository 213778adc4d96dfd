#include "formwork/rego_engine/data_document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"
#include "formwork/data_source/data_files.hpp"
#include "formwork/data_source/json_members.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "formwork/data_source/types.hpp"
#include "formwork/rego/rego.hpp"
#include "formwork/template_model/parser/utf8.hpp"

namespace formwork::rego_engine {

namespace emb = data_source::embedded;

namespace {

constexpr std::string_view kKnownTypes = "data/known_resource_types";
constexpr std::string_view kGetatt = "data/getatt_attributes";
constexpr std::string_view kPrimaryIds = "data/primary_identifiers";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_json_space(std::string_view s) {
  while (!s.empty() && is_json_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_json_space(s.back())) s.remove_suffix(1);
  return s;
}

// The keys of an unordered map in byte order, so the rewritten texts never depend on hashing.
template <class Map>
std::vector<const typename Map::value_type*> sorted_entries(const Map& m) {
  std::vector<const typename Map::value_type*> out;
  out.reserve(m.size());
  for (const auto& e : m) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

Result<std::string, std::string> dump_compact(const Json& doc) {
  try {
    return doc.dump();
  } catch (const std::exception& e) {
    return make_err(std::string(e.what()));
  }
}

std::string_view string_or_empty(const Json& v) {
  return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : std::string_view();
}

}  // namespace

Result<std::string, std::string> extend_known_resource_types(std::string_view embedded,
                                                             const std::vector<std::string>& overlay_types) {
  auto read = data_source::types::read_known_resource_types(embedded);
  if (!read) return make_err(fmt::format("Failed to parse the embedded known_resource_types data: {}", read.error()));
  std::vector<std::string> names = std::move(read->known_resource_types);
  if (names.empty()) return make_err(std::string("Embedded known_resource_types data must not be empty"));
  std::unordered_set<std::string> seen(names.begin(), names.end());
  for (const auto& t : overlay_types) {
    if (seen.insert(t).second) names.push_back(t);
  }
  Json doc = Json::object();
  doc["known_resource_types"] = std::move(names);
  return dump_compact(doc);
}

Result<std::string, std::string> extend_getatt_data(std::string_view embedded,
                                                    const schema_validator::OverlayCatalog& overlays) {
  Json doc;
  try {
    doc = Json::parse(embedded);
  } catch (const std::exception& e) {
    return make_err(fmt::format("Failed to parse the embedded getatt_attributes data: {}", e.what()));
  }
  if (doc.is_object()) {
    auto names = doc.find("getatt_attributes");
    if (names != doc.end() && names->is_object() && !overlays.getatt_attributes.empty()) {
      for (const auto* e : sorted_entries(overlays.getatt_attributes)) {
        Json& list = (*names)[e->first];
        if (list.is_null()) list = Json::array();
        if (!list.is_array()) continue;
        std::unordered_set<std::string> present;
        for (const auto& item : list) {
          if (item.is_string()) present.insert(item.get<std::string>());
        }
        for (const auto& attr : e->second) {
          if (present.insert(attr).second) list.push_back(attr);
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const Json& a, const Json& b) { return string_or_empty(a) < string_or_empty(b); });
        Json deduped = Json::array();
        for (auto& item : list) {
          if (deduped.empty() || deduped.back() != item) deduped.push_back(std::move(item));
        }
        list = std::move(deduped);
      }
    }
    auto types = doc.find("getatt_attribute_types");
    if (types != doc.end() && types->is_object() && !overlays.getatt_attribute_types.empty()) {
      for (const auto* e : sorted_entries(overlays.getatt_attribute_types)) {
        Json& attrs = (*types)[e->first];
        if (attrs.is_null()) attrs = Json::object();
        if (!attrs.is_object()) continue;
        for (const auto* a : sorted_entries(e->second)) attrs[a->first] = a->second;
      }
    }
  }
  return dump_compact(doc);
}

Result<std::string, std::string> extend_primary_identifiers_data(std::string_view embedded,
                                                                 const schema_validator::OverlayCatalog& overlays) {
  Json doc;
  try {
    doc = Json::parse(embedded);
  } catch (const std::exception& e) {
    return make_err(fmt::format("Failed to parse the embedded primary_identifiers data: {}", e.what()));
  }
  if (doc.is_object()) {
    auto ids = doc.find("primary_identifiers");
    if (ids != doc.end() && ids->is_object()) {
      for (const auto* e : sorted_entries(overlays.primary_identifiers)) (*ids)[e->first] = e->second;
    }
  }
  return dump_compact(doc);
}

namespace {

// The members' text of one data file (inside its braces), or the message naming its label.
Result<std::string_view, std::string> checked_inner_text(const RegoDataText& f) {
  if (auto bad = template_model::parser::utf8_error(f.text)) {
    return make_err(fmt::format("Embedded JSON data '{}' is not valid UTF-8: {}", f.label, *bad));
  }
  const std::string_view t = trim_json_space(f.text);
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') {
    return make_err(fmt::format("Embedded JSON data '{}' must be a top-level object", f.label));
  }
  const std::string_view inner = t.substr(1, t.size() - 2);
  if (trim_json_space(inner).empty()) {
    return make_err(fmt::format("Embedded JSON data '{}' must not be empty", f.label));
  }
  return inner;
}

// The data files with the texts overlays rewrite replaced; `rewritten` holds the replacements
// the views of `files` point into. The enumeration files are left undecoded (`text` empty,
// `late` names the document) until a policy reads them.
struct DataTexts {
  std::vector<RegoDataText> files;
  std::vector<const data_source::EmbeddedDocument*> late;
  std::shared_ptr<const std::vector<std::string>> rewritten;
};

// Whether `label` names one of the instance-type enumerations: documents of megabytes, each one
// object with one member named as the file, that only a template with such a resource reads.
bool is_enumeration_file(std::string_view label) {
  return std::any_of(data_source::CEL_ENUM_DATA_FILES.begin(), data_source::CEL_ENUM_DATA_FILES.end(),
                     [label](const data_source::NamedDocument& named) { return named.name == label; });
}

enum class Enumerations { Decoded, Late };

Result<DataTexts, std::string> data_texts(const schema_validator::OverlayCatalog& overlays, Enumerations enumerations) {
  DataTexts out;
  out.files.reserve(REGO_DATA_FILE_TABLE.size());
  out.late.reserve(REGO_DATA_FILE_TABLE.size());
  for (const auto& f : REGO_DATA_FILE_TABLE) {
    const bool late = enumerations == Enumerations::Late && is_enumeration_file(f.name);
    out.files.push_back({f.name, late ? std::string_view() : f.document->bytes()});
    out.late.push_back(late ? f.document : nullptr);
  }
  std::optional<std::string> known, getatt, primary;
  for (const auto& f : out.files) {
    if (f.label == kKnownTypes && !overlays.overlay_types.empty()) {
      auto r = extend_known_resource_types(f.text, overlays.overlay_types);
      if (!r) return make_err(std::move(r.error()));
      known = std::move(*r);
    } else if (f.label == kGetatt &&
               (!overlays.getatt_attributes.empty() || !overlays.getatt_attribute_types.empty())) {
      auto r = extend_getatt_data(f.text, overlays);
      if (!r) return make_err(std::move(r.error()));
      getatt = std::move(*r);
    } else if (f.label == kPrimaryIds && !overlays.primary_identifiers.empty()) {
      auto r = extend_primary_identifiers_data(f.text, overlays);
      if (!r) return make_err(std::move(r.error()));
      primary = std::move(*r);
    }
  }
  if (!known && !getatt && !primary) return out;
  auto rewritten = std::make_shared<std::vector<std::string>>();
  rewritten->reserve(3);
  for (auto& f : out.files) {
    std::optional<std::string>* replacement = f.label == kKnownTypes ? &known
                                              : f.label == kGetatt   ? &getatt
                                              : f.label == kPrimaryIds ? &primary
                                                                       : nullptr;
    if (replacement == nullptr || !*replacement) continue;
    rewritten->push_back(std::move(**replacement));
    f.text = rewritten->back();
  }
  out.rewritten = std::move(rewritten);
  return out;
}

}  // namespace

Result<std::string, std::string> join_data_texts(const std::vector<RegoDataText>& files) {
  std::size_t total = 2;
  for (const auto& f : files) total += f.text.size() + 1;
  std::string out;
  out.reserve(total);
  out += '{';
  bool first = true;
  for (const auto& f : files) {
    auto inner = checked_inner_text(f);
    if (!inner) return make_err(std::move(inner.error()));
    if (!first) out += ',';
    first = false;
    out += *inner;
  }
  out += '}';
  return out;
}

Result<std::string, std::string> build_data_document(const schema_validator::OverlayCatalog& overlays) {
  auto texts = data_texts(overlays, Enumerations::Decoded);
  if (!texts) return make_err(std::move(texts.error()));
  return join_data_texts(texts->files);
}

namespace {

bool adds_nothing(const schema_validator::OverlayCatalog& o) {
  return o.overlay_types.empty() && o.getatt_attributes.empty() && o.getatt_attribute_types.empty() &&
         o.primary_identifiers.empty();
}

// Members whose value is an object of at least this much text are read when first asked for.
constexpr std::size_t DEFERRED_MEMBER_BYTES = 16 * 1024;
// Most nested arrays and objects the interpreter reads from JSON.
constexpr std::size_t DATA_DEPTH_LIMIT = 512;

// The one member of an enumeration file, decoded and read when a policy first asks for it. The
// committed files are checked to have that shape; a document without it is a fault of the build.
rego::Value read_late(std::string_view label, const data_source::EmbeddedDocument& document) {
  const RegoDataText file{label, document.bytes()};
  auto inner = checked_inner_text(file);
  if (!inner) throw InternalFault(inner.error());
  std::optional<rego::Value> value;
  std::optional<std::string> failure;
  const std::string_view name = label.substr(5);
  auto scanned = data_source::for_each_member(file.text, DATA_DEPTH_LIMIT, [&](const std::string& key, std::string_view text) {
    if (failure) return;
    if (key != name || value) {
      failure = fmt::format("Embedded JSON data '{}' must hold one member, '{}'", label, name);
      return;
    }
    auto read = rego::parse_json(text);
    if (!read.ok()) {
      failure = fmt::format("Embedded JSON data could not be read: {}", read.error().message());
    } else if (!read.value().is_object()) {
      failure = fmt::format("Embedded JSON data '{}' must map '{}' to an object", label, name);
    } else {
      value = std::move(read.value());
    }
  });
  if (scanned) throw InternalFault(fmt::format("invalid JSON in the data document '{}': {}", label, *scanned));
  if (failure) throw InternalFault(*failure);
  if (!value) throw InternalFault(fmt::format("Embedded JSON data '{}' must hold one member, '{}'", label, name));
  return std::move(*value);
}

// The data document as one object whose large object members (the enumeration documents,
// the IAM patterns) are read into values on first use: a validation asks for few of them.
// Each file's members are read from its own text, which stays alive for the deferred ones
// (the embedded texts live as long as the process; `rewritten` holds the others).
Result<rego::Value, std::string> parse_document(const schema_validator::OverlayCatalog& overlays) {
  auto texts = data_texts(overlays, Enumerations::Late);
  if (!texts) return make_err(std::move(texts.error()));
  const auto keep = texts->rewritten;
  std::vector<rego::Entry> members;
  std::optional<std::string> failure;
  const auto add = [&](std::string name, std::string_view value) {
    if (failure) return;
    if (value.size() >= DEFERRED_MEMBER_BYTES && value.front() == '{') {
      members.emplace_back(rego::Value::string(std::move(name)), rego::Value::deferred_object([keep, value] {
        auto read = rego::parse_json(value);
        if (!read.ok()) throw InternalFault(fmt::format("Embedded JSON data could not be read: {}", read.error().message()));
        return std::move(read.value());
      }));
      return;
    }
    auto read = rego::parse_json(value);
    if (!read.ok()) {
      failure = read.error().message();
      return;
    }
    members.emplace_back(rego::Value::string(std::move(name)), std::move(read.value()));
  };
  for (std::size_t i = 0; i < texts->files.size(); ++i) {
    const RegoDataText& f = texts->files[i];
    if (const data_source::EmbeddedDocument* document = texts->late[i]) {
      members.emplace_back(rego::Value::string(std::string(f.label.substr(5))),
                           rego::Value::deferred_object([label = f.label, document] { return read_late(label, *document); }));
      continue;
    }
    auto inner = checked_inner_text(f);
    if (!inner) return make_err(std::move(inner.error()));
    if (auto scanned = data_source::for_each_member(f.text, DATA_DEPTH_LIMIT, add)) {
      return make_err(fmt::format("invalid JSON in the data document '{}': {}", f.label, *scanned));
    }
    if (failure) return make_err(std::move(*failure));
  }
  return rego::Value::object(std::move(members));
}

}  // namespace

Result<rego::Value, std::string> data_document_value(const schema_validator::OverlayCatalog& overlays) {
  if (!adds_nothing(overlays)) return parse_document(overlays);
  // The embedded documents never change, so neither does the outcome: kept, error included.
  static const Result<rego::Value, std::string> plain = parse_document(schema_validator::OverlayCatalog{});
  return plain;
}

const data_source::EmbeddedDocument* enumeration_source(const rego::Value& member) {
  const void* identity = member.is_object() ? member.identity() : nullptr;
  if (identity == nullptr) return nullptr;
  // The shared value lives as long as the process, so the storage of its members is never
  // handed to another value.
  static const auto sources = [] {
    std::unordered_map<const void*, const data_source::EmbeddedDocument*> out;
    const auto plain = data_document_value(schema_validator::OverlayCatalog{});
    if (!plain || !plain->is_object()) return out;
    for (const auto& [key, value] : plain->entries()) {
      if (!key.is_string() || !value.is_object() || value.identity() == nullptr) continue;
      for (const data_source::NamedDocument& file : data_source::CEL_ENUM_DATA_FILES) {
        if (file.name.substr(5) == key.as_string()) out.emplace(value.identity(), file.document);
      }
    }
    return out;
  }();
  const auto it = sources.find(identity);
  return it == sources.end() ? nullptr : it->second;
}

}  // namespace formwork::rego_engine
