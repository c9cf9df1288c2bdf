// The exact compact writer: escapes, number forms, member order, and the
// equality of free JSON values.
#include "common/json.hpp"
#include "common/record_length.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace json_writer_test {

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  const std::string text = std::string("q\" b\\ \b\t\n\f\r ") + '\0' + "\x01\x1f / \x7f \xC3\xA9 \xE2\x80\xA8";
  EXPECT_EQ(common::write_json(text),
            "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0000\\u0001\\u001f / \x7f \xC3\xA9 \xE2\x80\xA8\"");
}

// The writer passes over eight bytes at a time: a character to escape at
// every place of a long text, beside bytes that come close to one (0x1f+1,
// '"'+-1, '\\'+-1, 0x80 and above), is found wherever it falls.
TEST(JsonWriter, FindsWhatToEscapeAtEveryPlaceOfALongText) {
  // None of these eight bytes needs an escape, so the one placed below is the only one in the
  // text. The bytes 0x80 and 0xff are not valid UTF-8 here, and the writer is expected to copy
  // them unchanged.
  const std::string near_misses = std::string(" !#[]\x7f\x80\xff", 8);
  for (const char special : {'"', '\\', '\0', '\n', '\x1f'}) {
    for (std::size_t place = 0; place < 80; ++place) {
      std::string text;
      for (std::size_t i = 0; i < 80; ++i) text.push_back(near_misses[i % near_misses.size()]);
      // Replaces a byte instead of inserting one, so the text stays 80 bytes long at every place.
      text[place] = special;
      std::string expected = "\"";
      for (const char c : text) {
        if (c == special) {
          expected += special == '"' ? "\\\"" : special == '\\' ? "\\\\" : special == '\n' ? "\\n"
                      : special == '\0'  ? "\\u0000" : "\\u001f";
        } else {
          expected.push_back(c);
        }
      }
      expected += "\"";
      EXPECT_EQ(common::write_json(text), expected) << "byte " << int(special) << " at " << place;
      // quoted_length counts both quotation marks and the escapes: 80 bytes with one quotation
      // mark inside make 79 + 2 + 2 = 83, and with one NUL 79 + 6 + 2 = 87.
      EXPECT_EQ(common::quoted_length(text), expected.size()) << "byte " << int(special) << " at " << place;
    }
  }
  // Seventeen bytes are two steps of eight and one left over, with nothing to escape.
  EXPECT_EQ(common::write_json(std::string(17, 'a')), "\"" + std::string(17, 'a') + "\"");
}

TEST(JsonWriter, SpellsDoublesInTheirShortestForm) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  // The rows sit on both sides of each change of form: 1e-5 is written plainly and 9.99e-6 with an
  // exponent, 9999999999999998.0 plainly and 1e16 with an exponent. Integral values keep ".0" in
  // plain form, so they read back as doubles. NaN and the infinities have no JSON spelling and
  // become null.
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {120.0, "120.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.000123, "0.000123"},
      {123456.789, "123456.789"},
      {1e-5, "0.00001"},
      {-1e-5, "-0.00001"},
      {9.99e-6, "9.99e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {-2.5e100, "-2.5e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {nan, "null"},
      {infinity, "null"},
      {-infinity, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::format_double(c.value), c.text);
    EXPECT_EQ(common::write_json(nlohmann::json(c.value)), c.text);
    // For NaN and the infinities the length must be 4, that of null, although the tree holds a
    // double.
    EXPECT_EQ(common::json_length(nlohmann::json(c.value)), c.text.size());
  }
}

TEST(JsonWriter, WritesIntegersLiteralsAndContainersCompactly) {
  nlohmann::json value = nlohmann::json::object();
  value["b"] = nlohmann::json::array({std::numeric_limits<std::int64_t>::min(), true, nullptr});
  value["a"] = std::numeric_limits<std::uint64_t>::max();
  value["B"] = nlohmann::json::object();
  value["\xC3\xA9"] = false;
  value["a b"] = nlohmann::json::array();
  // Names come out in byte order, not in order of insertion: B (0x42), then a, then "a b" after
  // the name it extends, then b, and last the name starting with 0xC3. The extreme 64-bit integers
  // keep all their digits, which a double could not do.
  EXPECT_EQ(common::write_json(value),
            "{\"B\":{},\"a\":18446744073709551615,\"a b\":[],\"b\":[-9223372036854775808,true,null],\"\xC3\xA9\":false}");
}

// The length counted over the tree is the length of the text written, for
// containers of every size and depth, escapes in names and values, numbers.
TEST(JsonLength, CountsWhatTheWriterWrites) {
  const char* const texts[] = {
      "null", "true", "false", "0", "-9223372036854775808", "18446744073709551615", "-0.0", "1e+300",
      "\"\"", R"("q\" b\\ \u0000\u001f \u00e9")", "[]", "{}", "[[]]", "[{}]", "[1]", R"({"a":1})",
      R"([1,[2,[3,[]]],{"b":{}}])", R"({"":[],"\n":{"x":"\t"},"z":[null,true,0.5]})",
      R"({"a":[1,-1,1.0,-0.0,1e+300,"x\u0001\"",{"k":null}],"b":{"c":true,"d":0.1},"e":18446744073709551615})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const nlohmann::json value = common::parse_json(text);
    EXPECT_EQ(common::json_length(value), common::write_json(value).size());
  }
  // A binary value has no JSON text, so there is no length to give, and the call throws instead of
  // returning a number.
  EXPECT_THROW(common::json_length(nlohmann::json::binary({1, 2})), std::invalid_argument);
}

TEST(JsonWriter, WhatItWritesReadsBackEqual) {
  // This text is already as the writer spells it, with names ascending, lower-case escapes and
  // 1e+300, so it must come back byte for byte.
  const std::string text =
      R"({"a":[1,-1,1.0,-0.0,1e+300,"x\u0001\"",{"k":null}],"b":{"c":true,"d":0.1},"e":18446744073709551615})";
  const nlohmann::json value = common::parse_json(text);
  EXPECT_EQ(common::write_json(value), text);
  EXPECT_TRUE(common::json_equal(common::parse_json(common::write_json(value)), value));
}

TEST(JsonEqual, ComparesKindsAndValues) {
  const nlohmann::json parsed_five = common::parse_json("5");
  EXPECT_TRUE(common::json_equal(parsed_five, nlohmann::json(5)));  // unsigned and signed integer
  EXPECT_FALSE(common::json_equal(parsed_five, nlohmann::json(5.0)));
  // These two share the same 64 bits, so a comparison that cast one to the other's type would call
  // them equal.
  EXPECT_FALSE(common::json_equal(nlohmann::json(-1), nlohmann::json(std::numeric_limits<std::uint64_t>::max())));
  // Equal values need not have equal texts: these two are written 0.0 and -0.0.
  EXPECT_TRUE(common::json_equal(nlohmann::json(0.0), nlohmann::json(-0.0)));
  const nlohmann::json nan = std::numeric_limits<double>::quiet_NaN();
  // Both arguments are the same object, so a shortcut that compared addresses first would give the
  // wrong answer.
  EXPECT_FALSE(common::json_equal(nan, nan));
  EXPECT_TRUE(common::json_equal(common::parse_json(R"({"a":[1,{"b":"x"}]})"), common::parse_json(R"({"a":[1,{"b":"x"}]})")));
  // The difference between an integer and a double counts inside containers too, not only at the
  // top.
  EXPECT_FALSE(common::json_equal(common::parse_json(R"({"a":[1]})"), common::parse_json(R"({"a":[1.0]})")));
  EXPECT_FALSE(common::json_equal(common::parse_json(R"({"a":1})"), common::parse_json(R"({"b":1})")));
  // The shorter array matches the start of the longer one, so the sizes have to be compared as
  // well.
  EXPECT_FALSE(common::json_equal(common::parse_json("[1,2]"), common::parse_json("[1]")));
}

}  // namespace json_writer_test
