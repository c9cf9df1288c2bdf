#include "ns1/uid.hpp"

#include "common/uuid.hpp"

namespace ns1 {

std::string uid() { return common::Uuid::v4().to_string(); }

}  // namespace ns1
