/*
 * Builds the values and rows that the outbox tests start from. The free functions make payloads,
 * documents and settings from fixed texts, and compute hashes and sizes from the bytes handed in,
 * so a citation agrees with a file stored from the same bytes. The Journal methods share one
 * connection, db_, which the constructor opens and fills with an admin user and a first project,
 * project_, used when a caller names none. Binding is a separate step, because some tests need an
 * unbound database. Operations enter the outbox and come back through the same JSON codec.
 */
#include "tests/business_sync/fixture.hpp"

#include "startup/database.hpp"
#include "doors/project_access.hpp"

#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include "common/json_codec.hpp"
#include "common/record.hpp"
#include "common/uuid.hpp"
#include "reference_protocol/fields.hpp"

namespace business_sync_testing {

// Runs a linear congruential generator and keeps bits 16 to 23 of each state, since the low bits
// of such a generator repeat quickly. The arithmetic is unsigned 32-bit, so it wraps on overflow.
// With seed 1 the first state is 1103527590 and the first byte 198. The same count and seed give
// the same bytes on each run.
std::vector<std::uint8_t> file_bytes(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = seed;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

std::string sha256_of(const std::vector<std::uint8_t>& bytes) {
  return reference_protocol::hash(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

sync_protocol::Payload sheet(const std::string& title) {
  sync_protocol::Sheet record;
  record.title = title;
  return record;
}

// Each plain ASCII character of filler lengthens the encoded record by one byte, which sized()
// depends on; a character that JSON escapes would add more.
sync_protocol::Payload sheet_with(const std::string& filler) {
  sync_protocol::Sheet record;
  record.title = "Fiche";
  record.result = filler;
  return record;
}

sync_protocol::Payload battery_with(const std::string& filler) {
  sync_protocol::battery_test::BatteryTest test;
  test.doc = nlohmann::json::parse(R"({"date":"2024-06-10","createdBy":"u-1","createdAt":"2024-06-10T08:00:00Z",
      "updatedBy":"u-1","updatedAt":"2024-06-10T18:00:00Z","enregistrements":[]})");
  test.doc["note"] = filler;
  return test;
}

// source has to be a readable UUID, since the parsed value is dereferenced at once. Hash and size
// both come from bytes, so the version agrees with a row that add_source made from the same
// vector. Without text_source the text argument is ignored.
sync_protocol::project_document::DocumentVersion version_of(const std::string& id, const std::string& source,
                                                            const std::vector<std::uint8_t>& bytes,
                                                            std::optional<std::string> text_source,
                                                            const std::vector<std::uint8_t>& text) {
  sync_protocol::project_document::DocumentVersion version;
  version.id = id;
  version.source_id = *common::Uuid::parse(source);
  version.hash = sha256_of(bytes);
  version.name = "plan.pdf";
  version.kind = "pdf";
  version.size = bytes.size();
  version.uploaded_by = "u-manager";
  version.uploaded_by_name = "M";
  version.uploaded_at = "2024-01-01T00:00:00Z";
  if (text_source) {
    version.text_source_id = common::Uuid::parse(*text_source);
    version.text_hash = sha256_of(text);
  }
  return version;
}

sync_protocol::project_document::ProjectDocument document_of(
    std::vector<sync_protocol::project_document::DocumentVersion> versions) {
  sync_protocol::project_document::ProjectDocument document;
  document.section = "101";
  document.title = "Offre";
  document.created_by = "u-manager";
  document.created_at = "2024-01-01T00:00:00Z";
  document.versions = std::move(versions);
  return document;
}

// Without a source the scan stays null and sha256 is ignored. The scan's size and page count are
// fixed figures, not measured from a stored file.
nlohmann::json work_sheet_document(std::optional<std::string> source, const std::string& sha256) {
  auto doc = nlohmann::json::parse(R"({"docType":"fiche","date":"2024-05-02","createdBy":"u-1",
      "createdAt":"2024-05-02T08:00:00Z","updatedBy":"u-1","updatedAt":"2024-05-02T09:00:00Z","logoHash":null,
      "scan":null,"releves":[{"equipement":"CdV 12","valeur":1.5}]})");
  if (source)
    doc["scan"] = {{"sourceId", *source}, {"hash", sha256}, {"name", "fiche signée.pdf"},
                   {"mime", "application/pdf"}, {"size", 48213}, {"pages", 2}};
  return doc;
}

nlohmann::json battery_document() {
  return nlohmann::json::parse(R"({"date":"2024-06-10","createdBy":"u-1","createdAt":"2024-06-10T08:00:00Z",
      "updatedBy":"u-1","updatedAt":"2024-06-10T18:00:00Z","enregistrements":[]})");
}

nlohmann::json maintenance_document(const std::string& created_by) {
  auto doc = nlohmann::json::parse(R"({"typeId":"batterie-scp","posteId":"poste-1","createdAt":"2024-03-01T08:00:00Z",
      "repere":"Batterie 1","items":[],"releves":[{"date":"2024-03-01"}],"identification":{},"logoHash":null,
      "updatedBy":null})");
  doc["createdBy"] = created_by;
  return doc;
}

// Only the name and creator are replaced after decoding; updatedBy stays u1 whoever the creator
// is.
sync_protocol::fiche_vie_cable::FicheVieCable cable_sheet(const std::string& name, const std::string& created_by) {
  auto sheet = common::from_text<sync_protocol::fiche_vie_cable::FicheVieCable>(R"({
    "name":"CAB-12","posteId":"p1","poste":"Poste 1","sheetNumber":"4",
    "cableType":{"id":"t1","name":"14 paires","kind":"paire","count":14,"sectionMm2":0.9,"symbol":"S"},
    "lengthM":1000,"track":"V1","pkKm":12,"state":"neuf","laidOn":"2024-03-01","schema":"SCH",
    "origin":{"centre":"Poste 1","connection":"STI"},"destination":{"centre":"Centre A","connection":"ES"},
    "createdBy":"u1","createdAt":"2024-03-01T10:00:00Z","updatedBy":"u1","updatedAt":"2024-03-01T10:00:00Z"})");
  sheet.name = name;
  sheet.created_by = created_by;
  return sheet;
}

sync_protocol::fiche_vie_cable::CableType cable_type_of(const std::string& id) {
  sync_protocol::fiche_vie_cable::CableType type;
  type.id = id;
  type.name = "Câble " + id;
  type.kind = "paire";
  type.count = 7;
  type.section_mm2 = 0.9;
  return type;
}

sync_protocol::fiche_maintenance::MaintenanceSettings maintenance_settings_of() {
  sync_protocol::fiche_maintenance::MaintenanceSettings settings;
  settings.footers["batterie-scp"] = "Pied de page";
  return settings;
}

sync_protocol::fiche_vie_cable::CableSettings cable_settings_of() {
  sync_protocol::fiche_vie_cable::CableSettings settings;
  settings.line_from = "Lyon";
  settings.line_to = "Marseille";
  return settings;
}

// The trace callback fires as a statement finishes a run and adds the steps of that run to the
// total. Reading the counter with the reset flag at 1 puts it back to zero, so a statement that
// work runs three times adds three separate counts rather than a growing sum.
std::int64_t vm_steps(const sqlite::Connection& db, const std::function<void()>& work) {
  std::int64_t steps = 0;
  // A lambda without captures converts to the C function pointer SQLite expects, so the total
  // travels through the context pointer. For a profile event the third argument is the statement.
  const auto count = [](unsigned, void* total, void* statement, void*) {
    *static_cast<std::int64_t*>(total) +=
        sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
    return 0;
  };
  // Kept statements carry the steps of their earlier, untraced runs.
  for (sqlite3_stmt* kept = sqlite3_next_stmt(db.handle(), nullptr); kept != nullptr;
       kept = sqlite3_next_stmt(db.handle(), kept))
    sqlite3_stmt_status(kept, SQLITE_STMTSTATUS_VM_STEP, 1);
  sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, count, &steps);
  work();
  // An empty mask and a null callback switch tracing off. This has to come before the return,
  // because the trace holds the address of the local total.
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
  return steps;
}

// The user comes first because add_project names admin as the creator. No binding row is written
// here; a test that needs one calls bind().
Journal::Journal(const std::string& database) : db_(startup::open_database(database)) {
  db_.execute(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
      "VALUES('admin','Anne','Martin','admin','cloud-login-disabled','admin','2024-01-01T00:00:00+00:00')");
  project_ = add_project();
}

void Journal::bind() {
  db_.execute(
      "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,device_id) "
      "VALUES(1,'production','https://auth.example','subject','6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0',?1,'device')",
      organization);
}

std::string Journal::add_project(const std::string& status) {
  const std::string id = common::Uuid::v4().to_string();
  db_.execute(
      "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
      "VALUES(?1,'Chantier','P-1',?2,'{}','admin','2024-01-01T00:00:00Z','2024-01-01T00:00:00Z')",
      id, status);
  return id;
}

// The validity window surrounds the present: with now at 1000 it runs from 990 to 4600, so a check
// made just after the insert falls inside it.
void Journal::grant(const std::string& project, std::optional<std::string> role) {
  const std::int64_t now = project_access::now();
  db_.execute(
      "INSERT OR REPLACE INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,"
      "role) VALUES(?1,1,1,?2,?3,?4)",
      project, now - 10, now + 3600, role);
}

// The hash is taken from the bytes being stored, so the row starts consistent; a test that needs a
// damaged copy overwrites bytes afterwards and leaves sha256 alone.
std::string Journal::add_source(const std::vector<std::uint8_t>& bytes, const std::string& name,
                                const std::string& kind, std::optional<std::string> project) {
  const std::string id = common::Uuid::v4().to_string();
  const std::string sha256 = sha256_of(bytes);
  db_.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,?3,?4,?5,?6)", id,
              project.value_or(project_), name, sha256, kind, bytes);
  return id;
}

// entity and project must be readable UUIDs. Author, device and operation ids are fresh random
// values, so the state does not point back to an operation in the outbox.
void Journal::add_base(const sync_protocol::Payload& payload, const std::string& entity, std::int64_t revision,
                       std::optional<std::string> project) {
  sync_protocol::State state;
  state.entity_id = *common::Uuid::parse(entity);
  state.project_id = *common::Uuid::parse(project.value_or(project_));
  state.revision = revision;
  state.payload = payload;
  state.author_id = common::Uuid::v4();
  state.device_id = common::Uuid::v4();
  state.operation_id = common::Uuid::v4();
  state.accepted_at = "2026-01-01T00:00:00Z";
  db_.execute("INSERT OR REPLACE INTO sync_bases(kind,entity_id,state_json) VALUES(?1,?2,?3)", payload.kind(), entity,
              common::to_text(state));
}

sync_protocol::Operation Journal::operation_of(sync_protocol::Payload payload, std::optional<common::Uuid> entity) {
  sync_protocol::Operation operation;
  operation.operation_id = common::Uuid::v4();
  operation.organization_id = *common::Uuid::parse(organization);
  operation.project_id = *common::Uuid::parse(project_);
  operation.entity_id = entity.value_or(common::Uuid::v4());
  operation.payload = std::move(payload);
  return operation;
}

// Measures the request with an empty filler, then makes the payload again with the missing number
// of characters. If the empty request takes 700 bytes and 1000 are asked, the filler is 300 times
// x. The ids stay those of the first build. bytes must be at least the empty size, because the
// subtraction is unsigned.
sync_protocol::Operation Journal::sized(sync_protocol::Payload (*make)(const std::string&), std::size_t bytes) {
  sync_protocol::Operation operation = operation_of(make(""));
  const std::size_t empty = common::to_text(operation).size();
  operation.payload = make(std::string(bytes - empty, 'x'));
  EXPECT_EQ(common::to_text(operation).size(), bytes);
  return operation;
}

// The id, project and kind columns are copied from the operation that is encoded into
// request_json, so columns and request agree. Raw rows share one created_at; readers order them by
// sequence.
sync_protocol::Operation Journal::append_raw(const sync_protocol::Operation& operation, const std::string& status) {
  db_.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,'2026-01-01T00:00:00Z')",
      operation.operation_id.to_string(), operation.entity_id.to_string(), operation.project_id.to_string(),
      operation.payload.kind(), common::to_text(operation), status);
  return operation;
}

std::vector<sync_protocol::Operation> Journal::operations() {
  std::vector<sync_protocol::Operation> read;
  sqlite::Statement rows = db_.prepare("SELECT request_json FROM sync_outbox ORDER BY sequence");
  while (rows.step()) read.push_back(common::from_text<sync_protocol::Operation>(rows.column_text(0)));
  return read;
}

// The operation must have a row in the outbox, as the optional result is dereferenced directly.
std::string Journal::status_of(const sync_protocol::Operation& operation) {
  return *db_.query_optional_text("SELECT status FROM sync_outbox WHERE operation_id=?1",
                                  operation.operation_id.to_string());
}

// Both columns are written on each call, so a receipt set earlier does not outlive a later call
// that gives none.
void Journal::set_status(const sync_protocol::Operation& operation, const std::string& status,
                         const std::optional<std::string>& receipt) {
  db_.execute("UPDATE sync_outbox SET status=?1,receipt_json=?2 WHERE operation_id=?3", status, receipt,
              operation.operation_id.to_string());
}

}  // namespace business_sync_testing
