// Authentication and installation of signed catalogues (store.hpp).
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "reference_protocol/decode.hpp"
#include "reference_protocol/fields.hpp"
#include "reference_protocol/history.hpp"
#include "reference_protocol/library.hpp"
#include "references/remote/ns1.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/purge.hpp"
#include "references/remote/search.hpp"
#include "references/remote/store.hpp"

#include "common/date.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>

namespace references::remote::store {
namespace {

using reference_protocol::Catalog;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(const sqlite::Blob& blob) { return {reinterpret_cast<const char*>(blob.data()), blob.size()}; }

std::string official(std::string_view id) { return "official-" + std::string(id); }

std::optional<std::string> official_or_null(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return official(*id);
}

std::int64_t version_of(const Catalog& catalog) { return static_cast<std::int64_t>(catalog.library_version); }

void require(const reference_protocol::Check& check) {
  if (!check) throw invalid(std::string(check.error().message));
}

void write_categories(sqlite::Connection& db, const Catalog& catalog) {
  for (const auto& category : catalog.categories)
    db.execute_cached(
        "INSERT INTO reference_categories(id,name,kind) VALUES(?1,?2,?3) "
        "ON CONFLICT(id) DO UPDATE SET name=excluded.name,kind=excluded.kind",
        official(category.id), category.name, category.kind);
  for (const auto& category : catalog.categories)
    db.execute_cached("UPDATE reference_categories SET parent_id=?1 WHERE id=?2", official_or_null(category.parent_id),
                      official(category.id));
}

void write_edition(sqlite::Connection& db, const reference_protocol::Document& document, const std::string& document_id,
                   const reference_protocol::Edition& edition) {
  const std::string edition_id = official(edition.id);
  provenance(db, "edition", edition.id, edition.author);
  db.execute_cached(
      "INSERT INTO reference_editions(id,document_id,label,metadata_json,revision,created_by,created_at,updated_by,"
      "updated_at) VALUES(?1,?2,?3,?4,?5,NULL,?6,NULL,?6) ON CONFLICT(id) DO UPDATE SET label=excluded.label,"
      "metadata_json=excluded.metadata_json,revision=excluded.revision,updated_at=excluded.updated_at",
      edition_id, document_id, edition.label, compact_json(nlohmann::json(edition.metadata)), edition.revision,
      edition.updated_at);
  const auto version_date = edition.metadata.find("versionDate");
  const std::string date = version_date != edition.metadata.end() && version_date->second.is_string()
                               ? version_date->second.get<std::string>()
                               : std::string();
  for (const reference_protocol::File& file : edition.files) {
    const std::string file_id = official(file.id);
    provenance(db, "file", file.id, edition.author);
    db.execute_cached(
        "INSERT OR IGNORE INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
        "original_name,notes,created_by,created_at) VALUES(?1,?2,?3,?4,?5,?6,'',?7,?8,?9,'',NULL,?10)",
        file_id, document.number, document.title, edition.label, date, file.kind,
        static_cast<std::int64_t>(file.pages), file.sha256, file.original_name, edition.updated_at);
    db.execute_cached("INSERT OR IGNORE INTO reference_edition_files(edition_id,file_id) VALUES(?1,?2)", edition_id,
                      file_id);
  }
  for (const reference_protocol::Validation& validation : edition.validations | std::views::reverse) {
    provenance(db, "validation", validation.id, validation.actor);
    db.execute_cached(
        "INSERT OR IGNORE INTO reference_validations(id,edition_id,edition_revision,document_revision,decision,scope,"
        "actor_id,created_at) VALUES(?1,?2,?3,?4,?5,?6,NULL,?7)",
        official(validation.id), edition_id, validation.edition_revision, validation.document_revision,
        validation.decision, validation.scope, validation.created_at);
  }
}

void write_documents(sqlite::Connection& db, const Catalog& catalog) {
  for (const reference_protocol::Document& document : catalog.documents) {
    const std::string document_id = official(document.id);
    provenance(db, "document", document.id, document.author);
    db.execute_cached(
        "INSERT INTO reference_documents(id,number,title,aliases_json,revision,created_by,created_at,updated_by,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,NULL,?6,NULL,?6) ON CONFLICT(id) DO UPDATE SET number=excluded.number,"
        "title=excluded.title,aliases_json=excluded.aliases_json,revision=excluded.revision,"
        "updated_at=excluded.updated_at",
        document_id, document.number, document.title, compact_json(nlohmann::json(document.aliases)),
        document.revision, document.updated_at);
    if (!document.editions.empty()) {
      const reference_protocol::Metadata& last = document.editions.back().metadata;
      if (const auto user_index = last.find("userIndex"); user_index != last.end() && user_index->second.is_string())
        db.execute_cached("UPDATE reference_documents SET user_index=?2 WHERE id=?1", document_id,
                          user_index->second.get<std::string>());
    }
    db.execute_cached("DELETE FROM reference_classification WHERE document_id=?1", document_id);
    for (const std::string& category : document.category_ids)
      db.execute_cached("INSERT INTO reference_classification(document_id,category_id) VALUES(?1,?2)", document_id,
                        official(category));
    for (const reference_protocol::Edition& edition : document.editions)
      write_edition(db, document, document_id, edition);
  }
}

void write_relations_and_withdrawals(sqlite::Connection& db, const Catalog& catalog) {
  db.execute("DELETE FROM reference_relations WHERE created_by IS NULL");
  for (const reference_protocol::Relation& relation : catalog.relations) {
    provenance(db, "relation", relation.id, relation.author);
    db.execute_cached(
        "INSERT INTO reference_relations(id,source_id,target_id,edition_id,target_edition_id,kind,provenance,"
        "qualification,paragraph,created_by,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,NULL,?10)",
        official(relation.id), official(relation.source_id), official(relation.target_id),
        official_or_null(relation.edition_id), official_or_null(relation.target_edition_id), relation.kind, relation.provenance,
        relation.qualification, relation.paragraph, relation.created_at);
  }
  db.execute("DELETE FROM reference_remote_withdrawals");
  for (const reference_protocol::Withdrawal& withdrawal : catalog.withdrawals)
    db.execute_cached("INSERT INTO reference_remote_withdrawals VALUES(?1,?2,?3,?4)", official(withdrawal.document_id),
                      withdrawal.reason, withdrawal.withdrawn_at, version_of(catalog));
}

}  // namespace

RemoteState remote_state(const sqlite::Connection& db) {
  sqlite::Statement row = db.prepare("SELECT max_version,max_digest,last_observed_at FROM reference_remote_state WHERE id=1");
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "query returned no row");
  return {static_cast<std::uint64_t>(row.column_int(0)), row.column_text(1), row.column_optional_text(2)};
}

reference_protocol::Check fresh(const Catalog& catalog, const std::optional<std::string>& last_observed_at) {
  const common::Timestamp now{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()), 0};
  return catalog.fresh(now, last_observed_at ? common::parse_rfc3339(*last_observed_at) : std::nullopt);
}

std::string compact_json(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    throw internal();
  }
}

void monotone_scoped(const sqlite::Connection& db, const Catalog& catalog, std::string_view payload,
                     std::uint64_t max_version, std::string_view max_digest) {
  const reference_protocol::Check check =
      reference_protocol::monotone_reference(catalog, payload, max_version, max_digest);
  if (check) return;
  if (catalog.library_version == max_version) {
    try {
      sqlite::Statement row = db.prepare("SELECT payload FROM reference_sync_journal WHERE version=?1 AND digest=?2");
      row.bind(1, static_cast<std::int64_t>(max_version)).bind(2, max_digest);
      if (row.step() && !row.is_null(0)) {
        const std::string journalled = text_of(row.column_blob(0));
        if (reference_protocol::hash(journalled) == max_digest) {
          auto earlier = reference_protocol::decode<Catalog>(journalled, reference_protocol::library_payload_cap);
          if (!earlier) throw invalid(std::string(earlier.error().message));
          Catalog candidate = catalog;
          if (!candidate.ns1 || !earlier->ns1) {
            candidate.ns1.reset();
            earlier->ns1.reset();
          }
          if (candidate == *earlier) return;
        }
      }
    } catch (const sqlite::Error& failure) {
      throw domain::AppError::from(failure);
    }
  }
  throw invalid(std::string(check.error().message));
}

void authenticated(sqlite::Connection& db, const Catalog& catalog, std::string_view payload) {
  try {
    const std::string digest = reference_protocol::hash(payload);
    std::optional<std::string> last_observed;
    {
      sqlite::Transaction transaction(db);
      const RemoteState state = remote_state(db);
      monotone_scoped(db, catalog, payload, state.max_version, state.max_digest);
      db.execute("UPDATE reference_remote_state SET max_version=?1,max_digest=?2 WHERE id=1", version_of(catalog),
                 digest);
      transaction.commit();
      last_observed = state.last_observed_at;
    }
    require(fresh(catalog, last_observed));

    sqlite::Transaction transaction(db);
    if (std::optional<Catalog> current = installed(db)) {
      if (!catalog.ns1) current->ns1.reset();
      require(reference_protocol::transition(*current, catalog));
    }
    const std::string now = database::rfc3339_utc_now();
    db.execute("UPDATE reference_remote_state SET last_observed_at=?1 WHERE id=1", now);
    db.execute(
        "UPDATE reference_sync_journal SET digest=?2,payload=?3,state='authenticated',signed_envelope=NULL "
        "WHERE version=?1",
        version_of(catalog), digest, bytes_of(payload));
    db.execute(
        "INSERT INTO reference_sync_journal(version,digest,payload,state,created_at) "
        "SELECT ?1,?2,?3,'authenticated',?4 WHERE NOT EXISTS(SELECT 1 FROM reference_sync_journal WHERE version=?1)",
        version_of(catalog), digest, bytes_of(payload), now);
    for (const reference_protocol::File& file : catalog.files())
      db.execute_cached("INSERT OR IGNORE INTO reference_object_pins VALUES(?1,?2,?3,?4)", file.sha256,
                        static_cast<std::int64_t>(file.size), static_cast<std::int64_t>(file.pages), now);
    transaction.commit();
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

void activate_scoped(sqlite::Connection& db, const Catalog& catalog, std::string_view payload, bool restricted) {
  try {
    sqlite::Transaction transaction(db);
    const RemoteState state = remote_state(db);
    monotone_scoped(db, catalog, payload, state.max_version, state.max_digest);
    require(fresh(catalog, std::nullopt));
    write_categories(db, catalog);
    write_documents(db, catalog);
    write_relations_and_withdrawals(db, catalog);
    purge::apply(db, catalog);
    ns1::activate(db, catalog);
    db.execute(
        "UPDATE reference_remote_state SET installed_version=?1,last_success_at=?2,expires_at=?3,"
        "installed_payload=?4 WHERE id=1",
        version_of(catalog), database::rfc3339_utc_now(), catalog.expires_at, bytes_of(payload));
    db.execute("UPDATE reference_sync_journal SET state='installed' WHERE version=?1", version_of(catalog));
    search::activate_scoped(db, catalog, restricted);
    transaction.commit();
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

}  // namespace references::remote::store
