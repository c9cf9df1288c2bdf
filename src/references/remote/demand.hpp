// The official PDFs kept on demand: the installed catalogue's record of a
// file, and the file fetched from the documentary service when no verified
// copy is kept in the current profile.
//
//   co_await references::remote::demand::ensure_pdf(app, id);   // then read it from reference-objects
//   const auto bytes = co_await references::remote::demand::ensured_bytes(app, id);
//
// A verified copy answers at once, without the documentary slot; a download
// holds the slot and "sync.lock" and takes the store only for its lookups.
#pragma once

#include "common/date.hpp"
#include "reference_protocol/catalog_file.hpp"
#include "shell/app.hpp"
#include "sqlite/sqlite.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace references::remote::demand {

/// The installed catalogue's record of the file "official-<id>", checked:
/// Validation "Mettez à jour le catalogue avant de télécharger ce PDF." (none
/// installed), the same followed by " Les copies déjà disponibles restent
/// consultables." (not fresh at `now`), "Ce fichier n’appartient pas au
/// catalogue officiel installé. …" (not in it), "Empreinte différente du
/// catalogue signé. Téléchargement refusé." (another digest recorded here).
reference_protocol::File descriptor(const sqlite::Connection& db, std::string_view id, const common::Timestamp& now);

/// Makes sure a copy of the file `id` whose SHA-256 is the one recorded in
/// reference_files is in the current profile's object store, downloading it
/// from the documentary service when none is. Results of a download during
/// which the session, the user or the profile changed are refused.
asio::awaitable<void> ensure_pdf(shell::App& app, std::string id);

/// ensure_pdf answering the verified copy's bytes: the bytes hashed are the
/// bytes answered, and a kept copy is read and hashed once.
asio::awaitable<std::vector<std::uint8_t>> ensured_bytes(shell::App& app, std::string id);

}  // namespace references::remote::demand
