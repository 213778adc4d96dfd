#define PCRE2_CODE_UNIT_WIDTH 8
#include "formwork/patterns/ecma_pattern.hpp"

#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "formwork/unicode/utf8.hpp"

namespace formwork::patterns::ecma {

namespace {

struct Pcre2CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

// The match context carrying the step and depth limits, shared by every match.
pcre2_match_context* match_context() {
  static pcre2_match_context* const ctx = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    if (c == nullptr) throw std::bad_alloc();
    pcre2_set_match_limit(c, BACKTRACK_MATCH_LIMIT);
    pcre2_set_depth_limit(c, BACKTRACK_DEPTH_LIMIT);
    return c;
  }();
  return ctx;
}

struct BacktrackingProgram {
  std::unique_ptr<pcre2_code, Pcre2CodeDeleter> code;
};

// A valid text no engine was allowed to build within the compile budget.
struct NoProgram {};

// One class of ASCII characters repeated, anchored at both ends: matched by counting
// (see `detail::run_of_one_class`). A subject with a character beyond ASCII holds a
// character in no such class.
struct RunProgram {
  detail::RunOfOneClass run;

  MatchResult match(std::string_view text) const {
    if (text.size() < run.min || text.size() > run.max) return MatchResult::NoMatch;
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x80 || !run.members.test(b)) return MatchResult::NoMatch;
    }
    return MatchResult::Match;
  }
};

std::atomic<std::size_t> linear_work{0};
std::atomic<std::size_t> backtracking_work{0};
std::atomic<std::size_t> late_whole_work{0};

CompiledPatternPtr build(std::string_view text, bool ascii_first);

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

MatchResult linear_match(const re2::RE2& re, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re) ? MatchResult::Match
                                                                                 : MatchResult::NoMatch;
}

// A linear-time program built for subjects of ASCII characters only, and the whole
// program, built from the same text when a subject with any other character first
// needs it.
struct AsciiFirstProgram {
  std::unique_ptr<re2::RE2> ascii;
  std::string source;  // the text given to `compile`
  std::once_flag once;
  CompiledPatternPtr whole;
  // Set once the whole build has chosen another engine or text than the one the ASCII
  // program was narrowed from (the engine refused the whole program): from then on that
  // choice answers every subject, as it would have from the start.
  std::atomic<bool> whole_differs{false};

  const CompiledPattern* whole_program(const std::string& engine_text) {
    std::call_once(once, [&] {
      late_whole_work.fetch_add(1, std::memory_order_relaxed);
      whole = build(source, false);
      whole_differs.store(!whole || whole->engine() != Engine::Linear || whole->engine_text() != engine_text,
                          std::memory_order_release);
    });
    return whole.get();
  }

  // The whole program when it answers instead of the ASCII one, else null.
  const CompiledPattern* replacement(const std::string& engine_text) {
    return whole_differs.load(std::memory_order_acquire) ? whole_program(engine_text) : nullptr;
  }
};

}  // namespace

struct CompiledPattern::Impl {
  std::string engine_text;
  std::variant<std::unique_ptr<re2::RE2>, BacktrackingProgram, NoProgram, std::unique_ptr<AsciiFirstProgram>,
               RunProgram>
      program;
  std::size_t memory = 0;
};

CompiledPattern::CompiledPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompiledPattern::~CompiledPattern() = default;

Engine CompiledPattern::engine() const {
  if (const auto* first = std::get_if<std::unique_ptr<AsciiFirstProgram>>(&impl_->program)) {
    const CompiledPattern* whole = (*first)->replacement(impl_->engine_text);
    return whole != nullptr ? whole->engine() : Engine::Linear;
  }
  if (std::holds_alternative<std::unique_ptr<re2::RE2>>(impl_->program) ||
      std::holds_alternative<RunProgram>(impl_->program)) {
    return Engine::Linear;
  }
  if (std::holds_alternative<BacktrackingProgram>(impl_->program)) return Engine::Backtracking;
  return Engine::OverBudget;
}

const std::string& CompiledPattern::engine_text() const {
  if (const auto* first = std::get_if<std::unique_ptr<AsciiFirstProgram>>(&impl_->program)) {
    if (const CompiledPattern* whole = (*first)->replacement(impl_->engine_text)) return whole->engine_text();
  }
  return impl_->engine_text;
}

std::size_t CompiledPattern::memory_estimate() const { return impl_->memory; }

MatchResult CompiledPattern::is_match(std::string_view text) const {
  if (const auto* re = std::get_if<std::unique_ptr<re2::RE2>>(&impl_->program)) return linear_match(**re, text);
  if (const auto* run = std::get_if<RunProgram>(&impl_->program)) return run->match(text);
  if (const auto* first = std::get_if<std::unique_ptr<AsciiFirstProgram>>(&impl_->program)) {
    AsciiFirstProgram& program = **first;
    if (const CompiledPattern* whole = program.replacement(impl_->engine_text)) return whole->is_match(text);
    if (is_ascii(text)) return linear_match(*program.ascii, text);
    const CompiledPattern* whole = program.whole_program(impl_->engine_text);
    return whole != nullptr ? whole->is_match(text) : MatchResult::Undecided;
  }
  if (std::holds_alternative<NoProgram>(impl_->program)) return MatchResult::Undecided;
  const auto& program = std::get<BacktrackingProgram>(impl_->program);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(program.code.get(), nullptr);
  if (data == nullptr) return MatchResult::Undecided;
  const int rc = pcre2_match(program.code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data, match_context());
  pcre2_match_data_free(data);
  if (rc >= 0) return MatchResult::Match;
  if (rc == PCRE2_ERROR_NOMATCH) return MatchResult::NoMatch;
  // A step, depth or heap limit, or any other engine failure: the engine has not
  // decided, which is not the same as "no match".
  return MatchResult::Undecided;
}

namespace {

// Why the linear-time engine refused a text: not a pattern it reads; a program it
// found past its memory limit while building; or an estimate past the budget, so that
// it never read the text.
enum class Refusal { Syntax, Budget, Estimate };

// How many times smaller than the whole program the ASCII one must be estimated.
constexpr std::size_t ASCII_FIRST_GAIN = 2;

re2::RE2::Options linear_options() {
  re2::RE2::Options options;
  options.set_max_mem(LINEAR_MAX_MEM);
  options.set_log_errors(false);
  return options;
}

// The linear-time engine for a large program, built first for subjects of ASCII
// characters only; nothing when the text is not one to build that way, or when the
// engine does not read the whole text (the caller then builds it whole and meets the
// same refusal).
std::unique_ptr<CompiledPattern> build_ascii_first(const std::string& text, std::string_view source,
                                                   std::size_t estimate) {
  const auto narrowed = detail::ascii_restricted(text);
  if (!narrowed) return nullptr;
  // Worth it only when the classes narrowed make most of the program: a text of long
  // plain ASCII classes is no smaller narrowed.
  if (detail::estimate_linear_program(*narrowed) * ASCII_FIRST_GAIN > estimate) return nullptr;
  // Whether the engine parses the whole text, without building its program: with no room
  // for a single instruction, a text it parses is refused as too large, and any other
  // refusal is the one the whole build would meet.
  re2::RE2::Options probe_options = linear_options();
  probe_options.set_max_mem(3);
  const re2::RE2 probe(text, probe_options);
  if (probe.ok() || probe.error_code() != re2::RE2::ErrorPatternTooLarge) return nullptr;
  auto ascii = std::make_unique<re2::RE2>(*narrowed, linear_options());
  if (!ascii->ok()) return nullptr;
  const auto ascii_size = static_cast<std::size_t>(ascii->ProgramSize());
  linear_work.fetch_add(ascii_size, std::memory_order_relaxed);
  auto program = std::make_unique<AsciiFirstProgram>();
  program->ascii = std::move(ascii);
  program->source = std::string(source);
  auto impl = std::make_unique<CompiledPattern::Impl>();
  // Both programs, the whole one at its estimate, as the whole may be built later.
  impl->memory = 2048 + 2 * text.size() + 32 * (estimate + ascii_size) + source.size();
  impl->engine_text = text;
  impl->program = std::move(program);
  return std::make_unique<CompiledPattern>(std::move(impl));
}

// The linear-time engine, asked only for texts whose estimated program is within the
// budget; nothing when it refuses the text. With `ascii_first`, a large program is built
// first for ASCII subjects only (see LINEAR_ASCII_FIRST_MIN); `source` is the text given
// to `compile`, from which the whole program is then built.
std::unique_ptr<CompiledPattern> build_fast(const std::string& text, std::string_view source, bool ascii_first,
                                            Refusal& why) {
  const std::size_t estimate = detail::estimate_linear_program(text);
  if (estimate > LINEAR_MAX_PROGRAM) {
    why = Refusal::Estimate;
    return nullptr;
  }
  if (ascii_first) {
    // A text of one repeated class of ASCII characters needs no program at all.
    if (auto run = detail::run_of_one_class(text)) {
      auto impl = std::make_unique<CompiledPattern::Impl>();
      impl->memory = 512 + 2 * text.size();
      impl->engine_text = text;
      impl->program = RunProgram{*run};
      return std::make_unique<CompiledPattern>(std::move(impl));
    }
    if (estimate >= LINEAR_ASCII_FIRST_MIN) {
      if (auto p = build_ascii_first(text, source, estimate)) return p;
    }
  }
  linear_work.fetch_add(estimate, std::memory_order_relaxed);
  auto re = std::make_unique<re2::RE2>(text, linear_options());
  if (!re->ok()) {
    why = re->error_code() == re2::RE2::ErrorPatternTooLarge ? Refusal::Budget : Refusal::Syntax;
    return nullptr;
  }
  auto impl = std::make_unique<CompiledPattern::Impl>();
  // Instructions plus the parsed forms the engine keeps beside them.
  impl->memory = 2048 + 2 * text.size() + 32 * static_cast<std::size_t>(re->ProgramSize());
  impl->engine_text = text;
  impl->program = std::move(re);
  return std::make_unique<CompiledPattern>(std::move(impl));
}

// The backtracking engine; nothing when it refuses the text. Its compiled form is
// bounded by the engine itself (a text whose program would pass it is "too large").
std::unique_ptr<CompiledPattern> build_backtracking(const std::string& text, bool& too_large) {
  static pcre2_compile_context* const compile_ctx = [] {
    pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
    if (c == nullptr) throw std::bad_alloc();
    pcre2_set_newline(c, PCRE2_NEWLINE_LF);
    pcre2_set_max_pattern_length(c, ENGINE_MAX_PATTERN_BYTES);
    return c;
  }();
  backtracking_work.fetch_add(1, std::memory_order_relaxed);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // UTF-8 text; "$" only at the very end; malformed UTF-8 in a subject is no failure.
  const std::uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error,
                                   &offset, compile_ctx);
  if (code == nullptr) {
    // Counts, program size and nesting past the engine's own limits: the text is a
    // pattern, only too costly to build.
    too_large = error == PCRE2_ERROR_PATTERN_TOO_LARGE || error == PCRE2_ERROR_QUANTIFIER_TOO_BIG ||
                error == PCRE2_ERROR_PATTERN_TOO_COMPLICATED || error == PCRE2_ERROR_HEAP_FAILED;
    return nullptr;
  }
  auto impl = std::make_unique<CompiledPattern::Impl>();
  std::size_t size = 0;
  pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
  impl->memory = 512 + 2 * text.size() + size;
  impl->engine_text = text;
  impl->program = BacktrackingProgram{std::unique_ptr<pcre2_code, Pcre2CodeDeleter>(code)};
  return std::make_unique<CompiledPattern>(std::move(impl));
}

// Tries the engines in order of preference; the first success wins. A text that some
// engine reads but only past the compile budget, and that no engine builds within it,
// is a pattern without a program: every match is undecided.
CompiledPatternPtr build(std::string_view text, bool ascii_first) {
  const std::string translated = detail::translate(text);
  bool over_budget = false;
  for (const std::string_view candidate : {text, std::string_view(translated)}) {
    if (auto fast = detail::adapt_for_linear(candidate)) {
      Refusal why = Refusal::Syntax;
      if (auto p = build_fast(*fast, text, ascii_first, why)) return p;
      // Past the estimate the linear engine has not read the text: whether it is a
      // pattern at all is left to the backtracking engine below.
      if (why == Refusal::Budget) over_budget = true;
    }
  }
  for (const std::string_view candidate : {text, std::string_view(translated)}) {
    if (auto slow = detail::adapt_for_backtracking(candidate)) {
      bool too_large = false;
      if (auto p = build_backtracking(*slow, too_large)) return p;
      if (too_large) over_budget = true;
    }
  }
  if (over_budget) {
    auto impl = std::make_unique<CompiledPattern::Impl>();
    impl->memory = 256 + text.size();
    impl->engine_text = std::string(text);
    impl->program = NoProgram{};
    return std::make_shared<const CompiledPattern>(std::move(impl));
  }
  return nullptr;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct PatternCache {
  std::shared_mutex lock;
  std::unordered_map<std::string, CompiledPatternPtr, TextHash, std::equal_to<>> entries;
  // Texts known to compile, found without building their programs (`is_service_valid`).
  std::unordered_set<std::string, TextHash, std::equal_to<>> valid;
  std::size_t bytes = 0;
};

PatternCache& pattern_cache() {
  static PatternCache* const cache = new PatternCache();
  return *cache;
}

constexpr std::size_t FAILURE_ENTRY_BYTES = 64;

}  // namespace

CompiledPatternPtr compile(std::string_view text) {
  PatternCache& cache = pattern_cache();
  {
    std::shared_lock read(cache.lock);
    if (!cache.entries.empty()) {
      if (auto it = cache.entries.find(text); it != cache.entries.end()) return it->second;
    }
  }
  CompiledPatternPtr result = build(text, true);
  if (text.size() > CACHE_MAX_PATTERN_BYTES) return result;
  const std::size_t cost = text.size() + (result ? result->memory_estimate() : FAILURE_ENTRY_BYTES);
  std::unique_lock write(cache.lock);
  // Another thread may have built the same text meanwhile: keep its entry, so every
  // caller shares one compiled pattern.
  if (auto it = cache.entries.find(text); it != cache.entries.end()) return it->second;
  // A full cache compiles further patterns uncached.
  if (cache.entries.size() >= CACHE_MAX_ENTRIES || cache.bytes + cost > CACHE_MAX_BYTES) return result;
  cache.entries.emplace(std::string(text), result);
  cache.bytes += cost;
  return result;
}

namespace {

// Whether `build` would return a pattern, read from the linear-time engine's parse alone,
// without building a program: true when some text `build` hands that engine within the
// estimate parses, since such a text is either built or refused only as too large, and
// either way `build` returns a pattern. False when no text gets that far, which leaves the
// answer to `build` itself.
bool parses_for_linear(std::string_view text) {
  const std::string translated = detail::translate(text);
  for (const std::string_view candidate : {text, std::string_view(translated)}) {
    const auto fast = detail::adapt_for_linear(candidate);
    if (!fast || detail::estimate_linear_program(*fast) > LINEAR_MAX_PROGRAM) continue;
    // With no room for a single instruction, a text the engine parses is refused as too
    // large, and a text it does not is refused for what it is.
    re2::RE2::Options probe_options = linear_options();
    probe_options.set_max_mem(3);
    const re2::RE2 probe(*fast, probe_options);
    if (probe.ok() || probe.error_code() == re2::RE2::ErrorPatternTooLarge) return true;
  }
  return false;
}

// Whether the backtracking engine takes some text `build` hands it: built, or refused only
// as too costly. Either way `build` returns a pattern, whatever the linear-time engine makes
// of the text. Its compile reads a class as the ranges written, where the linear-time engine
// measures a wide class's program first, so this is the cheap half of the answer.
bool backtracking_takes(std::string_view text) {
  const std::string translated = detail::translate(text);
  for (const std::string_view candidate : {text, std::string_view(translated)}) {
    if (auto slow = detail::adapt_for_backtracking(candidate)) {
      bool too_large = false;
      if (build_backtracking(*slow, too_large) != nullptr || too_large) return true;
    }
  }
  return false;
}

}  // namespace

bool is_service_valid(std::string_view text) {
  PatternCache& cache = pattern_cache();
  {
    std::shared_lock read(cache.lock);
    if (auto it = cache.entries.find(text); it != cache.entries.end()) return it->second != nullptr;
    if (cache.valid.contains(text)) return true;
  }
  if (!backtracking_takes(text) && !parses_for_linear(text)) return compile(text) != nullptr;
  if (text.size() <= CACHE_MAX_PATTERN_BYTES) {
    const std::size_t cost = text.size() + FAILURE_ENTRY_BYTES;
    std::unique_lock write(cache.lock);
    if (cache.entries.size() + cache.valid.size() < CACHE_MAX_ENTRIES && cache.bytes + cost <= CACHE_MAX_BYTES &&
        cache.valid.emplace(text).second) {
      cache.bytes += cost;
    }
  }
  return true;
}

std::string anchor_allowed_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 6);
  out.append("^(?:");
  out.append(p);
  out.append(")$");
  return out;
}

int default_matches_pattern(std::string_view pattern, std::string_view default_value, bool is_list) {
  // The pattern must stand on its own: a text such as "a)|(b" would otherwise turn
  // into a different, valid pattern once wrapped.
  if (!is_service_valid(pattern)) return 2;
  const CompiledPatternPtr anchored = compile(anchor_allowed_pattern(pattern));
  if (!anchored) return 2;
  if (!is_list) {
    switch (anchored->is_match(default_value)) {
      case MatchResult::Match: return 1;
      case MatchResult::NoMatch: return 0;
      case MatchResult::Undecided: return 2;
    }
    return 2;
  }
  bool undecided = false;
  std::size_t start = 0;
  while (true) {
    const auto comma = default_value.find(',', start);
    const std::string_view piece =
        unicode::trim_white_space(default_value.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                          : comma - start));
    const MatchResult r = anchored->is_match(piece);
    if (r == MatchResult::NoMatch) return 0;
    if (r == MatchResult::Undecided) undecided = true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return undecided ? 2 : 1;
}

namespace detail {

CompileWork compile_work() {
  return CompileWork{linear_work.load(std::memory_order_relaxed), backtracking_work.load(std::memory_order_relaxed),
                     late_whole_work.load(std::memory_order_relaxed), measured_atom_count()};
}

CompiledPatternPtr compile_whole(std::string_view text) { return build(text, false); }

CacheStats cache_stats() {
  PatternCache& cache = pattern_cache();
  std::shared_lock read(cache.lock);
  return CacheStats{cache.entries.size(), cache.bytes};
}

bool cache_contains(std::string_view text) {
  PatternCache& cache = pattern_cache();
  std::shared_lock read(cache.lock);
  return cache.entries.find(text) != cache.entries.end();
}

}  // namespace detail

}  // namespace formwork::patterns::ecma
