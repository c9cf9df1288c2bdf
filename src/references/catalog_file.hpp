// The local catalogue file an administrator prepares beside a folder of PDFs,
// and the rules each of its entries must meet before anything is read from
// that folder. Pure: no file, no database.
//
//   const references::Catalog catalog = references::decode_catalog(bytes);  // Validation when it does not decode
//   references::check_catalog(catalog);
//   for (const references::Entry& entry : catalog.entries) references::check_entry(entry);
//
// {"schemaVersion":1,"entries":[{"number":"IN 1","title":"…","version":"2","versionDate":"2024-03-01",
//   "kind":"document","category":"Signaux","pages":12,"sha256":"<64 hex>","path":"notices/in1.pdf","notes":""}]}
#pragma once

#include "common/record.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace references {

/// The most bytes of a catalogue file.
inline constexpr std::uint64_t max_catalog_bytes = 2'097'152;
/// The most PDF bytes of one import.
inline constexpr std::uint64_t max_batch_bytes = 262'144'000;

struct Entry {
  std::string number;
  std::string title;
  std::string version;
  std::string version_date;
  std::string kind;
  std::string category;
  std::uint32_t pages = 0;
  std::string sha256;
  std::string path;
  std::string notes;
  static const common::Record<Entry>& record();
};

struct Catalog {
  std::uint32_t schema_version = 0;
  std::vector<Entry> entries;
  static const common::Record<Catalog>& record();
};

/// What an import recorded: new file rows, and entries already on record.
struct ImportReport {
  std::int64_t imported = 0;
  std::int64_t existing = 0;
  static const common::Record<ImportReport>& record();
};

/// The catalogue read strictly (objects only, every member required,
/// unknown and repeated members refused, nothing after the value, at most
/// max_catalog_bytes); any failure is Validation "Catalogue JSON invalide
/// ou format non pris en charge.".
Catalog decode_catalog(std::string_view bytes);

/// Format 1 with 1 to 100 entries, else Validation "Le catalogue doit
/// contenir de 1 à 100 documents, au format 1.".
void check_catalog(const Catalog& catalog);

/// The entry's texts, form, date and path, in that order, each refused with
/// its own Validation message.
void check_entry(const Entry& entry);

/// A relative path of plain names (no root, no "." or "..", no
/// backslash, no colon) ending in ".pdf" in any letter case.
bool relative_pdf_path(std::string_view path);

}  // namespace references
