#pragma once
// Names formwork::Json without the JSON library's full header, for headers that only declare
// functions or references over it. Sources that build or read values include json.hpp, which
// defines the object type declared here.
#include <nlohmann/json_fwd.hpp>

namespace formwork {
namespace detail {
// The insertion-ordered, hash-indexed object type of formwork::Json (defined in json.hpp).
template <class Key, class T, class IgnoredCompare = void, class IgnoredAllocator = void>
class HashedObject;
}  // namespace detail

using Json = nlohmann::basic_json<detail::HashedObject>;
}  // namespace formwork
