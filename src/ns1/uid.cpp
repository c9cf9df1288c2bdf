#include "ns1/uid.hpp"

#include "common/uuid.hpp"
#include "database/stamps.hpp"

namespace ns1 {

std::string uid() { return common::Uuid::v4().to_string(); }

std::string now() { return database::rfc3339_utc_now(); }

}  // namespace ns1
