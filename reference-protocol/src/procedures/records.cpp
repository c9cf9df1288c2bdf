// Field declarations of the procedure document and its parts, in the order
// of their written keys and of their array forms.
#include "reference_protocol/procedures/document.hpp"

namespace reference_protocol::procedures {

// Binds each key name to a member pointer, the pattern every record() below follows. The table is
// a function-local static, built once on the first call and then handed out by reference. Row
// order is part of the format, because the array form identifies values by position: swapping two
// rows would change what existing arrays mean. The optional bounds and method come last and leave
// no key when empty, so the array form may stop after text.
const common::Record<Provenance>& Provenance::record() {
  static const common::Record<Provenance> record{"Provenance", {
      common::required("page", &Provenance::page),
      common::required("text", &Provenance::text),
      common::optional("bounds", &Provenance::bounds).omit_when_empty(),
      common::optional("method", &Provenance::method).omit_when_empty(),
  }};
  return record;
}

// A condition has no partial form: both keys are required, and the array form is the pair blockId
// then choice.
const common::Record<Condition>& Condition::record() {
  static const common::Record<Condition> record{"Condition", {
      common::required("blockId", &Condition::block_id),
      common::required("choice", &Condition::choice),
  }};
  return record;
}

// Both bounds are always written, and hold their places in the array form.
const common::Record<Criterion>& Criterion::record() {
  // Approval, provenance and ruleVersion are required even in a draft, where the texts may be
  // blank: validate_criterion refuses blanks only for publication. With no upper bound, the fourth
  // place is still held, so lowerInclusive stays fifth of nine.
  static const common::Record<Criterion> record{"Criterion", {
      common::required("unit", &Criterion::unit),
      common::required("precision", &Criterion::precision),
      common::optional("lower", &Criterion::lower).required_in_array(),
      common::optional("upper", &Criterion::upper).required_in_array(),
      common::required("lowerInclusive", &Criterion::lower_inclusive),
      common::required("upperInclusive", &Criterion::upper_inclusive),
      common::required("approved", &Criterion::approved),
      common::required("provenance", &Criterion::provenance),
      common::required("ruleVersion", &Criterion::rule_version),
  }};
  return record;
}

// The quoted keys are the format; the C++ member names can change without altering it. The
// optional topPt comes first, so its place cannot be dropped from an array that must reach
// spaceBeforePt, whereas lineHeightPt is last and can be left off.
const common::Record<BlockLayout>& BlockLayout::record() {
  static const common::Record<BlockLayout> record{"BlockLayout", {
      common::optional("topPt", &BlockLayout::top_pt).omit_when_empty(),
      common::required("leftPt", &BlockLayout::left_pt),
      common::required("widthPt", &BlockLayout::width_pt),
      common::required("spaceBeforePt", &BlockLayout::space_before_pt),
      common::optional("lineHeightPt", &BlockLayout::line_height_pt).omit_when_empty(),
  }};
  return record;
}

// Three values, level, align and list, make a complete array form, since the optional start is
// last.
const common::Record<TextFormat>& TextFormat::record() {
  static const common::Record<TextFormat> record{"TextFormat", {
      common::required("level", &TextFormat::level),
      common::required("align", &TextFormat::align),
      common::required("list", &TextFormat::list),
      common::optional("start", &TextFormat::start).omit_when_empty(),
  }};
  return record;
}

// Position comes before extent: the array 2, 0, 1, 3 is a span at row 2, column 0, one row high
// and three columns wide.
const common::Record<CellSpan>& CellSpan::record() {
  static const common::Record<CellSpan> record{"CellSpan", {
      common::required("row", &CellSpan::row),
      common::required("column", &CellSpan::column),
      common::required("rows", &CellSpan::rows),
      common::required("columns", &CellSpan::columns),
  }};
  return record;
}

// All four values are required, so an annotation without text must still give the key.
const common::Record<Annotation>& Annotation::record() {
  static const common::Record<Annotation> record{"Annotation", {
      common::required("id", &Annotation::id),
      common::required("x", &Annotation::x),
      common::required("y", &Annotation::y),
      common::required("text", &Annotation::text),
  }};
  return record;
}

// An unstyled run without a link writes four keys: text, bold, italic and underline. In the array
// form text is sixth whether or not the five optional values before it are set. Nothing here
// restricts their values; validate_runs checks the link, font, size and colours.
const common::Record<Run>& Run::record() {
  static const common::Record<Run> record{"Run", {
      common::optional("href", &Run::href).omit_when_empty(),
      common::optional("fontFamily", &Run::font_family).omit_when_empty(),
      common::optional("fontSize", &Run::font_size).omit_when_empty(),
      common::optional("color", &Run::color).omit_when_empty(),
      common::optional("highlight", &Run::highlight).omit_when_empty(),
      common::required("text", &Run::text),
      common::required("bold", &Run::bold),
      common::required("italic", &Run::italic),
      common::required("underline", &Run::underline),
  }};
  return record;
}

// An image with empty data is written without that key, which gives the detached form that
// hydrate() fills later. It looks the bytes up by sha256, so that key is required while data is
// not. A required provenance may still be blank here; validate_image refuses it.
const common::Record<ImageAsset>& ImageAsset::record() {
  static const common::Record<ImageAsset> record{"ImageAsset", {
      common::optional("behindText", &ImageAsset::behind_text).omit_when_empty(),
      common::optional("pagePosition", &ImageAsset::page_position).omit_when_empty(),
      common::optional("widthPt", &ImageAsset::width_pt).omit_when_empty(),
      common::optional("heightPt", &ImageAsset::height_pt).omit_when_empty(),
      common::required("sha256", &ImageAsset::sha256),
      common::required("mime", &ImageAsset::mime),
      common::defaulted("data", &ImageAsset::data).omit_when_empty(),
      common::required("name", &ImageAsset::name),
      common::required("provenance", &ImageAsset::provenance),
  }};
  return record;
}

// A cell that holds only an image must still give rich. The image is last and optional, so an
// array may end at rich; when present, it is found by images() along with the block's own.
const common::Record<TableRich>& TableRich::record() {
  static const common::Record<TableRich> record{"TableRich", {
      common::optional("header", &TableRich::header).omit_when_empty(),
      common::optional("align", &TableRich::align).omit_when_empty(),
      common::optional("background", &TableRich::background).omit_when_empty(),
      common::required("row", &TableRich::row),
      common::required("column", &TableRich::column),
      common::required("rich", &TableRich::rich),
      common::optional("image", &TableRich::image).omit_when_empty(),
  }};
  return record;
}

// `source`, `issue` and `measurement` are written as null when absent and
// hold their places in the array form, which may therefore stop only after
// `measurement`.
const common::Record<Block>& Block::record() {
  // Members that test as present or absent use optional, while lists such as table_rich use
  // defaulted, with empty standing for absent. A block with no extras writes eight keys: id, kind,
  // text, review, source, issue, rows and measurement. In the array form measurement is sixteenth,
  // and only choices, annotations and rich follow it. A new row inserted before them would shift
  // the positions of existing arrays.
  static const common::Record<Block> record{"Block", {
      common::optional("layout", &Block::layout).omit_when_empty(),
      common::defaulted("rowHeights", &Block::row_heights).omit_when_empty(),
      common::defaulted("columnWidths", &Block::column_widths).omit_when_empty(),
      common::defaulted("tableRich", &Block::table_rich).omit_when_empty(),
      common::optional("format", &Block::format).omit_when_empty(),
      common::optional("condition", &Block::condition).omit_when_empty(),
      common::optional("image", &Block::image).omit_when_empty(),
      common::required("id", &Block::id),
      common::required("kind", &Block::kind),
      common::required("text", &Block::text),
      common::required("review", &Block::review),
      common::optional("source", &Block::source).required_in_array(),
      common::optional("issue", &Block::issue).required_in_array(),
      common::required("rows", &Block::rows),
      common::defaulted("spans", &Block::spans).omit_when_empty(),
      common::optional("measurement", &Block::measurement).required_in_array(),
      common::defaulted("choices", &Block::choices).omit_when_empty(),
      common::defaulted("annotations", &Block::annotations).omit_when_empty(),
      common::optional("rich", &Block::rich).omit_when_empty(),
  }};
  return record;
}

// Every key is required once a source exists; a document without one has its whole source absent
// instead.
const common::Record<Source>& Source::record() {
  static const common::Record<Source> record{"Source", {
      common::required("sha256", &Source::sha256),
      common::required("pages", &Source::pages),
      common::required("name", &Source::name),
  }};
  return record;
}

// The order of blocks is kept meaningful by the walk in images(), which visits them as listed.
const common::Record<Section>& Section::record() {
  static const common::Record<Section> record{"Section", {
      common::required("id", &Section::id),
      common::required("title", &Section::title),
      common::required("blocks", &Section::blocks),
  }};
  return record;
}

// Every position of the array form must be given: fourteen values exactly.
const common::Record<Document>& Document::record() {
  // The optional publicationMode leaves no key when empty, yet as the first row it must keep its
  // place in the array form, or schemaVersion would be read in its position. The absent
  // effectiveAt and source likewise hold places twelve and thirteen, before sections.
  static const common::Record<Document> record{"Document", {
      common::optional("publicationMode", &Document::publication_mode).omit_when_empty().required_in_array(),
      common::required("schemaVersion", &Document::schema_version),
      common::required("procedureId", &Document::procedure_id),
      common::required("revisionId", &Document::revision_id),
      common::required("reference", &Document::reference),
      common::required("title", &Document::title),
      common::required("version", &Document::version),
      common::required("owner", &Document::owner),
      common::required("rightsVerified", &Document::rights_verified),
      common::required("distribution", &Document::distribution),
      common::required("family", &Document::family),
      common::optional("effectiveAt", &Document::effective_at).required_in_array(),
      common::optional("source", &Document::source).required_in_array(),
      common::required("sections", &Document::sections),
  }};
  return record;
}

// Adds to the end of out and keeps what it already holds, so a caller wanting only the document
// must pass an empty string.
void append_compact(std::string& out, const Document& document) { out += common::to_text(document); }

}  // namespace reference_protocol::procedures
