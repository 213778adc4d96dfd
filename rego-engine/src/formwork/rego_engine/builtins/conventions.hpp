#pragma once
// What every native builtin shares: its signature, the data it may capture, and the readers
// of its arguments and writers of its answers.
//
// A builtin receives exactly its registered number of arguments (the interpreter refuses other
// calls and never calls a builtin with an undefined argument). A builtin that needs the model
// takes it from the thread's evaluation context first and answers undefined without one. A
// text argument must be a Rego string; the first that is not ends the call with the error
// "not a string". A general argument is read as JSON with `rego_to_json`; a list argument must
// be an array ("not an array"). Structured answers are built as JSON and converted with
// `json_to_value`; resolved values go through `resolved_to_rego` with the thread's
// reference-rendering flag. A builtin with no answer returns undefined, never an error.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/data_source/getatt_data.hpp"
#include "formwork/data_source/types.hpp"
#include "formwork/rego/rego.hpp"
#include "formwork/rego_engine/conversion.hpp"
#include "formwork/rego_engine/evaluation_context.hpp"

namespace formwork::rego_engine::builtins {

using Args = std::vector<rego::Value>;
using rego::NativeResult;

struct EnumerationDocuments;
struct SchemaAnswers;

// What a builtin may read besides its arguments and the evaluation context; shared by the
// interpreter and its clones, never changed after registration.
struct Captured {
  std::shared_ptr<const data_source::SchemaMetadataCatalog> schema_metadata;
  std::shared_ptr<const data_source::GetattData> getatt;
  // Set for the builtins registered after the artifact-count document was read.
  std::shared_ptr<const data_source::types::CodepipelineArtifactCounts> artifact_counts;
  // The data document's region-scoped documents, read once at registration (regions.hpp).
  std::shared_ptr<const EnumerationDocuments> enumerations;
  // The schema builtins' answers per type, made on first use and kept (schema.hpp); the one
  // part that changes after registration, behind its own lock.
  std::shared_ptr<SchemaAnswers> schema_answers;
};

using BuiltinFn = NativeResult (*)(const Captured& captured, const Args& args);

inline constexpr std::string_view NOT_A_STRING = "not a string";

inline NativeResult not_a_string() { return NativeResult::fail(std::string(NOT_A_STRING)); }

// Arguments [first, first + N) as texts, or none when one of them is not a string. The views
// live as long as `args`.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> texts(const Args& args, std::size_t first = 0) {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (first + i >= args.size() || !args[first + i].is_string()) return std::nullopt;
    out[i] = args[first + i].as_string();
  }
  return out;
}

inline constexpr std::string_view NOT_AN_ARRAY = "not an array";

inline NativeResult not_an_array() { return NativeResult::fail(std::string(NOT_AN_ARRAY)); }

// The elements of a list argument, or null when it is not an array.
inline const std::vector<rego::Value>* array_items(const Args& args, std::size_t i) {
  return i < args.size() && args[i].is_array() ? &args[i].items() : nullptr;
}

// A general argument as JSON (null when it has no JSON form).
inline Json general(const Args& args, std::size_t i) { return i < args.size() ? rego_to_json(args[i]) : Json(); }

// A structured answer.
inline NativeResult answer(const Json& json) { return NativeResult::of(json_to_value(json)); }

// A resolved value as the policies of the current package see it; undefined when it has no
// Rego value.
inline NativeResult answer(const ResolvedValue& value) {
  auto v = resolved_to_rego(value, eval_context::reference_rendering());
  return v ? NativeResult::of(std::move(*v)) : NativeResult::undefined();
}

}  // namespace formwork::rego_engine::builtins
