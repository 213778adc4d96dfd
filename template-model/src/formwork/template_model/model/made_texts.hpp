#pragma once
// Texts that a function (Fn::Join, Fn::Sub) makes from values Fn::If chooses: the resolver gives
// one text per choice of branches, under an Fn::If over the choices that no template wrote. A
// check that reads the texts of a template's strings reads these too, each under its scenario;
// the texts written in an authored Fn::If's branches are strings of the template itself.
#include <string>
#include <vector>

#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/condition_scenario.hpp"

namespace formwork::template_model::model {

struct ChosenMadeText {
  std::string logical_id;
  std::string path;           // where the function is written ("Properties.Value")
  const std::string* text;    // the model's own, which outlives the caller's use
  resolved_value::ConditionScenario scenario;
};

// Every such text of every resource's properties, in resource and path order, with the scenarios
// that can hold (the conditions of the authored Fn::If branches on the way included).
std::vector<ChosenMadeText> made_texts_in_branches(const SemanticModel& m);

}  // namespace formwork::template_model::model
