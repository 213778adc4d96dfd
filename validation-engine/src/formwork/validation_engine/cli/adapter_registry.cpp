#include "formwork/validation_engine/cli/adapter_registry.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "formwork/common/text.hpp"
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
    if (is_unicode_blank(adapter.service) || is_unicode_blank(adapter.operation) ||
        is_unicode_blank(adapter.cfn_type)) {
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
