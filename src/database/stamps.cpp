#include "database/stamps.hpp"

#include "common/uuid.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>

namespace database {

std::string rfc3339_utc(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const auto nanoseconds_since_epoch = duration_cast<nanoseconds>(moment.time_since_epoch()).count();
  std::int64_t seconds = nanoseconds_since_epoch / 1'000'000'000;
  std::int64_t fraction = nanoseconds_since_epoch % 1'000'000'000;
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --seconds;
  }
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&whole, &parts);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", parts.tm_year + 1900, parts.tm_mon + 1,
                                 parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  if (fraction % 1'000'000 == 0) {
    if (fraction != 0) text += fmt::format(".{:03}", fraction / 1'000'000);
  } else if (fraction % 1'000 == 0) {
    text += fmt::format(".{:06}", fraction / 1'000);
  } else {
    text += fmt::format(".{:09}", fraction);
  }
  return text + "+00:00";
}

std::string rfc3339_utc_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::string random_uuid() { return common::Uuid::v4().to_string(); }

}  // namespace database
