// Who on this workstation still names a stored file of a project: an active
// management document, an accepted document or plan, or a plan still to be
// sent. A file is named when some JSON value of the stored text, at any
// depth, equals its identifier in lowercase hyphenated form.
#pragma once

#include "sqlite/sqlite.hpp"

#include <string>
#include <vector>

namespace journal {

/// An active document of the project that cites a file.
struct CitingDocument {
  std::string id;
  std::string payload;
};

/// The project's documents, not deleted, that cite `source`, by id.
std::vector<CitingDocument> active_documents_citing(const sqlite::Connection& db, const std::string& project,
                                                    const std::string& source);

/// Whether an accepted document or plan of the project names `source`.
bool received_state_cites(const sqlite::Connection& db, const std::string& project, const std::string& source);

/// Whether an unsettled plan operation of the project names `source`.
bool unsent_plan_cites(const sqlite::Connection& db, const std::string& project, const std::string& source);

}  // namespace journal
