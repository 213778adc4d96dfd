#pragma once
// The input of the interpreters' fuzz targets: rule text, then (after a line "---") a document for
// the rules to read. The document's first byte scales it: how many copies of it a template holds
// (1 to 61) and how long a text each copy carries (up to 1 MiB in all), so that a few bytes grow
// into a template-sized document and costs that grow with what a rule reads can show. The rest
// is JSON; when it does not parse, the target's own small document stands in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace formwork::fuzzing {

struct FuzzInput {
  std::string_view rules;
  std::string_view document;  // JSON text, possibly malformed; empty when none was given
  std::size_t copies = 1;
  std::size_t text_bytes = 0;  // of the text each copy carries
};

inline FuzzInput split_input(std::string_view data) {
  FuzzInput in;
  const std::size_t at = data.find("\n---\n");
  if (at == std::string_view::npos) {
    in.rules = data;
    return in;
  }
  in.rules = data.substr(0, at);
  std::string_view rest = data.substr(at + 5);
  if (rest.empty()) return in;
  const auto scale = static_cast<unsigned char>(rest[0]);
  in.document = rest.substr(1);
  in.copies = 1 + (scale & 15U) * 4U;
  const unsigned doublings = scale >> 4 > 10 ? 10 : scale >> 4;
  in.text_bytes = (std::size_t{1024} << doublings) / in.copies;  // 1 KiB to 1 MiB in all
  return in;
}

// A template whose resources R0..Rn-1 each hold the document (or `fallback` when it is empty)
// and a long text: {"Resources": {"R0": {"Type": "AWS::S3::Bucket", "Properties": {"Doc": ...,
// "Text": "xx..."}}, ...}}. The document is written in as given; the caller parses the whole and
// falls back to its own small document when that fails.
inline std::string template_json(const FuzzInput& in, std::string_view fallback) {
  const std::string_view doc = in.document.empty() ? fallback : in.document;
  std::string out = "{\"Resources\":{";
  for (std::size_t i = 0; i < in.copies; ++i) {
    if (i != 0) out += ',';
    out += "\"R" + std::to_string(i) + "\":{\"Type\":\"AWS::S3::Bucket\",\"Properties\":{\"Doc\":";
    out.append(doc);
    out += ",\"Text\":\"";
    out.append(in.text_bytes, static_cast<char>('a' + i % 26));
    out += "\"}}";
  }
  out += "}}";
  return out;
}

}  // namespace formwork::fuzzing
