#pragma once
// The members of a JSON object document, found without decoding their values: each name
// (unescaped) with the text of its value, in document order. Lets a large document be
// indexed at once and its values read one by one when they are first needed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace formwork::data_source {

// Calls `member(name, value_text)` for each member of the object `text`. Checks the
// structure only: one object, names that are strings, values whose strings and brackets
// match (at most `max_depth` deep), and nothing but white space after the object; the
// values' own contents are left to whoever reads them. Returns the error text of damaged
// structure ("... at byte N"), after calling `member` for the members before it.
std::optional<std::string> for_each_member(std::string_view text, std::size_t max_depth,
                                           const std::function<void(std::string, std::string_view)>& member);

// How nested values are passed over: with the widest compares the processor has (chosen once
// per process), or with the compares every x86-64 processor has. Both find the same members
// and the same errors; tests run their cases through each.
enum class MemberScan { Widest, Portable };
std::optional<std::string> for_each_member(std::string_view text, std::size_t max_depth,
                                           const std::function<void(std::string, std::string_view)>& member,
                                           MemberScan scan);
// Whether this processor has the compares the widest scan uses beyond the portable one.
bool wide_member_scan_available();

}  // namespace formwork::data_source
