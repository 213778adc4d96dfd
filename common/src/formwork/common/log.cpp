/*
 * Holds one process-wide sink and minimum level, and passes emitted records to that sink. Callers
 * are expected to ask enabled first, because emit checks only for a sink and not the level.
 * CapturingSink installs a function that appends to a list it shares with the object, and its
 * queries read that list under the list's own mutex.
 */
#include "formwork/common/log.hpp"

#include <atomic>

namespace formwork::log {
namespace {

struct Global {
  // Guards sink alone; the two atomics let enabled answer without taking a lock.
  std::mutex mu;
  std::shared_ptr<Sink> sink;
  std::atomic<bool> has_sink{false};
  std::atomic<int> min_level{static_cast<int>(Level::Debug)};
};

Global& global() {
  static Global* g = new Global();  // never freed: usable during static destruction
  return *g;
}

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
  }
  return "?";
}

void set_sink(Sink sink) {
  auto& g = global();
  std::lock_guard<std::mutex> lock(g.mu);
  if (sink) {
    g.sink = std::make_shared<Sink>(std::move(sink));
    g.has_sink.store(true, std::memory_order_release);
  } else {
    g.sink.reset();
    g.has_sink.store(false, std::memory_order_release);
  }
}

void set_min_level(Level level) { global().min_level.store(static_cast<int>(level)); }

bool enabled(Level level) {
  auto& g = global();
  // Levels compare by number: with a minimum of Warn (2), Info (1) is refused and Error (3)
  // passes.
  return g.has_sink.load(std::memory_order_acquire) &&
         static_cast<int>(level) >= g.min_level.load(std::memory_order_relaxed);
}

void emit(Level level, std::string_view target, std::string message) {
  // The sink runs outside the lock on a copied pointer, so it may log or call set_sink itself
  // without deadlock, and it stays alive if another thread replaces it during the call.
  std::shared_ptr<Sink> sink;
  {
    auto& g = global();
    std::lock_guard<std::mutex> lock(g.mu);
    sink = g.sink;
  }
  if (sink) (*sink)(Record{level, std::string(target), std::move(message)});
}

struct CapturingSink::State {
  mutable std::mutex mu;
  std::vector<Record> records;
};

CapturingSink::CapturingSink(Level min_level) : state_(std::make_shared<State>()) {
  // The installed function owns a share of the state, so a call still running when the object is
  // destroyed has a list to write to.
  std::shared_ptr<State> st = state_;
  set_min_level(min_level);
  set_sink([st](const Record& r) {
    std::lock_guard<std::mutex> lock(st->mu);
    st->records.push_back(r);
  });
}

CapturingSink::~CapturingSink() {
  // Clears whatever sink is installed; one that was there before this object does not come back.
  set_sink(nullptr);
  set_min_level(Level::Debug);
}

std::vector<Record> CapturingSink::records() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->records;
}

std::vector<Record> CapturingSink::records_for(std::string_view target) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::vector<Record> out;
  for (const auto& r : state_->records)
    if (target.empty() || r.target == target) out.push_back(r);
  return out;
}

bool CapturingSink::contains(Level level, std::string_view target, std::string_view message) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  for (const auto& r : state_->records)
    if (r.level == level && r.target == target && r.message == message) return true;
  return false;
}

void CapturingSink::clear() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->records.clear();
}

}  // namespace formwork::log
