/*
 * Supplies what the engines share: the text of a pipeline error, the merged list of rules and the
 * text of a caught exception. The rule list is built from the two metadata maps that an engine
 * provides.
 */
#include "formwork/validation_engine/engine/engine.hpp"

#include <algorithm>

namespace formwork::validation_engine::engine {

std::string ValidationError::text() const {
  if (const auto* e = parse_error()) return e->display();
  return std::get<std::string>(v_);
}

std::vector<RuleInfo> ValidationEngine::list_rules() const {
  return build_rule_list(rule_metadata(), external_rule_metadata());
}

std::vector<RuleInfo> build_rule_list(const RuleMetadataMap& builtin, const RuleMetadataMap& external) {
  std::vector<RuleInfo> out;
  out.reserve(builtin.size() + external.size());
  for (const auto* map : {&builtin, &external}) {
    for (const auto& [id, entry] : *map)
      out.push_back(RuleInfo{id, entry.severity, entry.category, entry.description, entry.origin});
  }
  // Each map is in identifier order, but one follows the other here; stability keeps the built-in
  // entry first when both hold the same identifier.
  std::stable_sort(out.begin(), out.end(), [](const RuleInfo& a, const RuleInfo& b) {
    return std::string_view(a.id) < std::string_view(b.id);
  });
  return out;
}

std::string panic_message(const std::exception_ptr& payload) {
  static constexpr std::string_view NOT_TEXT = "Panic payload was not a string";
  if (!payload) return std::string(NOT_TEXT);
  try {
    // Rethrowing is how the exception's type is reached, since the pointer hides it.
    std::rethrow_exception(payload);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s != nullptr ? std::string(s) : std::string(NOT_TEXT);
  } catch (...) {
    return std::string(NOT_TEXT);
  }
}

}  // namespace formwork::validation_engine::engine
