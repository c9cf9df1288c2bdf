// The NS1 library carried by the signed catalogue: the locally published
// NS1 versions added to a catalogue on the way out, the signed versions
// installed beside them on the way in.
//
//   references::remote::ns1::export_library(db, catalog);  // publication scope, reconciliation
//   references::remote::ns1::activate(db, catalog);        // inside the installation's transaction
//   const auto [available, update] = references::remote::ns1::check_update(db, signed_catalog, payload);
#pragma once

#include "reference_protocol/catalog.hpp"
#include "sqlite/sqlite.hpp"

namespace references::remote::ns1 {

/// Adds every locally published version not yet in the catalogue's NS1
/// library and the local active choice, raising `schemaVersion` to 3; a
/// version already there must be identical ("Version NS1 publiée
/// modifiée"). With no version at all the catalogue is left as it is.
void export_library(const sqlite::Connection& db, reference_protocol::Catalog& catalog);

/// Installs the signed versions not yet installed as official published
/// versions with their rows and materials, and follows the signed active
/// version. While a local version is active, the signed library must
/// reconcile with the local publications, else "Un catalogue NS1 local est
/// actif : rapprochement explicite requis". A row whose payload does not
/// read as a catalogue row is refused: "Source de ligne NS1 incohérente".
void activate(sqlite::Connection& db, const reference_protocol::Catalog& catalog);

struct UpdateCheck {
  bool available = false;  // the catalogue names an active NS1 version
  bool update = false;     // ... and it is not the one active here
};

/// What a verified signed catalogue announces to the NS1 screens, after the
/// rollback check (monotone_scoped) and freshness against the last
/// observation; writes nothing.
UpdateCheck check_update(const sqlite::Connection& db, const reference_protocol::Catalog& catalog,
                         std::string_view payload);

}  // namespace references::remote::ns1
