// Work sheets: the declaration, the validity test, the scan check and the
// accessors of the kind and the scan's source.
#include "sync_protocol/fiche_travail.hpp"

#include "sheet_documents.hpp"
#include "sync_protocol/fiche_maintenance.hpp"

namespace sync_protocol::fiche_travail {
namespace {

using sheet_documents::member;
using sheet_documents::string_member;

// Checks work sheets, JSON documents of the kind "fiche" or "consignes" that may carry a scan.
// valid() goes from the deleted form to the document's shape and size, then its kind, date,
// authors, logo and finally its scan. The scan tests take pointers and treat null as a missing
// member, so lookups can be passed straight in.
constexpr std::string_view scan_mimes[] = {"image/png", "image/jpeg", "application/pdf"};

bool scan_name_ok(const std::string* name) {
  if (name == nullptr || name->empty() || name->size() > 255) return false;
  // The explicit length of 3 keeps the NUL in the set. Without it the literal would end at its
  // first character, the set would be empty and slashes and backslashes would pass as well.
  return name->find_first_of(std::string_view("\0/\\", 3)) == std::string::npos;
}

bool scan_mime_ok(const std::string* mime) {
  if (mime == nullptr) return false;
  for (const std::string_view candidate : scan_mimes)
    if (*mime == candidate) return true;
  return false;
}

// The JSON library stores integers as signed or unsigned, so each form is read in its own type.
// Zero is refused and max_scan_bytes itself is accepted.
bool scan_size_ok(const nlohmann::json* size) {
  if (size == nullptr || !size->is_number_integer()) return false;  // 5.0 and 1e3 are floats
  if (size->is_number_unsigned()) {
    const auto bytes = size->get<std::uint64_t>();
    return bytes >= 1 && bytes <= max_scan_bytes;
  }
  const auto bytes = size->get<std::int64_t>();
  // Testing for at least 1 first means the cast to unsigned is never made on a negative value.
  return bytes >= 1 && static_cast<std::uint64_t>(bytes) <= max_scan_bytes;
}

}  // namespace

// No scan, or a null one, is valid. Once an object is given, all five members are required, and
// the object test must come before they are looked up.
bool scan_ok(const nlohmann::json* scan) {
  if (scan == nullptr || scan->is_null()) return true;
  if (!scan->is_object()) return false;
  const std::string* source = string_member(*scan, "sourceId");
  if (source == nullptr || !common::Uuid::parse(*source)) return false;
  const std::string* hash = string_member(*scan, "hash");
  if (hash == nullptr || !sheet_documents::hex_digits(*hash, 64, false)) return false;
  if (!scan_name_ok(string_member(*scan, "name"))) return false;
  if (!scan_mime_ok(string_member(*scan, "mime"))) return false;
  return scan_size_ok(member(*scan, "size"));
}

// Gives the identifier only when it parses as a UUID. It does not repeat the other checks of
// scan_ok(), so a result here does not mean the scan is valid.
std::optional<common::Uuid> scan_source(const nlohmann::json& doc) {
  const nlohmann::json* scan = member(doc, "scan");
  if (scan == nullptr) return std::nullopt;
  const std::string* source = string_member(*scan, "sourceId");
  if (source == nullptr) return std::nullopt;
  return common::Uuid::parse(*source);
}

bool FicheTravail::valid() const {
  // A deleted sheet keeps no content at all: its document must be null, and none of the later
  // checks apply.
  if (deleted) return doc.is_null();
  if (!doc.is_object() || !sheet_documents::compact_fits(doc, max_document_bytes)) return false;
  const std::string_view type = doc_type();
  if (type != "fiche" && type != "consignes") return false;
  // Only a "fiche" has its date checked here; "consignes" go straight on to the authors.
  if (type == "fiche" && !sheet_documents::date_member_ok(doc, "date")) return false;
  if (!sheet_documents::authors_ok(doc)) return false;
  if (!fiche_maintenance::logo_ok(member(doc, "logoHash"))) return false;
  return scan_ok(member(doc, "scan"));
}

// The view points into doc and is empty when the kind is missing or not a string, which valid()
// then refuses as unknown.
std::string_view FicheTravail::doc_type() const {
  const std::string* type = string_member(doc, "docType");
  return type == nullptr ? std::string_view{} : std::string_view(*type);
}

const common::Record<FicheTravail>& FicheTravail::record() {
  static const common::Record<FicheTravail> record{"FicheTravail", {
      common::required("doc", &FicheTravail::doc),
      common::defaulted("deleted", &FicheTravail::deleted),
  }};
  return record;
}

}  // namespace sync_protocol::fiche_travail
