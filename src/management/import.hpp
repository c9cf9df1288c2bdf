// Importing a file picked on disk into the management folder: the file
// checked and read whole before the store is taken (extension, size,
// signature), then stored as the first version of a new document of an
// open section or as a further version of an existing document.
//
//   ImportedFile file = management::read_import(path);         // no lock held
//   sqlite::Transaction transaction(db);
//   DocumentView view = management::import_file(db, writer, request, file);
//   transaction.commit();
#pragma once

#include "management/documents.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace management {

/// A checked file: its stored name, lower-case extension and bytes.
struct ImportedFile {
  std::string name;
  std::string kind;
  std::vector<std::uint8_t> bytes;
};

/// The file at `path`, at most 45 MiB, whose content starts with the
/// signature of its extension; Validation in French otherwise.
ImportedFile read_import(const std::filesystem::path& path);

struct ImportRequest {
  std::string project_id;
  std::string section_code;
  std::optional<std::string> document_id;
  std::optional<std::string> title;
  std::optional<sync_protocol::project_document::Person> person;
  std::optional<std::string> group;
  std::optional<std::string> centre;
  std::optional<std::string> indice;
  std::optional<std::string> date;
};

/// Stores the file and writes the document inside the caller's transaction.
DocumentView import_file(sqlite::Connection& db, const Writer& writer, const ImportRequest& request,
                         const ImportedFile& file);

}  // namespace management
