// An NS1 library on a fresh in-memory database for the command tests: local
// accounts of each role (the first admin also holds the documentary
// validation right), one reference document with an edition and its linked
// 10-page PDF, a complete extraction to import, and the calls of ns1::change
// and ns1::read with the check that a refusal leaves every table as it was.
#pragma once

#include "database/schema.hpp"
#include "ns1/change.hpp"
#include "ns1/read.hpp"
#include "tests/database/fixture.hpp"
#include "tests/ns1/fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ns1_testing {

inline const std::string source_sha(64, 'b');

inline domain::User account(std::string id, domain::Role role) {
  domain::User user;
  user.id = std::move(id);
  user.role = role;
  return user;
}

/// A material row of board 2, page 3, marker `marker`, code "C" + marker.
inline ns1::Row catalogue_row(int marker) {
  ns1::Row made = row("k-" + std::to_string(marker));
  made.cells[2] = made.raw[2] = std::to_string(marker);
  made.cells[4] = made.raw[4] = "C" + std::to_string(marker);
  made.qualified = false;
  return made;
}

/// An extraction of two boards (the legend, then board 2 on page 3) that
/// passes the coverage check once its rows are qualified.
inline ns1::Extraction extraction(int rows = 3) {
  ns1::Extraction made;
  for (int marker = 1; marker <= rows; ++marker) made.rows.push_back(catalogue_row(marker));
  made.boards = {{1, 1, 0, 0, 0, 0, {}}, {2, 3, 13, static_cast<std::uint32_t>(rows), 0, 0, {}}};
  made.expected = 2;
  made.notes = "Planches 1 et 2 lues";
  made.extractor = "geometry-1";
  return made;
}

inline nlohmann::json policy() {
  return {{"organization", "SNCF Réseau"}, {"expires", "2027-06-30"}, {"external_forbidden", true},
          {"provenance", "Copie interne"}};
}

/// The JSON value of a record, as the front end sends it.
template <class T>
nlohmann::json value_of(const T& record) {
  return nlohmann::json::parse(ns1::encode(record));
}

/// Every table's rows, for comparing a database before and after a refusal.
inline std::map<std::string, std::vector<std::string>> dump(const sqlite::Connection& db) {
  std::map<std::string, std::vector<std::string>> tables;
  for (auto& [name, table] : database_testing::snapshot(db)) tables[name] = std::move(table.rows);
  return tables;
}

class Library : public testing::Test {
 protected:
  Library() : db(sqlite::Connection::open(":memory:")) {
    database_testing::apply_versions(db, database::schema_versions().size(), false);
    for (const auto& [id, role] : {std::pair("u-admin", "admin"), {"u-admin2", "admin"}, {"u-tech", "technician"},
                                   {"u-tech2", "technician"}, {"u-reader", "reader"}})
      db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
                 "VALUES (?1,'A','B',?1,'x',?2,'t')",
                 std::string(id), std::string(role));
    db.execute("INSERT INTO reference_validation_permissions VALUES('u-admin','u-admin','t')");
    db.execute("INSERT INTO reference_documents (id,number,title,created_at,updated_at) "
               "VALUES ('doc-1','MT 02438','Catalogue NS1','t','t')");
    db.execute("INSERT INTO reference_editions (id,document_id,label,metadata_json,created_at,updated_at) "
               "VALUES ('ed-1','doc-1','3','{\"annexe\":\"A\"}','t','t')");
    for (const char* file : {"file-1", "file-2"})
      db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
                 "original_name,notes,created_at) VALUES (?1,'MT 02438','Catalogue NS1','3','2024-05-02','document',"
                 "'',10,?2,'ns1.pdf','','t')",
                 std::string(file), source_sha);
    db.execute("INSERT INTO reference_edition_files VALUES ('ed-1','file-1')");
  }

  /// `data` as the front end sends it, or the text of a call as it stands.
  nlohmann::json change(const domain::User& user, const std::string& action, const nlohmann::json& data) {
    return change_text(user, action, data.dump());
  }
  nlohmann::json change_text(const domain::User& user, const std::string& action, const std::string& data) {
    return ns1::change(db, user, action, data, 1'750'000'000);
  }
  nlohmann::json read(const domain::User& user, const std::string& action, const nlohmann::json& data = {}) {
    return nlohmann::json::parse(ns1::read(db, user, action, data));
  }

  /// The refusal of a change, after checking that it left every table as it was.
  std::pair<domain::ErrorKind, std::string> refused(const domain::User& user, const std::string& action,
                                                    const nlohmann::json& data) {
    return refused_text(user, action, data.dump());
  }
  std::pair<domain::ErrorKind, std::string> refused_text(const domain::User& user, const std::string& action,
                                                         const std::string& data) {
    const auto before = dump(db);
    const auto refusal = test_refusals::refusal_of([&] {
      try {
        change_text(user, action, data);
      } catch (const sqlite::Error& error) {
        throw domain::AppError::from(error);
      }
    });
    EXPECT_TRUE(dump(db) == before) << action << " changed the database: " << refusal.second;
    return refusal;
  }

  nlohmann::json import_data(const ns1::Extraction& read = extraction(), const std::string& token = "") {
    return {{"token", token},          {"edition", "ed-1"},  {"file", "file-1"}, {"sha", source_sha},
            {"extraction", value_of(read)}, {"policy", policy()}};
  }
  std::string import(const ns1::Extraction& read = extraction()) {
    return change(admin, "import", import_data(read))["id"].get<std::string>();
  }
  /// The stored extraction of `version` with every row qualified, reviewed.
  std::int64_t qualify(const std::string& version, std::int64_t revision = 1) {
    ns1::Extraction reviewed =
        ns1::decode<ns1::Extraction>(*db.query_optional_text("SELECT payload FROM ns1_versions WHERE id=?1", version));
    for (ns1::Row& row : reviewed.rows) row.qualified = true;
    return change(admin, "review", {{"id", version}, {"revision", revision}, {"extraction", value_of(reviewed)}})
        ["revision"].get<std::int64_t>();
  }
  /// An imported, qualified and published version of `rows` rows.
  std::string published(int rows = 3) {
    const std::string version = import(extraction(rows));
    const std::int64_t revision = qualify(version);
    change(admin, "publish", {{"id", version}, {"revision", revision}, {"comparisonReviewed", true}});
    return version;
  }
  std::int64_t count(const std::string& sql) { return db.query_int(sql); }

  sqlite::Connection db;
  const domain::User admin = account("u-admin", domain::Role::admin);
  const domain::User other_admin = account("u-admin2", domain::Role::admin);
  const domain::User technician = account("u-tech", domain::Role::technician);
  const domain::User other_technician = account("u-tech2", domain::Role::technician);
  const domain::User reader = account("u-reader", domain::Role::reader);
};

inline std::pair<domain::ErrorKind, std::string> forbidden(std::string message) {
  return {domain::ErrorKind::Forbidden, std::move(message)};
}
inline const std::pair<domain::ErrorKind, std::string> storage{domain::ErrorKind::Storage,
                                                               "Impossible d’effectuer cette opération. Réessayez."};

}  // namespace ns1_testing
