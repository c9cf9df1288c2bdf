// The binary call body: what the page's transport writes is read back into
// the same arguments, however the bytes arrive; every body that is none is
// refused, and nothing declared beyond the bound is made room for.
#include "app/call_wire.hpp"
#include "domain/app_error.hpp"
#include "shell/invoke.hpp"
#include "testing/peak_memory.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace call_wire_test {

using app::CallBodyError;
using app::CallBodyReader;
using shell::ByteMember;
using shell::Bytes;

// A body written field by field, as the transport writes it.
class Body {
 public:
  // Little-endian, lowest byte first whatever the host's own order: 1025 goes out as 01 04 00 00.
  // Returning the body lets the fields be chained in wire order.
  Body& number(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Body& text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  Body& bytes(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  /// A whole body of `json` and `members`.
  static Body of(std::string_view json, const std::vector<ByteMember>& members) {
    // Layout: text length, text, member count, then one header per member, then the byte strings.
    // For the text {} and one member pdf holding 1, 2, 3 that is 4+2+4+4+3+4+4 = 25 bytes of
    // framing and 3 of content.
    Body body;
    body.number(static_cast<std::uint32_t>(json.size())).text(json).number(static_cast<std::uint32_t>(members.size()));
    for (const ByteMember& member : members) {
      body.number(static_cast<std::uint32_t>(member.key.size())).text(member.key);
      // The top bit marks a list and the other 31 bits count its strings, so a list of one
      // (0x80000001) stays distinct from a single value (1).
      body.number((member.list ? 0x8000'0000U : 0U) | static_cast<std::uint32_t>(member.values.size()));
      for (const Bytes& value : member.values) body.number(static_cast<std::uint32_t>(value.size()));
    }
    // The contents come in a second pass, after the headers of all members, so a reader knows each
    // size before the first content byte arrives.
    for (const ByteMember& member : members)
      for (const Bytes& value : member.values) body.bytes(value);
    return body;
  }
  // A reference into this object. Called on a temporary, as in Body::of(...).get(), the result
  // must be copied within the same statement; a reference kept longer would dangle.
  const Bytes& get() const { return bytes_; }

 private:
  Bytes bytes_;
};

bool same(const shell::JsonText& read, std::string_view json, const std::vector<ByteMember>& members) {
  // The member counts are compared first, so the loop below can index both sides by the same i.
  if (read.text != json || read.byte_members.size() != members.size()) return false;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ByteMember& a = read.byte_members[i];
    const ByteMember& b = members[i];
    if (a.key != b.key || a.list != b.list || a.values != b.values) return false;
  }
  return true;
}

// Through room() and advance(), at most `chunk` bytes at a time.
shell::JsonText read_in_chunks(const Bytes& body, std::size_t chunk, std::size_t limit = 1 << 20) {
  // Room is asked for anew on each pass, filled, then reported through advance(). A body that ends
  // early leaves the loop with nothing left to feed, so its refusal has to come from take().
  CallBodyReader reader(limit);
  std::size_t at = 0;
  while (!reader.complete()) {
    const auto room = reader.room();
    // The smallest of three limits: what the reader wants next, the chunk under test, and what is
    // left of the body. Zero means no progress is possible, and the loop must stop there or it
    // would spin forever.
    const std::size_t count = std::min({room.size(), chunk, body.size() - at});
    if (count == 0) break;
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), count, room.begin());
    reader.advance(count);
    at += count;
  }
  if (at != body.size()) reader.feed(std::span(body).subspan(at));  // past the end: the reader refuses
  return reader.take();
}

TEST(CallBody, WhatTheTransportWritesIsReadBackHoweverTheBytesArrive) {
  Bytes large(200'000);
  // The i / 256 term shifts the pattern by one every 256 bytes: byte 0 is 0 but byte 256 is 1
  // (1793 modulo 256). Without it each block of 256 would be alike, and a block read into the
  // wrong place would go unnoticed.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  // The edge cases are an empty text, a single value of no bytes, a list of no strings, and an
  // empty string between two filled ones; none of them may be lost or merged.
  const struct {
    std::string json;
    std::vector<ByteMember> members;
  } bodies[] = {
      {R"({"id":"x"})", {}},
      {"", {}},
      {"{}", {{"bytes", false, {{}}}}},
      {R"({"id":"é"})", {{"pdf", false, {large}}, {"parts", true, {{1, 2}, {}, large, {255}}}}},
      {"{}", {{"parts", true, {}}}},
  };
  for (const auto& [json, members] : bodies) {
    const Bytes body = Body::of(json, members).get();
    SCOPED_TRACE(json + " with " + std::to_string(members.size()) + " members");
    EXPECT_TRUE(same(app::read_call_body(body, 1 << 20), json, members));
    // Chunks of 1 split every length field, chunks of 3 fall out of step with the 4-byte lengths,
    // and 4096 can take a small field whole while cutting the large strings.
    for (const std::size_t chunk : {1, 3, 4096})
      EXPECT_TRUE(same(read_in_chunks(body, chunk), json, members)) << "in chunks of " << chunk;
  }
}

TEST(CallBody, WhatIsNoCallBodyIsRefused) {
  const Bytes whole = Body::of("{}", {{"pdf", false, {{1, 2, 3}}}}).get();
  // Where a count or length is itself the fault (1025, 257, 100001), nothing follows it. The
  // refusal must therefore come on reading that number, else the body would be reported as ending
  // early.
  const struct {
    const char* what;
    Bytes body;
    std::string refusal;
  } cases[] = {
      {"empty", {}, "the body ends early"},
      {"cut in its text", Body().number(10).text("{}").get(), "the body ends early"},
      {"cut in a byte string", Bytes(whole.begin(), whole.end() - 1), "the body ends early"},
      {"bytes after the end", Body::of("{}", {{"pdf", false, {{1, 2, 3}}}}).bytes({0}).get(),
       "bytes after the end of the body"},
      {"no list, two strings", Body().number(2).text("{}").number(1).number(1).text("a").number(2).get(),
       "a byte member that is no list holds one byte string"},
      {"no list, no string", Body().number(2).text("{}").number(1).number(1).text("a").number(0).get(),
       "a byte member that is no list holds one byte string"},
      {"a name of no length", Body().number(2).text("{}").number(1).number(0).get(),
       "a byte member's name is empty or too long"},
      {"a name too long", Body().number(2).text("{}").number(1).number(1025).get(),
       "a byte member's name is empty or too long"},
      {"a name twice", Body::of("{}", {{"a", false, {{1}}}, {"a", false, {{2}}}}).get(), "a byte member is given twice"},
      {"too many members", Body().number(2).text("{}").number(257).get(), "257 byte members, more than the 256 allowed"},
      {"too many byte strings", Body().number(2).text("{}").number(1).number(1).text("a").number(0x8000'0000U | 100'001).get(),
       "more than 100000 byte strings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second size exceeds the body, so only the reader's own room() sets the steps. The
    // refusal must read the same either way.
    for (const std::size_t chunk : {std::size_t{1}, c.body.size() + 1}) {
      try {
        read_in_chunks(c.body, chunk);
        ADD_FAILURE() << "read";
      } catch (const CallBodyError& error) {
        EXPECT_EQ(error.what(), c.refusal);
        EXPECT_FALSE(error.declared().has_value());
      }
    }
  }
}

// A size past the bound is refused when it is declared, before room is made
// for it, with what the body declared so far.
TEST(CallBody, ASizePastTheBoundIsRefusedWhenDeclared) {
  // The first two bodies stop right after the oversized length, so no content is there to trigger
  // the refusal. In the third, 600 and 400 each fit within 1000, but with 31 bytes of framing the
  // total is 1031.
  const struct {
    const char* what;
    Bytes body;
    std::size_t declared;
  } cases[] = {
      {"its text", Body().number(1000).get(), 4 + 1000},
      {"a byte string", Body().number(2).text("{}").number(1).number(3).text("pdf").number(1).number(1000).get(),
       4 + 2 + 4 + 4 + 3 + 4 + 4 + 1000},
      {"the sum of them", Body::of("{}", {{"parts", true, {Bytes(600), Bytes(400)}}}).get(), 4 + 2 + 4 + 4 + 5 + 4 + 8 + 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CallBodyReader reader(1000);
    try {
      reader.feed(c.body);
      ADD_FAILURE() << "read";
    } catch (const CallBodyError& error) {
      // Asserted rather than expected, because the next line dereferences the optional.
      ASSERT_TRUE(error.declared().has_value());
      EXPECT_EQ(*error.declared(), c.declared);
      EXPECT_EQ(error.what(), std::string("the body declares more than the 1000 bytes allowed"));
    }
  }
  // Exactly the bound is a body.
  const Bytes at_bound = Body::of("{}", {{"pdf", false, {Bytes(1000 - 25)}}}).get();
  // The 25 bytes subtracted above are the framing of a single member named pdf; this check fails
  // first if that sum no longer fits the layout.
  ASSERT_EQ(at_bound.size(), 1000U);
  EXPECT_NO_THROW(app::read_call_body(at_bound, 1000));
}

// With the body's size known, as both hosts know it, a size declared past
// what the body holds is refused at once: no room is made for it, and the
// peak memory of the read stays near the body's own size.
TEST(CallBody, ASizePastWhatTheBodyHoldsIsRefusedBeforeRoomIsMade) {
  // Must stay below shell::max_call_payload: past it the refusal would be the one about the bound,
  // which carries a declared size, and the check for none below would fail.
  constexpr std::uint32_t huge = 800'000'000;
  const Bytes small = Body::of("{}", {{"pdf", false, {Bytes(1000)}}}).get();
  // The count of 100000 is itself allowed, so that body is refused for the 400000 bytes of lengths
  // it lacks. The last case stops where the member count should start.
  const struct {
    const char* what;
    Bytes body;
  } cases[] = {
      {"a text in 4 bytes", Body().number(huge).get()},
      {"a text in 1 MiB", Body().number(huge).bytes(Bytes(1 << 20, '{')).get()},
      {"a byte string", Body().number(2).text("{}").number(1).number(3).text("pdf").number(1).number(huge).get()},
      {"many byte strings", Body().number(2).text("{}").number(1).number(1).text("p").number(0x8000'0000U | 100'000).get()},
      {"a byte string one byte past", Bytes(small.begin(), small.end() - 1)},
      {"less than a length", Body().number(2).text("{}").get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The peak is reset before each read, so an earlier case cannot hide or inflate this one. The
    // case bodies are already allocated by then and count in the starting figure.
    ASSERT_TRUE(peak::reset());
    const std::size_t before = peak::resident();
    try {
      app::read_call_body(c.body, shell::max_call_payload);
      ADD_FAILURE() << "read";
    } catch (const CallBodyError& error) {
      EXPECT_FALSE(error.declared().has_value()) << error.what();
    }
    // Twice the body plus 4 MiB of slack: 6 MiB for the 1 MiB body, far below the 800 MB it
    // declares.
    EXPECT_LT(peak::memory(), before + 2 * c.body.size() + (std::size_t{4} << 20));
  }
  // The same body uncut is read, so the one-byte-short case above was refused for its missing byte
  // alone.
  EXPECT_TRUE(same(app::read_call_body(small, shell::max_call_payload), "{}", {{"pdf", false, {Bytes(1000)}}}));
}

TEST(CallBody, AnswersAsHttp) {
  using shell::Answer;
  // An empty binary answer still goes out as 200 with the octet-stream type. Both failures are
  // 400, and the content type tells a plain message from a structured error.
  const struct {
    Answer answer;
    int status;
    std::string_view type;
    std::string text;
    Bytes bytes;
  } cases[] = {
      {Answer::value(R"({"a":1})"), 200, "application/json", R"({"a":1})", {}},
      {Answer::binary({0, 1, 255}), 200, "application/octet-stream", "", {0, 1, 255}},
      {Answer::binary({}), 200, "application/octet-stream", "", {}},
      {Answer::failure_text("Command x not found"), 400, "text/plain; charset=utf-8", "Command x not found", {}},
      {Answer::failure(domain::AppError::validation("Nom invalide.")), 400, "application/json",
       R"({"code":"Validation","message":"Nom invalide."})", {}},
  };
  for (const auto& c : cases) {
    const app::HttpAnswer wire = app::http_answer(c.answer);
    EXPECT_EQ(wire.status, c.status);
    EXPECT_EQ(wire.content_type, c.type);
    EXPECT_EQ(wire.text, c.text);
    EXPECT_EQ(wire.bytes, c.bytes);
  }
}

}  // namespace call_wire_test
