#pragma once
// The readers' repeated-key index is the common key index (shared with large JSON objects).
#include "formwork/common/key_index.hpp"

namespace formwork::template_model::parser {

using formwork::KeyIndex;

}  // namespace formwork::template_model::parser
