// The strict reader: what it accepts, what it refuses and where, names
// repeated at any depth, the nesting limit, and the steps of strict decoding.
#include "common/json.hpp"
#include "common/json_members.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <variant>

namespace json_reader_test {

// The compact text of what was read, or the refusal.
std::string read_back(std::string_view text, common::Duplicates duplicates = common::Duplicates::refuse) {
  // Parsing and writing share one try block, so a refusal comes back as text and a table row can
  // state either outcome in one string. The prefix cannot be mistaken for a result, since no JSON
  // text begins with a bare "e". Only ReadError is turned into text; another exception leaves the
  // function and fails the test.
  try {
    return common::write_json(common::parse_json(text, duplicates));
  } catch (const common::ReadError& error) {
    return std::string("error: ") + error.what();
  }
}

// Both views look at string literals, which live as long as the program, so the rows own nothing.
// A view made from a plain literal ends at its first zero byte, so a NUL has to be given as an
// escape.
struct Case {
  std::string_view input;
  std::string_view result;  // compact text, or "error: " and the message
};

const Case cases[] = {
    // whitespace, literals and the end of the text
    {" \t\n\r[1 , true,false , null]\n", "[1,true,false,null]"},
    {"", "error: EOF while parsing a value at line 1 column 0"},
    {"   ", "error: EOF while parsing a value at line 1 column 3"},
    {"\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
    {"{} {}", "error: trailing characters at line 1 column 4"},
    {"1 ,", "error: trailing characters at line 1 column 3"},
    {"\f1", "error: expected value at line 1 column 1"},
    {"[tru]", "error: expected ident at line 1 column 5"},
    {"nul", "error: EOF while parsing a value at line 1 column 3"},
    {"True", "error: expected value at line 1 column 1"},
    {"[\n1,\n  x]", "error: expected value at line 3 column 3"},
    // arrays and objects
    {"[1,]", "error: trailing comma at line 1 column 4"},
    {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
    {"[,1]", "error: expected value at line 1 column 2"},
    {"[1", "error: EOF while parsing a list at line 1 column 2"},
    {"{\"a\":1,}", "error: trailing comma at line 1 column 8"},
    {"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
    {"{1:2}", "error: key must be a string at line 1 column 2"},
    {"{\"a\":1 \"b\":2}", "error: expected `,` or `}` at line 1 column 8"},
    {"{\"a\":", "error: EOF while parsing a value at line 1 column 5"},
    {"{\"b\":[],\"a\":{}}", "{\"a\":{},\"b\":[]}"},
    // numbers
    {"[0,-0,12,-7,1.5,1E2,1e-2,2.5e+3]", "[0,-0.0,12,-7,1.5,100.0,0.01,2500.0]"},
    {"[01]", "error: invalid number at line 1 column 3"},
    {"[-]", "error: invalid number at line 1 column 3"},
    {"[-", "error: EOF while parsing a value at line 1 column 2"},
    {"[1.]", "error: invalid number at line 1 column 4"},
    {"[.5]", "error: expected value at line 1 column 2"},
    {"[+1]", "error: expected value at line 1 column 2"},
    {"[1e]", "error: invalid number at line 1 column 4"},
    {"[1e+]", "error: invalid number at line 1 column 5"},
    {"1e400", "error: number out of range at line 1 column 5"},
    {"-1.8e308", "error: number out of range at line 1 column 8"},
    {"1e-400", "0.0"},
    {"-1e-400", "-0.0"},
    {"18446744073709551615", "18446744073709551615"},
    {"18446744073709551616", "1.8446744073709552e+19"},
    {"-9223372036854775808", "-9223372036854775808"},
    {"-9223372036854775809", "-9.223372036854776e+18"},
    {"0.000000000000000000000000000000000000000000001e45", "1.0"},
    // strings
    {R"("\u00e9\/\b\f\n\r\t\"\\")", "\"é/\\b\\f\\n\\r\\t\\\"\\\\\""},
    {R"("\u0000\u001F")", R"("\u0000\u001f")"},
    {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
    {"\"\x7F\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF\"", "\"\x7F\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF\""},
    {R"("\x")", "error: invalid escape at line 1 column 3"},
    {R"("\u12G4")", "error: invalid escape at line 1 column 6"},
    {R"("\ud800")", "error: unexpected end of hex escape at line 1 column 8"},
    {R"("\ud800\u0041")", "error: lone leading surrogate in hex escape at line 1 column 13"},
    {R"("\udc00")", "error: lone leading surrogate in hex escape at line 1 column 7"},
    {"\"a\x01\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"\"a\nb\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    {"\"\xC3\x28\"", "error: invalid unicode code point at line 1 column 2"},
    // the same faults, and text kept whole, past runs of plain ASCII read eight bytes at a time
    {"\"0123456789abcdefgh\x01\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"},
    {"\"0123456789abcdefgh\xC3\x28\"", "error: invalid unicode code point at line 1 column 20"},
    {"\"0123456789abcdef", "error: EOF while parsing a string at line 1 column 17"},
    {"\"0123456789abcdefg\\n\xC3\xA9hijklmnopqrstuvw\"", "\"0123456789abcdefg\\n\xC3\xA9hijklmnopqrstuvw\""},
    // and past runs read sixteen bytes at a time: each stop inside a whole second block
    {"\"0123456789abcdefghijklmn\x1fopqrstuvwxyz0123456789ABCDEFGH\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
    {"\"0123456789abcdefghijklmn\xC3\x28opqrstuvwxyz0123456789ABCDEFGH\"", "error: invalid unicode code point at line 1 column 26"},
    {"\"0123456789abcdefghijklmn\"                              ", "\"0123456789abcdefghijklmn\""},
    {"\"0123456789abcdef\x7F" "ghijklm\\t\xC3\xA9opqrstuvwxyz0123456789ABCDEFGH\"", "\"0123456789abcdef\x7F" "ghijklm\\t\xC3\xA9opqrstuvwxyz0123456789ABCDEFGH\""},
    {"\"\xC0\xAF\"", "error: invalid unicode code point at line 1 column 2"},
    {"\"\xED\xA0\x80\"", "error: invalid unicode code point at line 1 column 2"},
    {"\"\xF4\x90\x80\x80\"", "error: invalid unicode code point at line 1 column 2"},
    {"\"\xE2\x82\"", "error: invalid unicode code point at line 1 column 2"},
    {"\"abc", "error: EOF while parsing a string at line 1 column 4"},
    // names repeated within one object, at any depth
    {R"({"a":1,"a":1})", "error: Clé dupliquée at line 1 column 10"},
    {R"({"a":1,"\u0061":2})", "error: Clé dupliquée at line 1 column 15"},
    {R"([0,{"x":{"a":1,"a":2}}])", "error: Clé dupliquée at line 1 column 18"},
    {R"([{"a":1},{"a":2}])", R"([{"a":1},{"a":2}])"},
    {R"({"a":{"a":1}})", R"({"a":{"a":1}})"},
    {R"({"a":1,"A":2})", R"({"A":2,"a":1})"},
};

// Each byte that stops the scan of a string, at every place of a long one:
// inside and past the blocks skipped 32 bytes at a time.
TEST(JsonReader, FindsEveryStopAtEveryPlaceOfALongString) {
  constexpr std::string_view control = "control character (\\u0000-\\u001F) found while parsing a string";
  struct Stop {
    std::string_view bytes;
    std::string_view fault;  // empty: read, and written back as it was
  };
  // The stops without a fault must be ones the writer spells exactly as given, because the input
  // then serves as the expected output. An escape such as \/ would read well but come back as a
  // plain slash.
  for (const Stop& stop : {Stop{"\x01", control}, Stop{"\x1f", control}, Stop{"\xC3\x28", "invalid unicode code point"},
                           Stop{"\xC3\xA9", ""}, Stop{"\xF0\x9F\x98\x80", ""}, Stop{"\\n", ""}, Stop{"\\\"", ""},
                           Stop{"\x7f", ""}})
    for (std::size_t place = 0; place <= 80; ++place) {
      // The string holds 80 letters wherever the stop falls. At place 0 the stop follows the
      // opening quotation mark, and at place 80 it touches the closing one.
      const std::string text = "\"" + std::string(place, 'a') + std::string(stop.bytes) + std::string(80 - place, 'b') + "\"";
      // Two is added for the opening quotation mark and for columns starting at 1: a stop at place
      // 0 is reported at column 2, one at place 80 at column 82. For the broken UTF-8 pair this is
      // the lead byte, not the byte after it.
      const std::string expected =
          stop.fault.empty() ? text : "error: " + std::string(stop.fault) + " at line 1 column " + std::to_string(place + 2);
      EXPECT_EQ(read_back(text), expected) << "stop " << stop.bytes << " at " << place;
    }
}

// Runs the table through the full parser and through the uniqueness pass, which must agree on the
// message and place of a refusal and not only on the verdict.
TEST(JsonReader, AcceptsAndRefusesAsTheGrammarSays) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(read_back(c.input), c.result);
    // The uniqueness pass decides alike, keeping nothing.
    bool unique_refused = false;
    try {
      common::check_unique(c.input);
    } catch (const common::ReadError& error) {
      unique_refused = true;
      EXPECT_EQ(std::string("error: ") + error.what(), c.result);
    }
    // The message is compared only when something was thrown, so a pass that wrongly accepted a
    // bad text would go unnoticed without this line. It also catches a refusal of a row that
    // should be accepted.
    EXPECT_EQ(unique_refused, c.result.starts_with("error: "));
  }
}

TEST(JsonReader, ARepeatedNameIsFoundWhateverTheObjectsSize) {
  // The uniqueness pass keeps few names in a list and more in a set: a
  // repeat is found on either side of that change, and only a repeat.
  const auto object = [](std::size_t names, std::optional<std::size_t> repeated) {
    std::string text = "{";
    // Names are n0, n1 and so on, all different, so an object built without a repeat has to be
    // accepted.
    for (std::size_t i = 0; i < names; ++i) text += (i == 0 ? "\"n" : ",\"n") + std::to_string(i) + "\":0";
    // The repeat comes last, when the other names have already been met: object(3, 1) gives
    // {"n0":0,"n1":0,"n2":0,"n1":1}.
    if (repeated) text += ",\"n" + std::to_string(*repeated) + "\":1";
    return text + "}";
  };
  // The sizes move one name at a time from 15 to 17, with a very small and a larger object on
  // either side.
  for (const std::size_t names : {1, 15, 16, 17, 40}) {
    SCOPED_TRACE(names);
    EXPECT_NO_THROW(common::check_unique(object(names, std::nullopt)));
    // Repeats the first, a middle and the last name. An early name would be missed if those
    // gathered so far were lost when the list gives way to the set. With a single name all three
    // positions are 0, and the same text is tried three times.
    for (const std::size_t repeated : {std::size_t{0}, names / 2, names - 1}) {
      SCOPED_TRACE(repeated);
      EXPECT_THROW(common::check_unique(object(names, repeated)), common::ReadError);
      // No policy is passed, so this also pins that parse_json refuses repeats by default.
      EXPECT_THROW(common::parse_json(object(names, repeated)), common::ReadError);
    }
  }
}

// The later value replaces the earlier one whole: an object followed by a string leaves the
// string, with nothing merged. The members come out in name order, whatever their order in the
// input.
TEST(JsonReader, KeepLastLetsTheLaterNameWin) {
  EXPECT_EQ(read_back(R"({"a":1,"b":0,"a":[2]})", common::Duplicates::keep_last), R"({"a":[2],"b":0})");
  EXPECT_EQ(read_back(R"({"a":{"x":1},"a":"s"})", common::Duplicates::keep_last), R"({"a":"s"})");
}

TEST(JsonReader, AtMost127ContainersMayBeOpen) {
  // Builds depth containers around a single 0, so nested(2, true) is {"a":{"a":0}}. The scalar
  // inside does not count as a level.
  const auto nested = [](int depth, bool objects) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
    text += "0";
    for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
  };
  for (const bool objects : {false, true}) {
    EXPECT_NO_THROW(common::parse_json(nested(127, objects)));
    EXPECT_NO_THROW(common::check_unique(nested(127, objects)));
    EXPECT_NO_THROW(common::object_members(nested(127, objects)));
    const std::string too_deep = nested(128, objects);
    // The refusal falls on the byte that opens the 128th container, before its content is read. An
    // open object takes five bytes, {"a": , so its 128th brace is byte 127 * 5 + 1 = 636; an array
    // takes one byte, so the bracket is byte 128.
    const std::size_t column = objects ? 127 * 5 + 1 : 128;
    const std::string expected = "recursion limit exceeded at line 1 column " + std::to_string(column);
    // The unary plus turns the lambdas into plain function pointers. Without it they would have
    // four different types, and the braced list could not be deduced.
    for (const auto read : {+[](const std::string& t) { common::parse_json(t); },
                            +[](const std::string& t) { common::check_unique(t); },
                            +[](const std::string& t) { common::parse_content(t); },
                            +[](const std::string& t) { common::object_members(t); }}) {
      try {
        read(too_deep);
        // Reached only when the reader returned normally. The comparison in the handler would not
        // run then, and an accepted text would pass silently.
        ADD_FAILURE() << "128 open containers were accepted";
      } catch (const common::ReadError& error) {
        EXPECT_EQ(error.what(), expected);
      }
    }
  }
}

TEST(JsonReader, ObjectMembersAreTheTextsOfTheValues) {
  // The spaces around names, colons and values are there to show that a value's text starts and
  // ends with the value itself. A string keeps its quotation marks and its escapes undecoded.
  const std::string text = R"( {"b" : [1, {"x":2}] ,"a":"t\"", "b":null} )";
  const auto members = common::object_members(text);
  ASSERT_EQ(members.size(), 2u);
  // A repeated name yields one entry, which stays at the place of its first appearance although it
  // takes the later value.
  EXPECT_EQ(members[0].name, "b");
  EXPECT_EQ(members[0].value, "null");  // the later value of a repeated name
  EXPECT_EQ(members[1].name, "a");
  EXPECT_EQ(members[1].value, R"("t\"")");
  // A top-level value that is not an object is no error here. It gives the same empty list as {},
  // so a caller cannot tell the two apart by the result.
  EXPECT_TRUE(common::object_members("[1,2]").empty());
  EXPECT_TRUE(common::object_members("{}").empty());
  // The whole text has to read, not just the members: bytes after the closing brace are refused,
  // and so is 1e999, which the grammar allows but no finite double can hold.
  for (const std::string bad : {R"({"a":1,})", R"({"a":1} x)", R"({"a":1e999})", R"({"a":[1})", ""}) {
    EXPECT_THROW(common::object_members(bad), common::ReadError) << bad;
  }
}

TEST(JsonReader, WantedMembersAreKeptAndTheOthersOnlyChecked) {
  // The object below has no "c". A wanted name that is missing gets no entry, so callers must look
  // at the names and not count on positions.
  const std::string_view wanted[] = {"b", "c"};
  const auto members = common::object_members(R"({"a":{"x":[1]},"b":1,"z":"t","b":2})", wanted);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "b");
  EXPECT_EQ(members[0].value, "2");
  // An unknown member is read as strictly as a wanted one, and named on refusal.
  std::string failing;
  // The trailing comma sits in the array under "z", which was not asked for. The text is refused
  // all the same, and the name reported is that of the outer member being read.
  EXPECT_THROW(common::object_members(R"({"b":1,"z":[1,]})", wanted, &failing), common::ReadError);
  EXPECT_EQ(failing, "z");
}

TEST(JsonReader, WantedMembersAreReadWithinTheirBoundsAndStillChecked) {
  const common::WantedMember wanted[] = {{.name = "a", .bounds = common::JsonBounds{.items = 2}}, {.name = "b"}};
  // Of a name repeated, the last value's reading; a name wanted without bounds has none.
  const auto members = common::object_members(R"({"a":[1,2,3],"b":[1,2,3],"a":[1,2]})", wanted);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].value, "[1,2]");
  // Stops the test here if there is no reading, since the next lines dereference it.
  ASSERT_TRUE(members[0].reading);
  // The bound is inclusive: [1,2] holds exactly the two items allowed and does not pass it. The
  // three-item value read earlier under the same name leaves no trace.
  EXPECT_FALSE(members[0].reading->passed);
  // The size must equal that of reading [1,2] alone under default bounds, so nothing of the
  // replaced value is added in.
  EXPECT_EQ(members[0].reading->tree_bytes, common::read_bounded("[1,2]", {}).tree_bytes);
  EXPECT_FALSE(members[1].reading);
  // A bound passed early hides no fault later in the value or the text, nor its place.
  const std::string_view names[] = {"a", "b"};
  // The faults lie in the bounded value after its third item, in the next member, and after the
  // closing brace.
  for (const std::string bad : {R"({"a":[1,2,3,[1,]]})", R"({"a":[1,2,3],"b":[1,]})", R"({"a":[1,2,3]} x)"}) {
    std::string plain, folded, plain_failing, folded_failing;
    try {
      common::object_members(bad, names, &plain_failing);
    } catch (const common::ReadError& error) {
      plain = error.what();
    }
    try {
      common::object_members(bad, wanted, &folded_failing);
    } catch (const common::ReadError& error) {
      folded = error.what();
    }
    // Makes sure the unbounded reading did refuse. If both calls accepted the text, two empty
    // messages would compare equal below.
    EXPECT_FALSE(plain.empty()) << bad;
    EXPECT_EQ(folded, plain) << bad;
    EXPECT_EQ(folded_failing, plain_failing) << bad;
  }
}

TEST(JsonReader, ContentKeepsMembersInTheirOrderWithRepeats) {
  const common::Content content = common::parse_content(R"({"b":1,"a":-2,"b":[true,null,"x",1.5]})");
  // std::get throws when the variant holds another kind, so these accesses check the kind as well
  // as the value.
  const auto& object = std::get<common::Content::Object>(content.value);
  ASSERT_EQ(object.size(), 3u);
  EXPECT_EQ(object[0].first, "b");
  EXPECT_EQ(object[1].first, "a");
  // A negative integer is found in signed_value, while 1.5 below is found in floating_value; the
  // kind of number decides which field to read.
  EXPECT_EQ(std::get<common::Number>(object[1].second.value).signed_value, -2);
  EXPECT_EQ(object[2].first, "b");
  const auto& array = std::get<common::Content::Array>(object[2].second.value);
  ASSERT_EQ(array.size(), 4u);
  EXPECT_TRUE(std::get<bool>(array[0].value));
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(array[1].value));
  EXPECT_EQ(std::get<std::string>(array[2].value), "x");
  EXPECT_EQ(std::get<common::Number>(array[3].value).floating_value, 1.5);
}

TEST(JsonReader, NumbersKeepTheirKind) {
  const nlohmann::json value = common::parse_json("[5,-5,5.0,-0]");
  EXPECT_TRUE(value[0].is_number_unsigned());
  // nlohmann's is_number_integer is also true for unsigned values, so the second half is what
  // shows that -5 is stored as signed.
  EXPECT_TRUE(value[1].is_number_integer() && !value[1].is_number_unsigned());
  EXPECT_TRUE(value[2].is_number_float());
  EXPECT_TRUE(value[3].is_number_float());
  // Zero and minus zero compare equal, so only the sign bit can show that the minus was kept.
  EXPECT_TRUE(std::signbit(value[3].get<double>()));
}

// Size first, then syntax and uniqueness, each with its fixed message.
TEST(StrictPrecheck, ChecksTheSizeBeforeTheText) {
  const std::string text = R"({"a":[1,2]})";
  // Only StrictJsonError is caught, so strict_precheck must report faults of syntax and uniqueness
  // as that type too. A ReadError let through would fail the test.
  const auto refusal = [](std::string_view bytes, std::uint64_t cap) -> std::string {
    try {
      common::strict_precheck(bytes, cap);
      return "passed";
    } catch (const common::StrictJsonError& error) {
      return std::string(error.message());
    }
  };
  // The cap is inclusive: the text is 11 bytes long, so it passes under a cap of 11 and is too
  // large under 10.
  EXPECT_EQ(refusal(text, text.size()), "passed");
  EXPECT_EQ(refusal(text, text.size() - 1), "JSON trop volumineux");
  // The same five-byte cut text gives both messages. Under a cap of 5 it is read and found
  // invalid; under 4 its size is refused before its syntax matters.
  EXPECT_EQ(refusal("{\"a\":", 5), "JSON ambigu ou invalide");
  EXPECT_EQ(refusal("{\"a\":", 4), "JSON trop volumineux");
  // An empty text is within any cap but holds no value, so it fails as invalid.
  EXPECT_EQ(refusal("", 10), "JSON ambigu ou invalide");
  EXPECT_EQ(refusal(R"({"m":{"k":1,"k":1}})", 100), "JSON ambigu ou invalide");
  EXPECT_EQ(refusal("{} ", 100), "passed");
  EXPECT_EQ(refusal("{} []", 100), "JSON ambigu ou invalide");
}

}  // namespace json_reader_test
