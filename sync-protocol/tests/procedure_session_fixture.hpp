// Sessions for the procedure tests: a document that passes its validation,
// with one block of each kind the session rules treat apart, a fresh session
// on it as the start command builds one, a complete submitted one, and
// evidence files made of real signatures.
#pragma once

#include "sync_protocol/procedure.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>
#include <common/record.hpp>
#include <common/record_length.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace procedure_fixture {

namespace procedure = sync_protocol::procedure;

/// A block object with the required members, `extra` members after them.
inline std::string block(std::string_view id, std::string_view kind, std::string_view extra = {}) {
  return R"({"id":")" + std::string(id) + R"(","kind":")" + std::string(kind) +
         R"(","text":"Étape","review":"verifie","rows":[])" + std::string(extra) + "}";
}

inline std::string document_text(std::string_view blocks) {
  return R"({"schemaVersion":1,"procedureId":"proc-1","revisionId":"rev-1","reference":"MO 0001","title":"Titre",)"
         R"("version":"A","owner":"Maintenance","rightsVerified":true,"distribution":"global","family":"Essais",)"
         R"("effectiveAt":"2024-01-01T00:00:00Z","source":null,"sections":[{"id":"s1","title":"Contrôles","blocks":[)" +
         std::string(blocks) + "]}]}";
}

inline constexpr std::string_view criterion =
    R"({"unit":"V","precision":1,"lower":"10.0","upper":"14.0","lowerInclusive":true,"upperInclusive":true,)"
    R"("approved":true,"provenance":"MO 0001","ruleVersion":"1"})";

/// intro (rich_text), step (technical_step), mesure (measurement, 10.0 V to
/// 14.0 V), choix (branch "oui"/"non"), relais (check, under choix = oui),
/// note (observation), preuve (evidence_requirement), fin (final_review).
inline std::string rules_document_text() {
  return document_text(block("intro", "rich_text") + "," + block("step", "technical_step") + "," +
                       block("mesure", "measurement", std::string(R"(,"measurement":)") + std::string(criterion)) +
                       "," + block("choix", "branch", R"(,"choices":["oui","non"])") + "," +
                       block("relais", "check", R"(,"condition":{"blockId":"choix","choice":"oui"})") + "," +
                       block("note", "observation") + "," + block("preuve", "evidence_requirement") + "," +
                       block("fin", "final_review"));
}

inline procedure::ResultEntry result(std::string status, std::string observation = {}) {
  procedure::ResultEntry entry;
  entry.status = std::move(status);
  entry.observation = std::move(observation);
  return entry;
}

inline procedure::Evidence evidence(std::string id, std::string block_id, std::string mime, std::string_view bytes) {
  return {std::move(id), std::move(block_id), "releve.pdf", std::move(mime), common::sha256_hex(bytes),
          common::base64_encode(bytes)};
}

inline const std::string pdf_bytes = "%PDF-1.4\n%relevé\n";

/// As the start command builds it: "draft", no results, evidence or
/// amendments, an empty location.
inline procedure::ProcedureSession fresh() {
  procedure::ProcedureSession session;
  session.document = common::from_text<reference_protocol::procedures::Document>(rules_document_text());
  session.state = "draft";
  session.equipment = "Poste 12";
  session.created_at = "2024-05-02T08:30:00Z";
  session.updated_at = "2024-05-02T08:30:00Z";
  session.creator = "u-1";
  return session;
}

/// "submitted" with a settled result on every active block that needs one.
inline procedure::ProcedureSession submitted() {
  procedure::ProcedureSession session = fresh();
  session.state = "submitted";
  session.results["step"] = result("done");
  session.results["mesure"] = result("done");
  session.results["mesure"].value = "12.5";
  session.results["mesure"].unit = "V";
  session.results["choix"] = result("done", "Relais en place");
  session.results["choix"].branch = "oui";
  session.results["relais"] = result("done");
  session.results["preuve"] = result("done");
  session.results["fin"] = result("done");
  session.evidence.push_back(evidence("e1", "preuve", "application/pdf", pdf_bytes));
  return session;
}

inline procedure::Amendment amendment(std::string id) {
  return {std::move(id), "2024-05-03T09:00:00+02:00", "u-1", "Erreur de saisie", "Tension relevée : 12,6 V"};
}

/// Pads the session with rich-text blocks until its compact text is `bytes` long.
inline void pad_to(procedure::ProcedureSession& session, std::size_t bytes) {
  auto& blocks = session.document.sections.front().blocks;
  for (std::size_t n = 0;; ++n) {
    reference_protocol::procedures::Block& pad = blocks.emplace_back(blocks.front());
    pad.id = "pad" + std::to_string(n);
    pad.text.clear();
    const std::size_t length = common::text_length(session);
    if (length >= bytes) return;
    pad.text.assign(std::min<std::size_t>(bytes - length, 100'000), 'x');
    if (common::text_length(session) == bytes) return;
  }
}

}  // namespace procedure_fixture
