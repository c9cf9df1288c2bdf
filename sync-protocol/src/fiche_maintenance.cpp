// Maintenance sheets and maintenance settings: declarations, the sheet's
// check, its accessors and tombstone, and the settings' validity test.
#include "sync_protocol/fiche_maintenance.hpp"

#include "sheet_documents.hpp"

#include <common/json.hpp>
#include <common/text.hpp>

#include <array>

namespace sync_protocol::fiche_maintenance {
namespace {

using sheet_documents::member;
using sheet_documents::string_member;

// Checks maintenance sheets, which are held as free JSON documents, and the settings that go with
// them. issue() writes the document once and passes that text to its overload, which tests the
// size, then the identity, then the contents. A deleted sheet stops after the identity and may
// hold nothing else. tombstone() builds that reduced form from the same key list the check uses,
// so the two agree on what a deleted sheet keeps.
constexpr std::array<std::string_view, 4> identity_keys = {"typeId", "posteId", "createdBy", "createdAt"};

// A null pointer, meaning no usable string, is refused like an unknown type.
bool known_type(const std::string* type) {
  if (type == nullptr) return false;
  for (const std::string_view known : sheet_types)
    if (known == *type) return true;
  return false;
}

bool is_identity_key(std::string_view key) {
  for (const std::string_view identity : identity_keys)
    if (identity == key) return true;
  return false;
}

// Folds a missing or non-string member into an empty view. The view points into the document, so
// it must not outlive that document or a change to the member.
std::string_view text_of(const nlohmann::json& document, std::string_view key) {
  const std::string* text = string_member(document, key);
  return text == nullptr ? std::string_view{} : std::string_view(*text);
}

// The member must be a string, but an empty one passes. The limit is on characters, and whitespace
// at either end is refused rather than trimmed away.
bool repere_ok(const std::string* repere) {
  if (repere == nullptr) return false;
  if (sheet_documents::characters(*repere) > 80) return false;
  if (common::trim_unicode_whitespace(*repere) != *repere) return false;
  return !sheet_documents::has_control(*repere);
}

// Accepts 1 to 40 lowercase ASCII letters, digits or hyphens, so "type-2" passes while "Type-2"
// and "type_2" do not.
bool footer_key_ok(std::string_view key) {
  if (key.empty() || key.size() > 40) return false;
  for (const char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

// Absent and null both pass, but another JSON type is refused even when it would be short as text.
// The bound counts bytes.
bool optional_text(const nlohmann::json& document, std::string_view key, std::size_t max_bytes) {
  const nlohmann::json* value = member(document, key);
  if (value == nullptr || value->is_null()) return true;
  const std::string* text = value->get_ptr<const std::string*>();
  return text != nullptr && text->size() <= max_bytes;
}

bool logo_ok(const nlohmann::json* value) {
  if (value == nullptr || value->is_null()) return true;
  const std::string* text = value->get_ptr<const std::string*>();
  return text != nullptr && sheet_documents::hex_digits(*text, 64, true);
}

// The object test precedes the writing so that a document of the wrong shape is not serialised for
// nothing.
std::optional<std::string_view> FicheMaintenance::issue() const {
  if (!sheet.is_object()) return "fiche de maintenance invalide";
  // One writing serves the size bound and the search for an escaped NUL.
  return issue(common::write_json(sheet));
}

// The caller must pass the compact writing of this very sheet, because the size and the forbidden
// character are judged on that text while the other checks read the document. The object test is
// repeated for callers that come straight here.
std::optional<std::string_view> FicheMaintenance::issue(std::string_view compact) const {
  if (!sheet.is_object()) return "fiche de maintenance invalide";
  if (compact.size() > max_sheet_bytes) return "fiche de maintenance trop volumineuse";
  if (compact.find("\\u0000") != std::string::npos) return "caractère interdit dans la fiche";
  if (!known_type(string_member(sheet, "typeId"))) return "type de fiche de maintenance inconnu";
  const std::string* poste = string_member(sheet, "posteId");
  if (poste == nullptr || poste->empty() || poste->size() > 64) return "poste de la fiche manquant";
  // optional_text() lets a missing member through, so the empty test on the accessor is what makes
  // these two mandatory. Together they ask for a non-empty string within the bound.
  if (created_by().empty() || !optional_text(sheet, "createdBy", 100) || created_at().empty() ||
      !optional_text(sheet, "createdAt", 64))
    return "création de la fiche incomplète";
  if (deleted) {
    // Type, poste and creation were checked above and bind a deleted sheet too. Any key beyond the
    // four identity keys refuses it.
    for (const auto& item : sheet.items())
      if (!is_identity_key(item.key())) return "une fiche supprimée ne garde que son identité";
    return std::nullopt;
  }
  if (!repere_ok(string_member(sheet, "repere"))) return "repère de l'équipement invalide (80 caractères au plus)";
  if (!logo_ok(member(sheet, "logoHash"))) return "logo de fiche invalide";
  const nlohmann::json* items = member(sheet, "items");
  const nlohmann::json* releves = member(sheet, "releves");
  const nlohmann::json* identification = member(sheet, "identification");
  // Only the outer shape of these members is tested; their contents are not looked at here.
  if ((items != nullptr && !items->is_array()) || (releves != nullptr && !releves->is_array()) ||
      (identification != nullptr && !identification->is_object()))
    return "relevés de la fiche invalides";
  if (!optional_text(sheet, "updatedBy", 100) || !optional_text(sheet, "updatedAt", 64))
    return "auteur de la modification invalide";
  return std::nullopt;
}

// These accessors return views into the sheet's own strings, or an empty view when the member is
// missing or not a string. They become invalid once that member is changed or the sheet is
// destroyed.
std::string_view FicheMaintenance::type_id() const { return text_of(sheet, "typeId"); }
std::string_view FicheMaintenance::poste_id() const { return text_of(sheet, "posteId"); }
std::string_view FicheMaintenance::repere() const { return text_of(sheet, "repere"); }
std::string_view FicheMaintenance::created_by() const { return text_of(sheet, "createdBy"); }
std::string_view FicheMaintenance::created_at() const { return text_of(sheet, "createdAt"); }

// Copies only the identity members that exist and leaves this sheet untouched. A missing one is
// not made up, so the tombstone of an incomplete sheet still fails issue().
FicheMaintenance FicheMaintenance::tombstone() const {
  FicheMaintenance stone;
  stone.sheet = nlohmann::json::object();
  stone.deleted = true;
  for (const std::string_view key : identity_keys)
    if (const nlohmann::json* value = member(sheet, key)) stone.sheet[std::string(key)] = *value;
  return stone;
}

// Both the logo and the footers may be absent. Each footer text may have 160 characters and no
// control character, and one bad entry invalidates the settings.
bool MaintenanceSettings::valid() const {
  if (logo_hash && !sheet_documents::hex_digits(*logo_hash, 64, true)) return false;
  if (footers.size() > 40) return false;
  for (const auto& [key, footer] : footers) {
    if (!footer_key_ok(key)) return false;
    if (sheet_documents::characters(footer) > 160 || sheet_documents::has_control(footer)) return false;
  }
  return true;
}

const common::Record<FicheMaintenance>& FicheMaintenance::record() {
  static const common::Record<FicheMaintenance> record{"FicheMaintenance", {
      common::required("sheet", &FicheMaintenance::sheet),
      common::defaulted("deleted", &FicheMaintenance::deleted).omit_when_empty(),
  }};
  return record;
}

const common::Record<MaintenanceSettings>& MaintenanceSettings::record() {
  static const common::Record<MaintenanceSettings> record{"MaintenanceSettings", {
      common::optional("logoHash", &MaintenanceSettings::logo_hash),
      common::defaulted("footers", &MaintenanceSettings::footers).omit_when_empty(),
  }};
  return record;
}

}  // namespace sync_protocol::fiche_maintenance
