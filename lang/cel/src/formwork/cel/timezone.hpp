#pragma once
// Offsets from UTC for the time-zone argument of the timestamp accessors.
#include <cstdint>
#include <string_view>

namespace formwork::cel {

// The offset in seconds east of UTC of `zone` at the instant `utc_seconds`. The zone is
// "UTC", a fixed offset "[+-]HH:MM", or a zone name of the system's zone database.
// False when the zone is unknown. `read_database` is set when the answer took a read of the
// database (a zone not yet kept, or one that is not there: misses are not kept), which the
// caller charges as kZoneReadCost.
bool zone_offset(std::string_view zone, std::int64_t utc_seconds, std::int64_t& offset, bool& read_database);

}  // namespace formwork::cel
