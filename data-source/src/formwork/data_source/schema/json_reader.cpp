/*
 * Reads JSON through the parser's event interface, with one handler that builds the value and one
 * that only tracks depth. A handler that returns false stops the parse, and the message it stored
 * becomes the error. Depth limit and message trimming exist in both handlers and have to change
 * together, or `check_json` and `parse_json` would report different errors for the same text.
 */
#include "formwork/data_source/schema/json_reader.hpp"

#include <vector>

namespace formwork::data_source::schema_json {

namespace {

// Builds the value the way the library's own DOM builder does, with a depth
// limit and a record of repeated member names.
class LimitedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // A null `duplicates` turns off the recording only; a repeated name still ends up with its last
  // value.
  LimitedBuilder(std::size_t max_depth, DuplicateIndex* duplicates)
      : max_depth_(max_depth), duplicates_(duplicates) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  // JSON text has no binary values; the event interface merely requires the method.
  bool binary(binary_t&) { return put(Json(nullptr)); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Json& obj = *stack_.back();
    if (duplicates_ && obj.contains(k)) {
      const auto* storage = obj.get_ptr<const Json::object_t*>();
      // `try_emplace` leaves an existing entry alone, so an object that repeats a and later b is
      // recorded with a.
      duplicates_->try_emplace(storage, k);
      // Keep the replaced value alive until parsing ends so that no later object
      // takes over its address while the index still names it.
      replaced_.push_back(std::move(obj[k]));
    }
    // Creates the member as null and remembers its place; the value event that follows fills it.
    slot_ = &obj[k];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    // Drop the library's "[json.exception.parse_error.N] " tag.
    if (!error_.empty() && error_.front() == '[') {
      auto close_at = error_.find("] ");
      if (close_at != std::string::npos) error_.erase(0, close_at + 2);
    }
    return false;
  }

  // A move hands over the same member storage, so the addresses in the duplicate index still match
  // the returned value.
  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Stores a value where the parser currently stands, as the root, an array element or the member
  // named last, and returns its final address so that `open` can push it.
  Json* place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      // This address stays good while the element is open, because an array grows only when it is
      // on top of the stack.
      return &top.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  bool open(Json::value_t kind) {
    // Checked before the container is stored: with a limit of 2, `[[1]]` passes and a third
    // bracket is refused. A limit of 0 admits only scalars.
    if (stack_.size() >= max_depth_) {
      error_ = "JSON nested deeper than " + std::to_string(max_depth_) +
               " levels of arrays and objects";
      return false;
    }
    stack_.push_back(place(Json(kind)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  DuplicateIndex* duplicates_;
  Json root_;
  std::vector<Json*> stack_;
  // Set by `key` just before each member value. A nested object overwrites it, which does no harm
  // because the outer object's next member sets it again.
  Json* slot_ = nullptr;
  std::vector<Json> replaced_;
  std::string error_;
};

// The same checks as `LimitedBuilder` with nothing built.
class Checker {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Scalars and names are accepted unseen, so repeated member names are not noticed here.
  explicit Checker(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool key(string_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    if (!error_.empty() && error_.front() == '[') {
      auto close_at = error_.find("] ");
      if (close_at != std::string::npos) error_.erase(0, close_at + 2);
    }
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool open() {
    // The counter stands in for the builder's stack size, so both handlers refuse at the same
    // bracket.
    if (depth_ >= max_depth_) {
      error_ = "JSON nested deeper than " + std::to_string(max_depth_) + " levels of arrays and objects";
      return false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::string error_;
};

}  // namespace

// Success always holds true; a text that fails gives an error, never a false value.
Result<bool, std::string> check_json(std::string_view text, std::size_t max_depth) {
  Checker checker(max_depth);
  // Strict mode also refuses anything but white space after the value, such as `1 2`.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &checker, Json::input_format_t::json, /*strict=*/true);
  if (!ok) {
    std::string message = checker.error();
    if (message.empty()) message = "malformed JSON";
    return make_err(std::move(message));
  }
  return true;
}

// After an error the partly built value is destroyed with the builder, so entries already added to
// `duplicates` no longer refer to live objects.
Result<Json, std::string> parse_json(std::string_view text, std::size_t max_depth,
                                     DuplicateIndex* duplicates) {
  LimitedBuilder builder(max_depth, duplicates);
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                            /*strict=*/true);
  if (!ok) {
    std::string message = builder.error();
    // Covers a parse that stopped without leaving a message.
    if (message.empty()) message = "malformed JSON";
    return make_err(std::move(message));
  }
  return builder.take();
}

}  // namespace formwork::data_source::schema_json
