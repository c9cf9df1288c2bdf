// The rules of the sheet files that need no store: the two file-name rules,
// the header words and base64 lines of the e-mail drafts, the 18 MiB split
// of a dispatch, the recipients and the draft's layout; the interruption
// text of a background job that ends without its result.
#include "doors/sheet_files.hpp"
#include "fiches_anomalie/fa_mail.hpp"
#include "shell/app.hpp"
#include "tests/accounts/fixture.hpp"

#include <common/base64.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <new>
#include <regex>
#include <stdexcept>

namespace sheet_files_rules_test {

using namespace commands;
namespace fa_mail = fiches_anomalie::fa_mail;

// safe_name replaces the slash, colon and tab with "_" and keeps accented letters, "°", stops,
// hyphens and blanks. with_pdf_extension accepts an existing ".pdf" in any case and otherwise
// appends one, so "Évry-Sud_2.x" keeps its ".x". This rule has no fallback: an empty name becomes
// just ".pdf".
TEST(SheetFileNames, AnomalySheetCharactersAndExtension) {
  const struct {
    std::string proposed;
    std::string name;
  } cases[] = {
      {"FA VT n°12", "FA VT n°12.pdf"},
      {"Fiche.PDF", "Fiche.PDF"},
      {"Fiche.Pdf", "Fiche.Pdf"},
      {"a/b:c", "a_b_c.pdf"},
      {"Évry-Sud_2.x", "Évry-Sud_2.x.pdf"},
      {"tab\there", "tab_here.pdf"},
      {"", ".pdf"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(doors::sheet_files::with_pdf_extension(
                  doors::sheet_files::safe_name(c.proposed)),
              c.name)
        << c.proposed;
  EXPECT_EQ(doors::sheet_files::safe_name(""), "");
}

TEST(SheetFileNames, MaintenanceAndCableRule) {
  // 200 characters, cut to 150: the 149 x and the blank. The blank stays before ".pdf" because
  // trimming comes before the cut.
  const std::string long_name =
      std::string(149, 'x') + " " + std::string(50, 'y');
  // The order of the steps shows in the results. Forbidden and control characters become "_"
  // first, so the tab and line break in "\ttab\n" survive as underscores instead of being trimmed.
  // Trimming comes next, then the removal of leading stops: "../x" passes through ".._x" to "_x".
  // If nothing is left, as with " ...", the fallback is used.
  const struct {
    std::string proposed;
    std::string maintenance;
    std::string cable;
  } cases[] = {
      {"a:b*c?", "a_b_c_.pdf", "a_b_c_.pdf"},
      {"../x", "_x.pdf", "_x.pdf"},
      {" . .. ", " ...pdf", " ...pdf"}, // trimmed before the leading stops go:
                                        // the blank after them stays
      {" ...", "Fiche de maintenance.pdf", "Fiche câble.pdf"},
      {"", "Fiche de maintenance.pdf", "Fiche câble.pdf"},
      {"\ttab\n", "_tab_.pdf", "_tab_.pdf"},
      {"\u00a0Évry <1>|\"2\" \u0085", "Évry _1___2_ _.pdf",
       "Évry _1___2_ _.pdf"}, // U+0085 is a control first
      {"Rapport.PDF", "Rapport.PDF", "Rapport.PDF"},
      {"a\u0080b\U0001F600", "a_b\U0001F600.pdf", "a_b\U0001F600.pdf"},
      {long_name, std::string(149, 'x') + " .pdf",
       std::string(149, 'x') + " .pdf"},
  };
  // Both columns follow one rule and differ only in the fallback handed to pdf_name.
  for (const auto &c : cases) {
    EXPECT_EQ(doors::sheet_files::pdf_name(
                  c.proposed, doors::sheet_files::maintenance_fallback),
              c.maintenance)
        << c.proposed;
    EXPECT_EQ(doors::sheet_files::pdf_name(c.proposed,
                                           doors::sheet_files::cable_fallback),
              c.cable)
        << c.proposed;
  }
  // Only a lower-case ".pdf" is exchanged for ".xlsx"; "Rapport.PDF" keeps its ending and gets the
  // new one after it. pdf_name, by contrast, accepts either case.
  EXPECT_EQ(doors::sheet_files::xlsx_name("Rapport.PDF"), "Rapport.PDF.xlsx");
  EXPECT_EQ(doors::sheet_files::xlsx_name("Rapport.pdf"), "Rapport.xlsx");
  EXPECT_EQ(doors::sheet_files::xlsx_name("Rapport"), "Rapport.xlsx");
  EXPECT_EQ(doors::sheet_files::xlsx_name(""), "Fiche de maintenance.xlsx");
}

TEST(SheetFileContent, SizeAndSignatureBounds) {
  // Builds content of exactly the given size, with as much of the signature as fits: pdf(4) holds
  // "%PDF" and must fail.
  const auto pdf = [](std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    std::copy_n("%PDF-", std::min<std::size_t>(size, 5), bytes.begin());
    return bytes;
  };
  EXPECT_FALSE(doors::sheet_files::signed_content(pdf(4), "%PDF-", 100));
  EXPECT_TRUE(doors::sheet_files::signed_content(pdf(5), "%PDF-", 100));
  // The upper limit is inclusive: 100 bytes pass and 101 don't.
  EXPECT_TRUE(doors::sheet_files::signed_content(pdf(100), "%PDF-", 100));
  EXPECT_FALSE(doors::sheet_files::signed_content(pdf(101), "%PDF-", 100));
  std::vector<std::uint8_t> other = pdf(10);
  // Changes the last byte of the signature, so a check of only the first four would wrongly pass.
  other[4] = '+';
  EXPECT_FALSE(doors::sheet_files::signed_content(other, "%PDF-", 100));
  const std::vector<std::uint8_t> zip = {0x50, 0x4B, 0x03, 0x04};
  // Four bytes are both the least the signature needs and the most the limit allows.
  EXPECT_TRUE(doors::sheet_files::signed_content(
      zip, doors::sheet_files::zip_signature, 4));
}

// A file is read from an object, where unknown keys are ignored, or from an array of exactly two
// elements, name then bytes.
TEST(SheetFileContent, NamedFilesReadFromObjectsOrPairs) {
  using nlohmann::json;
  const auto read = [](const json &value) {
    return value.get<doors::sheet_files::NamedFile>();
  };
  const doors::sheet_files::NamedFile object =
      read(json::parse(R"({"name":"a","bytes":[37,0,255],"extra":1})"));
  EXPECT_EQ(object.name, "a");
  EXPECT_EQ(object.bytes, (shell::Bytes{37, 0, 255}));
  EXPECT_EQ(read(json::parse(R"(["b",[1,2]])")).bytes, (shell::Bytes{1, 2}));
  // Bytes outside 0 to 255 are refused, not wrapped: 256 must not become 0, nor -1 become 255.
  // Fractions, missing fields, a name that isn't text and arrays of one or three elements fail as
  // well.
  for (const char *refused :
       {R"({"name":"a"})", R"({"name":1,"bytes":[]})",
        R"({"name":"a","bytes":[256]})", R"({"name":"a","bytes":[-1]})",
        R"({"name":"a","bytes":[1.5]})", R"(["a"])", R"(["a",[1],3])",
        R"("a")"})
    EXPECT_THROW(read(json::parse(refused)), std::exception) << refused;
}

TEST(MailDrafts, HeaderWordsAndBase64Lines) {
  const std::string ascii(300, 'a');
  EXPECT_EQ(fa_mail::header_word(ascii), ascii)
      << "ASCII is never encoded nor folded";
  EXPECT_EQ(fa_mail::header_word("Fiche é"),
            "=?UTF-8?B?" + common::base64_encode(std::string_view("Fiche é")) +
                "?=");
  // 202 bytes of UTF-8, long enough that a folding encoder would split it; the result must stay
  // one word, without blanks or line breaks.
  const std::string accented = std::string(200, 'a') + "é";
  const std::string word = fa_mail::header_word(accented);
  EXPECT_EQ(word.find(' '), std::string::npos);
  EXPECT_EQ(word.find("\r\n"), std::string::npos) << "one word, never split";

  EXPECT_EQ(fa_mail::b64_lines({}), "");
  const std::vector<std::uint8_t> fifty_seven(57, 'x');
  // 57 bytes make 19 groups of three, hence 19 × 4 = 76 characters: exactly one full line with no
  // break after it.
  EXPECT_EQ(fa_mail::b64_lines(fifty_seven).size(), 76U);
  const std::vector<std::uint8_t> fifty_eight(58, 'x');
  const std::string two = fa_mail::b64_lines(fifty_eight);
  ASSERT_EQ(two.find("\r\n"), 76U);
  // The 58th byte starts a second line and is padded to four characters, after the two of the line
  // break. The text doesn't end with a break, so eml adds the one before the next boundary.
  EXPECT_EQ(two.size(), 76U + 2U + 4U);
  EXPECT_FALSE(two.ends_with("\r\n"));
}

// The results are indexes into sizes, not sizes. File 0, the dispatch list, opens every message
// and counts towards its 18 MiB; the others follow in order, and a new message starts when the
// next one would pass the limit.
TEST(MailDrafts, BatchesKeepTheDispatchListFirst) {
  constexpr std::size_t mib = 1'048'576;
  const struct {
    std::vector<std::size_t> sizes;
    // A message always carries at least one sheet, even when that exceeds the limit: 5 + 25 MiB
    // still go out together. A list with no files gives no message. In the SIZE_MAX row a plain
    // sum would wrap round and look small, so the comparison has to hold without overflowing.
    std::vector<std::vector<std::size_t>> messages;
  } cases[] = {
      {{}, {}},
      {{10 * mib, 10 * mib, 10 * mib}, {{0, 1}, {0, 2}}},
      {{5 * mib, 25 * mib}, {{0, 1}}},
      {{6 * mib, 6 * mib, 6 * mib}, {{0, 1, 2}}},          // exactly the limit
      {{6 * mib, 6 * mib, 6 * mib + 1}, {{0, 1}, {0, 2}}}, // one byte over
      {{1, 30 * mib, 30 * mib, 2, 3}, {{0, 1}, {0, 2}, {0, 3, 4}}},
      {{SIZE_MAX, SIZE_MAX, SIZE_MAX}, {{0, 1}, {0, 2}}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fa_mail::batches(c.sizes), c.messages)
        << ::testing::PrintToString(c.sizes);
}

TEST(MailDrafts, RecipientsAreSplitAtSemicolonsOnly) {
  // Parts are trimmed and empty ones dropped, including the one holding only a no-break space. The
  // blank inside "c d@x" stays, since a blank doesn't separate and addresses aren't validated
  // here.
  EXPECT_EQ(fa_mail::recipients(" a@moe.fr ;; b@moe.fr;c d@x;\u00a0;"),
            (std::vector<std::string>{"a@moe.fr", "b@moe.fr", "c d@x"}));
  EXPECT_TRUE(fa_mail::recipients("").empty());
}

TEST(MailDrafts, MessageLayout) {
  const std::vector<std::uint8_t> pdf = {'%', 'P', 'D', 'F', '-', 0, 1, 2};
  // The line break would start a Bcc header of its own if it reached the message. eml removes the
  // CR and LF, so the rest stays as text on the To line; the subject is treated the same way.
  const std::vector<std::string> to = {"a@moe.fr", "b@moe.fr\r\nBcc: x@y"};
  const fa_mail::Attachment attachment{"FA n°1/2:é.pdf", "application/pdf",
                                       pdf};
  const std::string message =
      fa_mail::eml(to, "Sujet\r\nX-Injected: 1", "Corps", {&attachment, 1});
  std::smatch found;
  // The boundary isn't known beforehand, so it is read from the message and used to build the
  // expected text. The pattern also fixes its form: a prefix and 32 hex digits.
  ASSERT_TRUE(std::regex_search(
      message, found, std::regex("boundary=\"(cvs-fa-[0-9a-f]{32})\"\r\n")));
  const std::string b = found[1];
  // Compared as a whole, so header order, blank lines and the closing "--" all count. The
  // attachment's slash and colon become "_" before its name is encoded, and the same encoded name
  // appears in both attachment headers.
  const std::string expected =
      "X-Unsent: 1\r\nMIME-Version: 1.0\r\nTo: a@moe.fr, b@moe.frBcc: "
      "x@y\r\nSubject: SujetX-Injected: 1\r\n"
      "Content-Type: multipart/mixed; boundary=\"" +
      b + "\"\r\n\r\n--" + b +
      "\r\nContent-Type: text/plain; "
      "charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      common::base64_encode(std::string_view("Corps")) + "\r\n--" + b +
      "\r\nContent-Type: application/pdf; name=\"" +
      fa_mail::header_word("FA n°1_2_é.pdf") +
      "\"\r\nContent-Disposition: attachment; filename=\"" +
      fa_mail::header_word("FA n°1_2_é.pdf") +
      "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      common::base64_encode(pdf) + "\r\n--" + b + "--\r\n";
  EXPECT_EQ(message, expected);
  EXPECT_NE(fa_mail::eml({}, "s", "", {}).find("\r\nTo: \r\n"),
            std::string::npos)
      << "no recipient, empty To";
}

// The reading's PDF load and schema stage run through this helper with their
// own texts: whatever foreign failure ends the job, the user reads that text;
// the program's own refusals and the job's result go through unchanged.
TEST(BackgroundJob, AForeignFailureIsTheJobsInterruptionText) {
  shell::App app(1, 1);
  // get() blocks until the job ends and rethrows its exception in the test's thread. That wait
  // also keeps the text behind `lost`, passed as a view, alive for as long as the coroutine runs.
  const auto run = [&app](std::function<int()> work, std::string_view lost) {
    return asio::co_spawn(
               app.runtime().tasks(),
               doors::sheet_files::on_blocking_pool(app, std::move(work), lost),
               asio::use_future)
        .get();
  };
  struct Case {
    const char *name;
    std::function<int()> work;
  };
  // The thrown int derives from nothing, so a handler for std::exception alone would let it
  // through.
  const Case foreign[] = {
      {"runtime_error", []() -> int { throw std::runtime_error("poppler"); }},
      {"bad_alloc", []() -> int { throw std::bad_alloc(); }},
      {"not an exception", []() -> int { throw 42; }},
  };
  // Two different texts show that the message comes from the argument and isn't fixed in the
  // helper.
  for (const std::string_view lost :
       {"Lecture du PDF interrompue.", "Lecture des schémas interrompue."}) {
    for (const Case &c : foreign) {
      SCOPED_TRACE(std::string(lost) + " " + c.name);
      EXPECT_EQ(accounts_testing::error_of([&] { run(c.work, lost); }),
                domain::AppError::validation(std::string(lost)));
    }
    // This refusal has the same kind as the interruption error, so only its message shows that it
    // wasn't replaced.
    EXPECT_EQ(accounts_testing::error_of([&] {
                run(
                    []() -> int {
                      throw domain::AppError::validation("Plus de 2 000 pages");
                    },
                    lost);
              }),
              domain::AppError::validation("Plus de 2 000 pages"));
    EXPECT_EQ(run([] { return 7; }, lost), 7);
  }
}

} // namespace sheet_files_rules_test
