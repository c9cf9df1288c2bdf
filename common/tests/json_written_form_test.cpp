// The check that a text is already the writer's compact form: whatever it
// accepts reads and is written back byte for byte, by our writer and by
// nlohmann's dump; what it cannot vouch for, or what does not read, is
// refused.
#include "common/json.hpp"
#include "json_parse.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace json_written_form_test {

struct Case {
  std::string text;
  bool written;
  const char* why;
};

TEST(JsonWrittenForm, VouchesOnlyForTextsWrittenBackByteForByte) {
  const std::string deep_127 = std::string(127, '[') + std::string(127, ']');
  const std::string deep_128 = std::string(128, '[') + std::string(128, ']');
  const std::vector<Case> cases{
      {"{}", true, "empty object"},
      {"[]", true, "empty array"},
      {R"({"a":1,"b":[true,false,null],"c":{"":"x","z":-7}})", true, "nested, names ascending"},
      {R"({"B":1,"a":2,"\u00e9":3})", false, "an escaped name is not followed"},
      {"{\"B\":1,\"a\":2,\"\xC3\xA9\":3}", true, "names in byte order, upper case and UTF-8 included"},
      {R"({"ab":1,"a":2})", false, "a name after a longer one it begins"},
      {R"({"a":1,"ab":2})", true, "a name before a longer one it begins"},
      {"\"q\\\" \\\\ \\b\\t\\n\\f\\r \\u0000\\u001f \x7f \xC3\xA9 \xE2\x80\xA8 /\"", true, "the writer's escapes"},
      {R"("\/")", false, "an escaped solidus reads as '/'"},
      {R"("\u00e9")", false, "an escape the writer writes raw"},
      {R"("\u001F")", false, "upper-case hexadecimal"},
      {R"("\u000a")", false, "a control character with a short escape"},
      {"123456789012345678", true, "18 digits"},
      {"1234567890123456789", false, "19 digits are left to the reader"},
      {"-42", true, "a negative integer"},
      {"-0", false, "minus zero reads as a double"},
      {"1.5", false, "a double"},
      {"1e3", false, "an exponent"},
      {deep_127, true, "127 levels"},
      {deep_128, false, "128 levels are refused by the reader"},
      {"{\"a\": 1}", false, "whitespace"},
      {" 1", false, "leading whitespace"},
      {R"({"b":1,"a":2})", false, "names out of order"},
      {R"({"a":1,"a":2})", false, "a repeated name"},
      {R"({"a":1)", false, "an unclosed object"},
      {"[1,]", false, "a trailing comma"},
      {"[1]x", false, "bytes after the value"},
      {"01", false, "a leading zero"},
      {"tru", false, "a cut literal"},
      {"\"\xff\"", false, "a byte that is not UTF-8"},
      {"\"\xED\xA0\x80\"", false, "an encoded surrogate"},
      {"\"a\x01\"", false, "a raw control character"},
      {"\"abcdefgh", false, "an unclosed string past eight bytes"},
      {"", false, "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::is_written_form(c.text), c.written) << c.why << ": " << c.text;
    if (!c.written) continue;
    const nlohmann::json value = common::parse_json(c.text);
    EXPECT_EQ(common::write_json(value), c.text) << c.why;
    EXPECT_EQ(value.dump(), c.text) << c.why;
  }
}

// Doubles spelled again as dump spells them, the rest of a written text kept:
// the answer is dump's text of the value read, or no verdict.
TEST(JsonWrittenForm, SpellsDoublesAgainAsDumpWritesThem) {
  const std::vector<std::string> respelled{
      "725.5982055664062",
      R"({"box":[725.5982055664062,1.50,1e3,1e-05,0.00001,-0.0,1000000000000000.0],"n":7,"text":"a\nb"})",
      R"([1.5E+2,2e-1,0.30000000000000004,"1.50"])",
      "{}",
      "-12",
  };
  for (const std::string& text : respelled) {
    const std::optional<std::string> dumped = common::dumped_form(text);
    ASSERT_TRUE(dumped) << text;
    EXPECT_EQ(*dumped, common::parse_json(text).dump()) << text;
  }
  EXPECT_EQ(common::dumped_form("725.5982055664062"), "725.5982055664063") << "the two writers spell it apart";
  for (const std::string& declined : {std::string("[1.5, 2]"), std::string(R"({"b":1.5,"a":2})"), std::string("1e400"),
                                      std::string("1."), std::string("[1.5"), std::string("1234567890123456789"),
                                      std::string(R"({"\u00e9":1.5})")})
    EXPECT_FALSE(common::dumped_form(declined)) << declined;
  std::string out = "[1,";
  ASSERT_TRUE(common::append_dumped_form(out, "725.5982055664062"));
  EXPECT_EQ(out, "[1,725.5982055664063") << "appended after what was there";
  EXPECT_FALSE(common::append_dumped_form(out, R"([2.5,{"b":1,"a":2}])"));
  EXPECT_EQ(out, "[1,725.5982055664063") << "declined after a double was respelled: nothing kept";
}

// The eight-bytes-at-a-time pass: a byte that stops it (a quotation mark,
// a backslash, a control character, a byte above 0x7f), at every place of a
// long string, is still seen.
TEST(JsonWrittenForm, SeesWhatStopsAStringAtEveryPlace) {
  struct Stop {
    std::string bytes;
    bool written;
  };
  const std::vector<Stop> stops{{"\\\"", true}, {"\\n", true}, {"\\u0001", true}, {"\xC3\xA9", true},
                                {"\"", false},  {"\x1f", false}, {"\xC3", false},  {"\\/", false}};
  for (const Stop& stop : stops) {
    for (std::size_t place = 0; place < 20; ++place) {
      const std::string text = "\"" + std::string(place, 'a') + stop.bytes + std::string(20 - place, 'b') + "\"";
      EXPECT_EQ(common::is_written_form(text), stop.written) << text;
    }
  }
}

// The check looks at a text through 64-byte windows of byte classes: each
// byte value, and the sequences that stop a string, placed on either side of
// a window's edge (in a string, in a name, after the digits of a number, at
// the text's end), gets the verdict of reading and writing the text again.
TEST(JsonWrittenForm, SeesEveryByteOnEitherSideOfAWindowEdge) {
  std::vector<std::string> inserted;
  for (int byte = 0; byte < 256; ++byte) inserted.emplace_back(1, static_cast<char>(byte));
  for (const char* sequence : {"\\\"", "\\u0001", "\\u001f", "\\/", "\\u00e9", "\xC3\xA9", "\xE2\x82\xAC",
                               "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\x80", "\xF4\x90\x80\x80"})
    inserted.emplace_back(sequence);
  // What the writers write of what the text reads as, when it reads, holds no
  // double and has no escape in a name: the verdict the check owes.
  const auto rewritten = [](const std::string& text, bool in_name) {
    try {
      const nlohmann::json value = common::parse_json(text);
      const bool integers_only = value.is_array() ? !value.back().is_number_float() : !value.is_number_float();
      return integers_only && !(in_name && text.find('\\') != std::string::npos) && common::write_json(value) == text &&
             value.dump() == text;
    } catch (const common::ReadError&) {
      return false;
    }
  };
  std::size_t vouched = 0;
  for (const std::size_t place : {0, 1, 7, 8, 9, 54, 55, 61, 62, 63, 64, 65, 126, 127, 128, 129}) {
    for (const std::size_t after : {0, 1, 70}) {
      for (const std::string& bytes : inserted) {
        const std::string run = std::string(place, 'a') + bytes + std::string(after, 'b');
        const std::string number_run = std::string(place, 'a') + "\",12" + bytes + std::string(after % 8, '3') + "]";
        const std::vector<std::pair<std::string, bool>> texts{
            {"\"" + run + "\"", false}, {"{\"" + run + "\":1}", true}, {"[\"" + number_run, false},
            {"\"" + run, false}};
        for (const auto& [text, in_name] : texts) {
          const bool expected = rewritten(text, in_name);
          vouched += expected ? 1 : 0;
          EXPECT_EQ(common::is_written_form(text), expected) << testing::PrintToString(text);
        }
      }
    }
  }
  EXPECT_GT(vouched, 0u);
}

// The classes are taken sixteen bytes at a time: what a string may hold, or
// what breaks it, at every place against each sixteen-byte edge of a window,
// in a value, in a name, and as the last bytes of the text.
TEST(JsonWrittenForm, SeesEachSixteenByteEdgeOfAWindow) {
  struct Held {
    std::string bytes;
    bool written;
    const char* why;
  };
  const std::vector<Held> cases{
      {"\\\"", true, "an escaped quotation mark"},
      {"\\\\", true, "an escaped backslash"},
      {"\\\\\\\"", true, "an escaped backslash, then an escaped quotation mark"},
      {"\\u001f", true, "a control character escaped"},
      {"\\u001F", false, "upper-case hexadecimal"},
      {"\\/", false, "an escaped solidus"},
      {"\xC3\xA9", true, "two bytes of UTF-8"},
      {"\xE2\x82\xAC", true, "three bytes of UTF-8"},
      {"\xF0\x9F\x98\x80", true, "four bytes of UTF-8"},
      {"\xC3" "a", false, "a lead byte without its continuation"},
      {"\xA9", false, "a continuation byte alone"},
      {"\xED\xA0\x80", false, "an encoded surrogate"},
      {"\x01", false, "a raw control character"},
      {"\x1f", false, "the last control character"},
      {" ", true, "a space, the first byte written raw"},
      {"\x7f", true, "DEL, written raw"},
  };
  for (const Held& c : cases) {
    for (std::size_t place = 0; place < 72; ++place) {
      const std::string run = std::string(place, 'a') + c.bytes;
      const bool escaped = c.bytes.find('\\') != std::string::npos;
      const std::vector<std::pair<std::string, bool>> texts{
          {"{\"a\":\"" + run + "\"}", c.written},
          {"{\"" + run + "\":1}", c.written && !escaped},  // an escaped name is not followed
          {"\"" + run + "\"", c.written},                   // the closing quotation mark last
          {"\"" + run, false},
      };
      for (const auto& [text, written] : texts) {
        EXPECT_EQ(common::is_written_form(text), written) << c.why << ": " << testing::PrintToString(text);
        if (written) {
          EXPECT_EQ(common::write_json(common::parse_json(text)), text) << c.why;
        }
      }
    }
  }
}

// Whether each number of `value` is an integer of at most 18 digits, or,
// when `doubles`, a double.
bool numbers_vouched(const nlohmann::json& value, bool doubles) {
  if (value.is_number_float()) return doubles;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() < 1'000'000'000'000'000'000u;
  if (value.is_number_integer()) return value.get<std::int64_t>() > -1'000'000'000'000'000'000;
  if (!value.is_structured()) return true;
  return std::ranges::all_of(value, [doubles](const nlohmann::json& inner) { return numbers_vouched(inner, doubles); });
}

// An array of integers is checked at once when the window holds it whole:
// every way such a run may go wrong, at each place of the array against a
// window's edge, gets the verdict of reading and writing the text again,
// with and without doubles.
TEST(JsonWrittenForm, ChecksARunOfIntegersAsEachNumberWould) {
  const std::string many = [] {
    std::string run = "1";
    for (int k = 2; k < 40; ++k) run += "," + std::to_string(k);
    return run;
  }();
  const std::vector<std::string> runs{
      "7",   "0",    "0,0",  "10,0,20", "00",   "01,2",  "1,01",  "1,,2",  "1,",   ",1",    "1,2,",  "-1,2",
      "1,-2", "1.5,2", "1,2e3", "2,1E2", "1,2.0", "123456789012345678,1", "1,1234567890123456789",
      "12345678901234567890", "0123", many,  many + ",", many + ",012"};
  for (const std::string& run : runs) {
    for (const char* close : {"]]", "}]", "]", ",]]", "]}"}) {
      for (std::size_t pad = 0; pad < 72; ++pad) {
        const std::string text = "[\"" + std::string(pad, 'a') + "\",[" + run + close;
        bool reads = true;
        nlohmann::json value;
        try {
          value = common::parse_json(text);
        } catch (const common::ReadError&) {
          reads = false;
        }
        const bool as_written = reads && common::write_json(value) == text;
        EXPECT_EQ(common::is_written_form(text), as_written && numbers_vouched(value, false))
            << testing::PrintToString(text);
        EXPECT_EQ(common::is_written_form(text, nullptr, {.numbers = common::WrittenNumbers::dumped_doubles}),
                  reads && value.dump() == text && numbers_vouched(value, true))
            << testing::PrintToString(text);
      }
    }
  }
}

// The classes of 64 bytes, eight at a time and as the processor's vectors
// take them, are exact at each byte, whatever its neighbours: every byte value
// at every place among fillers that a borrow could spill from.
TEST(JsonWrittenForm, ClassifiesEachOfSixtyFourBytesExactly) {
  for (const unsigned char filler : {'a', '0', '\0', '"', '\xff', ' ', ','}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t place = 0; place < 64; ++place) {
        std::array<unsigned char, 64> bytes;
        bytes.fill(filler);
        bytes[place] = static_cast<unsigned char>(byte);
        common::detail::ByteClasses expected;
        for (std::size_t k = 0; k < 64; ++k) {
          const unsigned char b = bytes[k];
          if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) expected.string_stops |= std::uint64_t{1} << k;
          if (b < '0' || b > '9') expected.non_digits |= std::uint64_t{1} << k;
          if (b == '0') expected.zero_digits |= std::uint64_t{1} << k;
          if (b == ',') expected.commas |= std::uint64_t{1} << k;
        }
        for (const common::detail::ByteClasses& classes :
             {common::detail::classify(bytes.data()), common::detail::classify_words(bytes.data())}) {
          EXPECT_EQ(classes.string_stops, expected.string_stops) << byte << " at " << place;
          EXPECT_EQ(classes.non_digits, expected.non_digits) << byte << " at " << place;
          EXPECT_EQ(classes.zero_digits, expected.zero_digits) << byte << " at " << place;
          EXPECT_EQ(classes.commas, expected.commas) << byte << " at " << place;
        }
      }
    }
  }
}

// Texts found by fuzzing where the check was compared with its former
// byte-at-a-time form, with the verdicts both gave under each rule of numbers.
TEST(JsonWrittenForm, KeepsTheVerdictsOfItsFormerPass) {
  using namespace std::string_literals;
  struct Found {
    std::string text;
    bool integers;
    bool dumped;
    bool written;
  };
  const std::vector<Found> found{
      {"{\"blocks\":[{\"bounds\":[5,5,25,13],\"text\":\"Rep\xc3\xa8re 5 duo etps 2\"},{\"bounds\":[6,6,2"
       "6,14],\"text\":\"Rep\xc3\xa8re 6 du poste 2\"}],\"height\":842,\"th\":595}"s,
       true, true, false},
      {"{\"blocks\":[{\"bounds\":[],\"text\":\"R\xc3\xa8p 0\"},{\"bounds\":[123,7,4567,99],\"text\":\"R"
       "\xc3\xa8p 1\"},{\"boutext\":\"R\xc3\xa8p 2\"}],\"height\":842}"s,
       true, true, false},
      {"\"aaaaaaaaaaaaaaaaaaaatruuaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xc3\xa9""bbbbbbbbbbbbbbbbbbbb"
       "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\""s,
       true, true, true},
      {"\"q\\\" \\\\ \\f\\t\\n\\f\\r00\\u001f\\n\\f\\r \\u0000\\\"q\\\\t\\n\\f\\n\\\\u0000\\u001f t\\nf"
       "\\r \\u0000\\u001f \x7f \\\"(t\\nut/\""s,
       true, true, true},
      {"{\"blbounds\":[2],\"bt******j***********************************\":[10],\"bt******j*************"
       "********************e\"}"s,
       false, false, false},
      {"[1.5E+2,215E+2,2e-1,0.3005E+2,2e-2,0.30E+2,0.3030E+2,21.5E+2,2e-1,0.3006E+2,200E+2,230,{}]"s,
       false, false, false},
      {"{\"box\":[725.5001,-0.0,10000725.5,-0.0,10000725.5,1.01,-0.0,15.5982062,1.705,0.002,-0.0,100007."
       "0000100001,-0.0,0.0,1000.5001,-0.0,100.000010001,-0.0,1b\"}"s,
       false, false, false},
      {"{\"box\":[721.598205664067,1.705,2.0507,1.705,2.00001,{\"ullx\":[362.64006,1.705,2.00001,{\"xllx"
       "\":[362.598067,1.705,2.001,-1.\x8a\x00\x00\x00""0\\"s,
       false, false, false},
  };
  for (const Found& f : found) {
    EXPECT_EQ(common::is_written_form(f.text), f.integers) << testing::PrintToString(f.text);
    EXPECT_EQ(common::is_written_form(f.text, nullptr, {.numbers = common::WrittenNumbers::dumped_doubles}), f.dumped)
        << testing::PrintToString(f.text);
    EXPECT_EQ(common::is_written_form(f.text, nullptr, {.numbers = common::WrittenNumbers::written_doubles}), f.written)
        << testing::PrintToString(f.text);
  }
}

// Doubles, when the rules take them: each verdict compared with the writer
// it names, and integers kept or refused as the rules say.
TEST(JsonWrittenForm, TakesDoublesSpelledAsTheChosenWriterSpellsThem) {
  struct Numbers {
    std::string text;
    bool dumped;   // as nlohmann's dump spells it (integers taken)
    bool written;  // as format_double spells it (integers refused)
    const char* why;
  };
  const std::vector<Numbers> cases{
      {"[180.5,-12.25,0.0,-0.0]", true, true, "plain doubles both writers spell alike"},
      {"[0.30000000000000004]", true, true, "seventeen digits, the shortest that read back"},
      {"[0.300000000000000040]", false, false, "a trailing zero"},
      {"[120.0]", true, true, "an integral double"},
      {"[123456789012345.6]", true, true, "sixteen significant digits"},
      {"[123456789012345.60]", false, false, "sixteen with a trailing zero"},
      {"[0.000012345]", false, true, "four zeros after the point"},
      {"[0.000001]", false, false, "five zeros after the point"},
      {"[100.50]", false, false, "a trailing zero after a nonzero fraction digit"},
      {"[-1.0]", true, true, "a negative integral double"},
      {"[00.5]", false, false, "a leading zero"},
      {"[4e.6]", false, false, "an exponent before the point"},
      {"[4.5e.6]", false, false, "a point in the exponent"},
      {"[0.00001]", false, true, "format_double stays plain down to 1e-5"},
      {"[1e-05]", true, false, "where dump writes an exponent"},
      {"[1000000000000000.0]", false, true, "format_double stays plain below 1e16"},
      {"[1e+15]", true, false, "where dump writes an exponent"},
      {"[1e+16]", true, true, "both write large ones with an exponent"},
      {"[1.5E+16]", false, false, "an upper-case exponent"},
      {"[1.50]", false, false, "more digits than the value needs"},
      {"[0.1]", true, true, "a value no double holds exactly"},
      {"[.5]", false, false, "no integer part"},
      {"[1.]", false, false, "no fraction digits"},
      {"[1e400]", false, false, "out of range"},
      {"[1.5-2]", false, false, "not a number"},
      {"[7,-3]", true, false, "integers"},
      {R"({"b":[1.5],"a":2.5})", false, false, "names out of order"},
  };
  for (const Numbers& c : cases) {
    const bool dumped = common::is_written_form(c.text, nullptr, {.numbers = common::WrittenNumbers::dumped_doubles});
    const bool written = common::is_written_form(c.text, nullptr, {.numbers = common::WrittenNumbers::written_doubles});
    EXPECT_EQ(dumped, c.dumped) << c.why << ": " << c.text;
    EXPECT_EQ(written, c.written) << c.why << ": " << c.text;
    if (dumped) {
      EXPECT_EQ(common::parse_json(c.text).dump(), c.text) << c.why;
    }
    if (written) {
      EXPECT_EQ(common::write_json(common::parse_json(c.text)), c.text) << c.why;
    }
  }
}

// Plain decimals of up to 17 digits, many of them values a double holds
// exactly (the digits a multiple of 5 to the power of the fraction's
// length), others not, at the ends of dump's plain range: vouched for
// exactly when dump writes them back as they stand, and spelled again as
// dump spells them.
TEST(JsonWrittenForm, VouchesForDecimalsAsDumpSpellsThemBackAtEveryLength) {
  std::vector<std::string> texts{"0.0001",  "0.00015", "0.000244140625", "0.00006103515625", "999999999999999.0",
                                 "99999999999999.5", "12345678901234.5", "-0.25", "13.0", "100.0", "-0.0",
                                 "0.1",     "12.3",    "0.3",            "1000000000000000.0", "4503599627370497.0"};
  std::mt19937_64 random(11);
  for (int i = 0; i < 200'000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 17);
    const int fraction = 1 + static_cast<int>(random() % digits);
    std::uint64_t bound = 1, five = 1, ten = 1;
    for (int d = 0; d < digits; ++d) bound *= 10;
    for (int f = 0; f < fraction; ++f) five *= 5, ten *= 10;
    std::uint64_t value = random() % bound;
    if (i % 2 == 0) value -= value % five;  // held exactly
    std::string fraction_digits = std::to_string(value % ten);
    fraction_digits.insert(0, static_cast<std::size_t>(fraction) - fraction_digits.size(), '0');
    texts.push_back((i % 7 == 0 ? "-" : "") + std::to_string(value / ten) + "." + fraction_digits);
  }
  for (const std::string& text : texts) {
    const std::string dumped = common::parse_json(text).dump();
    ASSERT_EQ(common::is_written_form(text, nullptr, {.numbers = common::WrittenNumbers::dumped_doubles}),
              dumped == text)
        << text;
    ASSERT_EQ(common::dumped_form("[" + text + "]"), "[" + dumped + "]") << text;
  }
}

TEST(JsonWrittenForm, LeavesTheOrderOfNamesToTheCallerWhenAsked) {
  const common::WrittenRules any_order{.numbers = common::WrittenNumbers::written_doubles,
                                       .names_in_byte_order = false};
  std::vector<std::size_t> members;
  ASSERT_TRUE(common::is_written_form(R"({"kind":"zone","at":[[2.0,48.5]],"deleted":false})", &members, any_order));
  EXPECT_EQ(members, (std::vector<std::size_t>{1, 15, 33}));
  EXPECT_FALSE(common::is_written_form(R"({"b":1.5, "a":2.5})", nullptr, any_order)) << "whitespace still refused";
  EXPECT_FALSE(common::is_written_form(R"({"\u0061":1.5})", nullptr, any_order)) << "an escaped name still refused";
}

TEST(JsonWrittenForm, GivesTheOffsetsOfTheOuterMembersOnly) {
  std::vector<std::size_t> members{99};
  ASSERT_TRUE(common::is_written_form(R"({"a":{"x":1},"b":[{"y":2}],"c":"d"})", &members));
  EXPECT_EQ(members, (std::vector<std::size_t>{1, 13, 27}));
  ASSERT_TRUE(common::is_written_form(R"([{"a":1}])", &members));
  EXPECT_TRUE(members.empty()) << "an array has no members";
  members = {5};
  EXPECT_FALSE(common::is_written_form(R"({"a":1,"c":2,"b":3})", &members));
  EXPECT_TRUE(members.empty()) << "nothing is given when no verdict is";
}

}  // namespace json_written_form_test
