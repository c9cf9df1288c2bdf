// New identifiers of the NS1 records, shared with the reference catalogue
// editor:
//
//   const std::string id = ns1::uid();  // "1b4e28ba-2fa1-41d2-883f-0016d3cca427"
#pragma once

#include <string>

namespace ns1 {

/// A random version 4 UUID, 36 lowercase hexadecimal digits and hyphens.
std::string uid();

}  // namespace ns1
