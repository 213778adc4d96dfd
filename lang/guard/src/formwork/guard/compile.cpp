#include <unordered_set>

#include "formwork/guard/ast.hpp"

namespace formwork::guard {

std::string Error::text() const {
  if (position.line == 0) return message;
  return "line " + std::to_string(position.line) + ", column " + std::to_string(position.column) + ": " + message;
}

const char* status_name(Status s) {
  switch (s) {
    case Status::Pass: return "PASS";
    case Status::Fail: return "FAIL";
    case Status::Skip: return "SKIP";
  }
  return "SKIP";
}

std::vector<std::string> RuleSet::rule_names() const {
  std::vector<std::string> out;
  for (const auto& r : file_->rules)
    if (r.params.empty()) out.push_back(r.name);
  return out;
}

Result<RuleSet> compile(std::string_view source) {
  auto parsed = parse(source);
  if (!parsed) return parsed.error();
  if (auto err = check(**parsed)) return *err;
  RuleSet set;
  set.file_ = std::shared_ptr<const RuleFile>(std::move(*parsed));
  return set;
}

}  // namespace formwork::guard
