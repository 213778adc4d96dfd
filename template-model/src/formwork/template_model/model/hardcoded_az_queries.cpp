#include "formwork/template_model/model/hardcoded_az_queries.hpp"

#include "formwork/template_model/model/queries.hpp"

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

 private:
  const model::SemanticModel& m_;
};

}  // namespace

std::vector<HardcodedAz> find(const model::SemanticModel& model, std::string_view logical_id,
                              std::string_view resource_type) {
  return find(ModelAzQueries(model), logical_id, resource_type);
}

}  // namespace formwork::template_model::hardcoded_az
