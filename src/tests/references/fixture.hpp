// Rows of the reference tables for the library's tests: a database at the
// current schema with one administrator, and small writers of documents,
// editions, files and their links, each with the few columns a test names.
#pragma once

#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"
#include "tests/refusal.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace references_testing {

using test_refusals::refusal_of;

class Library {
 public:
  Library() : db(startup::open_database(":memory:")) { user("admin", "Alice", "Martin", "admin"); }

  void user(const std::string& id, const std::string& first, const std::string& last, const std::string& role) {
    db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
               "VALUES (?1,?2,?3,?1,'x',?4,'2024-01-01T00:00:00+00:00')",
               id, first, last, role);
  }

  /// A local document (by "admin") or, with `official`, one of the catalogue.
  void document(const std::string& id, const std::string& number, bool official = false,
                const std::string& title = "Titre") {
    db.execute("INSERT INTO reference_documents (id,number,title,created_by,created_at,updated_by,updated_at) "
               "VALUES (?1,?2,?3,?4,'2024-01-01T00:00:00+00:00',?4,'2024-01-01T00:00:00+00:00')",
               id, number, title, official ? std::optional<std::string>() : std::optional<std::string>("admin"));
  }

  void edition(const std::string& id, const std::string& document, const std::string& label, bool official = false,
               const std::string& metadata = "{}") {
    db.execute("INSERT INTO reference_editions (id,document_id,label,metadata_json,created_by,created_at,updated_by,"
               "updated_at) VALUES (?1,?2,?3,?4,?5,'2024-01-01T00:00:00+00:00',?5,'2024-01-01T00:00:00+00:00')",
               id, document, label, metadata,
               official ? std::optional<std::string>() : std::optional<std::string>("admin"));
  }

  /// A file row; linked to `edition` when one is given.
  void file(const std::string& id, const std::string& sha256, const std::optional<std::string>& edition = {},
            bool official = false, const std::string& number = "N", const std::string& version = "1") {
    db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
               "original_name,notes,created_by,created_at) "
               "VALUES (?1,?2,'Titre du fichier',?3,'2024-01-01','document','',3,?4,'n.pdf','',?5,"
               "'2024-01-01T00:00:00+00:00')",
               id, number, version, sha256,
               official ? std::optional<std::string>() : std::optional<std::string>("admin"));
    if (edition) db.execute("INSERT INTO reference_edition_files (edition_id,file_id) VALUES (?1,?2)", *edition, id);
  }

  void delete_document(const std::string& id) {
    db.execute("INSERT INTO reference_history VALUES (?1,?2,'admin','deleteDocument','null','null',"
               "'2024-02-01T00:00:00+00:00')",
               "h-" + id, id);
  }

  sqlite::Connection db;
};

/// A PDF of one page with an exact cross-reference table; `mark`, a comment
/// after the header, makes PDFs that differ only in their bytes.
inline std::string one_page_pdf(std::string_view mark = {}) {
  const std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};
  std::string out = "%PDF-1.4\n";
  if (!mark.empty()) out += "%" + std::string(mark) + "\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 4\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    const std::string digits = std::to_string(offset);
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  return out + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace references_testing
