/*
 * Turns the shared UUID and time stamp helpers into plain strings, keeping no state; a batch draws
 * its UUIDs in one call.
 */
#include "ns1/uid.hpp"

#include "common/uuid.hpp"
#include "database/stamps.hpp"

namespace ns1 {

std::string uid() { return common::Uuid::v4().to_string(); }

std::vector<std::string> uids(std::size_t count) {
  std::vector<std::string> made;
  made.reserve(count);
  for (const common::Uuid& uuid : common::Uuid::v4(count)) made.push_back(uuid.to_string());
  return made;
}

std::string now() { return database::rfc3339_utc_now(); }

}  // namespace ns1
