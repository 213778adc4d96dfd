#pragma once
// One caller rule file, already read: `name` labels it in messages and logs (typically its
// path; a Guard file's pack name is taken from it), `content` is the whole text.
#include <string>

namespace formwork::rules {

struct ExternalRuleSource {
  std::string name;
  std::string content;
  friend bool operator==(const ExternalRuleSource&, const ExternalRuleSource&) = default;
};

}  // namespace formwork::rules
