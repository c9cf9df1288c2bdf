// Declarations of the cursor, pull and page records.
#include "sync_protocol/pull.hpp"

namespace sync_protocol {

// Binds the cursor, the pull request and the page of events to their JSON names. A pull may carry
// a cursor and a page always declares one, both through the Cursor record. Each record is a
// function-local static, built on the first call and returned by reference afterwards.
const common::Record<Cursor>& Cursor::record() {
  static const common::Record<Cursor> record{"Cursor", {
      common::defaulted("prefixDigest", &Cursor::prefix_digest),
      common::required("epoch", &Cursor::epoch),
      common::required("sequence", &Cursor::sequence),
      common::required("authorizationRevision", &Cursor::authorization_revision),
      common::required("organizationId", &Cursor::organization_id),
      common::required("accountId", &Cursor::account_id),
  }};
  return record;
}

// The four flags are declared to be left out when empty, so a request that sets none of them does
// not mention them. The cursor is optional by name, but the array form must hold its place.
const common::Record<Pull>& Pull::record() {
  static const common::Record<Pull> record{"Pull", {
      common::defaulted("withCables", &Pull::with_cables).omit_when_empty(),
      common::defaulted("withBatteryTests", &Pull::with_battery_tests).omit_when_empty(),
      common::defaulted("withFichesTravail", &Pull::with_fiches_travail).omit_when_empty(),
      common::defaulted("withMissions", &Pull::with_missions).omit_when_empty(),
      common::required("organizationId", &Pull::organization_id),
      common::optional("cursor", &Pull::cursor).required_in_array(),
      common::required("limit", &Pull::limit),
  }};
  return record;
}

// The one record here declared to ignore unknown fields, so a page may carry names this reader
// does not list.
const common::Record<Page>& Page::record() {
  static const common::Record<Page> record{"Page", {
      common::required("cursor", &Page::cursor),
      common::required("events", &Page::events),
      common::required("more", &Page::more),
      common::optional("resetReason", &Page::reset_reason).required_in_array(),
  }, common::UnknownFields::ignored};
  return record;
}

}  // namespace sync_protocol
