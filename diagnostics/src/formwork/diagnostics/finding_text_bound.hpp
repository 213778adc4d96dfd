#pragma once
// The bound on the text one caller rule's findings carry in all. Their number is bounded
// elsewhere (findingsPerRule); this bounds their size, which a rule can make large by putting a
// long text, or a value that is long once written out, into each finding. A finding that would
// pass the bound is dropped, and so is every later one of the same rule; the engine then records
// the findingTextPerRule budget, which the report shows through its budget finding.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formwork/diagnostics/diagnostic.hpp"

namespace formwork::diagnostics {

inline constexpr std::size_t kMaxFindingTextPerRule = std::size_t{16} << 20;

class FindingTextBound {
 public:
  FindingTextBound() = default;
  explicit FindingTextBound(std::size_t limit) : limit_(limit) {}
  // Charges `bytes` of finding text to `rule_id`: false, and nothing charged, when they would
  // pass the rule's bound (which then stays reached for that rule).
  bool admit(std::string_view rule_id, std::size_t bytes) {
    auto it = used_.find(rule_id);
    if (it == used_.end()) it = used_.emplace(std::string(rule_id), 0).first;
    if (it->second > limit_ || bytes > limit_ - it->second) {
      it->second = limit_ + 1;
      reached_ = true;
      return false;
    }
    it->second += bytes;
    return true;
  }
  // True once some rule's findings were dropped.
  bool reached() const { return reached_; }
  std::size_t limit() const { return limit_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> used_;
  std::size_t limit_ = kMaxFindingTextPerRule;
  bool reached_ = false;
};

// The text a finding carries that its rule chose: message, suggested fix, category and property
// path.
inline std::size_t finding_text_size(const Diagnostic& d) {
  std::size_t n = d.message.size();
  if (d.suggested_fix) n += d.suggested_fix->size();
  if (d.category) n += d.category->size();
  if (d.property_path) n += d.property_path->size();
  return n;
}

}  // namespace formwork::diagnostics
