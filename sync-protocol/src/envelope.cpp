// Declarations of the operation, push, state and receipt records.
#include "sync_protocol/envelope.hpp"

namespace sync_protocol {

// Tells the common record machinery how operations, pushes, states and receipts map to their keys,
// and tests whether an operation may be journalled. Each record() builds its table once, in a
// static local, and hands back the same reference afterwards. journalable() validates the payload
// first, so an operation with a bad payload is refused before it is turned into text. The text's
// length is then held to max_text_bytes, and a text of exactly that size still passes.
bool Operation::journalable() const {
  return payload.validate() && common::to_text(*this).size() <= max_text_bytes;
}

// The pairs tie a key to a member, so renaming a key changes the exchanged form while renaming a
// member does not. Only dependency and resolves are declared optional here.
const common::Record<Operation>& Operation::record() {
  static const common::Record<Operation> record{"Operation", {
      common::required("schema", &Operation::schema),
      common::required("operationId", &Operation::operation_id),
      common::required("organizationId", &Operation::organization_id),
      common::required("projectId", &Operation::project_id),
      common::required("entityId", &Operation::entity_id),
      common::required("baseRevision", &Operation::base_revision),
      common::optional("dependency", &Operation::dependency).required_in_array(),
      common::optional("resolves", &Operation::resolves).required_in_array(),
      common::required("payload", &Operation::payload),
  }};
  return record;
}

const common::Record<Push>& Push::record() {
  static const common::Record<Push> record{"Push", {common::required("operations", &Push::operations)}};
  return record;
}

// Unlike Operation and Push, State and Receipt are declared with UnknownFields::ignored.
const common::Record<State>& State::record() {
  static const common::Record<State> record{"State", {
      common::required("entityId", &State::entity_id),
      common::required("projectId", &State::project_id),
      common::required("revision", &State::revision),
      common::required("payload", &State::payload),
      common::required("authorId", &State::author_id),
      common::required("authorName", &State::author_name),
      common::required("deviceId", &State::device_id),
      common::required("operationId", &State::operation_id),
      common::required("acceptedAt", &State::accepted_at),
  }, common::UnknownFields::ignored};
  return record;
}

const common::Record<Receipt>& Receipt::record() {
  static const common::Record<Receipt> record{"Receipt", {
      common::required("operationId", &Receipt::operation_id),
      common::required("status", &Receipt::status),
      common::optional("code", &Receipt::code).required_in_array(),
      common::optional("state", &Receipt::state).required_in_array(),
  }, common::UnknownFields::ignored};
  return record;
}

}  // namespace sync_protocol
