#pragma once
// The published checksum of every callable item of the interface. The host's binding layer was
// generated against these values and checks them before its first call, so the description
// records generated from the interface table are asserted against them at compile time: a
// change of a callable item's record must be a deliberate change of this table too.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace formwork::bindings_python::interface {

struct PublishedChecksum {
  std::string_view item;  // the tail of the checksum function's name
  std::uint16_t value;
};

inline constexpr PublishedChecksum PUBLISHED_CHECKSUMS[] = {
    {"constructor_pycelengine_new", 34416},
    {"constructor_pycompositeengine_new", 62894},
    {"constructor_pyregoengine_new", 24782},
    {"constructor_pyschemavalidator_new", 16318},
    {"constructor_pysemanticmodel_parse", 55400},
    {"func_version", 16735},
    {"method_pycelengine_engine_name", 49561},
    {"method_pycelengine_list_rules", 23883},
    {"method_pycelengine_validate_aws_cli_command", 9119},
    {"method_pycelengine_validate_template", 32319},
    {"method_pycompositeengine_engine_name", 775},
    {"method_pycompositeengine_list_rules", 62711},
    {"method_pycompositeengine_validate_aws_cli_command", 6904},
    {"method_pycompositeengine_validate_template", 32327},
    {"method_pyregoengine_engine_name", 60109},
    {"method_pyregoengine_list_rules", 62135},
    {"method_pyregoengine_validate_aws_cli_command", 35915},
    {"method_pyregoengine_validate_template", 29549},
    {"method_pyschemavalidator_list_rules", 9430},
    {"method_pyschemavalidator_schema_count", 19798},
    {"method_pyschemavalidator_validate", 20974},
    {"method_pysemanticmodel_conditions", 2904},
    {"method_pysemanticmodel_description", 64109},
    {"method_pysemanticmodel_format_version", 24944},
    {"method_pysemanticmodel_outputs", 43201},
    {"method_pysemanticmodel_parameters", 56527},
    {"method_pysemanticmodel_resources", 31458},
    {"method_pysemanticmodel_source_location", 30947},
    {"method_pysemanticmodel_to_diagnostic_model", 61137},
    {"method_pysemanticmodel_transforms", 7437},
};

// The published value for `item`; 0 (which no item has) when none is published.
constexpr std::uint32_t expected_checksum(std::string_view item) {
  for (const auto& p : PUBLISHED_CHECKSUMS)
    if (p.item == item) return p.value;
  return 0;
}

constexpr std::size_t expected_checksum_count() { return std::size(PUBLISHED_CHECKSUMS); }

// The checksum of a description record: the 64-bit FNV-1a hash of its bytes, folded to 16
// bits by exclusive-or of its four 16-bit quarters.
template <std::size_t N>
constexpr std::uint16_t checksum(const unsigned char (&record)[N]) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::size_t i = 0; i < N; ++i) {
    h ^= record[i];
    h *= 0x100000001B3ull;
  }
  return static_cast<std::uint16_t>(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48));
}

}  // namespace formwork::bindings_python::interface
