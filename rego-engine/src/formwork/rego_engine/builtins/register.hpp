#pragma once
// Registration of the engine's native builtins on a Rego interpreter: one table, in
// registration order, of name, argument count and function (builtins not built yet have no
// function and are not registered).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "formwork/common/result.hpp"
#include "formwork/data_source/getatt_data.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego_engine::builtins {

// The read-only data the builtins capture when they are registered, shared with the engine.
struct CapturedData {
  // The schema-metadata catalog (resource type to metadata entry).
  std::shared_ptr<const data_source::SchemaMetadataCatalog> schema_metadata;
  std::shared_ptr<const data_source::GetattData> getatt;
  // The artifact-count document; empty means the embedded one. Tests hand in other texts.
  std::string_view artifact_counts_document;
  // The data document the interpreter holds; its region-scoped documents are read once here,
  // so the region builtins never convert them per call. Null: nothing is read ahead.
  rego::Value data_document;
};

// Registers every builtin of the table that exists, in table order, each under its name with
// its argument count. Answers the number registered, or the text that ends engine
// construction: the interpreter's error for a builtin it refuses (any of them), or the
// artifact-count document's error.
Result<std::size_t, std::string> register_all(rego::Interpreter& interpreter, const CapturedData& data);

// The number of rows of the registration table (the builtins an engine offers once all are
// built).
std::size_t table_size() noexcept;

}  // namespace formwork::rego_engine::builtins
