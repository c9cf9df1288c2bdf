// The bounded pass: each bound just within and just past, on flat and
// nested values, strings counted with their escapes decoded, and the tree
// estimate against what parse_json's tree really takes.
#include "common/json.hpp"
#include "common/json_bounds.hpp"
#include "common/json_members.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace json_bounds_test {

std::string repeated(std::string_view part, std::size_t count, std::string_view separator = ",") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += separator;
    text += part;
  }
  return text;
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The reading object_members answers for `text` as a call's member, read
// within `bounds`; none when the text cannot be one (nested too deep for
// the call), which it then refuses as it does without bounds.
std::optional<common::JsonReading> member_reading(const std::string& text, const common::JsonBounds& bounds,
                                                  int byte_arrays_at = 0) {
  const std::string call = R"({"v":)" + text + "}";
  const common::WantedMember wanted[] = {{.name = "v", .bounds = bounds, .byte_arrays_at = byte_arrays_at}};
  try {
    return common::object_members(call, wanted).front().reading;
  } catch (const common::ReadError& error) {
    const std::string_view names[] = {"v"};
    EXPECT_THROW(common::object_members(call, names), common::ReadError) << error.what();
    return std::nullopt;
  }
}

struct Case {
  std::string name;
  std::string text;
  common::JsonBounds bounds;
  bool passed;
};

TEST(JsonBounds, EachBoundHoldsAtItsValueAndIsPassedOneAfter) {
  const Case cases[] = {
      {"no bounds", "[" + repeated("{\"a\":[1,\"x\"]}", 50) + "]", {}, false},
      {"scalar", "12.5e3", {.items = 1, .depth = 1, .nodes = 1, .string_bytes = 1}, false},
      {"scalar is one node", "true", {.nodes = 1}, false},
      // items: of one array, one object, counted per container
      {"array at items", "[" + repeated("0", 5) + "]", {.items = 5}, false},
      {"array past items", "[" + repeated("0", 6) + "]", {.items = 5}, true},
      {"object at items", "{" + repeated("\"k\":0", 5) + "}", {.items = 5}, false},
      {"object past items", "{" + repeated("\"k\":0", 6) + "}", {.items = 5}, true},
      {"items are per container", "[[0,0],[0,0],[0,0]]", {.items = 3}, false},
      {"inner container past items", "[[0,0,0,0]]", {.items = 3}, true},
      {"empty containers", "[[],{},[{}]]", {.items = 3}, false},
      {"names are no items of their own", R"({"a":{"b":{"c":0}}})", {.items = 1}, false},
      // depth: the value's own container counts
      {"at depth", nested(4), {.depth = 4}, false},
      {"past depth", nested(5), {.depth = 4}, true},
      {"objects count for depth", R"({"a":[{"b":[0]}]})", {.depth = 4}, false},
      {"objects past depth", R"({"a":[{"b":[[0]]}]})", {.depth = 4}, true},
      {"closed containers free their depth", "[" + repeated(nested(3), 10) + "]", {.depth = 4}, false},
      {"scalar has no depth", "\"[[[[\"", {.depth = 1}, false},
      {"past the strict reader's depth", nested(128), {}, true},
      {"at the strict reader's depth", nested(127), {}, false},
      // nodes: every value, the outer one included
      {"at nodes", "[0,[1,2],{\"a\":3}]", {.nodes = 7}, false},
      {"past nodes", "[0,[1,2],{\"a\":3}]", {.nodes = 6}, true},
      {"names are no nodes", R"({"a":0,"b":0})", {.nodes = 3}, false},
      // string bytes: values and names, escapes decoded to UTF-8
      {"string at bytes", "[\"abcd\"]", {.string_bytes = 4}, false},
      {"string past bytes", "[\"abcde\"]", {.string_bytes = 4}, true},
      {"name past bytes", R"({"abcde":0})", {.string_bytes = 4}, true},
      {"short escapes are one byte", R"(["\n\t\"\\"])", {.string_bytes = 4}, false},
      {"short escapes past", R"(["\n\t\"\\/"])", {.string_bytes = 4}, true},
      {"\\u escapes as UTF-8", R"(["\u0041\u00e9\u20ac"])", {.string_bytes = 6}, false},
      {"\\u escapes past", R"(["\u0041\u00e9\u20ac"])", {.string_bytes = 5}, true},
      {"a surrogate pair is four bytes", R"(["\ud83d\ude00"])", {.string_bytes = 4}, false},
      {"a surrogate pair past", R"(["\ud83d\ude00x"])", {.string_bytes = 4}, true},
      {"raw UTF-8 counts its bytes", "[\"\xc3\xa9\xe2\x82\xac\"]", {.string_bytes = 5}, false},
      {"raw UTF-8 past", "[\"\xc3\xa9\xe2\x82\xac\"]", {.string_bytes = 4}, true},
      {"brackets in strings are text", R"(["[[[[{{{{", "]]]]"])", {.items = 2, .depth = 1}, false},
      {"a long run of plain bytes", "\"" + std::string(1000, 'x') + "\\\"" + std::string(1000, 'y') + "\"",
       {.string_bytes = 2001},
       false},
      {"a long run past", "\"" + std::string(1000, 'x') + "\\\"" + std::string(1000, 'y') + "\"",
       {.string_bytes = 2000},
       true},
      // whitespace anywhere
      {"whitespace", " [ 1 , { \"a\" : [ ] } ] ", {.items = 2, .depth = 3, .nodes = 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common::read_bounded(c.text, c.bounds).passed, c.passed);
    if (const auto reading = member_reading(c.text, c.bounds)) {
      EXPECT_EQ(reading->passed, c.passed) << "as a member";
    }
  }
}

// What the heap holds, arena and mapped chunks together.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The estimate follows the tree's real cost within a quarter, whatever the
// value is made of; past a tree bound the pass stops.
TEST(JsonBounds, TheTreeEstimateFollowsWhatTheTreeTakes) {
  const std::string long_text(100, 'x');
  std::string distinct_names = "{";
  for (int i = 0; i < 50'000; ++i) distinct_names += "\"a rather long member name " + std::to_string(i) + "\":1.5,";
  distinct_names.back() = '}';
  const std::string file = R"({"name":"a.pdf","bytes":[)" + repeated("37", 1'000'000) + "]}";
  struct Shape {
    std::string text;
    int byte_arrays_at = 0;
  };
  const Shape shapes[] = {
      {"[" + repeated("0", 200'000) + "]"},
      {"[" + repeated("\"\"", 200'000) + "]"},
      {"[" + repeated("\"" + long_text + "\"", 20'000) + "]"},
      {"[" + repeated("{}", 100'000) + "]"},
      {"[" + repeated("[1,2,3]", 100'000) + "]"},
      {"[" + repeated(R"({"name":"Poste 12","number":12,"done":true})", 30'000) + "]"},
      {distinct_names},
      // Arrays of byte values read as binary values where they are asked for, and only there.
      {"[" + file + "," + file + "]", 2},
      {"[" + repeated("[1,2,3]", 100'000) + "]", 1},
      {"[" + repeated("[1,2,256]", 100'000) + "]", 1},
      {"[" + repeated("[[1,2,3]]", 100'000) + "]", 1},
      {"[" + file + "]", 1},
  };
  for (const Shape& shape : shapes) {
    const std::string& text = shape.text;
    SCOPED_TRACE(text.substr(0, 60) + " bytes at " + std::to_string(shape.byte_arrays_at));
    const std::size_t estimate = common::read_bounded(text, {}, shape.byte_arrays_at).tree_bytes;
    const std::size_t before = heap_in_use();
    const auto value =
        std::make_unique<nlohmann::json>(common::parse_json(text, common::Duplicates::refuse, shape.byte_arrays_at));
    const std::size_t taken = heap_in_use() - before;
    EXPECT_GT(estimate, taken * 3 / 4) << estimate << " estimated, " << taken << " taken";
    EXPECT_LT(estimate, taken * 5 / 4) << estimate << " estimated, " << taken << " taken";
    const common::JsonReading within = common::read_bounded(text, {.tree_bytes = estimate}, shape.byte_arrays_at);
    EXPECT_FALSE(within.passed);
    EXPECT_EQ(within.tree_bytes, estimate);
    EXPECT_TRUE(common::read_bounded(text, {.tree_bytes = estimate - 1}, shape.byte_arrays_at).passed);
    const auto as_member = member_reading(text, {.tree_bytes = estimate}, shape.byte_arrays_at);
    ASSERT_TRUE(as_member);
    EXPECT_FALSE(as_member->passed);
    EXPECT_EQ(as_member->tree_bytes, estimate);
    EXPECT_TRUE(member_reading(text, {.tree_bytes = estimate - 1}, shape.byte_arrays_at)->passed);
  }
}

// Arrays of byte values at the depth asked for are binary values; anything
// else is read as parse_json reads it, refusals included.
TEST(JsonBounds, ByteArraysAreReadAsBinaryOnlyWhereAsked) {
  using nlohmann::json;
  const auto binary = [](json::binary_t::container_type bytes) { return json::binary(std::move(bytes)); };
  struct Read {
    std::string text;
    int byte_arrays_at;
    json expected;
  };
  const Read reads[] = {
      {"[[0,1,255]]", 1, json::array({binary({0, 1, 255})})},
      {R"({"bytes": [ 7 ,8 ] ,"name":"a"})", 1, json({{"bytes", binary({7, 8})}, {"name", "a"}})},
      {R"([{"bytes":[7]},["a",[8]]])", 2, json::array({{{"bytes", binary({7})}}, json::array({"a", binary({8})})})},
      {"[[0,1,255]]", 2, json::parse("[[0,1,255]]")},
      {"[0,1,255]", 1, json::parse("[0,1,255]")},
      {"[[]]", 1, json::parse("[[]]")},
      {"[[1,256]]", 1, json::parse("[[1,256]]")},
      {"[[1,-0]]", 1, json::array({json::array({1, -0.0})})},
      {"[[1,1.0]]", 1, json::array({json::array({1, 1.0})})},
      {"[[1,1e0]]", 1, json::array({json::array({1, 1.0})})},
      {R"([[1,"2"]])", 1, json::parse(R"([[1,"2"]])")},
      {"[[1,[2]]]", 1, json::parse("[[1,[2]]]")},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.text);
    const json value = common::parse_json(read.text, common::Duplicates::refuse, read.byte_arrays_at);
    EXPECT_EQ(value, read.expected);
    EXPECT_EQ(value.dump(), read.expected.dump());
  }
  // Each is one value of its array or object, its bytes no items or values of their own.
  const Case counted[] = {
      {"bytes are no items", "[[0,0,0,0]]", {.items = 3, .nodes = 2}, false},
      {"a byte string is a value", "[[0,0,0,0],[1]]", {.items = 3, .nodes = 2}, true},
      {"items past once it holds another value", "[[0,0,0,256]]", {.items = 3}, true},
      {"values past once it holds another value", "[[0,0,-1]]", {.nodes = 4}, true},
      {"at the depth asked for only", "[[[0,0,0,0]]]", {.items = 3}, true},
      // a byte string opens no level: past the depth bound, it passes only as an array
      {"a byte string at the depth bound", "[0,[12]]", {.depth = 1}, false},
      {"an array past the depth bound", "[0,[12,\"a\"]]", {.depth = 1}, true},
      {"an array past the depth bound holding an array", "[[12,[1]]]", {.depth = 1}, true},
      {"an empty array past the depth bound", "[[]]", {.depth = 1}, true},
      {"an object past the depth bound", "[{}]", {.depth = 1}, true},
  };
  for (const Case& c : counted) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common::read_bounded(c.text, c.bounds, 1).passed, c.passed);
    EXPECT_EQ(member_reading(c.text, c.bounds, 1)->passed, c.passed) << "as a member";
  }
  for (const std::string text : {"[[1,]]", "[[01]]", "[[1 2]]", "[[1,2]", "[[1,2", "[[1e]]"}) {
    SCOPED_TRACE(text);
    std::string plain, bytes;
    try {
      common::parse_json(text);
    } catch (const common::ReadError& error) {
      plain = error.what();
    }
    try {
      common::parse_json(text, common::Duplicates::refuse, 1);
    } catch (const common::ReadError& error) {
      bytes = error.what();
    }
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(bytes, plain);
  }
}

}  // namespace json_bounds_test
