#pragma once
// The findings one check may record for one template. A hostile template can repeat one
// mistake millions of times (the same key over and over); past either bound the check keeps
// counting nothing more, records no further finding, and the model reports the
// `findingsPerRule` budget instead.
#include <cstddef>

#include "formwork/diagnostics/finding_text_bound.hpp"

namespace formwork::template_model::parser {

inline constexpr std::size_t MAX_FINDINGS_PER_RULE = 10000;
// The findings of one validation, all rules together: many rules that each stay within their own
// bound could otherwise still build a report without end (the `findingsPerValidation` budget).
inline constexpr std::size_t MAX_FINDINGS_PER_VALIDATION = 100000;
// Bytes of message and path text those findings may hold together are bounded as every rule's
// findings are (diagnostics::kMaxFindingTextPerRule).

class FindingBound {
 public:
  // Whether `findings` more findings whose texts take `text_bytes` each fit; counts them when
  // they do.
  bool admit(std::size_t findings, std::size_t text_bytes) {
    const std::size_t bytes = findings * text_bytes;
    if (reached_ || findings > MAX_FINDINGS_PER_RULE - count_ || text_bytes > diagnostics::kMaxFindingTextPerRule ||
        bytes > diagnostics::kMaxFindingTextPerRule - bytes_) {
      reached_ = true;
      return false;
    }
    count_ += findings;
    bytes_ += bytes;
    return true;
  }
  // Whether a finding was refused.
  bool reached() const { return reached_; }

 private:
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  bool reached_ = false;
};

}  // namespace formwork::template_model::parser
