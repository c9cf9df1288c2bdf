// The declarations of the session records: one per record, from which their
// readers, writers and equality come.
#include "sync_protocol/procedure.hpp"

namespace sync_protocol::procedure {

// Declares the session records as lists that tie each written name to a member. ProcedureSession
// holds the other three through its results, evidence and amendments. Each list is a
// function-local static, built on the first call and returned by reference from then on.
const common::Record<ResultEntry>& ResultEntry::record() {
  // Every position of the array form is given, null standing for absent.
  static const common::Record<ResultEntry> record{"ResultEntry", {
      common::required("status", &ResultEntry::status),
      common::optional("value", &ResultEntry::value).required_in_array(),
      common::optional("unit", &ResultEntry::unit).required_in_array(),
      common::required("observation", &ResultEntry::observation),
      common::optional("branch", &ResultEntry::branch).required_in_array(),
  }};
  return record;
}

// `data` is Base64 text and `sha256` the hexadecimal digest of the decoded bytes, not of the text,
// so the two must change together. `blockId` has to name a block of the session's document.
const common::Record<Evidence>& Evidence::record() {
  static const common::Record<Evidence> record{"Evidence", {
      common::required("id", &Evidence::id),
      common::required("blockId", &Evidence::block_id),
      common::required("name", &Evidence::name),
      common::required("mime", &Evidence::mime),
      common::required("sha256", &Evidence::sha256),
      common::required("data", &Evidence::data),
  }};
  return record;
}

// In a valid session the author is the session's creator and no two amendments share an id.
// ProcedureSession::follows admits one new amendment per stored version, at the end of the list.
const common::Record<Amendment>& Amendment::record() {
  static const common::Record<Amendment> record{"Amendment", {
      common::required("id", &Amendment::id),
      common::required("at", &Amendment::at),
      common::required("author", &Amendment::author),
      common::required("reason", &Amendment::reason),
      common::required("text", &Amendment::text),
  }};
  return record;
}

const common::Record<ProcedureSession>& ProcedureSession::record() {
  // A valid session has amendments only once closed, so in the other states the key is left out of
  // the written object. The two review fields may be absent, yet keep their positions in the array
  // form.
  static const common::Record<ProcedureSession> record{"ProcedureSession", {
      common::defaulted("amendments", &ProcedureSession::amendments).omit_when_empty(),
      common::required("document", &ProcedureSession::document),
      common::required("state", &ProcedureSession::state),
      common::required("equipment", &ProcedureSession::equipment),
      common::required("location", &ProcedureSession::location),
      common::required("createdAt", &ProcedureSession::created_at),
      common::required("updatedAt", &ProcedureSession::updated_at),
      common::required("creator", &ProcedureSession::creator),
      common::required("results", &ProcedureSession::results),
      common::required("evidence", &ProcedureSession::evidence),
      common::optional("reviewer", &ProcedureSession::reviewer).required_in_array(),
      common::optional("reviewedAt", &ProcedureSession::reviewed_at).required_in_array(),
  }};
  return record;
}

}  // namespace sync_protocol::procedure
