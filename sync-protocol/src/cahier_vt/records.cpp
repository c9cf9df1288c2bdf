// Declarations of the notebook's records: cover page, parties and
// signatories, reference lines, reserves, fiches and their rows.
#include "sync_protocol/cahier_vt/fiche.hpp"
#include "sync_protocol/cahier_vt/header.hpp"
#include "sync_protocol/cahier_vt/reference.hpp"
#include "sync_protocol/cahier_vt/reserve.hpp"

namespace sync_protocol::cahier_vt {

// Binds the JSON keys of the notebook's nested records to their members, one table for each type.
// Each record() builds its table on first use and then returns the same object, so callers share
// it by reference. The tables say which keys are required, optional or defaulted and which are
// left out when empty; limits on the values are enforced by the notebook check. A key is part of
// the stored format, so renaming one affects existing notebooks.
const common::Record<Party>& Party::record() {
  static const common::Record<Party> record{"Party", {
      common::optional("companyId", &Party::company_id).required_in_array(),
      common::required("name", &Party::name),
      common::optional("logoHash", &Party::logo_hash).required_in_array(),
  }};
  return record;
}

// Shared by the preparation, responsible and MOE blocks of the header, which header_issue checks
// with the same test.
const common::Record<Signatory>& Signatory::record() {
  static const common::Record<Signatory> record{"Signatory", {
      common::required("name", &Signatory::name),
      common::required("function", &Signatory::function),
      common::required("date", &Signatory::date),
      common::required("visa", &Signatory::visa),
  }};
  return record;
}

// The keys from client onwards are left out when empty, and header_issue accepts a header without
// them. A missing moe means no countersignature block to check, while preparation and responsible
// are required.
const common::Record<Header>& Header::record() {
  static const common::Record<Header> record{"Header", {
      common::required("title", &Header::title),
      common::required("number", &Header::number),
      common::required("indice", &Header::indice),
      common::required("editionDate", &Header::edition_date),
      common::optional("establishmentId", &Header::establishment_id).required_in_array(),
      common::required("establishment", &Header::establishment),
      common::optional("logoHash", &Header::logo_hash).required_in_array(),
      common::required("uo", &Header::uo),
      common::required("chantier", &Header::chantier),
      common::required("line", &Header::line),
      common::required("location", &Header::location),
      common::required("centre", &Header::centre),
      common::required("perimeter", &Header::perimeter),
      common::required("externalControl", &Header::external_control),
      common::required("preparation", &Header::preparation),
      common::required("responsible", &Header::responsible),
      common::optional("moe", &Header::moe).required_in_array(),
      common::optional("client", &Header::client).omit_when_empty(),
      common::defaulted("holders", &Header::holders).omit_when_empty(),
      common::defaulted("market", &Header::market).omit_when_empty(),
      common::defaulted("zone", &Header::zone).omit_when_empty(),
      common::defaulted("phase", &Header::phase).omit_when_empty(),
  }};
  return record;
}

// One line of pièce 1. The label is the one defaulted key here, so a line without it can still be
// read; the other keys are required, even where the check accepts an empty value such as the
// edition date.
const common::Record<ReferenceDoc>& ReferenceDoc::record() {
  static const common::Record<ReferenceDoc> record{"ReferenceDoc", {
      common::required("id", &ReferenceDoc::id),
      common::defaulted("label", &ReferenceDoc::label).omit_when_empty().required_in_array(),
      common::required("document", &ReferenceDoc::document),
      common::required("editionDate", &ReferenceDoc::edition_date),
      common::required("index", &ReferenceDoc::index),
      common::required("rectificatif", &ReferenceDoc::rectificatif),
  }};
  return record;
}

// The id and the identifier are distinct: id must be unique across the five pièces, while
// identifier is displayed text limited to 300 that two lines may share.
const common::Record<AideMemoire>& AideMemoire::record() {
  static const common::Record<AideMemoire> record{"AideMemoire", {
      common::required("id", &AideMemoire::id),
      common::required("identifier", &AideMemoire::identifier),
      common::required("version", &AideMemoire::version),
      common::required("versionDate", &AideMemoire::version_date),
      common::required("title", &AideMemoire::title),
  }};
  return record;
}

// The keys are required, but that does not make the values filled: reserves_issue adds that the
// date and the name cannot be empty. The three signed keys are left out when empty, so a lift
// without them has the shorter form.
const common::Record<Lift>& Lift::record() {
  static const common::Record<Lift> record{"Lift", {
      common::required("date", &Lift::date),
      common::required("name", &Lift::name),
      common::required("function", &Lift::function),
      common::required("visa", &Lift::visa),
      common::required("observations", &Lift::observations),
      common::defaulted("signedBy", &Lift::signed_by).omit_when_empty(),
      common::defaulted("signedName", &Lift::signed_name).omit_when_empty(),
      common::defaulted("signedAt", &Lift::signed_at).omit_when_empty(),
  }};
  return record;
}

// Holds an identifier and a name but no picture; picture data is carried by CahierVtPhoto, which
// points back to its reserve through reserveId. A reserve takes at most six of these.
const common::Record<PhotoRef>& PhotoRef::record() {
  static const common::Record<PhotoRef> record{"PhotoRef", {
      common::required("id", &PhotoRef::id),
      common::required("name", &PhotoRef::name),
  }};
  return record;
}

// The number is what pointings cite, as in "R3", while the id is what photo records refer to, so
// both must stay stable once used. An absent lift means the reserve has not been lifted.
const common::Record<Reserve>& Reserve::record() {
  static const common::Record<Reserve> record{"Reserve", {
      common::required("id", &Reserve::id),
      common::required("number", &Reserve::number),
      common::required("identification", &Reserve::identification),
      common::required("observations", &Reserve::observations),
      common::optional("blocking", &Reserve::blocking).omit_when_empty(),
      common::optional("lift", &Reserve::lift).required_in_array(),
      common::defaulted("photos", &Reserve::photos).omit_when_empty(),
  }};
  return record;
}

// The id serves as the key of the cells in the rows of a group fiche. Giving an operation of a
// generic fiche a new id leaves the existing cells pointing at nothing, and fiches_issue then
// refuses the notebook. The label can change without that effect.
const common::Record<Operation>& Operation::record() {
  static const common::Record<Operation> record{"Operation", {
      common::required("id", &Operation::id),
      common::required("label", &Operation::label),
      common::defaulted("value", &Operation::value),
      common::defaulted("applicable", &Operation::applicable),
      common::defaulted("tolerance", &Operation::tolerance),
      common::defaulted("added", &Operation::added),
  }};
  return record;
}

// A section has no identifier of its own. The notebook check merges the operations of a generic
// fiche's sections, so moving an operation to another section keeps its cells valid.
const common::Record<Section>& Section::record() {
  static const common::Record<Section> record{"Section", {
      common::required("title", &Section::title),
      common::required("operations", &Section::operations),
  }};
  return record;
}

// Two types share this name: common::Record is the table template and the plain Record is the
// notebook's own type, so the common:: qualifier cannot be dropped. A generic fiche must have none
// of these records.
const common::Record<Record>& Record::record() {
  static const common::Record<Record> record{"Record", {
      common::required("value", &Record::value),
      common::required("name", &Record::name),
      common::required("date", &Record::date),
      common::required("visa", &Record::visa),
      common::defaulted("measure", &Record::measure).omit_when_empty(),
      common::defaulted("signedBy", &Record::signed_by).omit_when_empty(),
      common::defaulted("signedName", &Record::signed_name).omit_when_empty(),
      common::defaulted("signedAt", &Record::signed_at).omit_when_empty(),
      common::optional("liftedReserve", &Record::lifted_reserve).omit_when_empty(),
  }};
  return record;
}

// One row of a fiche. The keys of cells are operation identifiers, and in a group fiche each must
// exist in the generic fiche named by genericId. The label is quoted in the message when one does
// not, so it should let a reader find the row.
const common::Record<Installation>& Installation::record() {
  static const common::Record<Installation> record{"Installation", {
      common::required("id", &Installation::id),
      common::required("label", &Installation::label),
      common::required("cells", &Installation::cells),
      common::required("name", &Installation::name),
      common::required("date", &Installation::date),
      common::required("visa", &Installation::visa),
      common::defaulted("signedBy", &Installation::signed_by).omit_when_empty(),
      common::defaulted("signedName", &Installation::signed_name).omit_when_empty(),
      common::defaulted("signedAt", &Installation::signed_at).omit_when_empty(),
      common::defaulted("lifted", &Installation::lifted).omit_when_empty(),
  }};
  return record;
}

// The first twelve keys are required and have to be present even when their text is empty. The
// last four are left out when empty, so a material without them keeps the shorter form.
const common::Record<Material>& Material::record() {
  static const common::Record<Material> record{"Material", {
      common::required("id", &Material::id),
      common::required("designation", &Material::designation),
      common::required("symbol", &Material::symbol),
      common::required("maker", &Material::maker),
      common::required("seriesLetter", &Material::series_letter),
      common::required("seriesNumber", &Material::series_number),
      common::required("manufactured", &Material::manufactured),
      common::required("functionDate", &Material::function_date),
      common::required("function", &Material::function),
      common::required("line", &Material::line),
      common::required("pk", &Material::pk),
      common::required("repere", &Material::repere),
      common::defaulted("ns1Marker", &Material::ns1_marker).omit_when_empty(),
      common::defaulted("origin", &Material::origin).omit_when_empty(),
      common::defaulted("scan", &Material::scan).omit_when_empty(),
      common::defaulted("scanSource", &Material::scan_source).omit_when_empty(),
  }};
  return record;
}

// One type serves both the generic fiches of pièce 3 and the fiches of pièce 4, so keys that
// matter to one use are optional or defaulted. The kind "group" makes the notebook check follow
// genericId to a fiche of pièce 3. Here the key "template" is bound to template_number, whereas in
// the notebook's own table the same key is bound to template_name.
const common::Record<Fiche>& Fiche::record() {
  static const common::Record<Fiche> record{"Fiche", {
      common::required("id", &Fiche::id),
      common::required("kind", &Fiche::kind),
      common::required("template", &Fiche::template_number),
      common::required("templateTitle", &Fiche::template_title),
      common::required("identification", &Fiche::identification),
      common::optional("genericId", &Fiche::generic_id),
      common::defaulted("sections", &Fiche::sections),
      common::defaulted("records", &Fiche::records),
      common::defaulted("installations", &Fiche::installations),
      common::defaulted("material", &Fiche::material),
      common::defaulted("materialKind", &Fiche::material_kind),
      common::defaulted("observations", &Fiche::observations),
      common::defaulted("controlsCompany", &Fiche::controls_company),
      common::defaulted("controlsMoe", &Fiche::controls_moe),
      common::defaulted("plannedDate", &Fiche::planned_date),
      common::defaulted("doneDate", &Fiche::done_date),
      common::defaulted("createdBy", &Fiche::created_by).omit_when_empty(),
      common::defaulted("centre", &Fiche::centre).omit_when_empty(),
      common::optional("approval", &Fiche::approval).omit_when_empty(),
  }};
  return record;
}

}  // namespace sync_protocol::cahier_vt
