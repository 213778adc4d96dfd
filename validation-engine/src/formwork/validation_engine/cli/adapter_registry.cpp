#include "formwork/validation_engine/cli/adapter_registry.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "formwork/data_source/embedded_data.hpp"

namespace formwork::validation_engine::cli {

namespace {

std::string fold_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Empty, or nothing but Unicode white space. Text that is not valid UTF-8 is not blank.
bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t cp = lead;
    if (lead >= 0xF0) {
      length = 4;
      cp = lead & 0x07U;
    } else if (lead >= 0xE0) {
      length = 3;
      cp = lead & 0x0FU;
    } else if (lead >= 0xC0) {
      length = 2;
      cp = lead & 0x1FU;
    } else if (lead >= 0x80) {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      cp = (cp << 6U) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
    }
    if (!is_white_space(cp)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::size_t AdapterKeyHash::operator()(const AdapterKey& key) const noexcept {
  const std::size_t h = std::hash<std::string_view>{}(key.service);
  return h ^ (std::hash<std::string_view>{}(key.operation) + 0x9e3779b97f4a7c15ULL + (h << 6U) +
              (h >> 2U));
}

Result<AdapterIndex, CatalogLoadError> load_adapter_registry(std::string_view catalog_text) {
  auto catalog = read_operation_catalog(catalog_text);
  if (!catalog) {
    return make_err(CatalogLoadError{
        fmt::format("embedded AWS CLI operation catalog is invalid: {}", catalog.error())});
  }
  if (catalog->format_version != 1) {
    return make_err(CatalogLoadError{
        fmt::format("unsupported AWS CLI operation catalog format {}", catalog->format_version)});
  }
  AdapterIndex index;
  index.reserve(catalog->adapters.size());
  for (OperationAdapter& adapter : catalog->adapters) {
    if (is_blank(adapter.service) || is_blank(adapter.operation) || is_blank(adapter.cfn_type)) {
      return make_err(CatalogLoadError{"AWS CLI operation catalog identities must not be blank"});
    }
    AdapterKey key{fold_ascii(adapter.service), adapter.operation};
    auto [it, inserted] = index.try_emplace(std::move(key));
    if (!inserted) {
      return make_err(CatalogLoadError{fmt::format("duplicate AWS CLI operation catalog key {}:{}",
                                                   it->second.service, it->second.operation)});
    }
    it->second = std::move(adapter);
  }
  return index;
}

AdapterRegistry::AdapterRegistry(std::function<std::string_view()> catalog_text)
    : catalog_text_(std::move(catalog_text)) {}

void AdapterRegistry::build() const {
  loads_.fetch_add(1, std::memory_order_acq_rel);
  auto loaded = load_adapter_registry(catalog_text_());
  if (loaded) {
    outcome_ = std::move(loaded).value();
  } else {
    outcome_ = std::move(loaded).error();
  }
}

Result<const OperationAdapter*, CatalogLoadError> AdapterRegistry::lookup(
    std::string_view service, std::string_view operation) const {
  AdapterKey key{fold_ascii(service), std::string(operation)};
  std::call_once(once_, [this] { build(); });
  if (const auto* error = std::get_if<CatalogLoadError>(&outcome_)) return make_err(*error);
  const auto& index = std::get<AdapterIndex>(outcome_);
  if (index.empty()) return static_cast<const OperationAdapter*>(nullptr);
  const auto it = index.find(key);
  return it == index.end() ? nullptr : &it->second;
}

const AdapterRegistry& adapter_registry() {
  static const auto* registry = new AdapterRegistry(
      [] { return data_source::embedded::AWS_CLI_OPERATION_CATALOG_BYTES.bytes(); });
  return *registry;
}

Result<const OperationAdapter*, CatalogLoadError> lookup_adapter(std::string_view service,
                                                                 std::string_view operation) {
  return adapter_registry().lookup(service, operation);
}

}  // namespace formwork::validation_engine::cli
