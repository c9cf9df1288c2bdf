// The rules on rich text runs and on images.
#include "reference_protocol/procedures/validation.hpp"

#include "procedure_image_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace procedure_rich_rules_test {

using namespace reference_protocol::procedures;
using procedure_test::image_of;
using procedure_test::jpeg_bytes;
using procedure_test::png_bytes;

// Only the text is set and the other members keep their defaults, so an untouched run is accepted.
// The first row of the table below relies on this, and each refusal there therefore comes from the
// one member it changes.
reference_protocol::procedures::Run run(std::string text = "a") {
  reference_protocol::procedures::Run r;
  r.text = std::move(text);
  return r;
}

// An empty optional means that no rule was broken. The message is copied into a string, so a
// failed expectation prints the two texts in full.
std::string verdict(const std::optional<std::string_view>& problem) { return problem ? std::string(*problem) : "accepted"; }

TEST(ProcedureRunRules, JudgeLinksFontsSizesAndColours) {
  using Change = std::function<void(reference_protocol::procedures::Run&)>;
  const struct {
    Change change;
    std::string expected;
  } cases[] = {
      {[](auto&) {}, "accepted"},
      {[](auto& r) { r.href = "mailto:"; }, "accepted"},
      {[](auto& r) { r.href = "http://"; }, "accepted"},
      {[](auto& r) { r.href = "https://exemple.fr/a?b=c#d"; }, "accepted"},
      {[](auto& r) { r.href = "HTTPS://exemple.fr"; }, "Lien invalide"},
      {[](auto& r) { r.href = "ftp://exemple.fr"; }, "Lien invalide"},
      {[](auto& r) { r.href = "javascript:alert(1)"; }, "Lien invalide"},
      {[](auto& r) { r.href = "https://exemple.fr/\ta"; }, "Lien invalide"},
      {[](auto& r) { r.href = "https://exemple.fr/\x7f"; }, "Lien invalide"},
      {[](auto& r) { r.href = "https://exemple.fr/\u0085"; }, "Lien invalide"},
      {[](auto& r) { r.href = "https://exemple.fr/\u00a0é"; }, "accepted"},
      {[](auto& r) { r.href = "https://" + std::string(1992, 'a'); }, "accepted"},
      {[](auto& r) { r.href = "https://" + std::string(1993, 'a'); }, "Lien invalide"},
      {[](auto& r) { r.font_family = "Times New Roman"; }, "accepted"},
      {[](auto& r) { r.font_family = "arial"; }, "Style de texte invalide"},
      {[](auto& r) { r.font_family = "Comic Sans MS"; }, "Style de texte invalide"},
      {[](auto& r) { r.font_size = 5; }, "accepted"},
      {[](auto& r) { r.font_size = 72; }, "accepted"},
      {[](auto& r) { r.font_size = 4.5; }, "Style de texte invalide"},
      {[](auto& r) { r.font_size = 72.5; }, "Style de texte invalide"},
      {[](auto& r) { r.font_size = std::nan(""); }, "Style de texte invalide"},
      {[](auto& r) { r.color = "#aBc09F"; }, "accepted"},
      {[](auto& r) { r.color = "#abc09"; }, "Style de texte invalide"},
      {[](auto& r) { r.color = "abc09f0"; }, "Style de texte invalide"},
      {[](auto& r) { r.color = "#abcdeg"; }, "Style de texte invalide"},
      {[](auto& r) { r.highlight = "#FFFFFF"; }, "accepted"},
      {[](auto& r) { r.highlight = "#FFFFFF "; }, "Style de texte invalide"},
      // The link before the style.
      {[](auto& r) { r.href = "ftp://x", r.font_family = "x"; }, "Lien invalide"},
  };
  // Each row starts from a new run, so no change leaks into the next one.
  for (const auto& c : cases) {
    reference_protocol::procedures::Run r = run();
    c.change(r);
    EXPECT_EQ(verdict(validate_runs({{r}})), c.expected) << common::to_text(r);
  }
}

// The two caps, 1000 paragraphs and 2000 runs, are tried at the limit and one past it.
TEST(ProcedureRunRules, CountParagraphsAndRunsBeforeAnyRun) {
  reference_protocol::procedures::Run bad_link = run();
  bad_link.href = "ftp://x";
  EXPECT_EQ(verdict(validate_runs({})), "accepted");
  EXPECT_EQ(verdict(validate_runs({{}})), "accepted");
  EXPECT_EQ(verdict(validate_runs({std::vector(2000, run())})), "accepted");
  // The bad link stands in the first paragraph and the excess of runs in the second. The answer is
  // still the size, so the counting covers the whole text before any single run is judged.
  EXPECT_EQ(verdict(validate_runs({{bad_link}, std::vector(2001, run())})), "Texte riche trop volumineux");
  EXPECT_EQ(verdict(validate_runs(RichText(1000, {run()}))), "accepted");
  // The 1001 paragraphs hold no run at all, so only the number of paragraphs can cause this
  // refusal.
  EXPECT_EQ(verdict(validate_runs(RichText(1001))), "Texte riche trop volumineux");
  // A bad run in the second paragraph is found past good runs of the first.
  reference_protocol::procedures::Run bad_font = run();
  bad_font.font_family = "Helvetica";
  EXPECT_EQ(verdict(validate_runs({{run(), run()}, {run(), bad_font}})), "Style de texte invalide");
}

// Rows that break two rules fix the order: position before dimensions, and Base64 length before
// Base64 form. Coordinates run from 0 to 2400 and sides from 1 to 2400 in the accepted rows. In
// "/9j/4A==" the last two characters give the byte E0 and four unused zero bits; "4B" gives the
// same byte with one of those bits set, and is refused.
TEST(ProcedureImageRules, JudgePlacementSizesBytesTypeAndDigest) {
  using Change = std::function<void(ImageAsset&)>;
  // 2,000,000 is a multiple of four, so this text is well-formed Base64 at the size limit. Alone
  // it passes size and form and stops at the type. With "A====" added it is both too long and
  // malformed, and the length is reported. The lambdas that use it capture it by reference, so it
  // must outlive the table.
  const std::string two_million(2'000'000, 'A');
  const struct {
    Change change;
    std::string expected;
  } cases[] = {
      {[](auto&) {}, "accepted"},
      {[](auto& i) { i = image_of(jpeg_bytes, "image/jpeg"); }, "accepted"},
      {[](auto& i) { i.page_position = {{0, 2400}}; }, "accepted"},
      {[](auto& i) { i.page_position = {{-0.5, 0}}; }, "Position image invalide"},
      {[](auto& i) { i.page_position = {{0, 2400.5}}; }, "Position image invalide"},
      {[](auto& i) { i.page_position = {{0, std::numeric_limits<double>::infinity()}}; }, "Position image invalide"},
      {[](auto& i) { i.width_pt = 1, i.height_pt = 2400; }, "accepted"},
      {[](auto& i) { i.width_pt = 0; }, "Dimensions image invalides"},
      {[](auto& i) { i.height_pt = 2401; }, "Dimensions image invalides"},
      {[](auto& i) { i.page_position = {{-1, 0}}, i.width_pt = 0; }, "Position image invalide"},
      {[](auto& i) { i.name = std::string(500, 'n'); }, "accepted"},
      {[](auto& i) { i.name = std::string(501, 'n'); }, "Image trop volumineuse"},
      {[](auto& i) { i.provenance = std::string(2001, 'p'); }, "Image trop volumineuse"},
      // The size of the text is judged before its form.
      {[&](auto& i) { i.data = two_million + "A===="; }, "Image trop volumineuse"},
      {[&](auto& i) { i.data = two_million; }, "Type ou empreinte de l'image invalide"},
      {[](auto& i) { i.data.pop_back(); }, "Image base64 invalide"},  // its "=" padding
      {[](auto& i) { i.data.insert(4, "\n"); }, "Image base64 invalide"},
      {[](auto& i) { i.data = common::base64_encode(std::string_view("\xFF\xD8\xFF\xFE", 4)); i.data[1] = '-'; },
       "Image base64 invalide"},                            // the URL-safe alphabet
      {[](auto& i) { i.data = "/9j/4B=="; }, "Image base64 invalide"},  // unused bits set
      {[](auto& i) { i.data = "/9j/4A=="; i.mime = "image/jpeg"; i.sha256 = common::sha256_hex(std::string_view("\xFF\xD8\xFF\xE0", 4)); },
       "accepted"},
      {[](auto& i) { i.data = ""; }, "Type ou empreinte de l'image invalide"},
      {[](auto& i) { i.data = "", i.mime = "image/jpeg"; }, "Type ou empreinte de l'image invalide"},
      {[](auto& i) { i.mime = "image/jpeg"; }, "Type ou empreinte de l'image invalide"},  // a PNG said to be a JPEG
      {[](auto& i) { i.mime = "image/PNG"; }, "Type ou empreinte de l'image invalide"},
      {[](auto& i) { i = image_of(std::string_view("\xFF\xD8", 2), "image/jpeg"); }, "Type ou empreinte de l'image invalide"},
      {[](auto& i) { i = image_of(std::string_view("\x89PNG\r\n\x1a", 7)); }, "Type ou empreinte de l'image invalide"},
      {[](auto& i) { i.sha256[0] = i.sha256[0] == 'a' ? 'b' : 'a'; }, "Type ou empreinte de l'image invalide"},
      {[](auto& i) {
         // The cast to unsigned char is needed because toupper is undefined for negative values
         // other than EOF. The row counts on the digest holding at least one letter, since digits
         // do not change.
         for (char& c : i.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "Type ou empreinte de l'image invalide"},
      {[](auto& i) { i.provenance = " "; }, "Provenance de l'image requise"},
      {[](auto& i) { i.provenance = "\u3000\t"; }, "Provenance de l'image requise"},
  };
  for (const auto& c : cases) {
    ImageAsset image = image_of();
    c.change(image);
    // The printed image is cut to 300 bytes because its data can reach two million characters.
    EXPECT_EQ(verdict(validate_image(image)), c.expected) << common::to_text(image).substr(0, 300);
  }
}

TEST(ProcedureImageRules, TakeTheLargestImageAndRefuseOneQuantumMore) {
  std::string bytes = procedure_test::png_bytes;
  // Growing the PNG bytes keeps their signature in front, so the type is still recognised. Base64
  // turns 3 bytes into 4 characters: 1,500,000 bytes give exactly 2,000,000 characters.
  bytes.resize(1'500'000, '\x42');
  const ImageAsset largest = image_of(bytes);
  ASSERT_EQ(largest.data.size(), 2'000'000u);
  EXPECT_EQ(verdict(validate_image(largest)), "accepted");
  // One more byte opens a new group of four characters, so the text grows to 2,000,004. The image
  // is built anew from the longer bytes.
  bytes.push_back('\x42');
  EXPECT_EQ(verdict(validate_image(image_of(bytes))), "Image trop volumineuse");
}

}  // namespace procedure_rich_rules_test
