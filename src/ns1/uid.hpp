// New identifiers and time stamps of the NS1 records, shared with the
// reference catalogue editor:
//
//   const std::string id = ns1::uid();  // "1b4e28ba-2fa1-41d2-883f-0016d3cca427"
//   const std::string at = ns1::now();  // "2026-12-19T22:50:01.250+00:00"
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ns1 {

/// A random version 4 UUID, 36 lowercase hexadecimal digits and hyphens.
std::string uid();
/// `count` of them at once, for many new rows.
std::vector<std::string> uids(std::size_t count);

/// The current UTC time as RFC 3339 with the offset "+00:00" and a fraction
/// of 3, 6 or 9 digits, left out when zero.
std::string now();

}  // namespace ns1
