/*
 * Turns the JSON text of the rule reference documents into typed records, or into an error text. A
 * document with one top-level member goes through read_single, which has
 * strict_json::read_document parse the text and hand the member's value to a small callback that
 * fills the record. Callbacks read objects through read_map and lists through the strict_json
 * value readers. read_rule_data calls read_document directly because its record has five members.
 * An error text from any depth is passed up unchanged, and the partly filled record is dropped.
 */
#include "formwork/data_source/types.hpp"

#include <array>

#include "formwork/data_source/rule_data.hpp"
#include "formwork/data_source/strict_json.hpp"

namespace formwork::data_source {

namespace {

namespace sj = strict_json;
using OptErr = std::optional<std::string>;

// A document with one member `field` whose value `read_value` reads.
template <typename Record, typename ReadValue>
Result<Record, std::string> read_single(std::string_view text, std::string_view record_name,
                                        std::string_view field, ReadValue read_value) {
  Record record;
  const std::array<std::string_view, 1> fields = {field};
  // The index argument is ignored because fields holds a single name, so it can only be 0. The
  // callback writes into the local record by reference, which is sound because read_document
  // finishes before this function returns.
  auto err = sj::read_document(text, record_name, fields, /*reject_unknown=*/false,
                               [&](std::size_t, const sj::Node& value) { return read_value(value, record); });
  if (err) return make_err(std::move(*err));
  return record;
}

// Object from text to a value; a repeated key keeps its later value.
template <typename Map, typename ReadValue>
OptErr read_map(const sj::Node& node, Map& out, ReadValue read_value) {
  // The kind is checked before out is cleared, so a value that is not an object leaves out as it
  // was.
  if (node.kind != sj::Node::Kind::Object) return sj::invalid_type(node, "a map");
  out.clear();
  out.reserve(node.items.size());
  // Nodes keep repeated members in document order, so {"T":["a"],"T":["b"]} reads both lists and
  // ends with T holding ["b"]. An unreadable earlier value still fails the whole map, even if a
  // later one would replace it.
  for (const sj::Node& member : node.items) {
    // A fresh value for each member keeps list elements or counts of the previous member from
    // carrying over.
    typename Map::mapped_type value{};
    if (auto err = read_value(member, value)) return err;
    // Assigning on a repeat is what lets the later value win; a plain insert would keep the
    // earlier one.
    out.insert_or_assign(member.key, std::move(value));
  }
  return std::nullopt;
}

OptErr read_string_list_map(const sj::Node& node, types::StringListMap& out) {
  return read_map(node, out, [](const sj::Node& v, std::vector<std::string>& list) {
    return sj::read_string_list(v, list);
  });
}

OptErr read_artifact_entry(const sj::Node& node, types::ArtifactCountEntry& entry) {
  static constexpr std::array<std::string_view, 4> FIELDS = {"min_input", "max_input", "min_output",
                                                             "max_output"};
  // slots[i] must point at the field named by FIELDS[i], since the reader passes on nothing but
  // the index. All four are 64-bit counts, so a swapped pair would compile and silently exchange
  // values.
  std::array<std::uint64_t*, 4> slots = {&entry.min_input, &entry.max_input, &entry.min_output,
                                         &entry.max_output};
  // The entry may also be written as an array in FIELDS order: [1,2,0,1] gives min_input 1,
  // max_input 2, min_output 0 and max_output 1.
  return sj::read_record(node, "ArtifactCountEntry", FIELDS, /*reject_unknown=*/false,
                         [&](std::size_t i, const sj::Node& v) { return sj::read_u64(v, *slots[i]); });
}

}  // namespace

namespace types {

Result<SensitivePorts, std::string> read_sensitive_ports(std::string_view text) {
  return read_single<SensitivePorts>(text, "SensitivePorts", "sensitive_ports",
                                     [](const sj::Node& v, SensitivePorts& r) -> OptErr {
                                       if (v.kind != sj::Node::Kind::Array) return sj::invalid_type(v, "a sequence");
                                       r.sensitive_ports.reserve(v.items.size());
                                       for (const sj::Node& item : v.items) {
                                         std::uint16_t port = 0;
                                         // The first bad element fails the document: [22,70000]
                                         // stores 22, then 70000 does not fit 16 bits and the
                                         // error is returned instead of a shortened list.
                                         if (auto err = sj::read_u16(item, port)) return err;
                                         r.sensitive_ports.push_back(port);
                                       }
                                       return std::nullopt;
                                     });
}

Result<KnownResourceTypes, std::string> read_known_resource_types(std::string_view text) {
  return read_single<KnownResourceTypes>(text, "KnownResourceTypes", "known_resource_types",
                                         [](const sj::Node& v, KnownResourceTypes& r) {
                                           return sj::read_string_list(v, r.known_resource_types);
                                         });
}

Result<StatefulResourceTypes, std::string> read_stateful_resource_types(std::string_view text) {
  return read_single<StatefulResourceTypes>(
      text, "StatefulResourceTypes", "stateful_resource_types",
      [](const sj::Node& v, StatefulResourceTypes& r) -> OptErr {
        std::vector<std::string> names;
        if (auto err = sj::read_string_list(v, names)) return err;
        // The string reader fills a vector, so the names are collected there first. Moving to a
        // set drops repeats and order: ["A","B","A"] leaves two names.
        r.stateful_resource_types.insert(names.begin(), names.end());
        return std::nullopt;
      });
}

Result<DeprecatedResourceTypes, std::string> read_deprecated_resource_types(std::string_view text) {
  return read_single<DeprecatedResourceTypes>(text, "DeprecatedResourceTypes", "deprecated_resource_types",
                                              [](const sj::Node& v, DeprecatedResourceTypes& r) {
                                                return sj::read_string_list(v, r.deprecated_resource_types);
                                              });
}

Result<PrimaryIdentifiers, std::string> read_primary_identifiers(std::string_view text) {
  return read_single<PrimaryIdentifiers>(text, "PrimaryIdentifiers", "primary_identifiers",
                                         [](const sj::Node& v, PrimaryIdentifiers& r) {
                                           return read_string_list_map(v, r.primary_identifiers);
                                         });
}

Result<SecretsManagerArnFields, std::string> read_secretsmanager_arn_fields(std::string_view text) {
  return read_single<SecretsManagerArnFields>(text, "SecretsManagerArnFields", "secretsmanager_arn_fields",
                                              [](const sj::Node& v, SecretsManagerArnFields& r) {
                                                return sj::read_string_list(v, r.secretsmanager_arn_fields);
                                              });
}

Result<IamActionResourcePatterns, std::string> read_iam_action_resource_patterns(std::string_view text) {
  return read_single<IamActionResourcePatterns>(
      text, "IamActionResourcePatterns", "iam_action_resource_patterns",
      [](const sj::Node& v, IamActionResourcePatterns& r) {
        return read_string_list_map(v, r.iam_action_resource_patterns);
      });
}

Result<RetentionPeriodRequirements, std::string> read_retention_period_requirements(std::string_view text) {
  return read_single<RetentionPeriodRequirements>(
      text, "RetentionPeriodRequirements", "retention_period_requirements",
      [](const sj::Node& v, RetentionPeriodRequirements& r) {
        return read_string_list_map(v, r.retention_period_requirements);
      });
}

Result<CodepipelineArtifactCounts, std::string> read_codepipeline_artifact_counts(std::string_view text) {
  return read_single<CodepipelineArtifactCounts>(
      text, "CodepipelineArtifactCounts", "codepipeline_action_artifact_counts",
      [](const sj::Node& v, CodepipelineArtifactCounts& r) {
        // The map's values are records themselves, so read_artifact_entry serves as the value
        // reader and its error ends read_map at the first bad entry.
        return read_map(v, r.codepipeline_action_artifact_counts, read_artifact_entry);
      });
}

}  // namespace types

namespace rule_data {

Result<RuleData, std::string> read_rule_data(std::string_view text) {
  static constexpr std::array<std::string_view, 5> FIELDS = {
      "classic_load_balancer_certificate_protocols", "fargate_supported_log_drivers",
      "lambda_image_excluded_properties", "lambda_reserved_environment_keys",
      "load_balancer_v2_certificate_protocols"};
  RuleData data;
  // The order must match FIELDS, because index i picks both the member name and the target list.
  // The five lists share one type, so the compiler cannot notice a mismatch.
  std::array<std::vector<std::string>*, 5> slots = {
      &data.classic_load_balancer_certificate_protocols, &data.fargate_supported_log_drivers,
      &data.lambda_image_excluded_properties, &data.lambda_reserved_environment_keys,
      &data.load_balancer_v2_certificate_protocols};
  auto err = sj::read_document(text, "RuleData", FIELDS, /*reject_unknown=*/false,
                               [&](std::size_t i, const sj::Node& v) { return sj::read_string_list(v, *slots[i]); });
  if (err) return make_err(std::move(*err));
  return data;
}

}  // namespace rule_data

}  // namespace formwork::data_source
