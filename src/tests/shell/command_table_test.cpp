// The command table's data: every position held once, unique names, the kind
// totals, and the rows whose shape the registry treats specially.
#include "shell/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace shell {
namespace command_table_test {

// With 247 rows, no position seen twice, a lowest of 0 and a highest of 246, the positions must be
// exactly 0 to 246 with no gap. None of these checks proves that alone: dropping the uniqueness
// check, for instance, would let one repeated number hide one skipped number.
TEST(CommandTable, EveryPositionHoldsOneCommandWithAUniqueName) {
  const auto rows = command_table();
  // This must be an ASSERT: on an empty table the test would otherwise go on and dereference
  // begin() and rbegin() of an empty set.
  ASSERT_EQ(rows.size(), 247u);
  std::set<int> positions;
  std::set<std::string_view> names;
  for (const CommandRow& row : rows) {
    EXPECT_TRUE(positions.insert(row.position).second) << "position " << row.position << " twice";
    EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
    // Both bounds are inclusive; the command "login", with its five letters, sits exactly on the
    // lower one.
    EXPECT_GE(row.name.size(), 5u) << row.name;
    EXPECT_LE(row.name.size(), 28u) << row.name;
  }
  EXPECT_EQ(*positions.begin(), 0);
  EXPECT_EQ(*positions.rbegin(), 246);
}

// The three totals add up to the row count checked above: 137 + 5 + 105 = 247. Adding or removing
// a row means changing that count and one total here; changing a row's kind moves one unit between
// two totals.
TEST(CommandTable, KindTotals) {
  std::map<Kind, int> totals;
  for (const CommandRow& row : command_table()) ++totals[row.kind];
  EXPECT_EQ(totals[Kind::Sync], 137);
  EXPECT_EQ(totals[Kind::Inline], 5);
  EXPECT_EQ(totals[Kind::Task], 105);
}

TEST(CommandTable, ArgumentKeysAreUniqueWithinARowAndNeverEmpty) {
  for (const CommandRow& row : command_table()) {
    std::set<std::string_view> keys;
    for (const Argument& argument : row.arguments) {
      const std::vector<Argument> single{argument};
      // An argument with members is read from those members' keys, so they take the place of its
      // own key. In mission_saisie_save, reserves and takeover are therefore checked against
      // projectId and the other top-level keys, while options is not entered.
      for (const Argument& read : argument.members.empty() ? single : argument.members) {
        EXPECT_FALSE(read.key.empty()) << row.name;
        EXPECT_TRUE(keys.insert(read.key).second) << row.name << " reads " << read.key << " twice";
      }
    }
  }
}

// BinaryBody may describe an answer but no argument, and Null may not describe an argument either.
// Comparing whole sets at the end reports a raw command that is absent as well as one too many.
TEST(CommandTable, ExactlySevenCommandsAnswerRawBytes) {
  std::set<std::string_view> raw;
  for (const CommandRow& row : command_table()) {
    if (row.answer.kind() == TypeKind::BinaryBody) raw.insert(row.name);
    for (const Argument& argument : row.arguments) {
      EXPECT_NE(argument.type.kind(), TypeKind::BinaryBody) << row.name;
      EXPECT_NE(argument.type.kind(), TypeKind::Null) << row.name;
    }
  }
  const std::set<std::string_view> expected{"read_reference_pdf",     "procedure_source",       "procedure_image",
                                            "geo_source",             "maintenance_merge_pdfs", "maintenance_ite_render",
                                            "read_ite_document"};
  EXPECT_EQ(raw, expected);
}

TEST(CommandTable, RowsOutsideTheCommonPattern) {
  struct Case {
    std::string_view name;
    std::vector<Input> inputs;
    std::string arguments;  // key: type, in decoding order
  };
  const Case cases[] = {
      {"battery_ports", {}, ""},
      {"cloud_company_conflicts", {}, ""},
      {"cloud_cancel", {}, ""},
      {"cloud_recovery_write",
       {},
       "ticket: text; sequence: unsigned 64-bit integer; sheetId: optional text; revision: optional signed 64-bit "
       "integer; inputs: map of text to text"},
      {"management_collection_cancel", {}, "id: text"},
      {"map_kml_load", {}, "source: text"},
      {"updates_preferences", {Input::Updates}, "preferences: record updates::Preferences"},
      {"updates_status", {Input::Updates}, ""},
      {"updates_defer", {Input::Updates}, ""},
      {"print_ite", {Input::Window}, "bytes: bytes"},
      {"company_logo", {Input::App, Input::AppState}, "hash: text"},
      {"fa_save",
       {Input::AppState},
       "projectId: text; id: optional text; expectedRevision: signed 64-bit integer; fa: record FicheAnomalie"},
      {"mission_saisie_save",
       {Input::AppState},
       "projectId: text; missionId: text; cahierId: text; installation: optional text; fiche: JSON value; options: "
       "record SaisieOptions(reserves: JSON value; takeover: optional boolean)"},
      {"maintenance_merge_pdfs", {Input::App}, "parts: list of bytes"},
      {"maintenance_ite_focus",
       {Input::App},
       "identification: map of text to text; releves: list of map of text to text; focus: text"},
      {"geo_document_ocr",
       {Input::AppState},
       "projectId: text; documentId: text; versionId: text; pages: optional list of unsigned 32-bit integer"},
  };
  // Rebuilds a row's arguments as one line of text. For the last argument of mission_saisie_save
  // it writes "options: record SaisieOptions", then "(", then "reserves: JSON value; takeover:
  // optional boolean", then ")". An empty argument list gives an empty string.
  const auto describe = [](const std::vector<Argument>& arguments) {
    std::string words;
    for (const Argument& argument : arguments) {
      if (!words.empty()) words += "; ";
      words += std::string(argument.key) + ": " + argument.type.describe();
      if (argument.members.empty()) continue;
      words += "(";
      for (const Argument& member : argument.members) {
        // A last character of "(" marks the first member, which gets no separator before it.
        if (words.back() != '(') words += "; ";
        words += std::string(member.key) + ": " + member.type.describe();
      }
      words += ")";
    }
    return words;
  };
  for (const Case& c : cases) {
    const CommandRow* row = find_command(c.name);
    // Stops the test on an unknown name, because the row is dereferenced next. The lookup after
    // the loop relies on this too: maintenance_ite_focus is one of the cases, so it is known to
    // exist by then.
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->inputs, c.inputs) << c.name;
    EXPECT_EQ(describe(row->arguments), c.arguments) << c.name;
  }
  EXPECT_EQ(find_command("maintenance_ite_focus")->answer.describe(), "list of list of number");
}

TEST(CommandTable, NamesMatchWholeAndCaseSensitive) {
  EXPECT_NE(find_command("fa_list"), nullptr);
  // One variant for each way a loose lookup could match "fa_list": other case, one letter short,
  // one letter more, a blank after, a blank before, and the empty name.
  for (std::string_view name : {"FA_LIST", "fa_lis", "fa_listx", "fa_list ", " fa_list", ""}) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  }
}

}  // namespace command_table_test
}  // namespace shell
