#pragma once
// The run of one template in fw-validate: its report printed (JSON or text), or one error line.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "formwork/diagnostics/detail_level.hpp"
#include "formwork/validation_engine/engine/engine.hpp"

namespace formwork::schema_validator {
class SchemaValidator;
}  // namespace formwork::schema_validator

namespace fw_validate {

struct RunOptions {
  formwork::diagnostics::DetailLevel level = formwork::diagnostics::DetailLevel::Standard;
  std::optional<std::string> region;
  bool json = false;
};

// Validates `bytes` (the template read from `file`) and prints its report to `out`: 0. When the
// validation fails, or meets any unexpected fault such as running out of memory, prints
// "fw-validate: FILE: MESSAGE" to `err` instead: 1. Never lets a fault through.
int validate_one(const formwork::validation_engine::engine::ValidationEngine& engine,
                 const formwork::schema_validator::SchemaValidator& validator, const std::string& file,
                 const std::string& bytes, const RunOptions& options, std::FILE* out, std::FILE* err);

// The message of an unexpected fault, as the bindings give it too ("Internal validation error:
// std::bad_alloc" for running out of memory).
std::string internal_error_text(const std::exception_ptr& fault);

}  // namespace fw_validate
