#pragma once
// Drives the libyaml event parser over template text and hands every event, with its position,
// to a receiver. Anchors get positive ids in the order they are defined (0 means no anchor); an
// alias to a name that was never defined stops the parser with an error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formwork/template_model/parser/yaml11.hpp"

namespace formwork::template_model::parser {

// Line 1-based, column 0-based and counted in characters; offset in characters from the start
// of the text (error texts convert it to bytes).
struct YamlMark {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
  std::uint64_t offset = 0;
};

enum class YamlEventKind : std::uint8_t {
  StreamStart,
  StreamEnd,
  DocumentStart,
  DocumentEnd,
  MappingStart,
  MappingEnd,
  SequenceStart,
  SequenceEnd,
  Scalar,
  Alias,
};

// The handle of a core tag ("!!name").
inline constexpr std::string_view YAML_CORE_TAG_HANDLE = "tag:yaml.org,2002:";

// One event; the views are valid only during the receiver call.
struct YamlEvent {
  YamlEventKind kind = YamlEventKind::StreamStart;
  YamlMark mark;
  std::string_view text;                   // Scalar
  ScalarStyle style = ScalarStyle::Plain;  // Scalar
  std::uint32_t anchor_id = 0;             // Scalar, MappingStart, SequenceStart; Alias: its target
  bool has_tag = false;
  std::string_view tag_handle;  // "!" for short tags, YAML_CORE_TAG_HANDLE for "!!", else ""
  std::string_view tag_suffix;
};

class YamlEventReceiver {
 public:
  virtual ~YamlEventReceiver() = default;
  virtual void on_event(const YamlEvent& event) = 0;
  // False once the receiver has given up on the text; parsing then stops early.
  virtual bool wants_more() const { return true; }
};

// A syntax error of the event parser. `text` reads "{} at byte {} line {} column {}"
// (description, byte offset, line, column + 1).
struct YamlSyntaxError {
  std::string text;
  std::uint32_t line = 1;    // 1-based
  std::uint32_t column = 0;  // 0-based
};

// Runs the parser over the whole stream (every document), or until the receiver wants no more;
// none when no syntax error was met.
std::optional<YamlSyntaxError> run_yaml_events(std::string_view text, YamlEventReceiver& receiver);

}  // namespace formwork::template_model::parser
