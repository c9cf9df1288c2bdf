// The tagged payload: its reader over every source, its writer, its equality
// and the payload check by kind.
#include "sync_protocol/payload.hpp"

#include "tagged_variant.hpp"

#include <common/text.hpp>

#include <optional>
#include <string>

namespace sync_protocol {
namespace {

// Reads, writes, compares and checks a tagged payload, held as one record whose alternative is
// named by its kind. Codec::read looks at the next token and takes either the object form or the
// two-element array form; in both, the kind becomes an index and that index chooses which
// alternative is filled. Writing gives the object form alone, with the kind ahead of the data.
// Nothing in the readers calls Payload::validate, so a payload that reads without error can still
// fail its check.
constexpr std::string_view expected_payload = "adjacently tagged enum Payload";

using Record = Payload::Record;
using Alternatives = tagged::Alternatives<Record>;

// From here on the kind travels as an index, and Alternatives uses it to pick the record type, so
// the order of payload_kinds has to agree with it.
std::size_t read_kind(common::Source& source) { return tagged::read_name(source, payload_kinds); }

// The two keys may come in either order. With `kind` first, `data` is read straight into the
// record; with `data` first, its content is kept until the kind tells how to read it.
void read_object(common::Source& source, Record& out) {
  source.begin_object(expected_payload);
  std::optional<std::size_t> kind;
  std::optional<common::Content> data;  // `data` met before `kind`
  // Stays true once `out` is filled. The kept content is reset after use, so `data` alone could
  // not tell that the key was already met.
  bool have_record = false;
  std::string key;
  while (source.next_key(key)) {
    if (key == "kind") {
      if (kind) source.fail(common::ReadErrorKind::duplicate_field, "duplicate field `kind`");
      kind = read_kind(source);
      // The kind came second: the kept content can now be read as the right alternative.
      if (data) {
        Alternatives::read_kept(source, *kind, *data, out);
        data.reset();
        have_record = true;
      }
    } else if (key == "data") {
      // Catches both repeats: `data` twice before any kind, and `data` again after the record was
      // read.
      if (have_record || data) source.fail(common::ReadErrorKind::duplicate_field, "duplicate field `data`");
      if (kind) {
        Alternatives::read(source, *kind, out);
        have_record = true;
      } else {
        data = source.read_content();
      }
    } else {
      // The value must be consumed even though it is unused, otherwise next_key would not stand at
      // a key.
      source.read_content();  // skipped whole
    }
  }
  // An object with neither key is reported for `kind`, and so is one that holds `data` alone,
  // since the kind is tested first.
  if (!kind) source.fail(common::ReadErrorKind::missing_field, "missing field `kind`");
  if (!have_record) source.fail(common::ReadErrorKind::missing_field, "missing field `data`");
}

// Positions are fixed here, kind then data, so nothing has to be kept aside as in the object form.
void read_array(common::Source& source, Record& out) {
  source.begin_array(expected_payload);
  // Takes the number of elements found: an empty array gives "invalid length 0", and one with the
  // kind alone gives "invalid length 1".
  const auto too_short = [&](std::size_t length) {
    source.fail(common::ReadErrorKind::invalid_length,
                "invalid length " + std::to_string(length) + ", expected " + std::string(expected_payload));
  };
  if (!source.next_element()) too_short(0);
  const std::size_t kind = read_kind(source);
  if (!source.next_element()) too_short(1);
  Alternatives::read(source, kind, out);
  source.finish_array(2);
}

// The check of each kind.
bool passes(const Project& project) {
  // The limits count bytes, not characters, and a blank name is refused as well as an empty one.
  if (common::is_blank(project.name) || project.name.size() > 200) return false;
  if (common::is_blank(project.number) || project.number.size() > 100) return false;
  const std::string_view status = project.status;
  if (status != "active" && status != "archived" && status != "completed" && status != "preparation") return false;
  if (project.details.size() > 40) return false;
  // The details meet two sets of limits and the narrower one decides: a key of 100 bytes passes
  // validate_fields (128) but fails project_fields_valid (64), which also applies the date rules.
  if (!Payload::validate_fields(project.details)) return false;
  if (!project_fields_valid(project.details)) return false;
  if (!project.valid_records()) return false;
  if (project.company && (common::is_blank(project.company->name) || project.company->name.size() > 200)) return false;
  return true;
}

bool passes(const Sheet& sheet) {
  // A deleted sheet must not carry a version.
  if (sheet.deleted && sheet.version) return false;
  if (common::is_blank(sheet.title) || sheet.title.size() > 500) return false;
  if (!Payload::validate_fields(sheet.inputs)) return false;
  // Only the length of the time texts is bounded here; they are not parsed.
  if (sheet.completed_at && sheet.completed_at->size() > 64) return false;
  if (sheet.version && sheet.version->created_at.size() > 64) return false;
  return true;
}

// Two conventions meet in these overloads: issue() gives a reason when something is wrong, so it
// is negated, while valid() is returned as it is. The visit in Payload::validate needs an overload
// for every alternative.
bool passes(const cahier_vt::CahierVt& notebook) { return !notebook.issue(); }
bool passes(const cahier_vt::CahierVtPhoto& photo) { return photo.valid(); }
bool passes(const cahier_collaboration::Received& act) { return act.received_at.size() <= 64 && act.event.valid(); }
bool passes(const fiche_anomalie::FicheAnomalie& sheet) { return !sheet.issue(); }
bool passes(const fiche_maintenance::FicheMaintenance& sheet) { return !sheet.issue(); }
bool passes(const fiche_maintenance::MaintenanceSettings& settings) { return settings.valid(); }
bool passes(const fiche_travail::FicheTravail& sheet) { return sheet.valid(); }
bool passes(const battery_test::BatteryTest& test) { return test.valid(); }
bool passes(const fiche_vie_cable::FicheVieCable& sheet) { return sheet.valid(); }
bool passes(const fiche_vie_cable::CableSettings& settings) { return !settings.issue(); }
bool passes(const fiche_vie_cable::CableType& type) { return type.sync_valid(); }
bool passes(const mission::Mission& mission) { return mission.valid(); }
bool passes(const mission::MissionSaisie& saisie) { return saisie.valid(); }
bool passes(const planning::PlanningEvent& event) { return !event.issue(); }
bool passes(const procedure::ProcedureSession& session) { return session.valid(); }
bool passes(const geo::GeoPlan& plan) { return plan.valid(); }
bool passes(const geo::GeoSource& chunk) { return chunk.valid(); }
bool passes(const project_document::ProjectDocument& document) { return document.valid(); }
bool passes(const project_map::MapFeature& feature) { return !feature.issue(); }

}  // namespace

bool Payload::validate() const {
  return std::visit([](const auto& record) { return passes(record); }, record_);
}

bool Payload::validate_fields(const TextMap& fields) {
  if (fields.size() > 2048) return false;
  for (const auto& [key, value] : fields) {
    if (key.empty() || !common::text_ok(key, 128) || !common::text_ok(value, 16000)) return false;
  }
  return true;
}

// The indexes must be compared first: std::get<R> throws std::bad_variant_access when b holds
// another alternative than a.
bool operator==(const Payload& a, const Payload& b) {
  if (a.record_.index() != b.record_.index()) return false;
  return std::visit(
      [&](const auto& left) {
        using R = std::remove_cvref_t<decltype(left)>;
        return common::Codec<R>::equal(left, std::get<R>(b.record_));
      },
      a.record_);
}

}  // namespace sync_protocol

namespace common {

void Codec<sync_protocol::Payload>::read(Source& source, sync_protocol::Payload& out) {
  switch (source.peek()) {
    case Token::object: sync_protocol::read_object(source, out.record()); return;
    case Token::array: sync_protocol::read_array(source, out.record()); return;
    default: source.invalid_type(sync_protocol::expected_payload);
  }
}

// Writing the kind first lets read_object read the data directly, without keeping its content
// aside.
void Codec<sync_protocol::Payload>::write(Sink& sink, const sync_protocol::Payload& value) {
  sink.begin_object();
  sink.key("kind");
  sink.string(value.kind());
  sink.key("data");
  std::visit([&](const auto& record) { Codec<std::remove_cvref_t<decltype(record)>>::write(sink, record); },
             value.record());
  sink.end_object();
}

}  // namespace common
