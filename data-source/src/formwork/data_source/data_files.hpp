#pragma once
// The name -> document lists that two readers hand to their engines: the CEL engine's
// enumeration data and the Rego engine's data files. Each name is "data/" followed by
// the document's name in lower case; the bytes are decoded only when read.
#include <array>
#include <string_view>

#include "formwork/data_source/embedded_document.hpp"

namespace formwork::data_source {

struct NamedDocument {
  std::string_view name;             // "data/aws_ec2_instance_instancetype_enum"
  const EmbeddedDocument* document;  // read with document->bytes()
};

// The 20 instance-type enumerations.
extern const std::array<NamedDocument, 20> CEL_ENUM_DATA_FILES;
// The Rego engine's data files in the order it joins them: the 20 enumerations (the rows of
// CEL_ENUM_DATA_FILES) and the 12 rule reference documents the policies read.
extern const std::array<NamedDocument, 32> REGO_DATA_FILES;

}  // namespace formwork::data_source
