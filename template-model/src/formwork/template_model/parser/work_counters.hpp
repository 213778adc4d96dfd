#pragma once
// Work counters of the reader's data structures, for tests that check work stays linear in
// the input (a scan or a run of hash collisions does not allocate, so allocation counts
// cannot reveal it). Per thread; never reset by the code.
#include <cstdint>

namespace formwork::template_model::work_counters {

// Path-table entries whose hash matched a lookup and whose text was compared.
extern thread_local std::uint64_t path_text_comparisons;
// Members stepped over by lookups of a key in an IR object.
extern thread_local std::uint64_t object_members_scanned;
// Pairs of resources looked at while grouping the resources whose primary identifiers collide.
extern thread_local std::uint64_t identity_pairs_visited;

}  // namespace formwork::template_model::work_counters
