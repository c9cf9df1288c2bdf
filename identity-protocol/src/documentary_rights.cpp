/*
 * Binds each right to its JSON name in one static table, built on the first call; a member outside
 * the four is refused, so a new right needs its line here.
 */
#include "identity_protocol/documentary_rights.hpp"

namespace identity_protocol {

const common::Record<DocumentaryRights>& DocumentaryRights::record() {
  static const common::Record<DocumentaryRights> record{"DocumentaryRights", {
      common::required("procedures", &DocumentaryRights::procedures),
      common::required("ns1", &DocumentaryRights::ns1),
      common::required("references", &DocumentaryRights::references),
      common::required("knowledge", &DocumentaryRights::knowledge),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

}  // namespace identity_protocol
