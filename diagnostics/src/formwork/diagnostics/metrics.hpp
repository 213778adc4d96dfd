#pragma once
// Phase timings.
#include <chrono>

namespace formwork::diagnostics {

// The time one phase took, in milliseconds.
struct PhaseMetric {
  double duration_ms = 0.0;
  friend bool operator==(const PhaseMetric&, const PhaseMetric&) = default;
};

namespace metrics {

// The time elapsed since `start` (a reading of the monotonic clock), as
// (whole seconds + nanoseconds / 1e9) * 1000 in 64-bit floating point.
PhaseMetric phase_metric(std::chrono::steady_clock::time_point start);

// The time from `start` to `end` in the same form; an end before the start is no time at all.
PhaseMetric phase_metric_between(std::chrono::steady_clock::time_point start,
                                 std::chrono::steady_clock::time_point end);

}  // namespace metrics

using metrics::phase_metric;

}  // namespace formwork::diagnostics
