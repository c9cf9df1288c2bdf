/*
 * Turns a signed envelope into a checked release, both when it is installed and each time it is
 * read back. install and current share verified, which checks the signature, then parses, then
 * validates. install compares the release with the single state row and updates that row and the
 * release table in one transaction; current follows the row's installed_version to the stored
 * envelope.
 */
#include "knowledge_service/releases.hpp"

#include "references/remote/documentary_key.hpp"

#include <common/json.hpp>
#include <reference_protocol/envelope.hpp>
#include <reference_protocol/fields.hpp>

#include <optional>
#include <span>

namespace knowledge_service {
namespace {

using ::knowledge::bundle::Bundle;

constexpr std::string_view clock_slack_text = "Paquet expiré ou horloge incohérente";
// In the same unit as now; it is granted for the issue time and for the last observed time, not
// for expiry.
constexpr std::int64_t clock_slack = 60;

std::string as_text(const sqlite::Blob& blob) { return {blob.begin(), blob.end()}; }

// The verified payload of `envelope`, read and checked as a release.
struct Verified {
  std::string payload;
  Bundle release;
};

Verified verified(std::string_view envelope, const common::VerifyingKey& key) {
  // Parsing starts from the payload this call returns, so an envelope that fails verification is
  // never read as a release.
  auto payload = reference_protocol::verify_payload(envelope, key);
  if (!payload) throw protocol(std::string(payload.error().message));
  // The payload is moved first and parsed from its new place; *payload must not be read after this
  // line.
  Verified checked{std::move(*payload), {}};
  try {
    checked.release = ::knowledge::bundle::read_release(checked.payload);
  } catch (const common::StrictJsonError& error) {
    throw protocol(std::string(error.message()));
  }
  // A payload can parse and still break the release's own rules; that case gets the general
  // message.
  if (!checked.release.validate()) throw internal();
  return checked;
}

std::int64_t installed_library_version(const sqlite::Connection& db) {
  return db.query_int("SELECT installed_version FROM reference_remote_state WHERE id=1");
}

}  // namespace

domain::AppError invalid(std::string message) { return domain::AppError::validation(std::move(message)); }

domain::AppError protocol(std::string message) { return invalid(std::move(message)); }

domain::AppError internal() { return invalid(std::string(unavailable)); }

common::VerifyingKey key() {
  auto parsed = common::public_key(references::remote::documentary_key_text());
  if (!parsed) throw invalid(std::string(parsed.error().message));
  return *parsed;
}

nlohmann::json install(sqlite::Connection& db, std::string_view envelope, const common::VerifyingKey& key,
                       std::int64_t now) {
  const Verified checked = verified(envelope, key);
  const Bundle& release = checked.release;
  // With now at 1000, an issued_at of 1060 passes and 1061 is refused; an expires_at of 1000
  // passes and 999 is refused.
  if (release.issued_at > now + clock_slack || release.expires_at < now) throw invalid(std::string(clock_slack_text));

  sqlite::Transaction transaction(db);
  // Read inside the transaction that later updates the row, so the comparisons and the update
  // belong together.
  sqlite::Statement state = db.prepare("SELECT max_version,max_digest,last_observed_at FROM knowledge_release_state WHERE id=1");
  if (!state.step()) throw internal();
  const auto max_version = static_cast<std::uint64_t>(state.column_int(0));
  const std::string max_digest = state.column_text(1);
  const std::int64_t last_observed_at = state.column_int(2);
  // The digest covers the whole envelope, so the same payload in a different envelope counts as
  // different content at an equal version.
  const std::string digest = reference_protocol::hash(envelope);
  // With max_version at 7, version 6 is refused, 7 passes only with the recorded digest, and 8
  // goes on to the next checks.
  if (release.version < max_version) throw invalid("Retour arrière refusé");
  if (release.version == max_version && digest != max_digest) throw invalid("Même version avec un contenu différent");
  if (now + clock_slack < last_observed_at) throw invalid("Recul d’horloge détecté");
  // The release must reach at least the installed library: library version 5 accepts corpus
  // version 5 or 6 and refuses 4.
  if (installed_library_version(db) > static_cast<std::int64_t>(release.corpus_version))
    throw invalid("Synchronisez les connaissances correspondant à la bibliothèque actuelle");

  // The spans view the texts without copying them and have them bound as bytes; as_text does the
  // reverse when current reads the envelope.
  const auto bytes = [](std::string_view text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  // Installing the same release again keeps its first row, while the state update below still
  // records the new observation time.
  db.execute("INSERT OR IGNORE INTO knowledge_releases VALUES(?1,?2,?3,?4,?5)",
             static_cast<std::int64_t>(release.version), static_cast<std::int64_t>(release.corpus_version),
             bytes(envelope), bytes(checked.payload), now);
  db.execute(
      "UPDATE knowledge_release_state SET max_version=?1,max_digest=?2,installed_version=?1,last_observed_at=?3 "
      "WHERE id=1",
      static_cast<std::int64_t>(release.version), digest, now);
  transaction.commit();
  return {{"assertions", release.assertions.size()},
          {"corpusVersion", release.corpus_version},
          {"models", release.models.size()},
          {"version", release.version}};
}

Bundle current(const sqlite::Connection& db) {
  // There is no row when nothing is installed, and also when the library has since moved past the
  // release's corpus version.
  sqlite::Statement row = db.prepare(
      "SELECT r.envelope FROM knowledge_releases r JOIN knowledge_release_state s ON s.installed_version=r.version "
      "WHERE s.id=1 AND r.corpus_version>=?1");
  row.bind(1, installed_library_version(db));
  if (!row.step()) throw invalid("Synchronisez les connaissances correspondant à cette bibliothèque");
  const std::string envelope = as_text(row.column_blob(0));
  // The release is rebuilt from the envelope and not from the stored payload, so the signature is
  // checked against the present key on every call.
  return verified(envelope, key()).release;
}

}  // namespace knowledge_service
