#pragma once
// The steps of one model build, in the order they run. Internal to the model: each step
// is one member function, so a later check is added by filling in its step.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/clock.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::template_model::model {

class ModelBuild {
 public:
  ModelBuild(SemanticModel& model, ParseOptions options) : m_(model), options_(std::move(options)) {}
  ModelBuild(const ModelBuild&) = delete;
  ModelBuild& operator=(const ModelBuild&) = delete;

  // Runs every step after parsing (the IR is already in the model); never fails.
  void run(std::size_t text_bytes, const Stopwatch& clock);

 private:
  // ---- Phase 1: declarations ----------------------------------------------------------
  void expand_foreach();
  void check_condition_shapes();
  void read_parameters();
  void collect_params_referenced_in_definitions();
  void read_mappings();
  void create_budget_tracker();
  void build_condition_model();

  // ---- Phase 2: resolution ------------------------------------------------------------
  void collect_resource_keys();
  void set_up_resolver();
  void resolve_resources();
  void resolve_resource(const std::string& key, NodeId body);
  void check_resource_shape(const std::string& key, NodeId body);
  void log_resolved_resources();
  void resolve_outputs();
  void resolve_output(const std::string& name, NodeId body);
  void resolve_rules_entries();

  // ---- Phase 3: graph and indexes -----------------------------------------------------
  void add_inline_conditions();
  void scan_find_in_map();
  void take_resolver_records();
  void take_resolver_flags();
  void collect_edges();
  void build_reference_graph();
  void collect_intrinsic_paths();
  void index_resources_by_type();
  void start_defect_list();

  // ---- model-level checks, in the order their defects appear ---------------------------
  void check_condition_function_nesting();
  void check_intrinsic_arguments();
  void check_language_extension_arguments();
  void check_language_extension_usage();
  void check_creation_policies();
  void check_dynamic_references();
  void check_fn_if_conditions();
  void collect_output_empty_joins();
  void check_pseudo_parameter_strings();
  void check_embedded_parameters();
  void append_resolver_defects();
  void take_sam_flag();
  void append_resource_cycle_findings();
  void check_constant_equals();
  void check_undefined_resource_conditions();
  void check_undefined_output_conditions();
  void check_undefined_condition_references();
  void check_circular_and_equivalent_conditions();
  void log_summary(const Stopwatch& clock);
  void read_metadata();
  void read_rules_section();
  void check_rules_section();
  void merge_sam_globals();
  void collect_sam_implicit_resources();
  void collect_globals_param_refs();
  void check_sam_transform_errors();
  void detect_cdk();
  void record_resolver_budgets();
  void check_output_references();

  SemanticModel& m_;
  ParseOptions options_;

  // Set aside in Phase 1 for the defect list.
  std::vector<ParseDefect> foreach_defects_;
  std::vector<ParseDefect> condition_shape_defects_;
  std::vector<ParseDefect> parameter_defects_;
  std::vector<ParseDefect> mapping_defects_;
  // Defects made while resolving (resource shapes, output members and values, Rules
  // entries), appended after the model-level checks.
  std::vector<ParseDefect> resolver_defects_;

  std::vector<std::string> resource_keys_;  // section order, as written
  std::vector<NodeId> resource_bodies_;
  std::size_t output_count_ = 0;
  std::unique_ptr<resolver::Resolver> resolver_;
  std::vector<graph::Edge> edges_;
  std::size_t resolver_edge_count_ = 0;
  bool resolver_depth_exceeded_ = false;
  bool enum_expansion_curtailed_ = false;
  bool sam_transform_ = false;
  // A macro transform (one not in AWS's "AWS::" namespace) is declared: it may consume
  // resource attributes of its own.
  bool macro_transform_ = false;
};

}  // namespace formwork::template_model::model
