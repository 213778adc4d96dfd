// `eval_template_size_and_transforms`: the size of the template body against the limits of
// the service, and parameter AllowedPattern texts the service would not accept.
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "formwork/cel_engine/rules/structure.hpp"
#include "formwork/cel_engine/rules/structure_frame.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::structure {
namespace {

using diagnostics::Diagnostic;
using validation_engine::make_resource_diagnostic;

// A template passed in the request may hold 51,200 bytes; one read from S3 (TemplateURL) 1 MB.
constexpr std::uint64_t MAX_BODY_BYTES = 1'048'576;
constexpr std::uint64_t MAX_INLINE_BODY_BYTES = 51'200;

}  // namespace

std::vector<Diagnostic> eval_template_size_and_transforms(const EvalContext& ctx) {
  std::vector<Diagnostic> out;
  if (const std::uint64_t size = ctx.model->body_size; size > MAX_INLINE_BODY_BYTES) {
    if (size > MAX_BODY_BYTES) {
      out.push_back(make_resource_diagnostic(
          "E1002", fmt::format("Template body size {} exceeds maximum of 1,048,576 bytes (1 MB)", size), *ctx.model,
          {}, {}));
    } else {
      out.push_back(make_resource_diagnostic(
          "E1002",
          fmt::format("Template body size {} exceeds 51,200 bytes. Use S3 for templates up to 1,048,576 bytes (1 MB)",
                      size),
          *ctx.model, {}, {}));
    }
  }
  for (const auto& [name, info] : ctx.model->parameters) {
    if (!info.allowed_pattern) continue;
    const std::string& pattern = *info.allowed_pattern;
    if (formwork::patterns::ecma::is_service_valid(pattern)) continue;
    out.push_back(make_resource_diagnostic(
        "I2003", fmt::format("Parameter '{}' AllowedPattern '{}' is not a valid regular expression", name, pattern),
        *ctx.model, {}, fmt::format("Parameters/{}/AllowedPattern", name)));
  }
  return out;
}

}  // namespace formwork::cel_engine::rules::structure
