// calculate_ite as the front end reaches it: through the registry, behind the
// update pause and the session check, answering the calculation's JSON form
// or its refusal.
#include "ite/maintenance_pdf.hpp"
#include "ite/zip_package.hpp"
#include "shell/printing.hpp"
#include "testing/peak_memory.hpp"
#include "tests/shell/invoke_fixture.hpp"
#include "tests/ite/reference_zone.hpp"
#include "tests/projects/fixture.hpp"
#include "local_storage/write_gate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace ite_commands_test {

using nlohmann::json;

// The helper wraps the sheet in one argument object under "inputs" and sends it by command name,
// so a test sees the same reply or refusal as a caller of the registry.
class IteCommands : public projects_testing::Workstation {
 protected:
  projects_testing::Reply calculate(const ite::Inputs& inputs) { return invoke("calculate_ite", {{"inputs", inputs}}); }
};

// ASSERT_FALSE on failed comes before any look at value, because a refused call carries its text
// in refusal() and the field checks would then say nothing useful.
TEST_F(IteCommands, AnyRoleCalculatesWithALiveSession) {
  sign_in(reader_);
  const projects_testing::Reply reply = calculate(ite_testing::reference_zone());
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value["status"], "À VÉRIFIER");
  EXPECT_EQ(reply.value["table"], "Birail RE=10");
  EXPECT_EQ(reply.value["values"]["receptionConnections"], json({"L", "M", "Néant"}));

  // Problems of the inputs are inside the answer, never a refusal.
  const projects_testing::Reply empty = calculate({});
  // An empty sheet is a valid request: the call succeeds and reports 11 issues, so a caller must
  // read "issues" and cannot rely on a refusal to spot missing data.
  ASSERT_FALSE(empty.failed) << empty.refusal();
  EXPECT_EQ(empty.value["issues"].size(), 11u);
}

// The three refusals are provoked one after another. Locking the session comes last, since the
// calls after it would be refused for the session whatever their inputs.
TEST_F(IteCommands, RefusedWhilePausedLockedOrOversized) {
  {
    // The pause lasts as long as this named object, hence the inner block. If it were still held
    // below, the oversized sheet would be answered with UpdatePaused instead of its own refusal.
    const auto pause = local_storage::write_gate::Pause::begin();
    EXPECT_EQ(calculate(ite_testing::reference_zone()).refusal(),
              "UpdatePaused: Mise à jour en préparation. Les écritures sont temporairement suspendues.");
  }
  // The keys run from note0 to note90, 91 distinct entries with tiny values, so it is the number
  // of entries that is refused here and not the length of a text.
  ite::Inputs oversized;
  for (int i = 0; i < 91; ++i) oversized["note" + std::to_string(i)] = "x";
  EXPECT_EQ(calculate(oversized).refusal(), "Validation: Fiche trop volumineuse.");

  ASSERT_FALSE(invoke("lock_session", json::object()).failed);
  EXPECT_EQ(calculate(ite_testing::reference_zone()).refusal(),
            "Session: Session verrouillée. Connectez-vous pour continuer.");
}

// Signing in during SetUp gives each render test a live session from its first call; tests about a
// locked session lock it themselves at their end.
class IteRender : public IteCommands {
 protected:
  void SetUp() override { sign_in(reader_); }
  // Without a logo the key is still sent, holding JSON null, so the command also meets the "no
  // logo" form.
  projects_testing::Reply render(const json& releves, const std::string& format, const json& logo = nullptr) {
    json identification = ite_testing::reference_zone();
    // Taken out of the zone so that the 70 expected at L104 of the workbook can only come from the
    // first reading. Erasing a key that is absent does nothing.
    identification.erase("measured_uvePlus");
    return invoke("maintenance_ite_render",
                  {{"identification", identification}, {"releves", releves}, {"format", format}, {"logo", logo}});
  }
};

TEST_F(IteRender, AnswersTheWorkbookOfTheZoneAndItsReadings) {
  // Each inner pair starting with a string makes this an object, while the list of numbers stays
  // an array: the image travels as one number per byte.
  const json logo = {{"jpeg", {0xff, 0xd8, 0xff, 0xe0}}, {"width", 600}, {"height", 300}};
  const projects_testing::Reply reply =
      render(json::array({{{"measured_uvePlus", "70"}, {"visaAgent", "AM"}}, {{"visaAgent", "BN"}}}), "xlsx", logo);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  const std::string package(reply.bytes.begin(), reply.bytes.end());
  std::map<std::string, std::string> parts;
  // The entry is a non-const reference so its data can be moved into the map rather than copied.
  // The name is copied, and a repeated name would keep its first data.
  for (ite::zip::Entry& entry : ite::zip::read(package)) parts.emplace(entry.name, std::move(entry.data));
  // at() throws when the sheet is missing, which fails the test, where operator[] could have added
  // an empty part.
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  // The first reading is the zone's own (column L), the next one column M.
  EXPECT_NE(sheet.find(R"(<c r="L65" s="6" t="inlineStr"><is><t xml:space="preserve">AM</t>)"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<c r="L104" s="6" t="inlineStr"><is><t xml:space="preserve">70</t>)"), std::string::npos);
  // The second reading is checked in two halves: cell M65 exists, and BN stands somewhere in the
  // sheet. The style number of that cell is left free.
  EXPECT_NE(sheet.find(R"(<c r="M65" s=)"), std::string::npos);
  EXPECT_NE(sheet.find(">BN</t>"), std::string::npos);
  EXPECT_TRUE(parts.contains("xl/media/logo.jpeg"));
}

// Format names are matched with their case, so "XLSX" and "PDF" are unknown although "xlsx" and
// "pdf" work.
TEST_F(IteRender, RefusesUnknownFormatsBadLogosAndTooManyReadings) {
  EXPECT_EQ(render(json::array(), "XLSX").refusal(), "Validation: Format d’export inconnu.");
  EXPECT_EQ(render(json::array(), "PDF").refusal(), "Validation: Format d’export inconnu.");
  // The three bad logos are bytes that are no JPEG, a string in place of the byte array, and a
  // missing height. Only the failure is checked, so their wording may change freely.
  EXPECT_TRUE(render(json::array(), "xlsx", {{"jpeg", {1, 2, 3}}, {"width", 1}, {"height", 1}}).failed);
  EXPECT_TRUE(render(json::array(), "xlsx", {{"jpeg", "x"}, {"width", 1}, {"height", 1}}).failed);
  EXPECT_TRUE(render(json::array(), "xlsx", {{"jpeg", {255}}, {"width", 1}}).failed);
  // The parenthesised vector constructor makes 22 copies of an empty reading, one more than the 21
  // columns named in the refusal.
  EXPECT_EQ(render(json(std::vector<json>(22, json::object())), "xlsx").refusal(),
            "Validation: La fiche ITE compte 21 colonnes de relevés : exportez au plus 20 relevés.");
  ite::Inputs oversized;
  for (int i = 0; i < 91; ++i) oversized["note" + std::to_string(i)] = "x";
  // The oversized reading stands second, behind an empty one, which shows that the size check does
  // not stop at the first reading.
  EXPECT_EQ(render(json::array({json::object(), oversized}), "xlsx").refusal(), "Validation: Fiche trop volumineuse.");

  ASSERT_FALSE(invoke("lock_session", json::object()).failed);
  EXPECT_EQ(render(json::array(), "xlsx").refusal(), "Session: Session verrouillée. Connectez-vous pour continuer.");
}

TEST_F(IteRender, AnswersThePdfItsFramesAndMergedParts) {
  const projects_testing::Reply reply = render(json::array({{{"visaAgent", "AM"}}, {{"visaAgent", "BN"}}}), "pdf");
  ASSERT_FALSE(reply.failed) << reply.refusal();
  const std::string sheet(reply.bytes.begin(), reply.bytes.end());
  EXPECT_TRUE(sheet.starts_with("%PDF-1.3"));

  json identification = ite_testing::reference_zone();
  const projects_testing::Reply boxes =
      invoke("maintenance_ite_focus", {{"identification", identification}, {"releves", json::array()}, {"focus", "h:poste"}});
  ASSERT_FALSE(boxes.failed) << boxes.refusal();
  // The focus "h:poste" gives exactly one box, an array of five values whose first is 0. A focus
  // that matches nothing, such as "?", gives an empty array and no refusal.
  ASSERT_EQ(boxes.value.size(), 1u);
  EXPECT_EQ(boxes.value[0].size(), 5u);
  EXPECT_EQ(boxes.value[0][0], 0);
  EXPECT_EQ(invoke("maintenance_ite_focus", {{"identification", identification}, {"releves", json::array()}, {"focus", "?"}})
                .value,
            json::array());

  // The rendered bytes are widened to int so the PDF travels back as a JSON array of numbers; the
  // same part is then merged with itself.
  const json part(std::vector<int>(reply.bytes.begin(), reply.bytes.end()));
  const projects_testing::Reply merged = invoke("maintenance_merge_pdfs", {{"parts", json::array({part, part})}});
  ASSERT_FALSE(merged.failed) << merged.refusal();
  // The header changes from 1.3 in the parts to 1.5 here, so the answer cannot be the first part
  // handed back untouched.
  EXPECT_TRUE(std::string(merged.bytes.begin(), merged.bytes.end()).starts_with("%PDF-1.5"));
  EXPECT_EQ(invoke("maintenance_merge_pdfs", {{"parts", json::array({json::array({1, 2, 3})})}}).refusal(),
            "Storage: Impossible de préparer le PDF de maintenance.");

  ASSERT_FALSE(invoke("lock_session", json::object()).failed);
  EXPECT_EQ(invoke("maintenance_merge_pdfs", {{"parts", json::array({part})}}).refusal(),
            "Session: Session verrouillée. Connectez-vous pour continuer.");
}

// Both commands get the same identification and readings and must refuse them with the same text,
// so a limit changed for one has to change for the other.
TEST_F(IteRender, FocusRefusesWhatRenderRefuses) {
  ite::Inputs oversized;
  for (int i = 0; i < 91; ++i) oversized["note" + std::to_string(i)] = "x";
  const std::string too_many = "Validation: La fiche ITE compte 21 colonnes de relevés : exportez au plus 20 relevés.";
  const std::string too_large = "Validation: Fiche trop volumineuse.";
  struct Case {
    json identification;
    json releves;
    std::string refusal;
  };
  // In order: too many readings, a reading with 91 entries, an identification with 91 entries, and
  // a single value of 4001 characters.
  const std::vector<Case> cases = {
      {ite_testing::reference_zone(), json(std::vector<json>(22, json::object())), too_many},
      {ite_testing::reference_zone(), json::array({json::object(), oversized}), too_large},
      {oversized, json::array(), too_large},
      {ite_testing::reference_zone(), json::array({ite::Inputs{{"measured_u1", std::string(4001, '1')}}}), too_large},
  };
  for (const Case& c : cases) {
    const json arguments = {{"identification", c.identification}, {"releves", c.releves}};
    // Each command gets its own copy of the shared arguments, then the one key that only it
    // receives.
    json render = arguments, focus = arguments;
    render["format"] = "pdf";
    focus["focus"] = "h:poste";
    // The number of readings identifies the failing case in the output, as it differs in each: 22,
    // 2, 0 and 1.
    EXPECT_EQ(invoke("maintenance_ite_render", render).refusal(), c.refusal) << c.releves.size();
    EXPECT_EQ(invoke("maintenance_ite_focus", focus).refusal(), c.refusal) << c.releves.size();
  }
}

// Maps far past what a zone holds are refused on their text, before they are built.
TEST_F(IteRender, RefusesHugeMapsBeforeBuildingThem) {
  // The text is joined by hand because building a json object first would itself cost the memory
  // being measured. For 2 keys it gives {"k0":"x","k1":"x"}.
  const auto map_of = [](std::size_t keys) {
    std::string text = "{";
    for (std::size_t k = 0; k < keys; ++k) text += (k == 0 ? "\"k" : ",\"k") + std::to_string(k) + "\":\"x\"";
    return text + "}";
  };
  // About 29 million characters, so the byte limit of 1048576 is what stops it, not the limit of
  // 256 entries.
  const std::string two_million = map_of(2'000'000);
  struct Case {
    const char* what;
    std::string arguments;
    std::string detail;  // in the refusal; empty: the call reaches the command
  };
  const std::string zone = nlohmann::json(ite_testing::reference_zone()).dump();
  const auto repeated = [](std::string_view text, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
  };
  // The cases sit on both sides of the limits: 256 keys pass and 257 do not, one {} plus 32
  // repeated makes 33 readings, and 1048576 letters plus the 8 characters around them exceed the
  // byte limit.
  std::vector<Case> cases = {
      {"256 keys", R"({"identification":)" + map_of(256) + R"(,"releves":[],"focus":"h:poste"})",
       ""},
      {"257 keys", R"({"identification":)" + map_of(257) + R"(,"releves":[],"focus":"h:poste"})",
       "more than 256 entries"},
      {"2,000,000 keys", R"({"identification":)" + two_million + R"(,"releves":[],"focus":"h:poste"})",
       "a value longer than 1048576 bytes"},
      {"a relevé of 2,000,000 keys", R"({"identification":)" + zone + R"(,"releves":[)" + two_million +
       R"(],"focus":"h:poste"})", "element 0: a value longer than 1048576 bytes"},
      {"33 relevés", R"({"identification":)" + zone + R"(,"releves":[{})" + repeated(",{}", 32) +
       R"(],"focus":"h:poste"})", "more than 32 elements"},
      {"a map of 1 MiB and more", R"({"identification":{"k":")" + std::string(1 << 20, 'x') +
       R"("},"releves":[],"focus":"h:poste"})", "a value longer than 1048576 bytes"},
  };
  for (Case& c : cases) {
    // Resident memory is read once the argument text exists, then the peak is reset, so the
    // difference below covers this call and not the building of the cases.
    const std::size_t before = peak::resident();
    ASSERT_TRUE(peak::reset());
    // The raw text goes straight to the registry, since invoke takes a json value and would have
    // to build the huge map first.
    const auto outcome = shell::testing::call(registry_, "maintenance_ite_focus", std::move(c.arguments));
    ASSERT_TRUE(outcome) << c.what;
    const std::string answer = outcome->answer.json;
    if (c.detail.empty()) {
      // Reaching the command is all that is asked: 256 entries may still be refused there as too
      // large, but not as invalid arguments.
      EXPECT_EQ(answer.find("invalid args"), std::string::npos) << c.what << ": " << answer.substr(0, 200);
    } else {
      EXPECT_NE(answer.find(c.detail), std::string::npos) << c.what << ": " << answer.substr(0, 200);
    }
    // The map's text is the caller's; reading it may cost little beside it.
    const std::size_t peak_after = peak::memory();
    // The sizes are unsigned, so min keeps a peak below the starting point from wrapping: it
    // counts as 0. Otherwise the growth may be at most 16 MiB.
    EXPECT_LE(peak_after - std::min(peak_after, before), std::size_t{16} << 20) << c.what;
  }
}

// A window whose print dialog is queued, or cannot be.
struct Printer final : shell::Window, shell::PrintingWindow {
  bool reachable = true;
  std::vector<shell::Bytes> queued;
  // Bytes are kept only when the window is reachable, so the length of queued counts the dialogs
  // really accepted.
  bool post_print(shell::Bytes bytes) override {
    if (reachable) queued.push_back(std::move(bytes));
    return reachable;
  }
};

TEST_F(IteCommands, PrintQueuesTheDialogOnPdfBytesOnly) {
  const auto print = [this](shell::Window* window, const json& bytes) {
    // A call without an outcome becomes "not answered", which is neither "null" nor valid JSON, so
    // it fails the checks below instead of passing for an answer.
    const auto outcome = shell::testing::call(registry_, "print_ite", shell::JsonText{json{{"bytes", bytes}}.dump()},
                                              shell::testing::main_window(window));
    return outcome ? outcome->answer.json : std::string("not answered");
  };
  Printer printer;
  // Characters become JSON integers, '%' being 37. These five bytes alone are enough to be
  // accepted as a PDF.
  const json five = json::array({'%', 'P', 'D', 'F', '-'});
  EXPECT_EQ(print(&printer, five), "null");
  ASSERT_EQ(printer.queued.size(), 1u);
  EXPECT_EQ(printer.queued[0], (shell::Bytes{'%', 'P', 'D', 'F', '-'}));
  const json invalid = R"({"code":"Storage","message":"PDF d’impression invalide."})"_json;
  // One byte too short, empty, and long enough but with a wrong fourth letter: all three get the
  // same Storage refusal.
  for (const json& bytes : {json::array({'%', 'P', 'D', 'F'}), json::array(), json::array({'%', 'P', 'D', 'X', '-', '1'})})
    EXPECT_EQ(json::parse(print(&printer, bytes)), invalid) << bytes;
  // Still the one job from the valid call, so the refused bytes never reached the window.
  EXPECT_EQ(printer.queued.size(), 1u);
  printer.reachable = false;
  EXPECT_EQ(json::parse(print(&printer, five))["message"], "La boîte d’impression n’a pas pu s’ouvrir.");
  // This window does not implement PrintingWindow, and the caller gets the same message as for a
  // printing window that cannot be reached.
  shell::Window plain;
  EXPECT_EQ(json::parse(print(&plain, five))["message"], "La boîte d’impression n’a pas pu s’ouvrir.");
}

}  // namespace ite_commands_test
