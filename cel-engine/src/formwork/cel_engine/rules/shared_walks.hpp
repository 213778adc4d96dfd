#pragma once
// Walks of the built-in rules over property values, answered once per evaluation for a value
// the model holds in many places: a serverless global that every function takes is one value
// in the model, and walking it again for each function would make n globals over n functions
// cost n² however little either holds.
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "formwork/template_model/resolver/shared_identity.hpp"

namespace formwork::cel_engine::rules {

// Keys and values the built-in rules' walks over property values visited on this thread: the
// work a test bounds.
inline thread_local std::uint64_t t_walked_nodes = 0;

namespace test_hooks {
inline std::uint64_t walked_nodes() { return t_walked_nodes; }
}  // namespace test_hooks

// The answers of one walk, by the shared value's identity (template_model::resolver::
// shared_identity). Lives for one evaluation, while the model holds every value it names, so
// no address is reused while it is kept.
template <class Answer>
class SharedWalks {
 public:
  // The walk's answer for `value`: made by `walk(*value)` the first time a shared value is
  // asked for and kept, made each time for a value held once.
  template <class Walk>
  const Answer& answer(const template_model::resolver::ResolvedValuePtr& value, Walk&& walk) {
    const void* key = template_model::resolver::shared_identity(value);
    if (key == nullptr) {
      once_ = walk(*value);
      return once_;
    }
    if (auto hit = kept_.find(key); hit != kept_.end()) return hit->second;
    Answer made = walk(*value);
    return kept_.emplace(key, std::move(made)).first->second;
  }

 private:
  std::unordered_map<const void*, Answer> kept_;
  Answer once_{};
};

}  // namespace formwork::cel_engine::rules
