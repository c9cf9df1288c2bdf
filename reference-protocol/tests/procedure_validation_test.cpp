// Procedure document validation: each rule broken alone on an acceptable
// document, the order between rules, the caps at their limits, and whether a
// document needs its source PDF.
#include "reference_protocol/procedures/validation.hpp"

#include "procedure_image_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace procedure_validation_test {

using namespace reference_protocol::procedures;
using procedure_test::image_of;

// NaN compares false with every bound, so a range check written as "below the minimum or above the
// maximum" would let it through. The rows that use it keep the checks strict about this.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The review is set to verified because a block in any other state is refused outside the
// editorial mode. The text is not blank, so the block also counts as content.
Block block(std::string id, Kind kind = Kind::technical_step, std::string text = "Serrer les bornes") {
  Block b;
  b.id = std::move(id);
  b.kind = kind;
  b.text = std::move(text);
  b.review = Review::verifie;
  return b;
}

// The two default choices are distinct and not blank, which is the least a branch needs outside
// the editorial mode. Conditions in the tests name "oui" or "non".
Block branch(std::string id, std::vector<std::string> choices = {"oui", "non"}) {
  Block b = block(std::move(id), Kind::branch, "La tension est-elle présente ?");
  b.choices = std::move(choices);
  return b;
}

reference_protocol::procedures::Run run(std::string text) {
  reference_protocol::procedures::Run r;
  r.text = std::move(text);
  return r;
}

// The two numeric texts are the lower and the upper bound, in that order. The tests take both
// away, or build a criterion with them swapped, to reach the refusals.
Criterion criterion() { return {"V", 1, "10", "20", true, true, true, "IN 1234 §3", "v1"}; }

// An acceptable document: a source of 4 pages, two sections of steps.
Document acceptable() {
  // The publication mode keeps its default, under which the strict rules on review, choices,
  // criteria and calculations apply. Tests that want them relaxed set "editorial" themselves.
  Document d;
  d.schema_version = 1;
  d.procedure_id = "proc-1";
  d.revision_id = "rev-1";
  d.reference = "MO 0001";
  d.title = "Contrôle des relais";
  d.version = "A";
  d.owner = "Maintenance";
  d.rights_verified = true;
  d.distribution = "global";
  d.family = "Relais";
  d.effective_at = "2024-01-01T00:00:00+01:00";
  // The digest is 64 lowercase hexadecimal digits. The four pages are the upper limit for the page
  // a block may cite, so page 4 passes and page 5 fails.
  d.source = Source{std::string(64, 'a'), 4, "notice.pdf"};
  // The tests lean on this layout: b1 and b2 come before b3, and b3 is alone in the second
  // section. Changing the identifiers or the order would alter what the condition and duplicate
  // cases prove.
  d.sections = {{"s1", "Préparation", {block("b1"), block("b2")}}, {"s2", "Mesures", {block("b3")}}};
  return d;
}

// A table of 3 rows of 3 cells, text in the first column only.
Block table(std::string id = "t1") {
  // Merges confined to columns 1 and 2 hide nothing, whereas one that goes down column 0 hides "B"
  // or "C".
  Block b = block(std::move(id), Kind::structured_table, "Tableau");
  b.rows = {{"A", "", ""}, {"B", "", ""}, {"C", "", ""}};
  return b;
}

// Row and column count from zero. The image, alignment and background stay at their defaults, and
// tests that need them set them on the returned cell.
TableRich rich_cell(std::uint64_t row, std::uint64_t column, RichText rich) {
  TableRich cell;
  cell.row = row;
  cell.column = column;
  cell.rich = std::move(rich);
  return cell;
}

std::string verdict(const Document& document) {
  const auto problem = validate(document);
  return problem ? std::string(*problem) : "accepted";
}

// The reference points into the document passed in, so it is valid only until the sections or the
// blocks of the first one are replaced or reallocated.
Block& first(Document& d) { return d.sections[0].blocks[0]; }

using Change = std::function<void(Document&)>;
// The name is printed when the case fails, since every failure is reported from the same line of
// the helper below. The expected text is the whole message, or "accepted".
struct Case {
  std::string name;
  Change change;
  std::string expected;
};

// Every case changes its own new document, so cases can stand in any order. The expectation does
// not abort, and one failure leaves the remaining cases running.
void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Document document = acceptable();
    c.change(document);
    EXPECT_EQ(verdict(document), c.expected) << c.name;
  }
}

// The publication requirements share one message, whichever is missing: rights, owner, date,
// distribution or content. "local_test" passes the check on known distributions and is stopped
// only there, while "Global" is unknown and stops earlier. A missing date falls under the
// requirements, but a malformed or impossible one, such as 29 February 2023, has its own message.
// Blank means more than ASCII spaces: U+00A0 alone is refused as a reference.
TEST(ProcedureValidation, JudgesTheDocumentItselfFirst) {
  expect_cases({
      {"acceptable", [](Document&) {}, "accepted"},
      {"editorial", [](Document& d) { d.publication_mode = "editorial"; }, "accepted"},
      {"mode in capitals", [](Document& d) { d.publication_mode = "Editorial"; }, "Mode documentaire inconnu"},
      {"empty mode", [](Document& d) { d.publication_mode = ""; }, "Mode documentaire inconnu"},
      {"version 2", [](Document& d) { d.schema_version = 2; }, "Version de schéma non prise en charge"},
      {"version 2 with a bad format first",
       [](Document& d) { d.schema_version = 2, first(d).format = TextFormat{4, "left", "none", {}}; },
       "Mise en forme invalide"},
      {"procedure id", [](Document& d) { d.procedure_id = "proc 1"; }, "Identité documentaire incomplète"},
      {"revision id", [](Document& d) { d.revision_id = std::string(129, 'r'); }, "Identité documentaire incomplète"},
      {"blank reference", [](Document& d) { d.reference = "\u00a0"; }, "Identité documentaire incomplète"},
      {"blank title", [](Document& d) { d.title = ""; }, "Identité documentaire incomplète"},
      {"blank version", [](Document& d) { d.version = " "; }, "Identité documentaire incomplète"},
      {"title of 500", [](Document& d) { d.title = std::string(500, 't'); }, "accepted"},
      {"title of 501", [](Document& d) { d.title = std::string(501, 't'); }, "Document trop volumineux"},
      {"reference of 101", [](Document& d) { d.reference = std::string(101, 'r'); }, "Document trop volumineux"},
      {"distribution", [](Document& d) { d.distribution = "Global"; }, "Périmètre de diffusion non pris en charge"},
      {"local test", [](Document& d) { d.distribution = "local_test"; },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"digest in capitals", [](Document& d) { d.source->sha256 = std::string(64, 'A'); }, "Source invalide"},
      {"short digest", [](Document& d) { d.source->sha256 = std::string(63, 'a'); }, "Source invalide"},
      {"no page", [](Document& d) { d.source->pages = 0; }, "Source invalide"},
      {"2000 pages", [](Document& d) { d.source->pages = 2000; }, "accepted"},
      {"2001 pages", [](Document& d) { d.source->pages = 2001; }, "Source invalide"},
      {"no source", [](Document& d) { d.source.reset(); }, "accepted"},
      {"date without time", [](Document& d) { d.effective_at = "2024-01-01"; }, "Date d'effet invalide"},
      {"date without offset", [](Document& d) { d.effective_at = "2024-01-01T00:00:00"; }, "Date d'effet invalide"},
      {"date that does not exist", [](Document& d) { d.effective_at = "2023-02-29T00:00:00Z"; }, "Date d'effet invalide"},
      {"no date", [](Document& d) { d.effective_at.reset(); },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"rights", [](Document& d) { d.rights_verified = false; },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"blank owner", [](Document& d) { d.owner = "\t"; }, "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"no section", [](Document& d) { d.sections.clear(); },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"only empty rich text",
       [](Document& d) { d.sections = {{"s1", "S", {block("b1", Kind::rich_text, " ")}}}; },
       "Contenu, droits, propriétaire, diffusion et date d'effet requis"},
      {"content in a cell only",
       [](Document& d) {
         // Block text is empty here, so the single "x" in the second cell is all that makes the
         // document count as having content.
         Block b = block("b1", Kind::structured_table, "");
         b.rows = {{"", "x"}};
         d.sections = {{"s1", "S", {b}}};
       },
       "accepted"},
      {"content in a rich cell's image only",
       [](Document& d) {
         // The cell text and the rich text are both empty and therefore agree. The image is the
         // only content left, and it is enough.
         Block b = block("b1", Kind::structured_table, "");
         b.rows = {{""}};
         b.table_rich = {rich_cell(0, 0, {})};
         b.table_rich[0].image = image_of();
         d.sections = {{"s1", "S", {b}}};
       },
       "accepted"},
  });
}

TEST(ProcedureValidation, JudgesFormatsAndConditionsBeforeTheRest) {
  // The inner lambda copies the format because it runs later, inside expect_cases, when the outer
  // parameter no longer exists. It changes b3, the last block, so everything else in the document
  // stays acceptable.
  const auto format = [](TextFormat f) { return [f](Document& d) { d.sections[1].blocks[0].format = f; }; };
  const auto condition = [](std::string block_id, std::string choice) {
    return [=](Document& d) { d.sections[1].blocks[0].condition = Condition{block_id, choice}; };
  };
  // Headings are accepted at 3 and refused at 4, and a list may start from 1,000,000 but not from
  // 0 or 1,000,001. The last two rows fix the order from both sides: a bad condition wins over a
  // missing identity, and an unknown mode wins over a bad format.
  expect_cases({
      {"heading 3, numbered from 1000000", format({3, "center", "ordered", 1'000'000}), "accepted"},
      {"heading 4", format({4, "left", "none", {}}), "Mise en forme invalide"},
      {"list from 0", format({0, "left", "ordered", 0}), "Mise en forme invalide"},
      {"list from 1000001", format({0, "left", "ordered", 1'000'001}), "Mise en forme invalide"},
      {"justified", format({0, "justify", "none", {}}), "Mise en forme invalide"},
      {"numbered list", format({0, "right", "numbered", {}}), "Mise en forme invalide"},
      {"condition on nothing", condition("b9", "oui"), "Condition sans branche antérieure"},
      {"condition on itself",
       [](Document& d) {
         Block& b = d.sections[1].blocks[0];
         // The whole block is replaced first, since doing it after the next line would erase the
         // condition. The block is then a real branch offering "oui", and it is refused only
         // because it does not come before itself.
         b = branch("b3");
         b.condition = Condition{"b3", "oui"};
       },
       "Condition sans branche antérieure"},
      {"condition on a later branch",
       [](Document& d) {
         // Block b3 does become a branch with the right choice, but it follows b1 in document
         // order, so the lookup at b1 has not met it yet.
         first(d).condition = Condition{"b3", "oui"};
         d.sections[1].blocks[0] = branch("b3");
       },
       "Condition sans branche antérieure"},
      {"condition on an earlier check", condition("b1", "oui"), "Choix conditionnel inconnu"},
      {"condition on a branch of an earlier section",
       [](Document& d) {
         // The lookup reaches back across sections: b2 ends the first one and b3 opens the second.
         d.sections[0].blocks[1] = branch("b2");
         d.sections[1].blocks[0].condition = Condition{"b2", "non"};
       },
       "accepted"},
      {"unknown choice",
       [](Document& d) {
         // The branch offers "non", and "Non" does not match it, so choices are compared with
         // their case.
         d.sections[0].blocks[1] = branch("b2");
         d.sections[1].blocks[0].condition = Condition{"b2", "Non"};
       },
       "Choix conditionnel inconnu"},
      // The first block with the identifier decides, even when a later one is a branch.
      {"the first of two blocks with the identifier",
       [](Document& d) {
         // Two blocks now share b1. The search stops at the first, a plain step without choices,
         // so the later branch with "oui" is not consulted. The duplicate itself would be refused
         // too, but conditions are judged before identifiers.
         d.sections[0].blocks[1] = branch("b1");
         d.sections[1].blocks[0].condition = Condition{"b1", "oui"};
       },
       "Choix conditionnel inconnu"},
      // Formats and conditions come before the identity of the document.
      {"condition before identity",
       [](Document& d) { d.procedure_id = "", first(d).condition = Condition{"x", "y"}; },
       "Condition sans branche antérieure"},
      {"format before mode", [](Document& d) { d.publication_mode = "x", first(d).format = TextFormat{9, "", "", {}}; },
       "Mode documentaire inconnu"},
  });
}

TEST(ProcedureValidation, JudgesIdentifiersLayoutsAndSources) {
  // This turns a change of one block into a change of a document. It copies the change it wraps,
  // because the result is stored in a Case and called later.
  const auto on_first = [](std::function<void(Block&)> change) { return [=](Document& d) { change(first(d)); }; };
  const auto layout = [&](BlockLayout l) { return on_first([=](Block& b) { b.layout = l; }); };
  // An empty set of bounds cites a page without a zone on it. The page is judged against the
  // source of the document.
  const auto provenance = [&](std::uint32_t page, std::optional<std::array<double, 4>> bounds) {
    return on_first([=](Block& b) { b.source = Provenance{page, "passage", bounds, {}}; });
  };
  // Sections and blocks share one set of identifiers, and the one met second is blamed: s2 renamed
  // b2 is a section error, b1 renamed s1 a block error. In a layout the top comes first and has
  // its own message. A left of 2400 with a width of 1 passes, so the two are bounded separately
  // and not by their sum. A zone holds fractions of the page from 0 to 1 with strictly growing
  // edges, and it is judged before its page number.
  expect_cases({
      {"duplicate section", [](Document& d) { d.sections[1].id = "s1"; }, "Identifiant de section absent ou dupliqué"},
      {"section id", [](Document& d) { d.sections[1].id = "s 2"; }, "Identifiant de section absent ou dupliqué"},
      {"section named as an earlier block", [](Document& d) { d.sections[1].id = "b2"; },
       "Identifiant de section absent ou dupliqué"},
      {"block named as its section", on_first([](Block& b) { b.id = "s1"; }), "Bloc invalide ou dupliqué"},
      {"duplicate block", [](Document& d) { d.sections[1].blocks[0].id = "b1"; }, "Bloc invalide ou dupliqué"},
      {"block id", on_first([](Block& b) { b.id = "b/1"; }), "Bloc invalide ou dupliqué"},
      {"text of 100000", on_first([](Block& b) { b.text = std::string(100'000, 't'); }), "accepted"},
      {"text of 100001", on_first([](Block& b) { b.text = std::string(100'001, 't'); }), "Bloc invalide ou dupliqué"},
      {"layout at its bounds", layout({0, 2400, 1, 0, 2400}), "accepted"},
      {"layout in the flow", layout({{}, 0, 2400, 2400, {}}), "accepted"},
      {"top below 0", layout({-1, 0, 1, 0, {}}), "Position de bloc invalide"},
      {"top not a number", layout({nan, 0, 1, 0, {}}), "Position de bloc invalide"},
      {"top before left", layout({2401, -1, 0, 0, {}}), "Position de bloc invalide"},
      {"left beyond the page", layout({{}, 2400.5, 1, 0, {}}), "Disposition de bloc invalide"},
      {"no width", layout({{}, 0, 0, 0, {}}), "Disposition de bloc invalide"},
      {"space infinite", layout({{}, 0, 1, infinity, {}}), "Disposition de bloc invalide"},
      {"line height below 1", layout({{}, 0, 1, 0, 0.5}), "Disposition de bloc invalide"},
      {"row heights", on_first([](Block& b) { b.row_heights = {1, 2400}; }), "accepted"},
      {"row height 0", on_first([](Block& b) { b.row_heights = {12, 0}; }), "Hauteur de ligne invalide"},
      {"501 row heights", on_first([](Block& b) { b.row_heights.assign(501, 12); }), "Hauteur de ligne invalide"},
      {"column width NaN", on_first([](Block& b) { b.column_widths = {nan}; }), "Largeur de colonne invalide"},
      {"101 column widths", on_first([](Block& b) { b.column_widths.assign(101, 12); }), "Largeur de colonne invalide"},
      {"a zone", provenance(4, {{0, 0, 1, 1}}), "accepted"},
      {"an empty zone", provenance(1, {{0.5, 0, 0.5, 1}}), "Zone source invalide"},
      {"a zone upside down", provenance(1, {{0, 0.6, 1, 0.5}}), "Zone source invalide"},
      {"a zone beyond the page", provenance(1, {{0, 0, 1.5, 1}}), "Zone source invalide"},
      {"a zone of NaN", provenance(1, {{nan, 0, 1, 1}}), "Zone source invalide"},
      {"a zone before its page", provenance(0, {{0, 0, 2, 1}}), "Zone source invalide"},
      {"page 5 of 4", provenance(5, {}), "Page source invalide"},
      {"page 0", provenance(0, {}), "Page source invalide"},
      {"page without a document source", [&](Document& d) { provenance(1, {})(d), d.source.reset(); },
       "Page source invalide"},
  });
}

TEST(ProcedureValidation, JudgesRichCellsAndRichText) {
  // The table is built when the case runs and appended to the first section as its third block.
  // The change must leave the rest of the table acceptable, or another rule could answer first.
  const auto with_table = [](std::function<void(Block&)> change) {
    return [=](Document& d) {
      Block t = table();
      change(t);
      d.sections[0].blocks.push_back(t);
    };
  };
  const auto cell = [&](TableRich c) { return with_table([=](Block& t) { t.table_rich = {c}; }); };
  // This is one paragraph of two runs, which reads "Ab". Two paragraphs of one run each would read
  // "A\nb", and the cases below set the two forms against each other.
  const auto two_runs = RichText{{run("A"), run("b")}};
  // Runs are joined with nothing between them and paragraphs with one line feed, and the result
  // must equal the plain text of the cell exactly. A cell's place is checked before duplicates, so
  // (9, 9) given twice is reported as outside the table. The number of rich cells is checked
  // before either: 10,001 copies of that same cell are reported as too many.
  expect_cases({
      {"a rich cell", cell(rich_cell(0, 0, {{run("A")}})), "accepted"},
      {"two runs joined", with_table([&](Block& t) { t.rows[1][1] = "Ab", t.table_rich = {rich_cell(1, 1, two_runs)}; }),
       "accepted"},
      {"two paragraphs joined by a line feed",
       with_table([](Block& t) { t.rows[1][1] = "A\nb", t.table_rich = {rich_cell(1, 1, {{run("A")}, {run("b")}})}; }),
       "accepted"},
      {"a line feed too many",
       with_table([](Block& t) { t.rows[1][1] = "A\nb\n", t.table_rich = {rich_cell(1, 1, {{run("A")}, {run("b")}})}; }),
       "Texte riche de cellule incohérent"},
      {"runs not joined by a line feed",
       with_table([&](Block& t) { t.rows[1][1] = "A\nb", t.table_rich = {rich_cell(1, 1, two_runs)}; }),
       "Texte riche de cellule incohérent"},
      {"an empty cell with no paragraph", cell(rich_cell(0, 1, {})), "accepted"},
      {"text differs", cell(rich_cell(0, 0, {{run("a")}})), "Texte riche de cellule incohérent"},
      {"beyond the row", with_table([](Block& t) { t.rows[0].resize(5), t.table_rich = {rich_cell(0, 5, {})}; }),
       "Cellule riche hors tableau"},
      {"beyond the rows", cell(rich_cell(3, 0, {})), "Cellule riche hors tableau"},
      {"twice", with_table([](Block& t) { t.table_rich = {rich_cell(1, 1, {}), rich_cell(1, 1, {})}; }),
       "Cellule riche dupliquée"},
      {"twice before beyond",
       with_table([](Block& t) { t.table_rich = {rich_cell(9, 9, {}), rich_cell(9, 9, {})}; }),
       "Cellule riche hors tableau"},
      {"alignment", with_table([](Block& t) { t.table_rich = {rich_cell(0, 1, {})}, t.table_rich[0].align = "Left"; }),
       "Alignement de cellule invalide"},
      {"background", with_table([](Block& t) { t.table_rich = {rich_cell(0, 1, {})}, t.table_rich[0].background = "red"; }),
       "Couleur de cellule invalide"},
      {"a bad link", with_table([](Block& t) {
         // The run repeats the "A" already in cell (0, 0), so the texts agree and only the link
         // can be refused.
         t.table_rich = {rich_cell(0, 0, {{run("A")}})};
         t.table_rich[0].rich[0][0].href = "file:///etc";
       }),
       "Lien invalide"},
      {"a cell image on the page", with_table([](Block& t) {
         // Cell (0, 1) is empty, like the rich text given for it. The position would be within the
         // limits of a page, but an image in a cell may have none at all.
         t.table_rich = {rich_cell(0, 1, {})};
         t.table_rich[0].image = image_of();
         t.table_rich[0].image->page_position = {{0, 0}};
       }),
       "Une image de cellule ne peut être positionnée sur la page"},
      {"a bad cell image", with_table([](Block& t) {
         t.table_rich = {rich_cell(0, 1, {})};
         t.table_rich[0].image = image_of();
         t.table_rich[0].image->provenance = "";
       }),
       "Provenance de l'image requise"},
      {"10001 rich cells", with_table([](Block& t) { t.table_rich.assign(10'001, rich_cell(9, 9, {})); }),
       "Tableau riche trop volumineux"},
      {"rich text", [](Document& d) { first(d).text = "Ab", first(d).rich = RichText{{run("A"), run("b")}}; }, "accepted"},
      {"rich text differs", [](Document& d) { first(d).rich = RichText{{run("Serrer")}}; },
       "Texte riche et texte de recherche incohérents"},
      {"empty rich text for an empty text", [](Document& d) { first(d).text = "", first(d).kind = Kind::rich_text, first(d).rich = RichText{}; },
       "accepted"},
      {"1001 paragraphs", [](Document& d) { first(d).rich = RichText(1001); }, "Texte riche trop volumineux"},
      {"2001 runs", [](Document& d) { first(d).rich = RichText{std::vector(2001, run(""))}; }, "Texte riche trop volumineux"},
      {"a bad colour", [](Document& d) {
         // The run repeats the block's text word for word. Otherwise the mismatch between the two
         // texts would be a second reason for refusal beside the five-digit colour.
         first(d).rich = RichText{{run("Serrer les bornes")}};
         (*first(d).rich)[0][0].color = "#12345";
       },
       "Style de texte invalide"},
  });
}

TEST(ProcedureValidation, JudgesTablesAndMerges) {
  const auto merges = [](std::vector<CellSpan> spans, std::function<void(Block&)> change = {}) {
    return [=](Document& d) {
      Block t = table();
      // The change is optional, and calling an empty std::function would throw
      // std::bad_function_call.
      if (change) change(t);
      t.spans = spans;
      d.sections[0].blocks.push_back(t);
    };
  };
  // Adding this to a start wraps around: 2 + (2^64 - 1) gives 1, which would look like an end
  // inside a table of 3 rows. The two overflow cases expect their own message, ahead of the
  // ordinary bounds.
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // A merge is given as row, column, number of rows, number of columns. {0, 1, 2, 2} covers
  // columns 1 and 2 of rows 0 and 1, all empty. Only the first cell may hold text: {0, 0, 2, 1}
  // would hide "B". A merge is checked for overlap over its whole area before its content, so {0,
  // 0, 2, 2} after {1, 1, 1, 1} is an overlap although it also covers "B". The last case holds 500
  // × 100 cells of 10 bytes, or 500,000 bytes of text.
  expect_cases({
      {"2 × 2 over empty cells", merges({{0, 1, 2, 2}}), "accepted"},
      {"one cell", merges({{0, 0, 1, 1}}), "accepted"},
      {"hiding a space", merges({{0, 0, 2, 2}}, [](Block& t) { t.rows[0][1] = " "; }), "Une fusion ne peut masquer du contenu"},
      {"hiding a row's text", merges({{0, 0, 2, 1}}), "Une fusion ne peut masquer du contenu"},
      {"text in its first cell only", merges({{0, 0, 2, 2}}, [](Block& t) { t.rows[1][0] = ""; }), "accepted"},
      {"touching an earlier merge", merges({{0, 1, 2, 2}, {1, 2, 1, 1}}), "Fusions superposées ou hors tableau"},
      {"the same merge twice", merges({{2, 2, 1, 1}, {2, 2, 1, 1}}), "Fusions superposées ou hors tableau"},
      {"beyond a short row", merges({{0, 1, 2, 2}}, [](Block& t) { t.rows[1].resize(2); }),
       "Fusions superposées ou hors tableau"},
      {"overlap before hidden text", merges({{1, 1, 1, 1}, {0, 0, 2, 2}}), "Fusions superposées ou hors tableau"},
      {"column 99 of 2 in rows of 100", merges({{0, 99, 1, 2}}, [](Block& t) { t.rows.assign(3, std::vector<std::string>(100)); }),
       "Fusion hors tableau"},
      {"no row", merges({{0, 0, 0, 1}}), "Fusion hors tableau"},
      {"no column", merges({{0, 0, 1, 0}}), "Fusion hors tableau"},
      {"below the table", merges({{2, 0, 2, 1}}), "Fusion hors tableau"},
      {"rows overflow", merges({{2, 0, most, 1}}), "Fusion invalide"},
      {"columns overflow", merges({{0, most, 1, 1}}), "Fusion invalide"},
      {"50001 merges", merges(std::vector<CellSpan>(50'001, {0, 0, 1, 1})), "Trop de fusions de cellules"},
      {"501 rows", merges({}, [](Block& t) { t.rows.assign(501, {"x"}); }), "Tableau trop volumineux"},
      {"101 cells", merges({}, [](Block& t) { t.rows[1].resize(101); }), "Tableau trop volumineux"},
      {"a cell of 10001 bytes", merges({}, [](Block& t) { t.rows[2][2] = std::string(10'001, 'c'); }),
       "Tableau trop volumineux"},
      {"a table at its caps",
       merges({}, [](Block& t) { t.rows.assign(500, std::vector<std::string>(100, std::string(10, 'c'))); }), "accepted"},
  });
}

TEST(ProcedureValidation, JudgesReviewImagesAnnotationsChoicesAndCriteria) {
  const auto on_first = [](std::function<void(Block&)> change) { return [=](Document& d) { change(first(d)); }; };
  // The mode is set before the change is applied, so the wrapped change could still override it.
  // Wrapping the same change with and without this shows which rules the mode relaxes.
  const auto editorial = [](Change change) {
    return [=](Document& d) { d.publication_mode = "editorial", change(d); };
  };
  // The figure gets an image so that the rule asking a figure for a resource is met and only its
  // annotations are judged.
  const auto annotated = [&](std::vector<Annotation> annotations) {
    return on_first([=](Block& b) { b.kind = Kind::annotated_figure, b.image = image_of(), b.annotations = annotations; });
  };
  const auto with_branch = [](std::vector<std::string> choices) {
    return [=](Document& d) { d.sections[0].blocks[1] = branch("b2", choices); };
  };
  // An empty argument makes a measurement block without any criterion, which is a different
  // refusal from a criterion that is present but not approved.
  const auto measured = [&](std::optional<Criterion> c) {
    return on_first([=](Block& b) { b.kind = Kind::measurement, b.measurement = c; });
  };
  // This is the approved criterion with both bounds removed. The strict mode refuses it and the
  // editorial mode takes it.
  Criterion unbounded = criterion();
  unbounded.lower.reset();
  unbounded.upper.reset();
  // The editorial mode waives the review state, the minimum of two choices, the missing or
  // unapproved criterion and the calculation. It does not waive contradictions: a lower bound of
  // 20 over an upper bound of 10 is still refused. A criterion is judged wherever it appears, even
  // on a check. An issue made only of blanks counts as no issue. Annotation coordinates go from 0
  // to 1 inclusive.
  expect_cases({
      {"not verified", on_first([](Block& b) { b.review = Review::non_verifie; }),
       "Bloc non vérifié ou ambigu : publication interdite"},
      {"ambiguous", on_first([](Block& b) { b.review = Review::ambigu; }), "Bloc non vérifié ou ambigu : publication interdite"},
      {"an open issue", on_first([](Block& b) { b.issue = "à revoir"; }), "Bloc non vérifié ou ambigu : publication interdite"},
      {"a blank issue", on_first([](Block& b) { b.issue = " \u00a0"; }), "accepted"},
      {"ambiguous, editorial", editorial(on_first([](Block& b) { b.review = Review::ambigu; })), "accepted"},
      {"an image", on_first([](Block& b) { b.image = image_of(); }), "accepted"},
      {"a bad image", on_first([](Block& b) { b.image = image_of(), b.image->width_pt = 0; }), "Dimensions image invalides"},
      {"annotations", annotated({{"a1", 0, 1, "Relais"}, {"a2", 1, 0, std::string(500, 'x')}}), "accepted"},
      {"annotation outside", annotated({{"a1", 1.5, 0, ""}}), "Annotations de figure invalides"},
      {"annotation NaN", annotated({{"a1", 0, nan, ""}}), "Annotations de figure invalides"},
      {"annotation id", annotated({{"", 0, 0, ""}}), "Annotations de figure invalides"},
      {"annotation text", annotated({{"a1", 0, 0, std::string(501, 'x')}}), "Annotations de figure invalides"},
      {"annotations twice", annotated({{"a1", 0, 0, ""}, {"a1", 1, 1, ""}}), "Annotations de figure invalides"},
      {"51 annotations", annotated(std::vector<Annotation>(51, {"a", 0, 0, ""})), "Annotations de figure invalides"},
      {"branch", with_branch({"oui", "non"}), "accepted"},
      {"branch of one choice", with_branch({"oui"}), "Une branche exige au moins deux choix explicites validés"},
      {"branch of one choice, editorial", editorial(with_branch({"oui"})), "accepted"},
      {"blank choice", with_branch({"oui", "\t"}), "Choix de branche invalides"},
      {"choice of 501", with_branch({"oui", std::string(501, 'c')}), "Choix de branche invalides"},
      {"choices twice", with_branch({"oui", "oui"}), "Choix de branche invalides"},
      {"31 choices", with_branch(std::vector<std::string>(31, "c")), "Choix de branche invalides"},
      {"a measurement", measured(criterion()), "accepted"},
      {"a measurement without criterion", measured({}), "Définition de mesure absente"},
      {"a measurement without criterion, editorial", editorial(measured({})), "accepted"},
      {"an unbounded criterion", measured(unbounded), "Critère technique non approuvé"},
      {"an unbounded criterion, editorial", editorial(measured(unbounded)), "accepted"},
      {"contradictory bounds, editorial",
       editorial(measured(Criterion{"V", 1, "20", "10", true, true, false, "", ""})), "Bornes contradictoires"},
      {"a criterion on a check", on_first([](Block& b) { b.measurement = Criterion{"", 1, {}, {}, true, true, true, "p", "v"}; }),
       "Unité ou précision invalide"},
      {"a calculation", on_first([](Block& b) { b.kind = Kind::calculation; }), "Règle de calcul métier non homologuée"},
      {"a calculation, editorial", editorial(on_first([](Block& b) { b.kind = Kind::calculation; })), "accepted"},
  });
}

TEST(ProcedureValidation, AsksEachKindForItsContent) {
  const auto on_first = [](std::function<void(Block&)> change) { return [=](Document& d) { change(first(d)); }; };
  // The nested optional tells three situations apart. An empty outer value leaves the block
  // without a source, an empty inner value cites page 1 without a zone, and a full one cites a
  // zone on that page.
  const auto figure = [&](Kind kind, std::string text, bool image, std::optional<std::optional<std::array<double, 4>>> zone) {
    return on_first([=](Block& b) {
      b.kind = kind;
      b.text = text;
      if (image) b.image = image_of();
      if (zone) b.source = Provenance{1, "passage", *zone, {}};
    });
  };
  // A figure without text needs its own image or a zone, and a page alone is not enough. With a
  // caption the page alone suffices, and having neither image nor source gives a message of its
  // own. Rich text may be empty, and a check without text passes once it has rows, even if their
  // only cell is blank.
  expect_cases({
      {"empty rich text", on_first([](Block& b) { b.kind = Kind::rich_text, b.text = ""; }), "accepted"},
      {"empty check", on_first([](Block& b) { b.kind = Kind::check, b.text = " "; }), "Bloc vide : contenu requis"},
      {"check with rows of blank cells", on_first([](Block& b) { b.kind = Kind::check, b.text = "", b.rows = {{" "}}; }),
       "accepted"},
      {"empty image with a zone", figure(Kind::image, "", false, std::optional<std::array<double, 4>>{{0, 0, 1, 1}}),
       "accepted"},
      {"empty image with a page only", figure(Kind::image, "", false, std::optional<std::array<double, 4>>{}),
       "Bloc vide : contenu requis"},
      {"empty diagram with its image", figure(Kind::diagram, "", true, {}), "accepted"},
      {"captioned figure without a resource", figure(Kind::annotated_figure, "Légende", false, {}),
       "Figure sans ressource source vérifiable"},
      {"captioned figure from its page", figure(Kind::diagram, "Légende", false, std::optional<std::array<double, 4>>{}),
       "accepted"},
  });
}

TEST(ProcedureValidation, TakesEveryCountAtItsLimitAndRefusesOneMore) {
  // 2000 sections of 15 blocks: 30,000 blocks.
  Document document = acceptable();
  // The sections of the acceptable document are removed first, otherwise they would add to the
  // counts and the limits would not be met exactly.
  document.sections.clear();
  for (int s = 0; s < 2000; ++s) {
    Section section{"s" + std::to_string(s), "S", {}};
    // The number s * 15 + b keeps identifiers unique across sections: section 1 begins at b15 and
    // the last block of section 1999 is b29999. The "s" and "b" prefixes matter as well, because
    // sections and blocks may not share an identifier.
    for (int b = 0; b < 15; ++b) section.blocks.push_back(block("b" + std::to_string(s * 15 + b)));
    document.sections.push_back(std::move(section));
  }
  EXPECT_EQ(verdict(document), "accepted");
  // This is block 30,001 and its identifier is new, so the refusal comes from the count even
  // though the message is the one used for duplicates.
  document.sections.back().blocks.push_back(block("extra"));
  EXPECT_EQ(verdict(document), "Bloc invalide ou dupliqué");
  // The extra block is taken out again, so that the next refusal can come only from section 2001.
  document.sections.back().blocks.pop_back();
  document.sections.push_back({"s-extra", "S", {}});
  EXPECT_EQ(verdict(document), "Document trop volumineux");

  // 50,000 one-cell merges over 500 rows of 100 cells, 10,000 rich cells.
  Document tables = acceptable();
  Block t = table();
  // All cells are empty, so neither the merges nor the empty rich cells below can disagree with
  // any text.
  t.rows.assign(500, std::vector<std::string>(100));
  for (std::uint64_t r = 0; r < 500; ++r)
    for (std::uint64_t c = 0; c < 100; ++c) t.spans.push_back({r, c, 1, 1});
  // Division and remainder give each rich cell its own place: 0 is (0, 0), 250 is (2, 50) and
  // 9,999 is (99, 99). A repeated place would be refused as a duplicate before the limit could be
  // shown.
  for (std::uint64_t i = 0; i < 10'000; ++i) t.table_rich.push_back(rich_cell(i / 100, i % 100, {}));
  tables.sections[0].blocks.push_back(t);
  EXPECT_EQ(verdict(tables), "accepted");
}

TEST(ProcedureValidation, MeasuresTheCompactTextLast) {
  Document document = acceptable();
  // The length is measured on the same compact text that the rule limits, so the filler can be
  // computed and needs no fixed number that would go stale when the document changes.
  const std::size_t written = common::to_text(document).size();
  document.family.append(33'554'432 - written, 'f');  // a text no rule bounds
  // Each "f" adds exactly one byte to the JSON because it needs no escape. The test stops here if
  // the length is off, since the answers below would prove nothing.
  ASSERT_EQ(common::to_text(document).size(), 33'554'432u);
  EXPECT_EQ(verdict(document), "accepted");
  document.family.push_back('f');
  EXPECT_EQ(verdict(document), "Document natif trop volumineux");
  // The document is now both too long and without verified rights. The rights are reported, so the
  // length is judged after the publication requirements.
  document.rights_verified = false;
  EXPECT_EQ(verdict(document), "Contenu, droits, propriétaire, diffusion et date d'effet requis");
}

// The document with its images detached and their bytes given answers as the
// same document with the images filled: each image rule, a cell's image, an
// image left without bytes, and the compact length counted with the Base64.
TEST(ProcedureValidation, JudgesDetachedImagesAsFilledWithTheirBytes) {
  // The padding follows the PNG signature and brings the total to 1,500,000 bytes, the largest
  // image whose Base64 still fits in 2,000,000 characters.
  const std::string large_png = procedure_test::png_bytes + std::string(1'500'000 - procedure_test::png_bytes.size(), 'x');
  // The default change does nothing, so a case can give the bytes alone. It must be callable,
  // because it is called for every image without a check for an empty function.
  struct Image {
    std::string bytes;
    std::function<void(ImageAsset&)> change = [](ImageAsset&) {};
  };
  struct Shown {
    std::string what;
    std::vector<Image> images;  // the first on a step, the next ones in cells of a table
    std::string expected;
  };
  const std::vector<Shown> cases = {
      {"a PNG", {{procedure_test::png_bytes}}, "accepted"},
      {"a JPEG", {{procedure_test::jpeg_bytes, [](ImageAsset& i) { i.mime = "image/jpeg"; }}}, "accepted"},
      {"a PNG of 1,500,000 bytes", {{large_png}}, "accepted"},
      {"a PNG of 1,500,001 bytes", {{large_png + "x"}}, "Image trop volumineuse"},
      {"a PNG said to be a JPEG", {{procedure_test::png_bytes, [](ImageAsset& i) { i.mime = "image/jpeg"; }}},
       "Type ou empreinte de l'image invalide"},
      {"bytes of no picture", {{"corps"}}, "Type ou empreinte de l'image invalide"},
      {"no provenance", {{procedure_test::png_bytes, [](ImageAsset& i) { i.provenance = " "; }}},
       "Provenance de l'image requise"},
      {"no width", {{procedure_test::png_bytes, [](ImageAsset& i) { i.width_pt = 0; }}}, "Dimensions image invalides"},
      {"a name of 501", {{procedure_test::png_bytes, [](ImageAsset& i) { i.name = std::string(501, 'n'); }}},
       "Image trop volumineuse"},
      {"images in cells", {{procedure_test::png_bytes}, {procedure_test::jpeg_bytes, [](ImageAsset& i) { i.mime = "image/jpeg"; }}},
       "accepted"},
      {"a faulty image in a cell", {{procedure_test::png_bytes}, {"corps"}}, "Type ou empreinte de l'image invalide"},
  };
  // The same images are built either with their Base64 or without it. In both forms the digest
  // stays in the document, and it is the only link from a detached image to its bytes.
  const auto showing = [](const std::vector<Image>& images, bool filled) {
    Document document = acceptable();
    Block t = table();
    for (std::size_t i = 0; i < images.size(); ++i) {
      ImageAsset image = image_of(images[i].bytes);
      images[i].change(image);
      // Clearing comes after the change, so both forms carry the same alterations to type,
      // provenance, size or name and differ in nothing but the data.
      if (!filled) image.data.clear();
      if (i == 0) {
        first(document).image = image;
      } else {
        // The second image goes to row 0, the third to row 1, always in column 1, whose cells are
        // empty like the rich text. The table has three rows, so a case can hold at most four
        // images.
        t.table_rich.push_back(rich_cell(i - 1, 1, {}));
        t.table_rich.back().image = image;
      }
    }
    // The table is added only when it carries an image, so the cases with a single image judge the
    // step alone.
    if (!t.table_rich.empty()) document.sections[1].blocks.push_back(t);
    return document;
  };
  const auto answer = [](std::optional<std::string_view> problem) {
    return problem ? std::string(*problem) : std::string("accepted");
  };
  const auto given = [](const std::vector<Image>& images) {
    // The lambda owns a copy of the images, and the view it returns points into that copy. The
    // bytes therefore stay valid as long as the callable does, which covers the whole call to
    // validate.
    return [images](std::string_view sha256) -> std::optional<std::string_view> {
      // The loop must take each image by reference. A copy would die at the return and leave the
      // view dangling. A digest that matches none gives an empty optional.
      for (const Image& image : images)
        if (common::sha256_hex(image.bytes) == sha256) return std::string_view(image.bytes);
      return std::nullopt;
    };
  };
  for (const Shown& c : cases) {
    SCOPED_TRACE(c.what);
    // Both calls share one expected answer, so any difference between the filled and the detached
    // form shows up as a failure of one of them.
    EXPECT_EQ(answer(validate(showing(c.images, true), true)), c.expected);
    EXPECT_EQ(answer(validate(showing(c.images, false), true, given(c.images))), c.expected);
  }
  const std::vector<Image> png = {{procedure_test::png_bytes}};
  // The lookup has no images, so it finds no bytes for the digest. The image is then refused with
  // the message for a wrong type or digest, and not accepted unseen.
  EXPECT_EQ(answer(validate(showing(png, false), true, given({}))), "Type ou empreinte de l'image invalide")
      << "an image without bytes is judged detached";

  // The compact text at its cap with a step's image and a cell's, then one byte past it.
  const std::vector<Image> two = {{large_png}, {procedure_test::jpeg_bytes, [](ImageAsset& i) { i.mime = "image/jpeg"; }}};
  Document filled = showing(two, true);
  Document detached = showing(two, false);
  // The room is computed from the filled document, and both documents receive the same filler. The
  // detached text is shorter by more than 2,000,000 characters of Base64, so measured as it stands
  // it would be far below the cap.
  const std::size_t room = 33'554'432 - common::to_text(filled).size();
  filled.family.append(room, 'f');
  detached.family.append(room, 'f');
  ASSERT_EQ(common::to_text(filled).size(), 33'554'432u);
  EXPECT_EQ(answer(validate(filled, true)), "accepted");
  EXPECT_EQ(answer(validate(detached, true, given(two))), "accepted");
  filled.family.push_back('f');
  // One byte too many must be refused in both forms. For the detached one this holds only if the
  // Base64 length of the step's image and of the cell's image is added to the count.
  detached.family.push_back('f');
  EXPECT_EQ(answer(validate(filled, true)), "Document natif trop volumineux");
  EXPECT_EQ(answer(validate(detached, true, given(two))), "Document natif trop volumineux");
}

TEST(ProcedureValidation, TellsWhetherAFigureNeedsTheSourcePdf) {
  Document document = acceptable();
  EXPECT_FALSE(requires_source_pdf(document));
  // The diagram has no image of its own while the document has a source, so the figure can be
  // shown only from the PDF.
  document.sections[1].blocks.push_back(block("fig", Kind::diagram));
  EXPECT_TRUE(requires_source_pdf(document));
  // With its own image the figure no longer depends on the PDF, and the answer turns back to
  // false.
  document.sections[1].blocks.back().image = image_of();
  EXPECT_FALSE(requires_source_pdf(document));
  // The new figure again has no image, but the source is removed before the question is asked.
  // Without a source there is no PDF to require, so the answer is false.
  document.sections[0].blocks.push_back(block("fig2", Kind::image));
  document.source.reset();
  EXPECT_FALSE(requires_source_pdf(document));
  document.sections.clear();
  EXPECT_FALSE(requires_source_pdf(document));
}

}  // namespace procedure_validation_test
