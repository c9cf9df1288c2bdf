// The documentary rights of a central account: which areas of the library it
// may use. The JSON form is an object of the four booleans, in this order,
// every one always written and every one required when read; no other form
// (an array of the four, a number, a text, null) is read.
#pragma once

#include "common/record.hpp"

namespace identity_protocol {

struct DocumentaryRights {
  bool procedures = false;  // the structured maintenance procedures
  bool ns1 = false;         // the NS1 material catalogue
  bool references = false;  // the reference library
  bool knowledge = false;   // the knowledge base and the document assistant

  static const common::Record<DocumentaryRights>& record();
  friend bool operator==(const DocumentaryRights& a, const DocumentaryRights& b) { return common::record_equal(a, b); }
};

}  // namespace identity_protocol
