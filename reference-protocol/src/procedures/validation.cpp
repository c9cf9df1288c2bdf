// Procedure document validation: every rule in one fixed order, the first
// broken one answered.
//
// The order is part of the contract, so each step runs only once the steps
// before it have passed. One call keeps: the identifiers of the sections and
// blocks met (they share one register), the number of blocks met, whether a
// block with content was met, and per block the rich cells and the merged
// cells met. Each cap is tested before the work it bounds: counts before the
// walk over what they count, the Base64 text of an image before it is
// decoded, the length of the compact text last of all.
#include "reference_protocol/procedures/validation.hpp"

#include "shared_rules.hpp"

#include "common/base64.hpp"
#include "common/date.hpp"
#include "common/hash.hpp"
#include "common/record_length.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace reference_protocol::procedures {
namespace {

using shared_rules::max_paragraphs;
using shared_rules::max_points;
using shared_rules::max_runs;
using shared_rules::within;

// The text caps are compared with size(), so they count bytes, not characters: an "é" in UTF-8
// uses two of the 500 bytes of a title.
constexpr std::size_t max_sections = 2'000;
constexpr std::size_t max_blocks = 30'000;
constexpr std::size_t max_title = 500;
constexpr std::size_t max_reference = 100;
constexpr std::uint32_t max_source_pages = 2'000;
constexpr std::size_t max_block_text = 100'000;
constexpr std::size_t max_row_heights = 500;
constexpr std::size_t max_column_widths = 100;
constexpr std::size_t max_rich_cells = 10'000;
constexpr std::size_t max_rows = 500;
constexpr std::size_t max_cells = 100;  // per row; merges stay within as many columns
constexpr std::size_t max_cell_text = 10'000;
// Equal to max_rows times max_cells (500 x 100). Merges may not overlap and each covers at least
// one cell, so a longer list could not pass merges anyway.
constexpr std::size_t max_spans = 50'000;
constexpr std::size_t max_annotations = 50;
constexpr std::size_t max_annotation_text = 500;
constexpr std::size_t max_choices = 30;
constexpr std::size_t max_choice_text = 500;
constexpr std::uint32_t max_list_start = 1'000'000;
constexpr std::size_t max_compact_text = 33'554'432;  // 32 MiB

using Problem = std::optional<std::string_view>;

constexpr std::array<std::string_view, 3> alignments{"left", "right", "center"};
constexpr std::array<std::string_view, 3> list_styles{"none", "bullet", "ordered"};

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& allowed) {
  return std::ranges::find(allowed, value) != allowed.end();
}

bool blank(std::string_view text) { return common::is_blank(text); }

bool is_identifier(std::string_view text) { return common::is_identifier(text); }

// The paragraphs' run texts joined directly, the paragraphs joined by one
// line feed: compared with `text` without building it.
bool plain_text_is(const RichText& rich, std::string_view text) {
  // The invariant is at <= text.size(). Two paragraphs, "ab" + "c" then "d", match "abc\nd": at
  // goes 2, 3, 4, 5. No paragraph at all matches only an empty text.
  std::size_t at = 0;
  for (std::size_t i = 0; i < rich.size(); ++i) {
    if (i > 0) {
      if (at == text.size() || text[at] != '\n') return false;
      ++at;
    }
    for (const Run& run : rich[i]) {
      // The length is tested first. The subtraction cannot wrap because at never passes the end,
      // and compare is not reached when too little text is left.
      if (text.size() - at < run.text.size() || text.compare(at, run.text.size(), run.text) != 0) return false;
      at += run.text.size();
    }
  }
  // Text left over after the last run is a mismatch too, not just a differing letter.
  return at == text.size();
}

// The start number is judged whenever it is present, even if the list style is "none".
Problem check_format(const TextFormat& format) {
  if ((format.start && (*format.start < 1 || *format.start > max_list_start)) || format.level > 3 ||
      !one_of(format.align, alignments) || !one_of(format.list, list_styles))
    return "Mise en forme invalide";
  return std::nullopt;
}

// Step 2: the formats, and each condition against the blocks before it. It
// runs before any cap, so each branch's choices are looked up through a set
// made once, at the first condition that names the branch.
Problem check_formats_and_conditions(const Document& document) {
  struct Named {
    const Block* block;
    std::optional<std::unordered_set<std::string_view>> choices;
  };
  // The keys and the choice sets are views into the document's own strings, so nothing is copied
  // and the document must stay unchanged during the call.
  std::unordered_map<std::string_view, Named> first_with_id;
  for (const Section& section : document.sections)
    for (const Block& block : section.blocks) {
      if (block.format)
        if (const Problem problem = check_format(*block.format)) return problem;
      if (block.condition) {
        const auto found = first_with_id.find(block.condition->block_id);
        if (found == first_with_id.end()) return "Condition sans branche antérieure";
        Named& named = found->second;
        if (named.block->kind != Kind::branch) return "Choix conditionnel inconnu";
        // With the set kept in the entry, many conditions on one branch cost one pass over its
        // choices instead of one pass each.
        if (!named.choices) named.choices.emplace(named.block->choices.begin(), named.block->choices.end());
        if (!named.choices->contains(block.condition->choice)) return "Choix conditionnel inconnu";
      }
      // Entered after the block's own condition is judged, so a block cannot depend on itself or
      // on a later one. try_emplace keeps the first block of an identifier; repeated identifiers
      // are refused later, by the walk.
      first_with_id.try_emplace(block.id, Named{&block, std::nullopt});
    }
  return std::nullopt;
}

// Covers the document's own fields, before any block is walked. An absent source or effective date
// passes here: provenance asks for the source when a block cites a page, and judged asks for the
// date at the end.
Problem check_identity(const Document& document) {
  if (document.schema_version != 1) return "Version de schéma non prise en charge";
  if (!is_identifier(document.procedure_id) || !is_identifier(document.revision_id) || blank(document.reference) ||
      blank(document.title) || blank(document.version))
    return "Identité documentaire incomplète";
  if (document.title.size() > max_title || document.reference.size() > max_reference ||
      document.sections.size() > max_sections)
    return "Document trop volumineux";
  // "local_test" passes this step, but judged accepts only "global" after the walk. Such a
  // document therefore gets the messages of its broken blocks first.
  if (document.distribution != "global" && document.distribution != "local_test")
    return "Périmètre de diffusion non pris en charge";
  if (document.source && (!common::is_sha256_hex(document.source->sha256) || document.source->pages < 1 ||
                          document.source->pages > max_source_pages))
    return "Source invalide";
  if (document.effective_at && !common::parse_rfc3339(*document.effective_at)) return "Date d'effet invalide";
  return std::nullopt;
}

// The standard library has no hash for a pair. Multiplying the row first keeps mirrored cells
// apart: a plain XOR would give (1,2) and (2,1) the same value, 3. Equality of the pair still
// decides membership, so a collision only costs time.
struct CellHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& cell) const noexcept {
    return std::hash<std::uint64_t>()(cell.first * 0x9E3779B97F4A7C15ULL ^ cell.second);
  }
};

// The walk over the sections and blocks, with what one call keeps.
class Walk {
 public:
  // Keeps a reference and a pointer, so the document and the callback must outlive the walk. A
  // null detached means that no bytes are supplied and images are judged as written.
  Walk(const Document& document, bool publication, const DetachedBytes* detached)
      : document_(document), publication_(publication), detached_(detached) {}

  // Call it once per Walk: the register of identifiers is not cleared, so a second run would
  // refuse the first section as a duplicate. A block that repeats the identifier of its own or an
  // earlier section is refused as well.
  Problem sections() {
    for (const Section& section : document_.sections) {
      if (!is_identifier(section.id) || !identifiers_.insert(section.id).second)
        return "Identifiant de section absent ou dupliqué";
      for (const Block& block : section.blocks)
        if (const Problem problem = this->block(block)) return problem;
    }
    return std::nullopt;
  }

  bool content() const { return content_; }

  /// What the given bytes of detached images add to the compact text.
  std::uint64_t filled_length() const { return filled_length_; }

 private:
  Problem block(const Block& block) {
    // Counted before the cap is tested, so the 30,000th block passes and the 30,001st is refused
    // at the identifier step below.
    ++blocks_;
    // The bookkeeping of content has no message of its own and is only read
    // once every block has passed, so it waits for the caps on the text and
    // the table below.
    if (const Problem problem = layout(block)) return problem;
    // The number of heights is tested before their values, so at most 500 are walked. An empty
    // list passes, and within refuses NaN and infinity.
    if (block.row_heights.size() > max_row_heights ||
        !std::ranges::all_of(block.row_heights, [](double h) { return within(h, 1, max_points); }))
      return "Hauteur de ligne invalide";
    if (block.column_widths.size() > max_column_widths ||
        !std::ranges::all_of(block.column_widths, [](double w) { return within(w, 1, max_points); }))
      return "Largeur de colonne invalide";
    if (block.table_rich.size() > max_rich_cells) return "Tableau riche trop volumineux";
    // Runs before the caps on rows and cells, so rich_cells makes its own range tests before it
    // indexes the table.
    if (const Problem problem = rich_cells(block)) return problem;
    if (block.rich) {
      if (block.rich->size() > max_paragraphs ||
          std::ranges::any_of(*block.rich, [](const std::vector<Run>& paragraph) { return paragraph.size() > max_runs; }))
        return "Texte riche trop volumineux";
      if (const Problem problem = validate_runs(*block.rich)) return problem;
      if (!plain_text_is(*block.rich, block.text)) return "Texte riche et texte de recherche incohérents";
    }
    // The order inside the condition matters: an identifier enters the register only if the block
    // count and its form are right.
    if (blocks_ > max_blocks || !is_identifier(block.id) || !identifiers_.insert(block.id).second ||
        block.text.size() > max_block_text)
      return "Bloc invalide ou dupliqué";
    if (const Problem problem = provenance(block)) return problem;
    // Must stay ahead of merges, whose bit map is sized for rows of at most 100 cells, and of
    // has_content, which may read every cell.
    if (block.rows.size() > max_rows ||
        std::ranges::any_of(block.rows, [](const std::vector<std::string>& row) {
          return row.size() > max_cells ||
                 std::ranges::any_of(row, [](const std::string& cell) { return cell.size() > max_cell_text; });
        }))
      return "Tableau trop volumineux";
    if (const Problem problem = merges(block)) return problem;
    // Outside publication neither the review state nor an open issue stops a block. In publication
    // an issue made only of blanks counts as none.
    if (publication_ && (block.review != Review::verifie || (block.issue && !blank(*block.issue))))
      return "Bloc non vérifié ou ambigu : publication interdite";
    if (block.image)
      if (const Problem problem = image_rules(*block.image)) return problem;
    if (const Problem problem = annotations(block)) return problem;
    if (const Problem problem = choices(block)) return problem;
    // choices has already refused blank and repeated entries, so a size of two means two distinct
    // choices. Outside publication an incomplete branch is accepted.
    if (publication_ && block.kind == Kind::branch && block.choices.size() < 2)
      return "Une branche exige au moins deux choix explicites validés";
    if (block.measurement)
      if (const Problem problem = validate_criterion(*block.measurement, publication_)) return problem;
    if (const Problem problem = content_by_kind(block)) return problem;
    // The flag only ever goes from false to true, so one block with content is enough for the
    // whole document.
    if (has_content(block)) content_ = true;
    return std::nullopt;
  }

  // A detached image whose bytes are given is judged as filled with them: its
  // "data" member, never the first one written and of letters no escape
  // changes, would add `,"data":` and the quoted Base64 to the compact text.
  Problem image_rules(const ImageAsset& image) {
    // The callback is asked only when the image carries no data of its own. If it answers nothing
    // or empty bytes, the image is judged as it stands and adds no length.
    if (detached_ != nullptr && image.data.empty())
      if (const std::optional<std::string_view> bytes = (*detached_)(image.sha256); bytes && !bytes->empty()) {
        // The frame alone is 10 characters. Three given bytes make 4 Base64 letters, so they add
        // 14. An image used twice is added twice, as it would be written twice.
        filled_length_ += std::string_view(R"(,"data":"")").size() + common::base64_length(bytes->size());
        return validate_image(image, *bytes);
      }
    return validate_image(image);
  }

  // A block without a layout passes. The offsets may be 0, but the width and a given line height
  // must be at least 1 point.
  static Problem layout(const Block& block) {
    if (!block.layout) return std::nullopt;
    const BlockLayout& layout = *block.layout;
    if (layout.top_pt && !within(*layout.top_pt, 0, max_points)) return "Position de bloc invalide";
    if (!within(layout.left_pt, 0, max_points) || !within(layout.space_before_pt, 0, max_points) ||
        !within(layout.width_pt, 1, max_points) || (layout.line_height_pt && !within(*layout.line_height_pt, 1, max_points)))
      return "Disposition de bloc invalide";
    return std::nullopt;
  }

  Problem rich_cells(const Block& block) {
    if (block.table_rich.empty()) return std::nullopt;
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, CellHash> met;
    met.reserve(block.table_rich.size());
    for (const TableRich& cell : block.table_rich) {
      if (!met.emplace(cell.row, cell.column).second) return "Cellule riche dupliquée";
      // The row is tested first because the second half indexes it. Rows may differ in length, so
      // the column is compared with the length of that very row.
      if (cell.row >= block.rows.size() || cell.column >= block.rows[cell.row].size()) return "Cellule riche hors tableau";
      if (cell.align && std::ranges::find(alignments, *cell.align) == alignments.end())
        return "Alignement de cellule invalide";
      if (cell.background && !is_colour(*cell.background)) return "Couleur de cellule invalide";
      if (const Problem problem = validate_runs(cell.rich)) return problem;
      if (cell.image) {
        if (cell.image->page_position) return "Une image de cellule ne peut être positionnée sur la page";
        // has_content looks at the block's image and at cell texts, not at cell images. Without
        // this line a table holding nothing but pictures would not count as content.
        content_ = true;
        if (const Problem problem = image_rules(*cell.image)) return problem;
      }
      // The table keeps the plain text of the cell beside the rich one, and the two must agree, as
      // for the block's own text.
      if (!plain_text_is(cell.rich, block.rows[cell.row][cell.column])) return "Texte riche de cellule incohérent";
    }
    return std::nullopt;
  }

  Problem provenance(const Block& block) const {
    if (!block.source) return std::nullopt;
    if (block.source->bounds) {
      const auto& [left, top, right, bottom] = *block.source->bounds;
      // The bounds are fractions from 0 to 1. The strict comparisons refuse a zone of zero width
      // or height, for example left and right both 0.5.
      if (!within(left, 0, 1) || !within(top, 0, 1) || !within(right, 0, 1) || !within(bottom, 0, 1) || !(left < right) ||
          !(top < bottom))
        return "Zone source invalide";
    }
    // Pages count from 1. A block may not cite a page when the document names no source; that test
    // comes first because the last one reads the source's page count.
    if (!document_.source || block.source->page == 0 || block.source->page > document_.source->pages)
      return "Page source invalide";
    return std::nullopt;
  }

  // The table has passed its caps: at most 500 rows of 100 cells, so the
  // covered cells fit one bit each.
  Problem merges(const Block& block) {
    if (block.spans.size() > max_spans) return "Trop de fusions de cellules";
    // The map is shared by all blocks to reuse its memory, so assign must clear it each time. A
    // table without merges gets an empty map.
    covered_.assign(block.spans.empty() ? 0 : block.rows.size() * max_cells, false);
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (const CellSpan& span : block.spans) {
      // Guards the sums below against wrapping: with 64-bit values, row 2^64 - 1 and 2 rows would
      // add up to 1 and look as if they were inside the table.
      if (span.rows > most - span.row || span.columns > most - span.column) return "Fusion invalide";
      if (span.rows == 0 || span.columns == 0 || span.column + span.columns > max_cells ||
          span.row + span.rows > block.rows.size())
        return "Fusion hors tableau";
      for (std::uint64_t row = span.row; row < span.row + span.rows; ++row)
        for (std::uint64_t column = span.column; column < span.column + span.columns; ++column) {
          // Row 2, column 5 is bit 205. The column stays below max_cells by the test above, so two
          // cells never share a bit.
          const std::size_t bit = static_cast<std::size_t>(row * max_cells + column);
          // A row shorter than the merge is refused here, since the test above compares columns
          // only with the general cap and not with the row's length.
          if (column >= block.rows[row].size() || covered_[bit]) return "Fusions superposées ou hors tableau";
          covered_[bit] = true;
        }
      // A second pass, once the whole merge is known to lie in the table and overlap nothing. Only
      // its top left cell may hold text; in the others even a single space counts as hidden
      // content.
      for (std::uint64_t row = span.row; row < span.row + span.rows; ++row)
        for (std::uint64_t column = span.column; column < span.column + span.columns; ++column)
          if ((row != span.row || column != span.column) && !block.rows[row][column].empty())
            return "Une fusion ne peut masquer du contenu";
    }
    return std::nullopt;
  }

  static Problem annotations(const Block& block) {
    if (block.annotations.size() > max_annotations) return "Annotations de figure invalides";
    // These identifiers are unique within one block only and do not enter the register shared by
    // sections and blocks.
    std::unordered_set<std::string_view> ids;
    for (const Annotation& annotation : block.annotations)
      if (!is_identifier(annotation.id) || annotation.text.size() > max_annotation_text || !within(annotation.x, 0, 1) ||
          !within(annotation.y, 0, 1) || !ids.insert(annotation.id).second)
        return "Annotations de figure invalides";
    return std::nullopt;
  }

  // Applies to blocks of every kind, not just branches. Repeats are found by exact comparison, so
  // "Oui" and "oui" are two choices.
  static Problem choices(const Block& block) {
    if (block.choices.size() > max_choices) return "Choix de branche invalides";
    std::unordered_set<std::string_view> seen;
    for (const std::string& choice : block.choices)
      if (blank(choice) || choice.size() > max_choice_text || !seen.insert(choice).second)
        return "Choix de branche invalides";
    return std::nullopt;
  }

  Problem content_by_kind(const Block& block) const {
    if (block.kind == Kind::rich_text) return std::nullopt;
    const bool figure = is_figure(block.kind);
    const bool zone = block.source && block.source->bounds;
    // A table passes as soon as it has a row, even if its cells are blank; has_content then does
    // not count it. For a figure, an image or a source zone replaces the text.
    if (blank(block.text) && block.rows.empty() && (!figure || !(block.image || zone))) return "Bloc vide : contenu requis";
    if (publication_ && block.kind == Kind::measurement && !block.measurement) return "Définition de mesure absente";
    // Reached by a figure that has text or rows but neither an image nor a source: a caption alone
    // is not enough.
    if (figure && !block.image && !block.source) return "Figure sans ressource source vérifiable";
    // No calculation block can be published, whatever it contains; outside publication it is
    // accepted.
    if (publication_ && block.kind == Kind::calculation) return "Règle de calcul métier non homologuée";
    return std::nullopt;
  }

  static bool has_content(const Block& block) {
    if (!blank(block.text) || block.image || (block.source && block.source->bounds)) return true;
    return std::ranges::any_of(block.rows, [](const std::vector<std::string>& row) {
      return std::ranges::any_of(row, [](const std::string& cell) { return !blank(cell); });
    });
  }

  const Document& document_;
  const bool publication_;
  const DetachedBytes* const detached_;
  std::uint64_t filled_length_ = 0;
  // Views into the strings of document_, which the walk never changes.
  std::unordered_set<std::string_view> identifiers_;
  std::size_t blocks_ = 0;
  bool content_ = false;
  std::vector<bool> covered_;
};

}  // namespace

// Without a publication mode the publication rules apply; with "editorial" they do not. Another
// mode also turns them off, but judged refuses it at once.
std::optional<std::string_view> validate(const Document& document) { return validate(document, !document.publication_mode); }

namespace {

Problem judged(const Document& document, bool publication, const DetachedBytes* detached) {
  if (document.publication_mode && *document.publication_mode != "editorial") return "Mode documentaire inconnu";
  if (const Problem problem = check_formats_and_conditions(document)) return problem;
  if (const Problem problem = check_identity(document)) return problem;
  Walk walk(document, publication, detached);
  if (const Problem problem = walk.sections()) return problem;
  // These requirements hold in both modes, not only for publication. content() is complete only
  // after every block has passed, so this step cannot move ahead of the walk.
  if (!walk.content() || !document.rights_verified || blank(document.owner) || document.distribution != "global" ||
      !document.effective_at)
    return "Contenu, droits, propriétaire, diffusion et date d'effet requis";
  // Only the length of the compact text is used: it is counted, not written.
  if (common::text_length(document) + walk.filled_length() > max_compact_text) return "Document natif trop volumineux";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> validate(const Document& document, bool publication) {
  return judged(document, publication, nullptr);
}

std::optional<std::string_view> validate(const Document& document, bool publication, const DetachedBytes& detached) {
  return judged(document, publication, &detached);
}

// True when the document has a source and at least one figure block lacks an image of its own.
// Images in table cells play no part.
bool requires_source_pdf(const Document& document) {
  if (!document.source) return false;
  return std::ranges::any_of(document.sections, [](const Section& section) {
    return std::ranges::any_of(section.blocks, [](const Block& block) { return is_figure(block.kind) && !block.image; });
  });
}

}  // namespace reference_protocol::procedures
