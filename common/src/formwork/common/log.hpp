#pragma once
// A tiny levelled logging facade. The library installs no sink: nothing is written
// unless the embedding process (or a test) installs one. Records carry names, paths
// and counts, never template values.
#include <fmt/format.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace formwork::log {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3 };

const char* level_name(Level level);

struct Record {
  Level level;
  std::string target;
  std::string message;
};

using Sink = std::function<void(const Record&)>;

// Installs a process-wide sink (replacing any earlier one); an empty function removes it.
void set_sink(Sink sink);
// True when a sink is installed and would receive a record at this level.
bool enabled(Level level);
void set_min_level(Level level);
void emit(Level level, std::string_view target, std::string message);

template <typename... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (!enabled(level)) return;
  emit(level, target, fmt::format(f, std::forward<Args>(args)...));
}

template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Debug, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Info, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Error, target, f, std::forward<Args>(args)...);
}

// A sink for tests: installed for the lifetime of the object, restores "no sink" after.
class CapturingSink {
 public:
  explicit CapturingSink(Level min_level = Level::Debug);
  ~CapturingSink();
  CapturingSink(const CapturingSink&) = delete;
  CapturingSink& operator=(const CapturingSink&) = delete;

  std::vector<Record> records() const;
  // Records whose target equals `target` (all targets when empty).
  std::vector<Record> records_for(std::string_view target) const;
  bool contains(Level level, std::string_view target, std::string_view message) const;
  void clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace formwork::log
