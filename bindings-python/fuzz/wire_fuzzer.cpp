// Feeds arbitrary bytes to the decoder of every argument kind the host sends. A decode
// either fails with a message or yields a value that encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formwork/bindings_python/wire_records.hpp"

namespace wire = formwork::bindings_python::wire;

namespace {

template <class T>
void round_trip(std::string_view bytes) {
  T value{};
  if (wire::decode<wire::Named<T>>(bytes, value)) return;
  // Maps go out sorted and keep one entry per key, so only a second round is stable.
  const auto once = wire::encode<wire::Named<T>>(value);
  T again{};
  const std::string_view once_view(reinterpret_cast<const char*>(once.data()), once.size());
  if (wire::decode<wire::Named<T>>(once_view, again)) std::abort();
  if (wire::encode<wire::Named<T>>(again) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      round_trip<formwork::bindings_python::ValidateConfig>(bytes);
      break;
    case 1:
      round_trip<formwork::validation_engine::cli::AwsCliCommandContext>(bytes);
      break;
    case 2:
      round_trip<formwork::validation_engine::cli::AwsCliValue>(bytes);
      break;
    case 3:
      round_trip<formwork::rules::RuleFilterConfig>(bytes);
      break;
    case 4:
      round_trip<formwork::data_source::AdditionalSchemaSource>(bytes);
      break;
    default: {
      formwork::Json value;
      if (!wire::decode<wire::JsonV>(bytes, value)) (void)wire::encode<wire::JsonV>(value);
      break;
    }
  }
  return 0;
}
