/*
 * Runs libyaml over a text and passes its events, one at a time, to a receiver until the stream
 * ends, the receiver wants no more or an error occurs. Each event is translated and delivered
 * before libyaml's copy is freed, which is why the views in it last just for the call. Anchor
 * names are replaced by numeric ids on the way, and aliases carry the id of their target. Errors
 * from libyaml and undefined aliases come back as a value; their byte offsets are worked out from
 * the text, because libyaml's marks count characters.
 */
#include "formwork/template_model/parser/yaml_events.hpp"

#include <yaml.h>

#include <string>
#include <unordered_map>

#include <fmt/format.h>

namespace formwork::template_model::parser {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Byte offset of the character with the given index; the parser skips a leading byte-order mark
// without counting it.
std::uint64_t byte_offset_of_char(std::string_view text, std::uint64_t char_index) {
  // With a byte-order mark before "é: x", index 1 gives 3 + 2 = 5: the mark's three bytes are
  // added but not counted as a character.
  std::size_t i = text.starts_with(kBom) ? kBom.size() : 0;
  std::uint64_t chars = 0;
  while (i < text.size() && chars < char_index) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The width comes from the lead byte alone, so the text must already be valid UTF-8; load_yaml
    // checks that before parsing. An index past the end gives the text's size.
    std::size_t width = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    i += width;
    ++chars;
  }
  return i < text.size() ? i : text.size();
}

// Line (1-based) and character column (0-based) of a byte offset, counting line feeds.
void position_of_byte(std::string_view text, std::uint64_t offset, std::uint32_t& line,
                      std::uint32_t& column) {
  line = 1;
  column = 0;
  const std::size_t stop = offset < text.size() ? static_cast<std::size_t>(offset) : text.size();
  for (std::size_t i = 0; i < stop; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      // Continuation bytes move neither counter, so a multi-byte character adds one column.
      ++line;
      column = 0;
    } else if ((b & 0xC0) != 0x80) {
      ++column;
    }
  }
}

ScalarStyle style_of(yaml_scalar_style_t s) {
  switch (s) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

void set_tag(YamlEvent& out, const yaml_char_t* tag) {
  if (tag == nullptr) return;
  // libyaml has already expanded "!!int" to its long form, so the core prefix is tested first.
  // "!Ref" splits into "!" and "Ref"; any other tag goes whole into the suffix with an empty
  // handle. The suffix points into the event's memory.
  std::string_view t(reinterpret_cast<const char*>(tag));
  out.has_tag = true;
  if (t.starts_with(YAML_CORE_TAG_HANDLE)) {
    out.tag_handle = YAML_CORE_TAG_HANDLE;
    out.tag_suffix = t.substr(YAML_CORE_TAG_HANDLE.size());
  } else if (t.starts_with("!")) {
    out.tag_handle = "!";
    out.tag_suffix = t.substr(1);
  } else {
    out.tag_handle = std::string_view{};
    out.tag_suffix = t;
  }
}

// Frees the event's buffers at the end of the scope. It holds a reference, so the event must be
// declared before it.
struct EventRelease {
  explicit EventRelease(yaml_event_t& e) : event(e) {}
  yaml_event_t& event;
  EventRelease(const EventRelease&) = delete;
  EventRelease& operator=(const EventRelease&) = delete;
  ~EventRelease() { yaml_event_delete(&event); }
};

// Owns the libyaml parser for one run. Copying is disabled because two copies would free the same
// parser buffers.
class Driver {
 public:
  Driver(std::string_view text, YamlEventReceiver& receiver) : text_(text), receiver_(receiver) {
    yaml_parser_initialize(&parser_);
    // libyaml reads from this memory without copying it, so the text must outlive the driver.
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Driver() { yaml_parser_delete(&parser_); }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  std::optional<YamlSyntaxError> run() {
    while (true) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) return parser_error();
      // The event's texts are freed however delivery ends, a failed allocation included.
      const EventRelease release{event};
      bool done = event.type == YAML_STREAM_END_EVENT;
      auto err = deliver(event);
      if (err) return err;
      // Asked after each delivery, so a receiver that gives up gets no further event. The stream
      // end is itself delivered before the loop stops.
      if (done || !receiver_.wants_more()) return std::nullopt;
    }
  }

 private:
  YamlMark mark_of(const yaml_mark_t& m) const {
    YamlMark out;
    // libyaml counts lines and columns from 0. Just the line is shifted here; the column gets its
    // 1 where messages are built.
    out.line = static_cast<std::uint32_t>(m.line + 1);
    out.column = static_cast<std::uint32_t>(m.column);
    out.offset = m.index;
    return out;
  }

  std::uint32_t define_anchor(const yaml_char_t* anchor) {
    if (anchor == nullptr) return 0;
    // Ids start at 1, as 0 means no anchor. Redefining a name gives it a new id, and later aliases
    // get the latest one. A collection's anchor is registered when it opens, so an alias inside it
    // already finds an id although the collection is unfinished.
    std::uint32_t id = ++last_anchor_id_;
    anchors_[reinterpret_cast<const char*>(anchor)] = id;
    return id;
  }

  std::optional<YamlSyntaxError> deliver(const yaml_event_t& event) {
    YamlEvent out;
    out.mark = mark_of(event.start_mark);
    switch (event.type) {
      case YAML_STREAM_START_EVENT: out.kind = YamlEventKind::StreamStart; break;
      case YAML_STREAM_END_EVENT: out.kind = YamlEventKind::StreamEnd; break;
      case YAML_DOCUMENT_START_EVENT: out.kind = YamlEventKind::DocumentStart; break;
      case YAML_DOCUMENT_END_EVENT: out.kind = YamlEventKind::DocumentEnd; break;
      case YAML_MAPPING_START_EVENT:
        out.kind = YamlEventKind::MappingStart;
        out.anchor_id = define_anchor(event.data.mapping_start.anchor);
        set_tag(out, event.data.mapping_start.tag);
        break;
      case YAML_MAPPING_END_EVENT: out.kind = YamlEventKind::MappingEnd; break;
      case YAML_SEQUENCE_START_EVENT:
        out.kind = YamlEventKind::SequenceStart;
        out.anchor_id = define_anchor(event.data.sequence_start.anchor);
        set_tag(out, event.data.sequence_start.tag);
        break;
      case YAML_SEQUENCE_END_EVENT: out.kind = YamlEventKind::SequenceEnd; break;
      case YAML_SCALAR_EVENT:
        out.kind = YamlEventKind::Scalar;
        out.anchor_id = define_anchor(event.data.scalar.anchor);
        set_tag(out, event.data.scalar.tag);
        out.text = std::string_view(reinterpret_cast<const char*>(event.data.scalar.value),
                                    event.data.scalar.length);
        out.style = style_of(event.data.scalar.style);
        break;
      case YAML_ALIAS_EVENT: {
        out.kind = YamlEventKind::Alias;
        auto it = anchors_.find(reinterpret_cast<const char*>(event.data.alias.anchor));
        // libyaml reports aliases by name without checking them, so an unknown name is caught here
        // and the event is not delivered.
        if (it == anchors_.end()) {
          YamlSyntaxError e;
          e.line = out.mark.line;
          e.column = out.mark.column;
          e.text = fmt::format("found undefined alias at byte {} line {} column {}",
                               byte_offset_of_char(text_, out.mark.offset), e.line, e.column + 1);
          return e;
        }
        out.anchor_id = it->second;
        break;
      }
      default: return std::nullopt;
    }
    receiver_.on_event(out);
    return std::nullopt;
  }

  YamlSyntaxError parser_error() const {
    YamlSyntaxError e;
    std::string description = parser_.problem ? parser_.problem : "unknown error";
    // The context goes first, as in "while parsing a block mapping, did not find expected key".
    if (parser_.context) description = std::string(parser_.context) + ", " + description;
    std::uint64_t offset = 0;
    // Reader errors carry a byte offset and no mark, so line and column are derived from the
    // offset. The other errors carry a mark in characters, and the byte offset is derived from
    // that instead.
    if (parser_.error == YAML_READER_ERROR || parser_.error == YAML_MEMORY_ERROR) {
      offset = parser_.problem_offset;
      position_of_byte(text_, offset, e.line, e.column);
    } else {
      e.line = static_cast<std::uint32_t>(parser_.problem_mark.line + 1);
      e.column = static_cast<std::uint32_t>(parser_.problem_mark.column);
      offset = byte_offset_of_char(text_, parser_.problem_mark.index);
    }
    e.text = fmt::format("{} at byte {} line {} column {}", description, offset, e.line, e.column + 1);
    return e;
  }

  std::string_view text_;
  YamlEventReceiver& receiver_;
  yaml_parser_t parser_;
  std::unordered_map<std::string, std::uint32_t> anchors_;
  std::uint32_t last_anchor_id_ = 0;
};

}  // namespace

std::optional<YamlSyntaxError> run_yaml_events(std::string_view text, YamlEventReceiver& receiver) {
  // A local driver means the parser is released on every way out, including an exception thrown by
  // the receiver.
  Driver driver(text, receiver);
  return driver.run();
}

}  // namespace formwork::template_model::parser
