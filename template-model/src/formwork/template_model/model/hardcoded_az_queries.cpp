/*
 * Answers the availability-zone search's questions about a resource from a semantic model. An
 * adapter passes each question to the model's query functions, adding logic of its own where it
 * lists a value's alternatives. The entry point builds that adapter for one search and hands it to
 * the overload working on the query interface.
 */
#include "formwork/template_model/model/hardcoded_az_queries.hpp"

#include "formwork/template_model/model/list_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"

namespace formwork::template_model::hardcoded_az {
namespace {

class ModelAzQueries final : public AzQueries {
 public:
  explicit ModelAzQueries(const model::SemanticModel& m) : m_(m) {}
  bool is_from_intrinsic(std::string_view logical_id, std::string_view path) const override {
    return model::is_from_intrinsic(m_, logical_id, path);
  }
  resolver::ResolvedValuePtr resolve_deep(std::string_view logical_id, std::string_view path) const override {
    return model::resolve_deep(m_, logical_id, path);
  }
  resolver::ResolvedValuePtr resolve(std::string_view logical_id, std::string_view path) const override {
    return model::resolve(m_, logical_id, path);
  }
  // Each branch on its own: whether an intrinsic function made the value is asked at the path
  // the branch is written at.
  std::vector<AzAlternative> alternatives(std::string_view logical_id, std::string_view path) const override {
    std::vector<AzAlternative> out;
    for (auto& a : model::value_alternatives(m_, logical_id, path)) {
      // Alternatives without a value are dropped, so the result can be empty.
      if (!a.present()) continue;
      // An empty scenario names no branch, so the path is asked as given. This must run before the
      // push_back, which moves the scenario out.
      const bool intrinsic = a.scenario.empty()
                                 ? model::is_from_intrinsic(m_, logical_id, path)
                                 : model::is_from_intrinsic(m_, logical_id, model::branch_path(m_, logical_id, path, a.scenario));
      out.push_back(AzAlternative{std::move(a.value), std::move(a.scenario), intrinsic});
    }
    return out;
  }
  std::size_t list_positions(std::string_view logical_id, std::string_view path) const override {
    return model::list_positions(m_, logical_id, path);
  }

 private:
  // Held by reference, so the model must outlive the adapter.
  const model::SemanticModel& m_;
};

}  // namespace

std::vector<HardcodedAz> find(const model::SemanticModel& model, std::string_view logical_id,
                              std::string_view resource_type) {
  // The adapter argument selects the AzQueries overload, so this call does not recurse.
  return find(ModelAzQueries(model), logical_id, resource_type);
}

}  // namespace formwork::template_model::hardcoded_az
