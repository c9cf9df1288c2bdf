// The official PDFs kept on demand: the catalogue's record of a file the
// workstation must fetch.
//
//   const reference_protocol::File file = references::remote::demand::descriptor(db, id, now);
//
// The download itself (the documentary transfer) is not served yet: until it
// is, a PDF without a verified copy here is refused once its record is found.
#pragma once

#include "common/date.hpp"
#include "reference_protocol/catalog_file.hpp"
#include "sqlite/sqlite.hpp"

#include <string_view>

namespace references::remote::demand {

/// The installed catalogue's record of the file "official-<id>", checked:
/// Validation "Mettez à jour le catalogue avant de télécharger ce PDF." (none
/// installed), the same followed by " Les copies déjà disponibles restent
/// consultables." (not fresh at `now`), "Ce fichier n’appartient pas au
/// catalogue officiel installé. …" (not in it), "Empreinte différente du
/// catalogue signé. Téléchargement refusé." (another digest recorded here).
reference_protocol::File descriptor(const sqlite::Connection& db, std::string_view id, const common::Timestamp& now);

}  // namespace references::remote::demand
