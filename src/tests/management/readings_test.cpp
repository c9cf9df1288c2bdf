// What the management folder reads from outside texts: the search terms,
// the passages of a text extract, the marks and names of files, the
// signatures of imported bytes and the text extract of an OCR answer.
#include "management/ocr.hpp"
#include "management/readings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace management_readings_test {

using management::Passage;
using nlohmann::json;

TEST(ManagementReadings, SearchTermsSplitTrimAndStopAtTwelve) {
  struct Case {
    std::string query;
    std::vector<std::string> terms;
  };
  // Words split at blanks, double quotes and the typographic apostrophe, then lose punctuation at
  // both ends but keep it inside: "PN-12/3." gives "PN-12/3". Terms of one character are dropped,
  // counted in characters, since "é" is two bytes and still goes. Repeated terms stay, and of
  // fourteen terms the last two are cut.
  const std::vector<Case> cases = {
      {"a / b", {}},
      {"l’armoire", {"armoire"}},
      {"PN-12/3.", {"PN-12/3"}},
      {"--abc--", {"abc"}},
      {"poste  signal", {"poste", "signal"}},
      {"é\"té", {"té"}},  // a double quote splits; "é" alone is too short
      {"mémoire ÉTÉ", {"mémoire", "ÉTÉ"}},
      {"a1 b2 c3 d4 e5 f6 g7 h8 i9 j10 k11 l12 m13 n14", {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8", "i9",
                                                          "j10", "k11", "l12"}},
      {"aa aa", {"aa", "aa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(management::search_terms(c.query), c.terms);
  }
  // Each term is quoted so that the hyphen of "PN-12" is read as text and not as query syntax. A
  // quote inside a term is removed, since it would close the string early. The star makes the term
  // a prefix, and AND asks for all terms in one passage.
  EXPECT_EQ(management::match_expression({"PN-12", "sig\"nal"}), R"("PN-12"* AND "signal"*)");
}

TEST(ManagementReadings, ExtractsAreCutIntoPassagesPerPage) {
  // Two of these and the empty line between them make 802 bytes and stay together. A third would
  // bring the passage to 1,204 bytes, so it opens a new one.
  const std::string p400(400, 'a');
  // The two-byte "é" sits across byte 1,800, the longest cut. The first piece therefore stops at
  // 1,799 bytes, the second takes "é" and 1,798 letters to make 1,800, and the remaining 2,199 -
  // 1,798 = 401 letters form the third.
  const std::string long_paragraph = std::string(1799, 'b') + "é" + std::string(2199, 'c');  // 4000 bytes
  struct Case {
    std::string name;
    std::string markdown;
    std::vector<Passage> passages;
  };
  // Text before any marker belongs to page 1. A marker whose number cannot be read loses its
  // opening but leaves the rest as text on the current page, so "x -->B" stays on page 2. The
  // number 4294967296 is 2 to the power 32, one more than 32 bits can hold, and is treated in the
  // same way.
  const std::vector<Case> cases = {
      {"no marker", "Un.\n\nDeux.", {{1, "Un.\n\nDeux."}}},
      {"a page marker", "<!-- page 3 -->\nTexte", {{3, "Texte"}}},
      {"a marker that is no number keeps the page and its text",
       "<!-- page 2 -->A<!-- page x -->B",
       {{2, "A"}, {2, "x -->B"}}},
      {"a marker with a plus and blanks", "<!-- page  +7  -->Z\n\n\n\n  ", {{7, "Z"}}},
      {"page 0 is a page", "<!-- page 0 -->Z", {{0, "Z"}}},
      {"a number past 32 bits is no page", "<!-- page 4294967296 -->Z", {{1, "4294967296 -->Z"}}},
      {"three paragraphs of 400 bytes", p400 + "\n\n" + p400 + "\n\n" + p400,
       {{1, p400 + "\n\n" + p400}, {1, p400}}},
      {"a long paragraph cut on character boundaries", long_paragraph,
       {{1, std::string(1799, 'b')}, {1, "é" + std::string(1798, 'c')}, {1, std::string(401, 'c')}}},
      {"empty pages give nothing", "<!-- page 1 -->\n<!-- page 2 -->\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pages, texts and their order are compared together, so a passage given to the wrong page
    // fails even when its text is right.
    EXPECT_EQ(management::passages(c.markdown), c.passages);
  }
}

TEST(ManagementReadings, FileNamesGiveMarksAndSafeNames) {
  struct Case {
    std::string name;
    std::string indice;
  };
  // The mark is the last part of a name that has at least two hyphens, which is why "PLAN-b.pdf"
  // gives none and "A-B-c" gives "C" even without an extension. Letters are raised to capitals.
  // "B12C", an accented letter and an empty part are no marks.
  for (const Case& c : std::vector<Case>{{"PLAN-POSTE-b.pdf", "B"},
                                         {"PLAN-b.pdf", ""},
                                         {"PLAN-POSTE-B12C.pdf", ""},
                                         {"PLAN-POSTE-12.PDF", "12"},
                                         {"A-B-c", "C"},
                                         {"PLAN-POSTE-é.pdf", ""},
                                         {"PLAN-POSTE-.pdf", ""}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(management::indice_from_name(c.name), c.indice);
  }
  EXPECT_EQ(management::stored_name("a\\b.pdf"), "a_b.pdf");
  // A byte that is not UTF-8 discards the whole name, extension included, for the fixed one.
  EXPECT_EQ(management::stored_name("\xff.pdf"), "Document");
  EXPECT_EQ(management::stored_name(std::string(300, 'e') + "é"), std::string(255, 'e'));
  // The limit is 255 characters, not bytes: 254 letters and one "é" take 256 bytes and are kept
  // whole.
  EXPECT_EQ(management::stored_name(std::string(254, 'e') + "éé"), std::string(254, 'e') + "é");
  // The characters that cannot stand in a file name become hyphens here, whereas stored_name above
  // puts an underscore for the backslash.
  EXPECT_EQ(management::offered_name("PV: tome 2/3.pdf"), "PV- tome 2-3.pdf");
  EXPECT_EQ(management::offered_name(std::string(250, 'x')), std::string(200, 'x'));
  // 200 characters again, not bytes: 199 letters leave room for one "é", and the result is 201
  // bytes long.
  EXPECT_EQ(management::offered_name(std::string(199, 'x') + "ééé"), std::string(199, 'x') + "é");
  // With ".md" added the name would have 257 characters. The cut at 255 is made after the
  // addition, so just the dot remains of the suffix.
  EXPECT_EQ(management::extract_name(std::string(254, 'n')), std::string(254, 'n') + ".");
}

TEST(ManagementReadings, SignaturesFollowTheExtension) {
  const std::vector<std::uint8_t> pdf = {'%', 'P', 'D', 'F', '-', '1'};
  const std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF};
  EXPECT_TRUE(management::signature_matches("pdf", pdf));
  EXPECT_FALSE(management::signature_matches("pdf", png));
  // The four bytes "%PDF" are a beginning, not a full signature. Input shorter than the signature
  // must be refused without reading past its end.
  EXPECT_FALSE(management::signature_matches("pdf", std::vector<std::uint8_t>(pdf.begin(), pdf.begin() + 4)));
  EXPECT_TRUE(management::signature_matches("png", png));
  EXPECT_FALSE(management::signature_matches("png", std::vector<std::uint8_t>(png.begin(), png.end() - 1)));
  EXPECT_TRUE(management::signature_matches("jpg", jpeg));
  EXPECT_TRUE(management::signature_matches("jpeg", jpeg));
  // An extension outside the known ones matches nothing, even when the bytes are those of a known
  // type.
  EXPECT_FALSE(management::signature_matches("gif", jpeg));
}

TEST(ManagementReadings, AnOcrAnswerGivesOneMarkedPageEach) {
  // A page that is not a string counts as empty instead of being skipped, so the numbers of later
  // pages still agree with the document.
  const auto read = management::ocr_answer(R"({"pages":["# Un",3,""],"annotation":{"indice":"B"}})");
  EXPECT_EQ(read.extract, "<!-- page 1 -->\n# Un\n\n<!-- page 2 -->\n\n\n<!-- page 3 -->\n");
  EXPECT_EQ(read.annotation, json({{"indice", "B"}}));
  // Well-formed JSON without a usable page list is no error. It gives an empty extract and a null
  // annotation, and the caller can then leave the existing text alone.
  for (const char* body : {R"({"pages":{}})", R"({"pages":[]})", "[1]", "{}"}) {
    SCOPED_TRACE(body);
    const auto none = management::ocr_answer(body);
    EXPECT_EQ(none.extract, "");
    EXPECT_TRUE(none.annotation.is_null());
  }
  for (const std::string& body : {std::string("<html>"), std::string(), std::string(200, '[') + std::string(200, ']')}) {
    // The parse errors of nlohmann::json do not derive from std::invalid_argument, so ocr_answer
    // has to turn them into it. The 200 nested arrays are valid JSON and are refused for their
    // depth.
    EXPECT_THROW(management::ocr_answer(body), std::invalid_argument);
  }
}

TEST(ManagementReadings, AnnotationsDateAndMarkTheVersionByKind) {
  using sync_protocol::project_document::DocumentVersion;
  struct Case {
    std::string name;
    std::string kind;
    std::string indice_before;
    json annotation;
    std::string date;
    std::string indice;
  };
  // The kind decides which field gives the date: "accueil" prefers dateAccueil over a plain date,
  // and "outillage" takes the first device and ignores a plain date when there is none. The indice
  // is filled when empty, and for "entree" also when it is "?" after trimming. A blank candidate
  // never replaces anything.
  const std::vector<Case> cases = {
      {"a date day first is ignored", "document", "", {{"date", "12/03/2024"}}, "2000-01-01", ""},
      {"a padded date is trimmed", "document", "", {{"date", " 2024-03-12 "}}, "2024-03-12", ""},
      {"a document keeps its indice", "document", "A", {{"indice", "C"}}, "2000-01-01", "A"},
      {"a document without one takes it", "document", "", {{"indice", "  C  "}}, "2000-01-01", "C"},
      {"an input document replaces ?", "entree", " ? ", {{"indice", "D"}}, "2000-01-01", "D"},
      {"an input document keeps B", "entree", "B", {{"indice", "D"}}, "2000-01-01", "B"},
      {"an empty candidate leaves ?", "entree", "?", {{"indice", " "}}, "2000-01-01", "?"},
      {"welcome date", "accueil", "", {{"dateAccueil", "2024-05-01"}, {"date", "2023-01-01"}}, "2024-05-01", ""},
      {"habilitation date", "habilitation", "", {{"dateDelivrance", "2024-05-02"}}, "2024-05-02", ""},
      {"tool date of the first device", "outillage", "",
       {{"appareils", {{{"dateVerification", "2024-05-03"}}, {{"dateVerification", "2025-01-01"}}}}},
       "2024-05-03", ""},
      {"tools without devices", "outillage", "", {{"appareils", json::array()}, {"date", "2024-01-01"}},
       "2000-01-01", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentVersion version;
    // A starting date that no annotation contains tells a kept date from a written one.
    version.date = "2000-01-01";
    version.indice = c.indice_before;
    management::apply_annotation(version, c.kind, c.annotation);
    EXPECT_EQ(version.date, c.date);
    EXPECT_EQ(version.indice, c.indice);
    // The annotation is stored whole even when neither its date nor its indice was taken.
    EXPECT_EQ(version.extract, c.annotation);
  }
  DocumentVersion version;
  version.extract = {{"kept", true}};
  // An annotation that is not an object is ignored, and the extract of an earlier reading
  // survives.
  management::apply_annotation(version, "document", json::array({1}));
  EXPECT_EQ(version.extract, json({{"kept", true}}));
}

TEST(ManagementReadings, ReadingKindsAndFileTypes) {
  EXPECT_EQ(management::reading_kind("200.PT"), "entree");
  EXPECT_EQ(management::reading_kind("105.00"), "habilitation");
  EXPECT_EQ(management::reading_kind("105.01"), "outillage");
  EXPECT_EQ(management::reading_kind("105.05"), "accueil");
  EXPECT_EQ(management::reading_kind("102"), "document");
  // A code with no rule of its own falls back to "document" instead of failing.
  EXPECT_EQ(management::reading_kind("999"), "document");
  EXPECT_EQ(management::mime_of("jpg"), "image/jpeg");
  EXPECT_EQ(management::mime_of("png"), "image/png");
  EXPECT_EQ(management::mime_of("pdf"), "application/pdf");
}

}  // namespace management_readings_test
