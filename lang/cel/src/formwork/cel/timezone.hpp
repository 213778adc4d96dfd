#pragma once
// Offsets from UTC for the time-zone argument of the timestamp accessors.
#include <cstdint>
#include <string_view>

namespace formwork::cel {

// The offset in seconds east of UTC of `zone` at the instant `utc_seconds`. The zone is
// "UTC", a fixed offset "[+-]HH:MM", or a zone name of the system's zone database.
// False when the zone is unknown.
bool zone_offset(std::string_view zone, std::int64_t utc_seconds, std::int64_t& offset);

}  // namespace formwork::cel
