// Record declarations: one contract on the three reading roads, the written
// forms, equality, and strict decoding.
#include "common/record.hpp"
#include "common/record_array.hpp"
#include "common/record_length.hpp"
#include "common/uuid.hpp"
#include "common/value_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sample {

enum class Color : std::uint8_t { red, dark_blue };
constexpr common::Enumeration<Color, 2> json_enumeration(Color) { return {"Color", {"red", "darkBlue"}}; }

struct Point {
  double x = 0;
  std::optional<double> y;
  static const common::Record<Point>& record();
  friend bool operator==(const Point& a, const Point& b) { return common::record_equal(a, b); }
};

const common::Record<Point>& Point::record() {
  static const common::Record<Point> record{"Point", {
      common::required("x", &Point::x),
      common::optional("y", &Point::y).omit_when_empty(),
  }};
  return record;
}

struct Sample {
  std::string name;
  std::uint32_t count = 0;
  std::optional<std::string> note;
  std::vector<Point> points;
  std::map<std::string, std::int16_t> scores;
  Color color = Color::red;
  nlohmann::json extra;
  bool flag = false;
  static const common::Record<Sample>& record();
  friend bool operator==(const Sample& a, const Sample& b) { return common::record_equal(a, b); }
};

const common::Record<Sample>& Sample::record() {
  static const common::Record<Sample> record{"Sample", {
      common::required("name", &Sample::name),
      common::required("count", &Sample::count),
      common::optional("note", &Sample::note).required_in_array(),
      common::defaulted("points", &Sample::points).omit_when_empty(),
      common::defaulted("scores", &Sample::scores),
      common::defaulted("color", &Sample::color),
      common::defaulted("extra", &Sample::extra).omit_when([](const nlohmann::json& v) { return v.is_null(); }),
      common::defaulted("flag", &Sample::flag).omit_when_empty(),
  }};
  return record;
}

struct Pair {
  std::string account, name;
  static const common::Record<Pair>& record();
};

const common::Record<Pair>& Pair::record() {
  static const common::Record<Pair> record{"Pair", {
      common::required("account", &Pair::account),
      common::required("name", &Pair::name),
  }};
  return record;
}

struct Single {
  std::int64_t n = 0;
  static const common::Record<Single>& record();
};

const common::Record<Single>& Single::record() {
  static const common::Record<Single> record{"Single", {common::required("n", &Single::n)}};
  return record;
}

// A command argument: members it does not know are passed over.
struct Lenient {
  std::string a;
  std::int64_t n = 0;
  static const common::Record<Lenient>& record();
};

const common::Record<Lenient>& Lenient::record() {
  static const common::Record<Lenient> record{"Lenient", {
      common::required("a", &Lenient::a),
      common::required("n", &Lenient::n),
  }, common::UnknownFields::ignored};
  return record;
}

// A record read from an object only.
struct ObjectOnly {
  std::string a;
  static const common::Record<ObjectOnly>& record();
};

const common::Record<ObjectOnly>& ObjectOnly::record() {
  static const common::Record<ObjectOnly> record{"ObjectOnly", {
      common::required("a", &ObjectOnly::a),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

// An object written with a name twice and its names out of order, as a
// codec of its own may write it.
struct Repeated {
  std::int64_t last = 3;
};

// Names out of order around others out of order, at three depths.
struct Nest {
  Sample zeta;
  std::vector<Repeated> alpha;
  std::map<std::string, Repeated> mid;
  static const common::Record<Nest>& record();
};

// A record whose numbers are all doubles, and one whose numbers are all
// integers, as read back as they were written.
struct Mark {
  std::string label;
  std::vector<std::array<double, 2>> at;
  bool hidden = false;
  std::optional<std::string> note;
  Color color = Color::red;
  static const common::Record<Mark>& record();
};

const common::Record<Mark>& Mark::record() {
  static const common::Record<Mark> record{"Mark", {
      common::required("label", &Mark::label),
      common::required("at", &Mark::at),
      common::defaulted("hidden", &Mark::hidden).omit_when_empty(),
      common::optional("note", &Mark::note),
      common::defaulted("color", &Mark::color),
  }};
  return record;
}

struct Tally {
  common::Uuid id;
  std::map<std::string, std::int64_t> counts;
  static const common::Record<Tally>& record();
};

const common::Record<Tally>& Tally::record() {
  static const common::Record<Tally> record{"Tally", {
      common::required("id", &Tally::id),
      common::required("counts", &Tally::counts),
  }};
  return record;
}

}  // namespace sample

template <>
struct common::Codec<sample::Repeated> {
  static void read(Source&, sample::Repeated&) {}
  static void write(Sink& sink, const sample::Repeated& value) {
    sink.begin_object();
    sink.key("b");
    sink.signed_integer(1);
    sink.key("a");
    sink.begin_object();
    sink.key("z");
    sink.null();
    sink.key("y");
    sink.boolean(true);
    sink.end_object();
    sink.key("b");
    sink.signed_integer(value.last);
    sink.end_object();
  }
  static bool equal(const sample::Repeated& a, const sample::Repeated& b) { return a.last == b.last; }
};

const common::Record<sample::Nest>& sample::Nest::record() {
  static const common::Record<Nest> record{"Nest", {
      common::required("zeta", &Nest::zeta),
      common::required("alpha", &Nest::alpha),
      common::required("mid", &Nest::mid),
  }};
  return record;
}

namespace record_test {

using sample::Color;
using sample::Point;
using sample::Sample;

// The written record, or the refusal, on each road.
template <class T>
std::string from_text(std::string_view text) {
  try {
    return common::to_text(common::from_text<T>(text));
  } catch (const common::ReadError& error) {
    return std::string("error: ") + error.what();
  }
}

template <class T>
std::string from_value(std::string_view text) {
  try {
    return common::to_text(common::from_value<T>(common::parse_json(text, common::Duplicates::keep_last)));
  } catch (const common::ReadError& error) {
    return std::string("error: ") + error.what();
  }
}

template <class T>
std::string from_content(std::string_view text) {
  try {
    return common::to_text(common::from_content<T>(common::parse_content(text)));
  } catch (const common::ReadError& error) {
    return std::string("error: ") + error.what();
  }
}

std::string without_place(std::string_view message) {
  return std::string(message.substr(0, message.find(" at line ")));
}

struct RoadCase {
  std::string_view input;
  std::string_view text;   // result from text
  std::string_view other;  // from a value and from content; empty: the text result without its place
};

// A record reads the same on every road, but for the place of the fault.
const RoadCase sample_cases[] = {
    {R"({"name":"a","count":1})", R"({"name":"a","count":1,"note":null,"scores":{},"color":"red"})", ""},
    {R"({"count":1,"note":"n","name":"a","flag":true,"color":{"darkBlue":null},"extra":{"z":[1.0]},
        "points":[{"x":1},[2,3],[4]],"scores":{"b":-2,"a":7}})",
     R"({"name":"a","count":1,"note":"n","points":[{"x":1.0},{"x":2.0,"y":3.0},{"x":4.0}],"scores":{"a":7,"b":-2},"color":"darkBlue","extra":{"z":[1.0]},"flag":true})",
     ""},
    {R"({"name":"a","count":1,"note":null,"extra":null})", R"({"name":"a","count":1,"note":null,"scores":{},"color":"red"})", ""},
    {"{}", "error: missing field `name` at line 1 column 2", ""},
    {R"({"count":1})", "error: missing field `name` at line 1 column 11", ""},
    {R"({"name":"a"})", "error: missing field `count` at line 1 column 12", ""},
    {R"({"name":"a","count":1,"Name":"b"})", "error: unknown field `Name`, expected one of `name`, `count`, `note`, `points`, `scores`, `color`, `extra`, `flag` at line 1 column 28", ""},
    {R"({"name":null,"count":1})", "error: invalid type: null, expected a string at line 1 column 12", ""},
    {R"({"name":"a","count":1,"scores":null})", "error: invalid type: null, expected a map at line 1 column 35", ""},
    {R"({"name":"a","count":1,"flag":null})", "error: invalid type: null, expected a boolean at line 1 column 33", ""},
    {R"({"name":"a","count":"1"})", "error: invalid type: string \"1\", expected u32 at line 1 column 23", ""},
    {R"({"name":"a","count":1.0})", "error: invalid type: floating point `1.0`, expected u32 at line 1 column 23", ""},
    {R"({"name":"a","count":4294967296})", "error: invalid value: integer `4294967296`, expected u32 at line 1 column 30", ""},
    {R"({"name":"a","count":-1})", "error: invalid value: integer `-1`, expected u32 at line 1 column 22", ""},
    {R"({"name":"a","count":1,"scores":{"a":40000}})", "error: invalid value: integer `40000`, expected i16 at line 1 column 41", ""},
    {R"({"name":"a","count":1,"points":{"x":1}})", "error: invalid type: map, expected a sequence at line 1 column 31", ""},
    {R"({"name":"a","count":1,"points":[{"x":"1"}]})", "error: invalid type: string \"1\", expected f64 at line 1 column 40", ""},
    {R"({"name":"a","count":1,"points":[{"y":1}]})", "error: missing field `x` at line 1 column 39", ""},
    {R"({"name":"a","count":1,"points":[[]]})", "error: invalid length 0, expected struct Point with 2 elements at line 1 column 34", ""},
    {R"({"name":"a","count":1,"points":[5]})", "error: invalid type: integer `5`, expected struct Point at line 1 column 33", ""},
    {R"({"name":"a","count":1,"color":"Red"})", "error: unknown variant `Red`, expected `red` or `darkBlue` at line 1 column 35", ""},
    {R"({"name":"a","count":1,"color":5})", "error: invalid type: integer `5`, expected enum Color at line 1 column 31", ""},
    {R"({"name":"a","count":1,"color":{"red":1}})", "error: invalid type: integer `1`, expected unit at line 1 column 38", ""},
    {R"({"name":"a","count":1,"color":{}})", "error: invalid value: map, expected map with a single key at line 1 column 32", ""},
    {"5", "error: invalid type: integer `5`, expected struct Sample at line 1 column 1", ""},
    {"null", "error: invalid type: null, expected struct Sample at line 1 column 4", ""},
    {R"("s")", "error: invalid type: string \"s\", expected struct Sample at line 1 column 3", ""},
    // the array form
    {R"(["a",1,null])", R"({"name":"a","count":1,"note":null,"scores":{},"color":"red"})", ""},
    {R"(["a",1,"n",[[1]],{"k":2},"darkBlue",[null],true])",
     R"({"name":"a","count":1,"note":"n","points":[{"x":1.0}],"scores":{"k":2},"color":"darkBlue","extra":[null],"flag":true})", ""},
    {"[]", "error: invalid length 0, expected struct Sample with 8 elements at line 1 column 2", ""},
    {R"(["a"])", "error: invalid length 1, expected struct Sample with 8 elements at line 1 column 5", ""},
    {R"(["a",1])", "error: invalid length 2, expected struct Sample with 8 elements at line 1 column 7", ""},
};

TEST(Record, ReadsAlikeOnEveryRoad) {
  for (const RoadCase& c : sample_cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(from_text<Sample>(c.input), c.text);
    const std::string other = c.other.empty() ? without_place(c.text) : std::string(c.other);
    EXPECT_EQ(from_value<Sample>(c.input), other);
    EXPECT_EQ(from_content<Sample>(c.input), other);
  }
}

// Each refusal says which of the kinds it is, on every road alike.
TEST(Record, RefusalsCarryTheirKind) {
  using Kind = common::ReadErrorKind;
  const struct {
    std::string_view input;
    Kind kind;
  } cases[] = {
      {R"({"name":"a","count":1,"Name":"b"})", Kind::unknown_field},
      {R"({"count":1})", Kind::missing_field},
      {R"({"name":5,"count":1})", Kind::invalid_type},
      {R"(["a"])", Kind::invalid_length},
      {R"({"name":"a","count":1,"color":"Red"})", Kind::unknown_variant},
      {R"({"name":"a","count":-1})", Kind::invalid_value},
  };
  const auto kind_of = [](auto read) -> std::optional<Kind> {
    try {
      read();
    } catch (const common::ReadError& error) {
      return error.kind();
    }
    return std::nullopt;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(kind_of([&] { common::from_text<Sample>(c.input); }), c.kind);
    EXPECT_EQ(kind_of([&] { common::from_value<Sample>(common::parse_json(c.input)); }), c.kind);
    EXPECT_EQ(kind_of([&] { common::from_content<Sample>(common::parse_content(c.input)); }), c.kind);
  }
  EXPECT_EQ(kind_of([&] { common::from_value<Point>(common::parse_json("[1,2,3]")); }), Kind::invalid_length);
  EXPECT_EQ(kind_of([&] { common::from_content<Point>(common::parse_content("[1,2,3]")); }), Kind::invalid_length);
  const std::string_view twice = R"({"name":"a","name":"b","count":1})";
  EXPECT_EQ(kind_of([&] { common::from_text<Sample>(twice); }), Kind::duplicate_field);
  EXPECT_EQ(kind_of([&] { common::from_content<Sample>(common::parse_content(twice)); }), Kind::duplicate_field);
  EXPECT_EQ(kind_of([&] { common::parse_json(twice); }), Kind::duplicate_field);
  EXPECT_EQ(kind_of([&] { common::from_text<Sample>(R"({"name":"a",)"); }), Kind::syntax);
}

// Only text and content can hold a name twice; a value holds the last one.
TEST(Record, RefusesARepeatedFieldWhereTheSourceCanHoldOne) {
  const std::string_view input = R"({"name":"a","name":"b","count":1})";
  EXPECT_EQ(from_text<Sample>(input), "error: duplicate field `name` at line 1 column 18");
  EXPECT_EQ(from_content<Sample>(input), "error: duplicate field `name`");
  EXPECT_EQ(from_value<Sample>(input), R"({"name":"b","count":1,"note":null,"scores":{},"color":"red"})");
}

// Text and content present members as written, a value in name order.
TEST(Record, MeetsMembersInTheSourcesOrder) {
  const std::string_view input = R"({"zz":1,"name":5})";
  const std::string unknown =
      "unknown field `zz`, expected one of `name`, `count`, `note`, `points`, `scores`, `color`, `extra`, `flag`";
  EXPECT_EQ(from_text<Sample>(input), "error: " + unknown + " at line 1 column 5");
  EXPECT_EQ(from_content<Sample>(input), "error: " + unknown);
  EXPECT_EQ(from_value<Sample>(input), "error: invalid type: integer `5`, expected a string");
}

TEST(Record, UnknownFieldMessagesNameTheRecordsFields) {
  EXPECT_EQ(from_value<sample::Pair>(R"({"x":1})"), "error: unknown field `x`, expected `account` or `name`");
  EXPECT_EQ(from_value<sample::Single>(R"({"x":1})"), "error: unknown field `x`, expected `n`");
}

// Skipped members may hold anything, even a name given twice; known members
// keep every other rule.
TEST(Record, DeclaredLenientItPassesOverUnknownMembers) {
  const RoadCase cases[] = {
      {R"({"x":{"deep":[1,{"y":null}]},"a":"v","n":2,"x":"again"})", R"({"a":"v","n":2})", ""},
      {R"({"a":"v","confirm":"secret"})", "error: missing field `n` at line 1 column 28", ""},
      {R"({"a":"v","a":"w","n":2})", "error: duplicate field `a` at line 1 column 12", R"({"a":"w","n":2})"},
      {R"({"a":1,"n":2})", "error: invalid type: integer `1`, expected a string at line 1 column 6", ""},
      {R"(["v",2])", R"({"a":"v","n":2})", ""},
      {R"(["v",2,3])", "error: trailing characters at line 1 column 8", "error: invalid length 3, expected fewer elements in array"},
  };
  for (const RoadCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(from_text<sample::Lenient>(c.input), c.text);
    const std::string other = c.other.empty() ? without_place(c.text) : std::string(c.other);
    EXPECT_EQ(from_value<sample::Lenient>(c.input), other);
  }
  EXPECT_EQ(from_content<sample::Lenient>(R"({"a":"v","a":"w","n":2})"), "error: duplicate field `a`");
}

TEST(Record, DeclaredObjectOnlyItRefusesTheArrayForm) {
  for (const auto& read : {from_text<sample::ObjectOnly>, from_value<sample::ObjectOnly>, from_content<sample::ObjectOnly>}) {
    EXPECT_EQ(without_place(read(R"(["v"])")), "error: invalid type: sequence, expected struct ObjectOnly");
    EXPECT_EQ(without_place(read("[]")), "error: invalid type: sequence, expected struct ObjectOnly");
    EXPECT_EQ(read(R"({"a":"v"})"), R"({"a":"v"})");
  }
}

// nlohmann's get<T>() and json(value) go through the declaration.
TEST(Record, NlohmannConversionsTakeTheDeclaredRoads) {
  const auto read = nlohmann::json::parse(R"({"a":"v","n":2,"extra":true})").get<sample::Lenient>();
  EXPECT_EQ(read.a, "v");
  EXPECT_EQ(read.n, 2);
  EXPECT_THROW(nlohmann::json::parse(R"({"a":"v"})").get<sample::Lenient>(), common::ReadError);
  const std::vector<Point> points{{1, std::nullopt}, {2, 3}};
  EXPECT_EQ(nlohmann::json(points).dump(), R"([{"x":1.0},{"x":2.0,"y":3.0}])");
}

TEST(Record, ArraysTooLongAreRefusedOnEveryRoad) {
  EXPECT_EQ(from_text<Point>("[1,2,3]"), "error: trailing characters at line 1 column 6");
  EXPECT_EQ(from_text<Point>("[1,2,]"), "error: trailing comma at line 1 column 6");
  EXPECT_EQ(from_value<Point>("[1,2,3]"), "error: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(from_content<Point>("[1,2,3]"), "error: invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(from_content<sample::Single>("[1,2]"), "error: invalid length 2, expected 1 element in sequence");
  const std::string_view nine = R"(["a",1,null,[],{},"red",null,false,0])";
  EXPECT_EQ(from_text<Sample>(nine), "error: trailing characters at line 1 column 36");
  EXPECT_EQ(from_value<Sample>(nine), "error: invalid length 9, expected fewer elements in array");
  EXPECT_EQ(from_content<Sample>(nine), "error: invalid length 9, expected 8 elements in sequence");
}

TEST(Record, MapsAndFreeValuesKeepTheLastOfARepeatedName) {
  const Sample sample =
      common::from_text<Sample>(R"({"name":"a","count":1,"scores":{"k":1,"k":2},"extra":{"v":1,"v":[2]}})");
  EXPECT_EQ(sample.scores.at("k"), 2);
  EXPECT_EQ(common::write_json(sample.extra), R"({"v":[2]})");
}

TEST(Record, WritesDeclaredOrderAsTextAndNameOrderAsValue) {
  Sample sample;
  sample.name = "n";
  sample.count = 3;
  sample.points = {{1.5, std::nullopt}, {2, 0.25}};
  sample.extra = nlohmann::json::array({1});
  EXPECT_EQ(common::to_text(sample),
            R"({"name":"n","count":3,"note":null,"points":[{"x":1.5},{"x":2.0,"y":0.25}],"scores":{},"color":"red","extra":[1]})");
  EXPECT_EQ(common::write_json(common::to_value(sample)),
            R"({"color":"red","count":3,"extra":[1],"name":"n","note":null,"points":[{"x":1.5},{"x":2.0,"y":0.25}],"scores":{}})");
  EXPECT_EQ(common::from_value<Sample>(common::to_value(sample)), sample);
  EXPECT_EQ(common::from_text<Sample>(common::to_text(sample)), sample);
}

TEST(Record, WritesNumbersThatAreNotFiniteAsNull) {
  const Point point{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(common::to_text(point), R"({"x":null,"y":null})");
  EXPECT_EQ(common::write_json(common::to_value(point)), R"({"x":null,"y":null})");
  EXPECT_EQ(from_text<Point>(common::to_text(point)), "error: invalid type: null, expected f64 at line 1 column 9");
}

// Appending writes the same text after what is there; a writing that fails
// leaves what was there.
TEST(Record, AppendsItsTextAfterWhatIsThere) {
  Sample sample;
  sample.name = "Réserve « levée » \u2028";
  sample.points = {{-0.0, 1e300}};
  std::string text = "[1,";
  common::append_text(text, sample);
  EXPECT_EQ(text, "[1," + common::to_text(sample));

  sample.extra = {{"a", nlohmann::json::binary({1, 2})}};  // no JSON text: the writer refuses it
  ASSERT_ANY_THROW(common::to_text(sample));
  text = "[1,";
  EXPECT_ANY_THROW(common::append_text(text, sample));
  EXPECT_EQ(text, "[1,");
}

// The value's text is what nlohmann's dump writes of to_value: names sorted
// at every depth, doubles and escapes as nlohmann spells them.
TEST(Record, WritesTheValueTextAsNlohmannDumpsTheValue) {
  const auto expect_alike = [](const auto& value) {
    std::string text = "[";  // appended after what is already there
    common::append_value_text(text, value);
    EXPECT_EQ(text, "[" + common::to_value(value).dump());
  };
  const double huge = std::numeric_limits<double>::max();
  const std::vector<std::vector<Point>> numbers = {
      {}, {{-0.0, 0.0}}, {{1e-5, 1e-4}}, {{1e15, 1e16}}, {{0.1, 1.0 / 3}}, {{-huge, 5e-324}},
      {{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}}};
  for (const auto& points : numbers) {
    Sample sample;
    sample.points = points;
    expect_alike(sample);
  }
  const std::vector<std::string> texts = {"", "\"\\/", std::string("\x01\x1f\x7f\0", 4) + "\b\f\n\r\t",
                                          "Réserve « levée » – é\u2028\u2029 😀", "plain text longer than sixteen bytes"};
  for (const std::string& text : texts) {
    Sample sample;
    sample.name = text;
    sample.note = text;
    sample.scores = {{text, 1}, {"zz", -32768}, {"Z", 32767}};
    sample.extra = {{"b", nlohmann::json::array()}, {"a", {{"y", std::numeric_limits<std::uint64_t>::max()},
                                                            {"x", std::numeric_limits<std::int64_t>::min()}}},
                    {text, nlohmann::json::object()}};
    sample.flag = true;
    expect_alike(sample);
    expect_alike(std::vector<Sample>{sample, Sample{}, sample});
    expect_alike(std::map<std::string, Sample>{{text, sample}, {"a", Sample{}}});
  }
  sample::Nest nest;
  nest.zeta.name = "« z »";
  nest.zeta.points = {{1, 2}};
  nest.alpha = {{}, {7}};
  nest.mid = {{"", {}}, {"b", {-1}}};
  expect_alike(nest);
  expect_alike(std::vector<sample::Nest>{nest, {}});
  expect_alike(std::vector<std::uint8_t>{0, 255, 7});
  expect_alike(std::vector<std::vector<Point>>{{}, {{1, 2}}, {}});
  expect_alike(std::optional<Sample>{});
}

TEST(Record, EqualityComparesEveryFieldAsItsTypeDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ((Point{0.0, std::nullopt}), (Point{-0.0, std::nullopt}));
  EXPECT_NE((Point{nan, std::nullopt}), (Point{nan, std::nullopt}));
  EXPECT_NE((Point{1, std::nullopt}), (Point{1, 0.0}));
  Sample a;
  a.extra = 1;
  Sample b = a;
  EXPECT_EQ(a, b);
  b.extra = 1.0;
  EXPECT_NE(a, b);
  b = a;
  b.note = "";
  EXPECT_NE(a, b);
  b = a;
  b.scores["k"] = 0;
  EXPECT_NE(a, b);
}

TEST(Record, OtherCodecTypesHaveTheirOwnRoads) {
  EXPECT_EQ(common::to_text(common::from_text<std::vector<Color>>(R"(["red",{"darkBlue":null}])")), R"(["red","darkBlue"])");
  EXPECT_EQ(common::spelling(Color::dark_blue), "darkBlue");
  EXPECT_EQ(common::from_spelling<Color>("darkBlue"), Color::dark_blue);
  EXPECT_EQ(common::from_spelling<Color>("Red"), std::nullopt);
  EXPECT_THROW(common::from_text<std::optional<std::uint8_t>>("256"), common::ReadError);
  EXPECT_EQ(common::from_text<std::optional<std::uint8_t>>("null"), std::nullopt);
}

// Byte strings are written by the text sink in one piece; the element-by-
// element road (the value sink, then the exact writer) is the reference.
TEST(Record, WritesBytesAsTheElementByElementRoadDoes) {
  using Bytes = std::vector<std::uint8_t>;
  Bytes every_byte(256);
  for (int byte = 0; byte < 256; ++byte) every_byte[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte);
  Bytes large(1'000'003);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : large) byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  std::vector<Bytes> cases = {{}, {0}, {255}, {9, 10, 99, 100}, every_byte, large};
  // Spellings of one, two and three digits mixed, at and around the writer's
  // steps of sixteen bytes.
  for (const std::size_t length : {15, 16, 17, 31, 32, 33, 63, 64, 65}) {
    Bytes mixed(length);
    for (std::size_t i = 0; i < length; ++i) mixed[i] = static_cast<std::uint8_t>(i * 97 + length);
    cases.push_back(mixed);
  }
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    const std::string text = common::to_text(bytes);
    EXPECT_EQ(text, common::write_json(common::to_value(bytes)));
    EXPECT_EQ(common::text_length(bytes), text.size());
    EXPECT_EQ(common::from_text<Bytes>(text), bytes);
    // Inside an array and a record: the commas around it stay the writer's.
    const std::vector<Bytes> nested = {bytes, {7}, bytes};
    EXPECT_EQ(common::to_text(nested), common::write_json(common::to_value(nested)));
    const std::map<std::string, Bytes> members = {{"a", bytes}, {"b", {}}};
    EXPECT_EQ(common::to_text(members), common::write_json(common::to_value(members)));
  }
  EXPECT_EQ(common::to_text(Bytes{0, 1, 9, 10, 99, 100, 199, 255}), "[0,1,9,10,99,100,199,255]");
}

TEST(DecodeStrict, RefusesWithTheThreeMessagesInOrder) {
  const auto refusal = [](std::string_view bytes, std::uint64_t cap) -> std::string {
    try {
      common::decode_strict<Sample>(bytes, cap);
      return "decoded";
    } catch (const common::StrictJsonError& error) {
      return std::string(error.message());
    }
  };
  const std::string valid = R"({"name":"a","count":1})";
  EXPECT_EQ(refusal(valid, valid.size()), "decoded");
  EXPECT_EQ(refusal(valid, valid.size() - 1), "JSON trop volumineux");
  EXPECT_EQ(refusal(R"({"name":"a","count":1,"scores":{"k":1,"k":2}})", 1000), "JSON ambigu ou invalide");
  EXPECT_EQ(refusal(R"({"name":"a","count":1,"name":"a"})", 1000), "JSON ambigu ou invalide");
  EXPECT_EQ(refusal(R"({"name":"a","count":1,"size":2})", 1000), "Schéma JSON invalide");
  EXPECT_EQ(refusal(R"({"name":"a"})", 1000), "Schéma JSON invalide");
  EXPECT_EQ(refusal("", 1000), "JSON ambigu ou invalide");
  EXPECT_EQ(refusal(valid + " ", 1000), "decoded");
}

// Reading that also tells whether the text is the writer's: the same value
// or refusal as from_text, and a text said written is to_text's byte for byte.
template <class T>
void expect_as_written(std::string_view input, bool expected, common::WrittenNumbers numbers) {
  SCOPED_TRACE(std::string(input));
  bool written = false;
  std::string read;
  try {
    read = common::to_text(common::from_text_as_written<T>(input, written, numbers));
  } catch (const common::ReadError& error) {
    EXPECT_FALSE(expected);
    EXPECT_EQ(std::string("error: ") + error.what(), from_text<T>(input));
    return;
  }
  EXPECT_EQ(read, from_text<T>(input));
  EXPECT_EQ(written, expected);
  if (written) {
    EXPECT_EQ(read, input);
  }
}

TEST(Record, TellsWhetherItsTextIsTheWritersOwn) {
  using common::WrittenNumbers;
  const struct {
    std::string_view text;
    bool written;
  } marks[] = {
      {R"({"label":"a","at":[[2.0,48.5]],"note":null,"color":"red"})", true},
      {R"({"label":"a","at":[],"hidden":true,"note":"n","color":"darkBlue"})", true},
      {R"({"label":"q\" \\ \n\t\u0001 Ã©","at":[[0.0001,-3.25]],"note":null,"color":"red"})", true},
      {R"({"label":"a","at":[[2.0,48.5]],"note":null,"color":"red"} )", false},
      {R"({"label": "a","at":[[2.0,48.5]],"note":null,"color":"red"})", false},
      {R"({"label":"a","at":[[2.0, 48.5]],"note":null,"color":"red"})", false},
      {R"({"label":"a", "at":[[2.0,48.5]],"note":null,"color":"red"})", false},
      {R"({"at":[[2.0,48.5]],"label":"a","note":null,"color":"red"})", false},
      {R"({"label":"a","at":[[2.0,48.5]],"hidden":false,"note":null,"color":"red"})", false},
      {R"({"label":"a","at":[[2.0,48.5]],"color":"red"})", false},
      {R"({"label":"a","at":[[2.0,48.5]],"note":null})", false},
      {R"({"label":"a","at":[[2,48.5]],"note":null,"color":"red"})", false},
      {R"({"label":"a","at":[[2.50,48.5]],"note":null,"color":"red"})", false},
      {R"({"label":"a","at":[[2e0,48.5]],"note":null,"color":"red"})", false},
      {R"({"label":"a","at":[[-0,48.5]],"note":null,"color":"red"})", false},
      {R"({"label":"\u0061","at":[],"note":null,"color":"red"})", false},
      {R"({"label":"\/","at":[],"note":null,"color":"red"})", false},
      {R"({"label":"\u000a","at":[],"note":null,"color":"red"})", false},
      {R"({"\u006cabel":"a","at":[],"note":null,"color":"red"})", false},
      {R"({"label":"a","at":[],"note":null,"color":{"red":null}})", false},
      {R"(["a",[[2.0,48.5]],false,null,"red"])", false},
      {R"({"label":"a","at":[[2.0,48.5]],"note":null,"color":"red",})", false},
      {R"({"label":"a","at":[[2.0]],"note":null,"color":"red"})", false},
      {R"({"label":"a","label":"b","at":[],"note":null,"color":"red"})", false},
  };
  for (const auto& c : marks) expect_as_written<sample::Mark>(c.text, c.written, WrittenNumbers::written_doubles);
  // Integers are not a double's writing, nor doubles an integer's.
  expect_as_written<sample::Mark>(R"({"label":"a","at":[[2.0,48.5]],"note":null,"color":"red"})", false,
                                  WrittenNumbers::integers);
  const struct {
    std::string_view text;
    bool written;
  } tallies[] = {
      {R"({"id":"0f8e2a44-5b1c-4d7e-9a3b-2c6d8e0f1a2b","counts":{"a":-7,"b":9223372036854775807}})", true},
      {R"({"id":"0F8E2A44-5B1C-4D7E-9A3B-2C6D8E0F1A2B","counts":{}})", false},
      {R"({"id":"0f8e2a44-5b1c-4d7e-9a3b-2c6d8e0f1a2b","counts":{"b":1,"a":2}})", false},
      {R"({"id":"0f8e2a44-5b1c-4d7e-9a3b-2c6d8e0f1a2b","counts":{"a":1,"a":2}})", false},
      {R"({"id":"0f8e2a44-5b1c-4d7e-9a3b-2c6d8e0f1a2b","counts":{"a":1.0}})", false},
  };
  for (const auto& c : tallies) expect_as_written<sample::Tally>(c.text, c.written, WrittenNumbers::integers);
  // Members passed over are not written back.
  expect_as_written<sample::Lenient>(R"({"a":"x","n":1})", true, WrittenNumbers::integers);
  expect_as_written<sample::Lenient>(R"({"a":"x","n":1,"z":0})", false, WrittenNumbers::integers);
}

}  // namespace record_test
