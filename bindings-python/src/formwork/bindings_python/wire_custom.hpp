#pragma once
// Codecs written by hand: value kinds whose variants carry fields.
#include "formwork/bindings_python/records.hpp"
#include "formwork/bindings_python/wire.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/validation_engine/cli/command.hpp"

namespace formwork::bindings_python::wire {

// A resolved value written in full, nested values one after the other. Values share
// subtrees, so a value's full form can be far larger than the value in memory: past
// MAX_RESOLVED_NODES written nodes the writer gives up with CountTooLarge.
inline constexpr std::size_t MAX_RESOLVED_NODES = 16'777'216;

void write_resolved_value(Writer& w, const template_model::resolver::ResolvedValuePtr& v,
                          std::size_t max_nodes = MAX_RESOLVED_NODES);

template <>
struct ValueCodec<template_model::resolver::ResolvedValuePtr> {
  static void write(Writer& w, const template_model::resolver::ResolvedValuePtr& v);
};

// Read from the host (command parameters) and written back in tests; nests at most
// MAX_NESTING deep.
template <>
struct ValueCodec<validation_engine::cli::AwsCliValue> {
  static constexpr std::size_t MIN_WIRE_SIZE = 4;  // the variant index
  static void write(Writer& w, const validation_engine::cli::AwsCliValue& v);
  static bool read(Reader& r, validation_engine::cli::AwsCliValue& v);
};

template <>
struct ValueCodec<ValidationError> {
  static void write(Writer& w, const ValidationError& v);
};

}  // namespace formwork::bindings_python::wire
