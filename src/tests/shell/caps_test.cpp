// Counts a serving function refuses, declared with it and refused by the
// door on the argument's text with the function's own refusal, before
// anything is built: the elements of a list, the distinct names of a map,
// a list member of a record in either form; and the members a row does not
// name, read past and kept nowhere.
#include "domain/app_error.hpp"
#include "invoke_fixture.hpp"
#include "testing/peak_memory.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace shell {
namespace caps_test {

using testing::call;
using testing::plain;
using testing::TestState;

struct Page {
  std::string title;
  static const common::Record<Page>& record() {
    static const common::Record<Page> declared{"Page", {common::required("title", &Page::title)}};
    return declared;
  }
};

struct Book {
  std::string title;
  std::vector<std::string> pages;
  static const common::Record<Book>& record() {
    static const common::Record<Book> declared{"Book", {
        common::required("title", &Book::title),
        common::required("pages", &Book::pages),
    }};
    return declared;
  }
};

const domain::AppError too_many_files = domain::AppError::validation("Trop de pièces.");
const domain::AppError too_large_map = domain::AppError::session("Brouillon trop volumineux");
const domain::AppError too_many_pages = domain::AppError::validation("Trop de pages.");

std::string refused(const domain::AppError& error) { return error.to_json().dump(); }

class Caps : public ::testing::Test {
 protected:
  void SetUp() override {
    app.states().manage(std::make_shared<TestState>());
    registry.serve(
        "fa_mail_batch",
        [this](App&, TestState&, std::string, std::vector<Page> files, std::string, std::string) {
          ++calls;
          return std::vector<std::string>(files.size(), "f");
        },
        {Cap{"files", 3, too_many_files}});
    registry.serve(
        "cloud_recovery_write",
        [this](std::string, std::uint64_t, std::optional<std::string>, std::optional<std::int64_t>, TextMap) {
          ++calls;
        },
        {Cap{"inputs", 3, too_large_map}});
    registry.serve(
        "cahier_vt_act",
        [this](TestState&, std::string, Book book) {
          ++calls;
          return nlohmann::json(book.pages.size());
        },
        {Cap::member_of<Book>("action", "pages", 2, too_many_pages)});
    registry.serve("login", [this](TestState&, std::string username, std::string) {
      ++calls;
      return Page{username};
    });
  }

  App app{2, 2};
  Registry registry{app};
  int calls = 0;
};

TEST_F(Caps, ACountPastItsCapIsRefusedWithTheFunctionsOwnRefusal) {
  const auto batch = [](std::string_view files) {
    return fmt::format(R"({{"projectId":"p","files":{},"subject":"s","body":"b"}})", files);
  };
  const auto draft = [](std::string_view inputs) {
    return fmt::format(R"({{"ticket":"t","sequence":1,"inputs":{}}})", inputs);
  };
  const auto notebook = [](std::string_view book) { return fmt::format(R"({{"id":"c","action":{}}})", book); };
  const testing::ArgumentCase cases[] = {
      {"fa_mail_batch", batch(R"([{"title":"a"},{"title":"b"},{"title":"c"}])"), R"(["f","f","f"])", true},
      {"fa_mail_batch", batch(R"([{"title":"a"},{"title":"b"},{"title":"c"},{"title":"d"}])"), refused(too_many_files),
       false},
      // past the cap, even elements the record's reader would refuse are not read
      {"fa_mail_batch", batch("[1,2,3,4]"), refused(too_many_files), false},
      // a value of another kind is left to the form check
      {"fa_mail_batch", batch(R"({"a":1,"b":2,"c":3,"d":4})"),
       plain("invalid args `files` for command `fa_mail_batch`: expected an array, found an object"), false},
      {"cloud_recovery_write", draft(R"({"a":"1","b":"2","c":"3"})"), "null", true},
      {"cloud_recovery_write", draft(R"({"a":"1","b":"2","c":"3","d":"4"})"), refused(too_large_map), false},
      // a name given twice is one entry, as the map keeps it
      {"cloud_recovery_write", draft(R"({"a":"1","b":"2","a":"3","c":"4"})"), "null", true},
      // an escaped name is the name it stands for
      {"cloud_recovery_write", draft(R"({"a":"1","\u0061":"2","b":"3","c":"4"})"), "null", true},
      {"cloud_recovery_write", draft(R"({"\u0061":"1","\u0062":"2","\u0063":"3","\u0064":"4"})"),
       refused(too_large_map), false},
      {"cahier_vt_act", notebook(R"({"title":"t","pages":["1","2"]})"), "2", true},
      {"cahier_vt_act", notebook(R"({"pages":["1","2","3"],"title":"t"})"), refused(too_many_pages), false},
      // the last of a repeated member is the one counted; the record's reader then refuses the repetition
      {"cahier_vt_act", notebook(R"({"title":"t","pages":["1","2","3"],"pages":["1"]})"),
       plain("invalid args `action` for command `cahier_vt_act`: a key is given twice: Clé dupliquée at line 1 column "
             "42"),
       false},
      {"cahier_vt_act", notebook(R"({"title":"t","pages":["1"],"pages":["1","2","3"]})"), refused(too_many_pages),
       false},
      // the array form, the member at its place
      {"cahier_vt_act", notebook(R"(["t",["1","2","3"]])"), refused(too_many_pages), false},
      {"cahier_vt_act", notebook(R"(["t",["1"]])"), "1", true},
      {"cahier_vt_act", notebook(R"({"title":"t"})"),
       plain("invalid args `action` for command `cahier_vt_act`: missing field `pages`"), false},
  };
  testing::expect_cases(registry, calls, cases);
}

TEST_F(Caps, LargeCountsAndUnknownMembersCostNoMoreThanReadingPastThem) {
  constexpr std::size_t count = 1'000'000;
  std::string files = "[";
  for (std::size_t i = 0; i < count; ++i) files += R"({"title":"a"},)";
  files.back() = ']';
  std::string inputs = "{";
  for (std::size_t i = 0; i < count; ++i) inputs += fmt::format(R"("k{}":"v",)", i);
  inputs.back() = '}';
  std::string pages = "[";
  for (std::size_t i = 0; i < count; ++i) pages += R"("p",)";
  pages.back() = ']';
  std::string unknown = R"({"username":"anne","password":"p")";
  for (std::size_t i = 0; i < 2 * count; ++i) unknown += fmt::format(R"(,"m{}":0)", i);
  unknown += '}';
  struct Large {
    std::string command;
    std::string text;
    std::string answer;
  };
  const Large cases[] = {
      {"fa_mail_batch", R"({"projectId":"p","subject":"s","body":"b","files":)" + files + "}", refused(too_many_files)},
      {"cloud_recovery_write", R"({"ticket":"t","sequence":1,"inputs":)" + inputs + "}", refused(too_large_map)},
      {"cahier_vt_act", R"({"id":"c","action":{"title":"t","pages":)" + pages + "}}", refused(too_many_pages)},
      {"login", unknown, R"({"title":"anne"})"},
  };
  for (const Large& c : cases) {
    SCOPED_TRACE(c.command);
    JsonText payload(c.text);
    const std::size_t payload_size = payload.size();
    ASSERT_TRUE(peak::reset());
    const std::size_t before = peak::resident();
    const auto outcome = call(registry, c.command, std::move(payload));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.json, c.answer);
    EXPECT_LT(peak::memory(), before + payload_size / 4 + (std::size_t{16} << 20))
        << "peak " << (peak::memory() - before) / (1 << 20) << " MiB over a payload of " << payload_size / (1 << 20)
        << " MiB";
  }
}

// A cap past the names the count first makes room for: the names seen are
// kept as the count goes on, each name given twice still one.
TEST(CapRegistration, ALargeCapCountsEveryDistinctName) {
  constexpr std::size_t most = 100'000;
  App app{1, 1};
  Registry registry{app};
  int calls = 0;
  registry.serve(
      "cloud_recovery_write",
      [&](std::string, std::uint64_t, std::optional<std::string>, std::optional<std::int64_t>, TextMap inputs) {
        ++calls;
        EXPECT_EQ(inputs.size(), most);
      },
      {Cap{"inputs", most, too_large_map}});
  const auto draft = [](std::size_t names, std::size_t members) {
    std::string text = R"({"ticket":"t","sequence":1,"inputs":{)";
    for (std::size_t i = 0; i < members; ++i) fmt::format_to(std::back_inserter(text), R"("n{}":"v",)", i % names);
    text.back() = '}';
    return text + "}";
  };
  const auto all_names_twice = call(registry, "cloud_recovery_write", draft(most, 2 * most));
  ASSERT_TRUE(all_names_twice.has_value());
  EXPECT_EQ(all_names_twice->answer.json, "null");
  const auto one_more = call(registry, "cloud_recovery_write", draft(most + 1, most + 1));
  ASSERT_TRUE(one_more.has_value());
  EXPECT_EQ(one_more->answer.json, refused(too_large_map));
  EXPECT_EQ(calls, 1);
}

TEST(CapRegistration, ACapMustNameAnArgumentOfTheRow) {
  App app{1, 1};
  Registry registry{app};
  EXPECT_THROW(registry.serve(
                   "cloud_recovery_write",
                   [](std::string, std::uint64_t, std::optional<std::string>, std::optional<std::int64_t>, TextMap) {},
                   {Cap{"entries", 3, too_large_map}}),
               std::logic_error);
}

}  // namespace caps_test
}  // namespace shell
