#pragma once
// What every native builtin shares: its signature, the data it may capture, and the readers
// of its arguments and writers of its answers.
//
// A builtin receives exactly its registered number of arguments (the interpreter refuses other
// calls and never calls a builtin with an undefined argument). A builtin that reads the model
// and takes leading text arguments declares both in its registration row (`with_model`), which
// checks them before it runs: without a model in use the call answers undefined, and the first
// of those arguments that is not a Rego string ends the call with the error "not a string". A general argument is read as JSON with `rego_to_json`; a list argument must
// be an array ("not an array"). Structured answers are built as JSON and converted with
// `json_to_value`; resolved values go through `resolved_to_rego` with the thread's
// reference-rendering flag. A builtin with no answer returns undefined, never an error.
#include <array>
#include <cstddef>
#include <cstdint>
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

// One call of a builtin whose row declares that its first N arguments are texts: those texts,
// as the registration checked them.
template <std::size_t N>
struct TextCall {
  const Captured& captured;
  const Args& args;
  std::array<std::string_view, N> text;
};

template <std::size_t N>
using TextBuiltinFn = NativeResult (*)(const TextCall<N>& call);

// The registration row of such a builtin: `&with_texts<N, builtin>` checks the N leading texts
// ("not a string" for the first that is not one) and calls it.
template <std::size_t N, TextBuiltinFn<N> F>
NativeResult with_texts(const Captured& captured, const Args& args) {
  const auto text = texts<N>(args);
  if (!text) return not_a_string();
  return F(TextCall<N>{captured, args, *text});
}

// One call of a builtin whose row declares that it reads the model in use and that its first
// N arguments are texts: the model and those texts, as the registration checked them.
template <std::size_t N>
struct ModelCall {
  const Captured& captured;
  const Args& args;
  const template_model::model::SemanticModel& model;
  std::array<std::string_view, N> text;
};

template <std::size_t N>
using ModelBuiltinFn = NativeResult (*)(const ModelCall<N>& call);

// What a builtin that reads the model answers when no model is in use.
enum class WithoutModel : std::uint8_t { Undefined, EmptyArray, False, True };

// The registration row of such a builtin: `&with_model<N, builtin>` checks what the builtin
// declares (a model in use, else the `absent` answer; N leading texts, else "not a string")
// and calls it.
template <std::size_t N, ModelBuiltinFn<N> F, WithoutModel absent = WithoutModel::Undefined>
NativeResult with_model(const Captured& captured, const Args& args) {
  const auto* const model = eval_context::model_in_use();
  if (model == nullptr) {
    switch (absent) {
      case WithoutModel::Undefined: return NativeResult::undefined();
      case WithoutModel::EmptyArray: return NativeResult::of(rego::Value::array({}));
      case WithoutModel::False: return NativeResult::of(rego::Value::boolean(false));
      case WithoutModel::True: return NativeResult::of(rego::Value::boolean(true));
    }
    return NativeResult::undefined();
  }
  const auto text = texts<N>(args);
  if (!text) return not_a_string();
  return F(ModelCall<N>{captured, args, *model, *text});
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
