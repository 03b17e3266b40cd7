// Times as operators read them: every date a message shows is ISO 8601 in UTC.
#pragma once

#include <cstdint>
#include <string>

namespace publisher {

// Seconds since 1970 (UTC), now.
std::int64_t secondsNow();

// "2027-01-04T03:00:00Z".
std::string utcText(std::int64_t seconds);

// "3 days", "5 hours", "12 minutes": how long until `later` from `now` (rounded down).
std::string spanText(std::int64_t now, std::int64_t later);

}  // namespace publisher
