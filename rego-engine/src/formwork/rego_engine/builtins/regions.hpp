#pragma once
// The validation's region, region names, region-scoped allowed values and hard-coded
// availability zones.
#include "formwork/rego_engine/builtins/conventions.hpp"

namespace formwork::rego_engine::builtins {

// The region-scoped documents of a data document ("aws_" members that are objects), each
// converted once and found again by the identity of the value the interpreter hands out, with
// the allowed-value sets worked out per region on first use. Engines holding the same data
// document share one reading while any of them lives.
struct EnumerationDocuments;
std::shared_ptr<const EnumerationDocuments> read_enumeration_documents(const rego::Value& data);

// input_region(): the current validation's region, null without a context or a region.
NativeResult input_region(const Captured& captured, const Args& args);
// is_valid_region(name): membership in the known regions.
NativeResult is_valid_region(const TextCall<1>& call);
// region_flat_invalid(document, value): the finding text when the value is not allowed (in
// the validation's region, or in any covered region without one); undefined otherwise.
NativeResult region_flat_invalid(const Captured& captured, const Args& args);
// region_conditional_invalid(document, property, engine_case_insensitive, value,
// properties): the same for documents whose allowed values depend on other properties.
NativeResult region_conditional_invalid(const Captured& captured, const Args& args);
// hardcoded_azs(logical_id, type): [{"path", "zone", "conditions"}] for every literal availability
// zone, once per branch that writes it, with the scenario of that branch.
NativeResult hardcoded_azs(const ModelCall<2>& call);

}  // namespace formwork::rego_engine::builtins
