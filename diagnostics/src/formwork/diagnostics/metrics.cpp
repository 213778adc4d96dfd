#include "formwork/diagnostics/metrics.hpp"

namespace formwork::diagnostics::metrics {

PhaseMetric phase_metric(std::chrono::steady_clock::time_point start) {
  return phase_metric_between(start, std::chrono::steady_clock::now());
}

PhaseMetric phase_metric_between(std::chrono::steady_clock::time_point start,
                                 std::chrono::steady_clock::time_point end) {
  // A start instant after the end (a caller's mistake) counts as no time at all.
  auto elapsed = end > start ? end - start : std::chrono::steady_clock::duration::zero();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  double seconds = static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
  return PhaseMetric{seconds * 1000.0};
}

}  // namespace formwork::diagnostics::metrics
