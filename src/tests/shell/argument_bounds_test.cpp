// The door's bounds on every argument, read on the call's text before
// anything is decoded: the defaults and the tree share over a few commands,
// the bounds the program's commands declare with their own refusals, and a
// sweep over every command the program serves (the registry's own list): each
// argument at its bounds, just past them and as 20,000,000 tiny items, with
// the call's peak memory held to 6 times its body and 64 MiB.
#include "invoke_fixture.hpp"
#include "testing/peak_memory.hpp"

#include "commands/all.hpp"
#include "doors/sheet_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace shell {
namespace argument_bounds_test {

using testing::call;
using testing::main_window;
using testing::Outcome;
using testing::plain;
using testing::TestState;

constexpr std::size_t mib = std::size_t{1} << 20;

std::string repeated(std::string_view part, std::size_t count) {
  std::string text;
  text.reserve((part.size() + 1) * count + 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ',';
    text += part;
  }
  return text;
}

std::string zeros(std::size_t count) { return "[" + repeated("0", count) + "]"; }
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string failure(const domain::AppError& error) { return Answer::failure(error).json; }

using peak::growth_of;

std::size_t allowed_growth(std::size_t body) { return 6 * body + 64 * mib; }

class ArgumentBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    app.states().manage(std::make_shared<TestState>());
    registry.serve("maintenance_save", [this](TestState&, std::string, std::optional<std::string>, std::int64_t,
                                              nlohmann::json) -> nlohmann::json { return ++calls; });
    registry.serve("cloud_recovery_delete",
                   [this](App&, std::string, std::string, std::vector<std::string>) { ++calls; });
    registry.serve(
        "management_search", [this](TestState&, std::string, std::string) -> nlohmann::json { return ++calls; },
        {}, {{"query", {.string_bytes = 10}, domain::AppError::validation("Recherche trop longue.")}});
  }

  App app{1, 1};
  Registry registry{app};
  int calls = 0;
};

// Each default bound lets its value through and refuses one more, before
// the function runs; a declared bound takes the place of the default.
TEST_F(ArgumentBounds, EachDefaultHoldsAtItsValueAndRefusesOneMore) {
  const std::string sheet = R"({"projectId":"p","id":null,"expectedRevision":0,"sheet":)";
  const std::string ids = R"({"projectId":"p","kind":"k","ids":)";
  const std::string query = R"({"projectId":"p","query":)";
  const std::string past = failure(bound_refusal());
  const std::string long_query = failure(domain::AppError::validation("Recherche trop longue."));
  struct Case {
    std::string name, command, arguments;
    bool served;
    std::string refusal;
  };
  // Whitespace that makes a call large enough for the trees of its values.
  const std::string room(16 * mib, ' ');
  // With the outer list, 3 lists of 999,999 zeros and one of 999,998: 4,000,000 values.
  std::string wide_nodes = "[";
  for (int i = 0; i < 3; ++i) wide_nodes += zeros(999'999) + ",";
  const Case cases[] = {
      {"items", "maintenance_save", sheet + zeros(most_items) + "}", true, ""},
      {"items past", "maintenance_save", sheet + zeros(most_items + 1) + "}", false, past},
      {"depth", "maintenance_save", sheet + nested(most_depth) + "}", true, ""},
      {"depth past", "maintenance_save", sheet + nested(most_depth + 1) + "}", false, past},
      {"nodes", "maintenance_save", sheet + wide_nodes + zeros(999'998) + "]" + room + "}", true, ""},
      {"nodes past", "maintenance_save", sheet + wide_nodes + zeros(999'999) + "]" + room + "}", false, past},
      {"string", "maintenance_save", sheet + "[\"" + std::string(most_string_bytes, 'x') + "\"]}", true, ""},
      {"string past", "maintenance_save", sheet + "[\"" + std::string(most_string_bytes + 1, 'x') + "\"]}", false,
       past},
      {"list of texts", "cloud_recovery_delete", ids + "[" + repeated("\"\"", most_items) + "]" + room + "}", true,
       ""},
      {"list of texts past", "cloud_recovery_delete", ids + "[" + repeated("\"\"", most_items + 1) + "]}", false,
       past},
      {"text", "cloud_recovery_delete",
       R"({"kind":"k","ids":[],"projectId":")" + std::string(most_text_bytes, 'p') + "\"}", true, ""},
      {"text past", "cloud_recovery_delete",
       R"({"kind":"k","ids":[],"projectId":")" + std::string(most_text_bytes + 1, 'p') + "\"}", false, past},
      {"declared", "management_search", query + R"("\u00e9\u00e9\u00e9\u00e9\u00e9"})", true, ""},
      {"declared past", "management_search", query + R"("\u00e9\u00e9\u00e9\u00e9\u00e9x"})", false, long_query},
      // Past a bound, a value of another form keeps the form's refusal.
      {"another form past", "cloud_recovery_delete", ids + "{\"a\":" + nested(most_depth + 1) + "}}", false,
       plain("invalid args `ids` for command `cloud_recovery_delete`: expected an array, found an object")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = calls;
    const auto outcome = call(registry, c.command, c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(calls, before + (c.served ? 1 : 0)) << outcome->answer.json.substr(0, 200);
    if (!c.served) {
      EXPECT_EQ(outcome->answer.json, c.refusal);
    }
  }
}

// Values within every count whose trees would take more than the call's
// share (3 times its bytes and 36 MiB) are refused before any is built.
TEST_F(ArgumentBounds, TreesPastTheCallsShareAreRefusedUnbuilt) {
  std::string text = R"({"projectId":"p","id":null,"expectedRevision":0,"sheet":[)" + repeated("[0]", 900'000) + "]}";
  const std::size_t body = text.size();
  std::optional<Outcome> outcome;
  const std::size_t growth =
      growth_of([&] { outcome = call(registry, "maintenance_save", JsonText{std::move(text)}); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, failure(bound_refusal()));
  EXPECT_EQ(calls, 0);
  EXPECT_LT(growth, body + 16 * mib) << growth / mib << " MiB over a body of " << body / mib << " MiB";
  // The same count of values in fewer, larger lists is let through.
  const auto within = call(registry, "maintenance_save",
                           R"({"projectId":"p","id":null,"expectedRevision":0,"sheet":[)" +
                               repeated(zeros(1'000), 900) + "]}");
  ASSERT_TRUE(within.has_value());
  EXPECT_EQ(calls, 1);
}

// A file's bytes as JSON numbers are one value, built as its bytes and not
// as a tree of numbers: an 18 MiB sheet in a record of a list, in either of
// its forms, passes the default bounds within 6 times the body and 64 MiB.
// Arrays that are not all byte values are numbers for the reader, as before.
TEST_F(ArgumentBounds, AFileAsJsonNumbersCostsItsBytes) {
  constexpr std::size_t file_bytes = 18 * mib;
  std::vector<shell::Bytes> received;
  registry.serve(
      "fa_mail_batch",
      [&](App&, TestState&, std::string, std::vector<doors::sheet_files::NamedFile> files, std::string, std::string) {
        for (doors::sheet_files::NamedFile& file : files) received.push_back(std::move(file.bytes));
        return std::vector<std::string>{};
      });
  const std::string values = "37," + repeated("0", file_bytes - 2) + ",255";
  const std::string head = R"({"projectId":"p","subject":"s","body":"b","files":[)";
  const std::string forms[] = {head + R"({"name":"a.pdf","bytes":[)" + values + "]}]}",
                               head + R"(["a.pdf", [)" + values + "]]]}"};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form.substr(0, 80));
    std::string text = form;
    const std::size_t body = text.size();
    received.clear();
    std::optional<Outcome> outcome;
    const std::size_t growth = growth_of([&] { outcome = call(registry, "fa_mail_batch", JsonText{std::move(text)}); });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.json, "[]");
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].size(), file_bytes);
    EXPECT_EQ(received[0].front(), 37);
    EXPECT_EQ(received[0][1], 0);
    EXPECT_EQ(received[0].back(), 255);
    EXPECT_LT(growth, allowed_growth(body)) << growth / mib << " MiB over a body of " << body / mib << " MiB";
  }
  const auto refusal = [&](const std::string& bytes) {
    return call(registry, "fa_mail_batch", head + R"({"name":"a.pdf","bytes":)" + bytes + "}]}")->answer.json;
  };
  EXPECT_EQ(refusal("[1,256]"), plain("invalid args `files` for command `fa_mail_batch`: bytes: every value must "
                                      "be an integer from 0 to 255"));
  EXPECT_EQ(refusal("[1,2.0]"), refusal("[1,256]"));
  EXPECT_EQ(refusal("[]"), "[]");
}

TEST_F(ArgumentBounds, ABoundNamingNoArgumentIsNotRegistered) {
  Registry fresh(app);
  try {
    fresh.serve("management_search", [](TestState&, std::string, std::string) { return nlohmann::json(); }, {},
                {{"terms", {.string_bytes = 1}, bound_refusal()}});
    ADD_FAILURE() << "accepted";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "cannot serve command management_search: a bound names terms, which is no argument");
  }
}

class EveryServedCommand : public ::testing::Test {
 protected:
  void SetUp() override { commands::register_all(registry); }

  App app{1, 1};
  Registry registry{app};
};

using DeclaredBounds = EveryServedCommand;

// The program's own declarations: each refusal is the command's own French
// text, just past the bound, and the value at the bound is not refused by it.
TEST_F(DeclaredBounds, EachCommandRefusesPastItsBoundInItsOwnWords) {
  struct Case {
    std::string command, key, member_text, message;
  };
  const Case cases[] = {
      {"management_search", "query", "\"" + std::string(1'001, 'q') + "\"",
       "Recherche trop longue : 200 caractères au plus."},
      // Within 4 MiB of compact text no list holds more than 2,097,151 values.
      {"maintenance_save", "sheet", zeros(2'097'153), "Fiche de maintenance trop volumineuse."},
      {"work_sheet_save", "doc", zeros(460'801), "Fiche de travail invalide ou trop volumineuse."},
      {"safety_save", "doc", zeros(1'048'577), "Document de sécurité trop volumineux."},
      {"battery_test_save", "doc", "[\"" + std::string(16'777'217, 'b') + "\"]", "Essai de décharge trop volumineux."},
      {"geo_cache", "key", "\"" + std::string(501, 'k') + "\"", "Clé d’analyse invalide."},
      {"geo_cache", "value", zeros(4'000'001), "Analyse trop volumineuse."},
      {"maintenance_merge_pdfs", "parts", "[" + repeated("[]", 201) + "]",
       "Trop de PDF à assembler : 200 documents et 100 Mo en tout au plus."},
      {"battery_live_autosave", "content", "\"" + std::string(8'388'609, 'c') + "\"",
       "Sauvegarde des mesures invalide."},
      {"cahier_vt_ocr", "image", R"({"mime":"image/jpeg","bytes":[1],"name":")" + std::string(16'777'217, 'n') + "\"}",
       "Image OCR invalide (10 Mo maximum)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.key);
    const auto outcome = call(registry, c.command, "{\"" + c.key + "\":" + c.member_text + "}");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.json, failure(domain::AppError::validation(c.message)));
  }
  // At its bound, a query is left to the command.
  const auto at =
      call(registry, "management_search", R"({"projectId":"p","query":")" + std::string(1'000, 'q') + "\"}");
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->answer.json.find("Recherche trop longue"), std::string::npos);
}

// One argument of a served command and the bound it is read within.
struct Bounded {
  const CommandRow* row;
  const Argument* argument;
  Bound bound;
  std::vector<Cap> caps;
};

std::vector<Bounded> bounded_arguments(const Registry& registry) {
  std::vector<Bounded> all;
  for (const CommandRow* row : registry.served()) {
    const auto add = [&](const Argument& one) {
      Bound bound = registry.bound(row->name, one);
      const common::JsonBounds& most = bound.most;
      if (most.items != 0 || most.depth != 0 || most.nodes != 0 || most.string_bytes != 0)
        all.push_back({row, &one, std::move(bound), registry.caps(row->name, one.key)});
    };
    for (const Argument& argument : row->arguments) {
      if (argument.members.empty()) add(argument);
      for (const Argument& part : argument.members) add(part);
    }
  }
  return all;
}

bool is_object_form(const Argument& argument) { return argument.type.required().kind() == TypeKind::TextMap; }
bool is_text(const Argument& argument) { return argument.type.required().kind() == TypeKind::Text; }

// `inner` as the argument's value, in the outer form its type reads.
std::string holding(const Argument& argument, const std::string& inner) {
  return is_object_form(argument) ? "{\"a\":" + inner + "}" : "[" + inner + "]";
}

// Texts of the argument at (`extra` 0) or one past (`extra` 1) each of its bounds.
std::vector<std::pair<std::string, std::string>> bound_texts(const Bounded& b, std::size_t extra) {
  const common::JsonBounds& most = b.bound.most;
  const Argument& argument = *b.argument;
  const bool object = is_object_form(argument);
  std::vector<std::pair<std::string, std::string>> texts;
  if (most.string_bytes != 0) {
    const std::string string = "\"" + std::string(most.string_bytes + extra, 's') + "\"";
    texts.emplace_back("string", is_text(argument) ? string : holding(argument, string));
  }
  if (is_text(argument)) return texts;
  if (most.items != 0) {
    if (object) {
      std::string members = "{";
      for (std::size_t i = 0; i < most.items + extra; ++i) members += fmt::format("\"{}\":\"\",", i);
      members.back() = '}';
      texts.emplace_back("items", members);
    } else {
      texts.emplace_back("items", zeros(most.items + extra));
    }
  }
  if (most.depth != 0) texts.emplace_back("depth", holding(argument, nested(most.depth - 1 + extra)));
  if (most.nodes != 0 && most.items > 1 && most.depth >= 2) {
    // Lists of `per` zeros, as many as make the nodes bound with the outer value.
    const std::size_t per = std::min(most.items, most.nodes) - 1;
    const std::size_t lists = (most.nodes - 1) / (per + 1);
    const std::size_t rest = most.nodes - 1 - lists * (per + 1) + extra;
    std::string text = object ? "{" : "[";
    for (std::size_t i = 0; i < lists; ++i) text += (object ? fmt::format("\"{}\":", i) : "") + zeros(per) + ",";
    if (rest != 0) text += (object ? "\"r\":" : "") + zeros(rest - 1) + ",";
    text.back() = object ? '}' : ']';
    if (lists + 1 <= most.items) texts.emplace_back("nodes", text);
  }
  return texts;
}

// What a call past a bound may be answered: the bound's refusal, a cap's
// that comes first, or the form's when the type or its elements hold limits.
bool refused_as_declared(const Bounded& b, const std::string& answer) {
  if (answer == failure(b.bound.refusal)) return true;
  for (const Cap& cap : b.caps)
    if (answer == failure(cap.refusal)) return true;
  Type type = b.argument->type.required();
  bool outer_limit = false;
  for (;; type = type.element().required()) {
    outer_limit = outer_limit || type.max_entries() != 0 || type.max_text_bytes() != 0;
    if (type.kind() != TypeKind::List) break;
  }
  const std::string form = plain(fmt::format("invalid args `{}` for command `{}`: ", b.argument->key, b.row->name));
  return outer_limit && answer.starts_with(form.substr(0, form.size() - 1));
}

// Calls b's command with `body`: refused as declared, within 6 times the body and 64 MiB.
void expect_refused_within_bound(Registry& registry, const Bounded& b, std::string body) {
  const std::size_t size = body.size();
  std::optional<Outcome> outcome;
  const std::size_t growth =
      growth_of([&] { outcome = call(registry, std::string(b.row->name), JsonText{std::move(body)}); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(refused_as_declared(b, outcome->answer.json)) << outcome->answer.json.substr(0, 300);
  EXPECT_LT(growth, allowed_growth(size)) << growth / mib << " MiB over a body of " << size / mib << " MiB";
}

// At each bound the door's pass lets the argument through; one past, the call
// is refused as declared, within its memory.
TEST_F(EveryServedCommand, EachArgumentAtItsBoundsAndJustPast) {
  const std::vector<Bounded> all = bounded_arguments(registry);
  ASSERT_GT(all.size(), 100u);
  for (const Bounded& b : all) {
    for (const auto& [shape, text] : bound_texts(b, 0)) {
      SCOPED_TRACE(fmt::format("{} {} at its {}", b.row->name, b.argument->key, shape));
      InvokeRequest request{std::string(b.row->name),
                            JsonText{"{\"" + std::string(b.argument->key) + "\":" + text + "}"}, main_window()};
      const Bound bounds[] = {b.bound};
      Decoder decoder(*b.row, app, request, {}, bounds);
      EXPECT_NO_THROW(decoder.check_bounds());
    }
    for (const auto& [shape, text] : bound_texts(b, 1)) {
      SCOPED_TRACE(fmt::format("{} {} past its {}", b.row->name, b.argument->key, shape));
      expect_refused_within_bound(registry, b, "{\"" + std::string(b.argument->key) + "\":" + text + "}");
    }
  }
}

// 20,000,000 tiny items in every list, map, record and JSON argument:
// refused before decoding, within 6 times the body and 64 MiB.
TEST_F(EveryServedCommand, TwentyMillionTinyItemsInEveryContainerArgument) {
  constexpr std::size_t tiny_items = 20'000'000;
  const std::string strings = "[" + repeated("\"\"", tiny_items) + "]";
  const std::string members = "{" + repeated("\"\":\"\"", tiny_items) + "}";
  std::size_t tried = 0;
  for (const Bounded& b : bounded_arguments(registry)) {
    if (is_text(*b.argument)) continue;
    ++tried;
    SCOPED_TRACE(fmt::format("{} {}", b.row->name, b.argument->key));
    expect_refused_within_bound(
        registry, b, "{\"" + std::string(b.argument->key) + "\":" + (is_object_form(*b.argument) ? members : strings) + "}");
  }
  EXPECT_GT(tried, 20u);
}

}  // namespace argument_bounds_test
}  // namespace shell
