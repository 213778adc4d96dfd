#define PCRE2_CODE_UNIT_WIDTH 8
#include "formwork/template_model/analyses/pattern.hpp"

#include <pcre2.h>
#include <re2/re2.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/template_model/analyses/text_util.hpp"

namespace formwork::template_model::pattern {

namespace {

constexpr std::string_view LOG_TARGET = "template_model::pattern";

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

std::atomic<std::size_t> linear_work{0};
std::atomic<std::size_t> backtracking_work{0};

}  // namespace

struct CompiledPattern::Impl {
  std::string engine_text;
  std::variant<std::unique_ptr<re2::RE2>, BacktrackingProgram, NoProgram> program;
  std::size_t memory = 0;
};

CompiledPattern::CompiledPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompiledPattern::~CompiledPattern() = default;

Engine CompiledPattern::engine() const {
  if (std::holds_alternative<std::unique_ptr<re2::RE2>>(impl_->program)) return Engine::Linear;
  if (std::holds_alternative<BacktrackingProgram>(impl_->program)) return Engine::Backtracking;
  return Engine::OverBudget;
}

const std::string& CompiledPattern::engine_text() const { return impl_->engine_text; }

std::size_t CompiledPattern::memory_estimate() const { return impl_->memory; }

MatchResult CompiledPattern::is_match(std::string_view text) const {
  if (const auto* re = std::get_if<std::unique_ptr<re2::RE2>>(&impl_->program)) {
    return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), **re) ? MatchResult::Match
                                                                                    : MatchResult::NoMatch;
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

// The linear-time engine, asked only for texts whose estimated program is within the
// budget; nothing when it refuses the text.
std::unique_ptr<CompiledPattern> build_fast(const std::string& text, Refusal& why) {
  const std::size_t estimate = detail::estimate_linear_program(text);
  if (estimate > LINEAR_MAX_PROGRAM) {
    why = Refusal::Estimate;
    return nullptr;
  }
  linear_work.fetch_add(estimate, std::memory_order_relaxed);
  re2::RE2::Options options;
  options.set_max_mem(LINEAR_MAX_MEM);
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(text, options);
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
CompiledPatternPtr build(std::string_view text) {
  const std::string translated = detail::translate(text);
  bool over_budget = false;
  for (const std::string_view candidate : {text, std::string_view(translated)}) {
    if (auto fast = detail::adapt_for_linear(candidate)) {
      Refusal why = Refusal::Syntax;
      if (auto p = build_fast(*fast, why)) return p;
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
  std::size_t bytes = 0;
  bool full_logged = false;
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
  CompiledPatternPtr result = build(text);
  if (text.size() > CACHE_MAX_PATTERN_BYTES) return result;
  const std::size_t cost = text.size() + (result ? result->memory_estimate() : FAILURE_ENTRY_BYTES);
  std::unique_lock write(cache.lock);
  // Another thread may have built the same text meanwhile: keep its entry, so every
  // caller shares one compiled pattern.
  if (auto it = cache.entries.find(text); it != cache.entries.end()) return it->second;
  if (cache.entries.size() >= CACHE_MAX_ENTRIES || cache.bytes + cost > CACHE_MAX_BYTES) {
    if (!cache.full_logged) {
      cache.full_logged = true;
      log::info(LOG_TARGET, "Pattern cache full ({} entries, {} bytes); compiling further patterns uncached",
                cache.entries.size(), cache.bytes);
    }
    return result;
  }
  cache.entries.emplace(std::string(text), result);
  cache.bytes += cost;
  return result;
}

bool is_service_valid(std::string_view text) { return compile(text) != nullptr; }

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
  if (!compile(pattern)) return 2;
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
        analyses_detail::trim(default_value.substr(start, comma == std::string_view::npos ? std::string_view::npos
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
  return CompileWork{linear_work.load(std::memory_order_relaxed), backtracking_work.load(std::memory_order_relaxed)};
}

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

}  // namespace formwork::template_model::pattern
