// fw-model FILE|- [FILE...]: builds the semantic model of each template and prints it as JSON:
// sections, parameters, resources with types and conditions, resources by type, outputs,
// reference edges, cycles and the defects of the build in order. The output depends only on
// the template text, so two runs print the same bytes. With --input-doc it prints each
// template's rule-input document instead.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "formwork/common/json.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace fm = formwork::template_model;
using formwork::Json;

namespace {

Json span_json(const fm::SourceSpan& s) {
  if (s.is_none()) return nullptr;
  return Json::array({s.start_line, s.start_column, s.end_line, s.end_column});
}

Json opt(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json value_json(const fm::resolver::ResolvedValuePtr& v) {
  return v ? fm::serialization::resolved_value_to_json(*v) : Json(nullptr);
}

const char* kind_text(const fm::resolver::RefKind& k) {
  switch (k.tag()) {
    case fm::resolver::RefKind::Tag::Ref: return "Ref";
    case fm::resolver::RefKind::Tag::GetAtt: return "GetAtt";
    case fm::resolver::RefKind::Tag::Sub: return "Sub";
    case fm::resolver::RefKind::Tag::DependsOn: return "DependsOn";
  }
  return "Ref";
}

Json model_json(const fm::model::SemanticModel& m) {
  Json out = Json::object();
  Json sections = Json::object();
  sections["formatVersion"] = opt(m.format_version());
  sections["description"] = opt(m.description());
  sections["transforms"] = m.transforms();
  sections["topLevelKeys"] = m.raw_top_level_keys();
  out["sections"] = std::move(sections);

  Json params = Json::array();
  for (const auto& [name, info] : m.parameters)
    params.push_back({{"name", name}, {"type", info.param_type}, {"default", opt(info.default_value)}});
  out["parameters"] = std::move(params);

  Json resources = Json::array();
  for (const auto& [id, r] : m.resources) {
    Json props = Json::array();
    for (const auto& [name, value] : r.properties) props.push_back(name);
    resources.push_back({{"logicalId", id},
                         {"type", r.resource_type},
                         {"condition", opt(r.condition)},
                         {"dependsOn", r.depends_on},
                         {"properties", std::move(props)},
                         {"propertiesDynamic", r.properties_dynamic}});
  }
  out["resources"] = std::move(resources);

  Json by_type = Json::object();
  for (const auto& [type, ids] : m.resources_by_type) by_type[type] = ids;
  out["resourcesByType"] = std::move(by_type);

  Json outputs = Json::array();
  for (const auto& [name, o] : m.outputs) {
    outputs.push_back({{"name", name},
                       {"value", value_json(o.value)},
                       {"description", opt(o.description)},
                       {"condition", opt(o.condition)},
                       {"exportName", o.export_name ? value_json(*o.export_name) : Json(nullptr)}});
  }
  out["outputs"] = std::move(outputs);

  Json edges = Json::array();
  for (const auto& e : m.reference_graph.edges()) {
    Json j = {{"source", e.source}, {"sourcePath", e.source_path}, {"target", e.target}, {"kind", kind_text(e.kind)}};
    if (!e.kind.attr().empty()) j["attr"] = e.kind.attr();
    j["conditionContext"] = opt(e.condition_context);
    j["span"] = span_json(e.span);
    edges.push_back(std::move(j));
  }
  out["edges"] = std::move(edges);
  out["cycles"] = m.reference_graph.cycles();

  Json defects = Json::array();
  for (const auto& d : m.defects) {
    defects.push_back({{"ruleId", d.rule_id},
                       {"message", d.message},
                       {"resource", opt(d.resource)},
                       {"propertyPath", opt(d.property_path)},
                       {"span", span_json(d.span)},
                       {"phase", !d.phase ? Json(nullptr)
                                          : Json(*d.phase == fm::DefectPhase::Parse ? "Parse" : "Lint")}});
  }
  out["defects"] = std::move(defects);
  return out;
}

}  // namespace

// Prints the model of one template; 0 when built, 1 for a refused text, 2 when unreadable.
int print_model(const std::string& arg, bool input_doc) {
  std::string text;
  if (arg == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream f(arg, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "fw-model: cannot read %s\n", arg.c_str());
      return 2;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  auto model = fm::model::SemanticModel::parse(text);
  if (!model) {
    std::cout << Json{{"error", model.error().display()}}.dump(2) << "\n";
    return 1;
  }
  if (input_doc) {
    auto doc = fm::diagnostic::semantic_model_to_input_json(**model);
    if (!doc) {
      std::fprintf(stderr, "fw-model: %s\n", doc.error().message.c_str());
      return 1;
    }
    std::cout << doc->dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
  }
  std::cout << model_json(**model).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  return 0;
}

int main(int argc, char** argv) {
  // --input-doc prints the rule-input document of each template instead of the model.
  const bool input_doc = argc >= 2 && std::string(argv[1]) == "--input-doc";
  if (input_doc) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: fw-model [--input-doc] FILE|- [FILE...]\n");
    return 2;
  }
  int status = 0;
  try {
    for (int i = 1; i < argc; ++i) status = std::max(status, print_model(argv[i], input_doc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fw-model: internal fault: %s\n", e.what());
    return 3;
  }
  return status;
}
