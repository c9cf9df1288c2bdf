// A bound workstation receiving accepted states: states and pages of the
// journal's project, applied and accepted in a transaction committed only on
// success, as the pull and the push do, and a dump of the tables they write.
#pragma once

#include "tests/business_sync/fixture.hpp"

#include "sync/accepted/states.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace business_sync_testing {

using sync_protocol::Payload;
using sync_protocol::Receipt;
using sync_protocol::State;
namespace fa = sync_protocol::fiche_anomalie;

inline const std::string account = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

inline fa::FicheAnomalie anomaly(const std::string& subject) {
  fa::FicheAnomalie sheet;
  sheet.number = 1;
  sheet.status = "a_envoyer";
  sheet.origin = "VT";
  sheet.subject = subject;
  sheet.poste = "Poste de Lyon";
  return sheet;
}

class Accepted : public Journal {
 protected:
  Accepted() { bind(); }

  State state_of(Payload payload, const std::string& entity, std::int64_t revision,
                 std::optional<common::Uuid> operation = std::nullopt) {
    State state;
    state.entity_id = *common::Uuid::parse(entity);
    state.project_id = *common::Uuid::parse(project_);
    state.revision = revision;
    state.payload = std::move(payload);
    state.author_id = *common::Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    state.author_name = "Bruno";
    state.device_id = common::Uuid::v4();
    state.operation_id = operation.value_or(common::Uuid::v4());
    state.accepted_at = "2026-03-0" + std::to_string(revision % 9 + 1) + "T08:00:00Z";
    return state;
  }

  sync_protocol::Page page_of(std::vector<State> events, std::optional<std::string> reset = std::nullopt) {
    sync_protocol::Page page;
    page.cursor.epoch = common::Uuid::v4();
    page.cursor.sequence = ++sequence_;
    page.cursor.organization_id = *common::Uuid::parse(organization);
    page.cursor.account_id = *common::Uuid::parse(account);
    page.events = std::move(events);
    page.reset_reason = std::move(reset);
    return page;
  }

  /// Applies the page in a transaction committed only on success, as the pull does.
  void apply(const sync_protocol::Page& page) {
    sqlite::Transaction transaction(db_);
    business_sync::apply_page(db_, page);
    transaction.commit();
  }
  void accept(const Receipt& receipt) {
    sqlite::Transaction transaction(db_);
    business_sync::accept_receipt(db_, receipt);
    transaction.commit();
  }

  /// Every row of the tables these routines write, as text.
  std::vector<std::string> dump() {
    std::vector<std::string> rows;
    for (const char* table : {"sync_bases", "sync_cursor", "sync_reconciliation", "sync_outbox", "sync_conflicts",
                              "sync_receipt_history", "fiches_anomalie", "users", "projects", "companies", "sites",
                              "installations", "ite_sheets", "ite_versions", "geo_plans", "geo_plan_history",
                              "geo_sources", "geo_source_chunks", "cahier_vt_photos", "cahier_vt_acts",
                              "project_documents", "project_document_passages", "document_ocr_pages"}) {
      sqlite::Statement statement = db_.prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1,2");
      while (statement.step()) {
        std::string row = table;
        for (int column = 0; column < statement.column_count(); ++column)
          row += "|" + statement.column_optional_text(column).value_or("NULL");
        rows.push_back(row);
      }
    }
    return rows;
  }

  /// A's local edit of the anomaly sheet: its row, then its journal operation.
  sync_protocol::Operation edit(const std::string& entity, const fa::FicheAnomalie& sheet) {
    db_.execute("UPDATE fiches_anomalie SET payload=?1,revision=revision+1 WHERE id=?2", common::to_text(sheet), entity);
    journal::enqueue_after(db_, project_, entity, Payload{sheet});
    return operations().back();
  }

  fa::FicheAnomalie record(const std::string& entity) {
    return common::from_text<fa::FicheAnomalie>(
        *db_.query_optional_text("SELECT payload FROM fiches_anomalie WHERE id=?1", entity));
  }

  std::int64_t base_revision(const std::string& kind, const std::string& entity) {
    return common::from_text<State>(
               *db_.query_optional_text("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2", kind,
                                        entity))
        .revision;
  }

  Receipt receipt_of(const sync_protocol::Operation& operation, const std::string& status,
                     std::optional<State> state) {
    return Receipt{operation.operation_id, status, std::nullopt, std::move(state)};
  }

  std::int64_t sequence_ = 0;
};

}  // namespace business_sync_testing
