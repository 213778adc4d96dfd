#pragma once
// The index of the AWS CLI operation catalog: finds the adapter of one call by its
// service (without regard to ASCII case) and operation (exactly). Built on first use;
// its outcome, the index or the reason it could not be built, stays for good.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "formwork/common/result.hpp"
#include "formwork/validation_engine/cli/catalog.hpp"

namespace formwork::validation_engine::cli {

struct AdapterKey {
  std::string service;  // ASCII letters folded to lower case, nothing else changed
  std::string operation;
  friend bool operator==(const AdapterKey&, const AdapterKey&) = default;
};

struct AdapterKeyHash {
  std::size_t operator()(const AdapterKey& key) const noexcept;
};

using AdapterIndex = std::unordered_map<AdapterKey, OperationAdapter, AdapterKeyHash>;

// Why the catalog could not be indexed; every lookup returns the same text.
struct CatalogLoadError {
  std::string text;
  const std::string& message() const noexcept { return text; }
};

// Reads and checks a catalog's JSON text and indexes its adapters: the document must
// read, hold format 1, and give every adapter non-blank identities and its own key.
Result<AdapterIndex, CatalogLoadError> load_adapter_registry(std::string_view catalog_text);

class AdapterRegistry {
 public:
  // `catalog_text` is called at most once, by the first lookup; the view it returns must
  // stay valid until the index is built.
  explicit AdapterRegistry(std::function<std::string_view()> catalog_text);

  // The adapter for (service, operation), nullptr when there is none, or the load error.
  Result<const OperationAdapter*, CatalogLoadError> lookup(std::string_view service,
                                                           std::string_view operation) const;

  // How many times the catalog has been read (0 or 1).
  std::size_t load_count() const noexcept { return loads_.load(std::memory_order_acquire); }

 private:
  void build() const;

  std::function<std::string_view()> catalog_text_;
  mutable std::once_flag once_;
  mutable std::variant<AdapterIndex, CatalogLoadError> outcome_;
  mutable std::atomic<std::size_t> loads_{0};
};

// The process-wide registry over the embedded catalog; never freed.
const AdapterRegistry& adapter_registry();

// lookup on the process-wide registry.
Result<const OperationAdapter*, CatalogLoadError> lookup_adapter(std::string_view service,
                                                                 std::string_view operation);

}  // namespace formwork::validation_engine::cli
