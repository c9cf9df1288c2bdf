// Geo source chunks: the form on every road and inside a payload, the nine
// tests of a chunk, its entity identifier, the cutting of a file and its
// reassembly.
#include "sync_protocol/geo.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace geo_source_test {

using roads::Road;
using sync_protocol::geo::GeoSource;
namespace geo = sync_protocol::geo;

constexpr std::string_view SOURCE = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The names stand in the order in which the record is written and in which its array form is read.
// It is a std::string so that the expected errors can be joined with +.
const std::string FIELDS = "expected one of `sourceId`, `name`, `hash`, `kind`, `size`, `index`, `data`";

// The bytes depend on the position only, so every run sees the same file; byte 8 is 8 * 131 + 1 =
// 1049, kept as 25. The i / 7 term matters: i * 131 alone repeats every 256 bytes, which would
// make all full chunks equal. With it, the byte one chunk of 262,144 further on is higher by 73 or
// 74, modulo 256.
std::vector<std::uint8_t> file_of(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
  return bytes;
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  // The view is given its length, so zero bytes in the file are hashed like any others and do not
  // end it.
  return common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

geo::SourceFile source_file(const std::vector<std::uint8_t>& bytes) {
  // The hash covers the whole file, not one chunk, so all chunks cut from it carry the same value.
  // Reassembly depends on that.
  return {*common::Uuid::parse(SOURCE), "plan.pdf", hex_of(bytes), "pdf"};
}

std::vector<GeoSource> chunks_of(const std::vector<std::uint8_t>& bytes) {
  return geo::cut_source(source_file(bytes), bytes);
}

// A chunk written by hand: `members` in place of the defaults before "data".
std::string chunk_text(std::string_view members = R"("name":"a.pdf","hash":"$H","kind":"pdf","size":3,"index":0)") {
  std::string text = R"({"sourceId":")" + std::string(SOURCE) + R"(",)" + std::string(members) + R"(,"data":"AAEC"})";
  // Only the first "$H" is replaced, by a hash of 64 letters "a", which keeps the rows short. The
  // data "AAEC" stands for the three bytes 0, 1 and 2 and so agrees with the default size 3.
  const std::size_t at = text.find("$H");
  if (at != std::string::npos) text.replace(at, 2, std::string(64, 'a'));
  return text;
}

TEST(GeoSourceRecord, ReadsTheSevenMembersStrictlyOnEveryRoad) {
  const std::string written = chunk_text();
  const std::string hash(64, 'a');
  // The reader takes the members in any order and an upper-case identifier, but the output has one
  // fixed order and lower case. Sizes must be written as whole numbers: 3e0 is refused although it
  // equals 3, and 18446744073709551616, one above the 64-bit range, is reported as a floating
  // point number. The repeated "name" row also carries the text in which the last value won.
  const Road cases[] = {
      {written, written},
      {R"({"data":"AAEC","index":0,"size":3,"kind":"pdf","hash":")" + hash +
           R"(","name":"a.pdf","sourceId":"0F8FAD5B-D9CB-469F-A165-70867728950E"})",
       written},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e","a.pdf",")" + hash + R"(","pdf",3,0,"AAEC"])", written},
      {chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","size":3,"index":0,"page":1)"),
       "error: unknown field `page`, " + FIELDS},
      {chunk_text(R"("name":"a.pdf","name":"b.pdf","hash":"$H","kind":"pdf","size":3,"index":0)"),
       "error: duplicate field `name`",
       chunk_text(R"("name":"b.pdf","hash":"$H","kind":"pdf","size":3,"index":0)")},
      {R"({"name":"a.pdf","hash":")" + hash + R"(","kind":"pdf","size":3,"index":0,"data":"AAEC"})",
       "error: missing field `sourceId`"},
      {chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","index":0)"), "error: missing field `size`"},
      {R"({"sourceId":null,"name":"a.pdf","hash":")" + hash + R"(","kind":"pdf","size":3,"index":0,"data":"AAEC"})",
       "error: invalid type: null, expected a formatted UUID string"},
      {chunk_text(R"("name":null,"hash":"$H","kind":"pdf","size":3,"index":0)"),
       "error: invalid type: null, expected a string"},
      {chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","size":1.5,"index":0)"),
       "error: invalid type: floating point `1.5`, expected u64"},
      {chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","size":-1,"index":0)"),
       "error: invalid value: integer `-1`, expected u64"},
      {chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","size":3e0,"index":0)"),
       "error: invalid type: floating point `3.0`, expected u64"},
      {chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","size":18446744073709551616,"index":0)"),
       "error: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","size":"3","index":0)"),
       "error: invalid type: string \"3\", expected u64"},
      {R"({"sourceId":"nil","name":"a.pdf","hash":")" + hash + R"(","kind":"pdf","size":3,"index":0,"data":"AAEC"})",
       "error: UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-fA-F-], found `n` at 1"},
      {"[]", "error: invalid length 0, expected struct GeoSource with 7 elements"},
      {"\"chunk\"", "error: invalid type: string \"chunk\", expected struct GeoSource"},
  };
  EXPECT_ROADS(GeoSource, cases);
}

// A received payload may give its data before its kind; the rule is the same.
TEST(GeoSourceRecord, TravelsAsAPayloadWhoseCheckIsTheChunksRule) {
  const std::string chunk = chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","size":3,"index":0)");
  const std::string written = R"({"kind":"geo_source","data":)" + chunk + "}";
  // The same chunk in both member orders; the output must put "kind" first in either case.
  for (const std::string& input : {written, R"({"data":)" + chunk + R"(,"kind":"geo_source"})"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(roads::from_text<sync_protocol::Payload>(input), written);
    EXPECT_EQ(roads::from_content<sync_protocol::Payload>(input), written);
    EXPECT_EQ(roads::from_value<sync_protocol::Payload>(input), written);
    const auto payload = common::from_text<sync_protocol::Payload>(input);
    EXPECT_TRUE(payload.validate());
  }
  // Size 4 against three bytes of data is well formed, so reading succeeds and only validate()
  // refuses it.
  const std::string wrong_size = chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","size":4,"index":0)");
  EXPECT_FALSE(common::from_text<sync_protocol::Payload>(R"({"data":)" + wrong_size + R"(,"kind":"geo_source"})").validate());
  // A negative size fails earlier, while reading, so there is no payload to validate. The error
  // must be the one the bare record gives, even though the data came before the kind.
  EXPECT_EQ(roads::without_place(roads::from_text<sync_protocol::Payload>(
                R"({"data":)" + chunk_text(R"("name":"a.pdf","hash":"$H","kind":"pdf","size":-1,"index":0)") +
                R"(,"kind":"geo_source"})")),
            "error: invalid value: integer `-1`, expected u64");
}

TEST(GeoSourceCheck, AppliesItsNineTests) {
  const std::vector<std::uint8_t> three = {0, 1, 2};
  // The rows start from a chunk the library cut itself: size 3, index 0, data "AAEC".
  const GeoSource small = *geo::cut_chunk(source_file(three), three, 0);
  // One byte more than a chunk gives the smallest file with two chunks: a full one and a last one
  // holding a single byte.
  const std::vector<std::uint8_t> two_chunks = file_of(geo::chunk_bytes + 1);
  const std::vector<GeoSource> pair = chunks_of(two_chunks);
  const struct {
    // Each function spoils a copy of the small chunk. Its three bytes make one chunk, so index 1
    // is already out of range, and UINT64_MAX shows that the index must be refused even where
    // multiplying it by the chunk length would overflow. Names are measured in bytes: 128 two-byte
    // characters make 256 and fail.
    std::function<void(GeoSource&)> change;
    bool valid;
    const char* what;
  } cases[] = {
      {[](GeoSource&) {}, true, "as cut"},
      {[](GeoSource& c) { c.size = 0; }, false, "size 0"},
      {[](GeoSource& c) { c.size = geo::max_source_bytes + 1; }, false, "size 104,857,601"},
      {[](GeoSource& c) { c.index = 1; }, false, "index beyond the count"},
      {[](GeoSource& c) { c.index = UINT64_MAX; }, false, "the largest index"},
      {[](GeoSource& c) { c.name = ""; }, true, "empty name"},
      {[](GeoSource& c) { c.name = ".."; }, true, "two dots"},
      {[](GeoSource& c) { c.name = std::string(255, 'n'); }, true, "name of 255 bytes"},
      {[](GeoSource& c) { c.name = std::string(256, 'n'); }, false, "name of 256 bytes"},
      {[](GeoSource& c) { c.name = roads::repeat("é", 128); }, false, "128 two-byte characters"},
      {[](GeoSource& c) { c.name = "a/b.pdf"; }, false, "slash"},
      {[](GeoSource& c) { c.name = "a\\b.pdf"; }, false, "backslash"},
      {[](GeoSource& c) { c.name = std::string("a\0b", 3); }, false, "NUL"},
      {[](GeoSource& c) { c.kind = "md"; }, true, "md"},
      {[](GeoSource& c) { c.kind = "jpg"; }, true, "jpg"},
      {[](GeoSource& c) { c.kind = "jpeg"; }, true, "jpeg"},
      {[](GeoSource& c) { c.kind = "xlsx"; }, true, "xlsx"},
      {[](GeoSource& c) { c.kind = "PDF"; }, false, "PDF"},
      {[](GeoSource& c) { c.kind = "Pdf"; }, false, "Pdf"},
      {[](GeoSource& c) { c.kind = "jpe"; }, false, "jpe"},
      {[](GeoSource& c) { c.kind = "tif"; }, false, "tif"},
      {[](GeoSource& c) { c.kind = "md "; }, false, "md and a space"},
      {[](GeoSource& c) { c.hash[10] = 'A'; }, false, "upper-case hash letter"},
      {[](GeoSource& c) { c.hash.pop_back(); }, false, "hash of 63"},
      {[](GeoSource& c) { c.hash[0] = 'g'; }, false, "hash letter g"},
      {[](GeoSource& c) { c.data = "AAE="; }, false, "one byte short"},
      {[](GeoSource& c) { c.data = "AAECAw=="; }, false, "one byte over"},
      {[](GeoSource& c) { c.data = "AAEC\n"; }, false, "line break"},
      {[](GeoSource& c) { c.data = "AA EC"; }, false, "space"},
      {[](GeoSource& c) {
         // The size is lowered to 2 to match what "AAE" would give, bytes 0 and 1, so only the
         // missing "=" is left to refuse.
         c.size = 2;
         c.data = "AAE";
       },
       false, "no padding"},
      {[](GeoSource& c) {
         // Two bytes take 16 of the 18 bits in three letters. "E" ends in 00, but "F" ends in 01,
         // so "AAF=" has a bit set that belongs to no byte. Refusing it leaves one accepted text
         // for the same bytes.
         c.size = 2;
         c.data = "AAF=";
       },
       false, "bits left over"},
      {[](GeoSource& c) {
         // These four letters would give three bytes in the URL-safe alphabet, so the size fits
         // and the alphabet is the reason for the refusal. The next row writes the same bits as
         // "+/+/" and passes.
         c.size = 3;
         c.data = "-_-_";
       },
       false, "URL-safe letters"},
      {[](GeoSource& c) {
         c.size = 3;
         c.data = "+/+/";
       },
       true, "plus and slash"},
  };
  for (const auto& c : cases) {
    GeoSource chunk = small;
    c.change(chunk);
    EXPECT_EQ(chunk.valid(), c.valid) << c.what;
  }
  EXPECT_TRUE(pair[0].valid());
  EXPECT_TRUE(pair[1].valid());
  // The borrowed data is sound base64. It fails because the last chunk of this file must hold
  // exactly one byte, not 262,144.
  GeoSource full_last = pair[1];
  full_last.data = pair[0].data;  // the last chunk carrying a full chunk's bytes
  EXPECT_FALSE(full_last.valid());
  GeoSource too_long = pair[0];
  too_long.data.append("AA==");  // 349,532 characters: never decoded
  EXPECT_FALSE(too_long.valid());
  // The shortest length beyond the limit, to test its edge.
  too_long.data.resize(geo::max_chunk_data + 1, 'A');
  EXPECT_FALSE(too_long.valid());
}

// The chunk has only its data set and would not pass valid(). bytes() looks at the data alone, so
// a caller that needs the size or index to fit must call valid() as well.
TEST(GeoSourceCheck, DecodesBytesStrictlyWithoutTheOtherTests) {
  GeoSource chunk;
  chunk.data = "AAECAw==";
  EXPECT_EQ(chunk.bytes(), (std::vector<std::uint8_t>{0, 1, 2, 3}));
  chunk.data = "AAECAw";
  EXPECT_EQ(chunk.bytes(), std::nullopt);
  chunk.data = "";
  // Empty data decodes to no bytes, which is a success and differs from the empty optional a
  // refused text gives.
  EXPECT_EQ(chunk.bytes(), std::vector<std::uint8_t>{});
}

TEST(GeoSourceEntity, IsDerivedFromTheSourceAndTheIndexAlone) {
  GeoSource chunk;  // the nil source
  // Written-out identifiers pin the derivation itself. Comparing two computed ones would not
  // notice a change that affects both alike.
  EXPECT_EQ(chunk.entity().to_string(), "e57911e1-7bf3-97fb-7eae-b76b6b940928");
  chunk.index = 1;
  EXPECT_EQ(chunk.entity().to_string(), "3d9cb6e5-5521-d418-9fca-0e30ce990260");
  const common::Uuid first = chunk.entity();
  // All members except the source and the index are changed here, and the identifier has to stay
  // what it was.
  chunk.name = "other.png";
  chunk.hash = std::string(64, 'f');
  chunk.kind = "png";
  chunk.size = 9;
  chunk.data = "AAAA";
  EXPECT_EQ(chunk.entity(), first);
  chunk.index = 10;
  EXPECT_NE(chunk.entity(), first);
  // The static function must agree with the method, so an identifier can be worked out without
  // having the chunk.
  EXPECT_EQ(chunk.entity(), GeoSource::entity_of(common::Uuid(), 10));
  chunk.source_id = *common::Uuid::parse(SOURCE);
  EXPECT_NE(chunk.entity(), GeoSource::entity_of(common::Uuid(), 10));
}

TEST(GeoSourceCutting, CutsAtTheChunkLengthAndTheLastTakesTheRest) {
  EXPECT_EQ(geo::chunk_count(0), 0u);
  EXPECT_EQ(geo::chunk_count(1), 1u);
  EXPECT_EQ(geo::chunk_count(geo::chunk_bytes), 1u);
  EXPECT_EQ(geo::chunk_count(geo::chunk_bytes + 1), 2u);
  // 104,857,600 bytes divided by 262,144 is exactly 400, so the last chunk, index 399, is a full
  // one starting at 104,595,456.
  EXPECT_EQ(geo::chunk_count(geo::max_source_bytes), 400u);
  const auto last = geo::chunk_range(geo::max_source_bytes, 399);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->offset, 399 * geo::chunk_bytes);
  EXPECT_EQ(last->length, geo::chunk_bytes);
  // The index counts from 0, so an index equal to the count is already outside. An empty file has
  // no range at all, not even for index 0.
  EXPECT_FALSE(geo::chunk_range(geo::max_source_bytes, 400));
  EXPECT_FALSE(geo::chunk_range(0, 0));

  const std::vector<std::uint8_t> one = file_of(geo::chunk_bytes);
  const std::vector<GeoSource> single = chunks_of(one);
  ASSERT_EQ(single.size(), 1u);
  // Base64 turns each started group of three bytes into four letters: 262,144 bytes make 87,382
  // groups, hence 349,528 letters.
  EXPECT_EQ(single[0].data.size(), 349'528u);
  EXPECT_TRUE(single[0].valid());
  // A file of exactly one chunk length has no second, empty chunk, so index 1 must fail.
  GeoSource moved = single[0];
  moved.index = 1;
  EXPECT_FALSE(moved.valid());

  const std::vector<std::uint8_t> file = file_of(geo::chunk_bytes + 1);
  const std::vector<GeoSource> two = chunks_of(file);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].bytes()->size(), geo::chunk_bytes);
  // The last chunk is encoded on its own. Its single byte gives two letters and two "=".
  EXPECT_EQ(two[1].data, common::base64_encode(std::span(file).last(1)));
  EXPECT_EQ(two[1].data.size(), 4u);
  EXPECT_TRUE(two[1].data.ends_with("=="));
  for (const GeoSource& chunk : two) {
    EXPECT_EQ(chunk.source_id, *common::Uuid::parse(SOURCE));
    EXPECT_EQ(chunk.size, file.size());
    EXPECT_EQ(chunk.hash, hex_of(file));
    EXPECT_TRUE(chunk.valid());
  }
  // Cutting one chunk alone must give the same record as cutting the whole file.
  EXPECT_EQ(geo::cut_chunk(source_file(file), file, 1), two[1]);
  EXPECT_FALSE(geo::cut_chunk(source_file(file), file, 2));
  // An empty file gives no chunks, and complete_source refuses an empty list below, so such a file
  // cannot make the trip.
  EXPECT_TRUE(geo::cut_source(source_file({}), {}).empty());
}

TEST(GeoSourceReassembly, GivesTheFileBackOnlyFromAllItsChunksInOrder) {
  // Two full chunks and five bytes, so that a first, a middle and a shorter last chunk can each be
  // spoiled.
  const std::vector<std::uint8_t> file = file_of(2 * geo::chunk_bytes + 5);
  const std::vector<GeoSource> chunks = chunks_of(file);
  // ASSERT stops the test here, because the rows below index up to the third chunk.
  ASSERT_EQ(chunks.size(), 3u);
  const auto whole = geo::complete_source(chunks);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bytes, file);
  EXPECT_EQ(whole->sha256, chunks[0].hash);

  const std::vector<std::uint8_t> small = {'%', 'P', 'D', 'F'};
  const auto one = geo::complete_source(chunks_of(small));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->bytes, small);
  EXPECT_EQ(one->sha256, hex_of(small));

  const struct {
    // The order given counts: swapped chunks are refused, not sorted. Giving one twice keeps the
    // number at three but repeats an index, so counting the chunks is not enough.
    std::function<void(std::vector<GeoSource>&)> change;
    const char* what;
  } cases[] = {
      {[](std::vector<GeoSource>& c) { c.clear(); }, "no chunk"},
      {[](std::vector<GeoSource>& c) { c.erase(c.begin() + 1); }, "one missing"},
      {[](std::vector<GeoSource>& c) { c.pop_back(); }, "the last missing"},
      {[](std::vector<GeoSource>& c) { std::swap(c[1], c[2]); }, "two swapped"},
      {[](std::vector<GeoSource>& c) { c[2] = c[1]; }, "one given twice"},
      {[](std::vector<GeoSource>& c) { c.push_back(c[2]); }, "an extra chunk"},
      {[](std::vector<GeoSource>& c) { c[1].source_id = common::Uuid(); }, "another source"},
      {[](std::vector<GeoSource>& c) { c[2].name = "b.pdf"; }, "another name"},
      {[](std::vector<GeoSource>& c) { c[1].kind = "png"; }, "another kind"},
      {[](std::vector<GeoSource>& c) { c[1].hash = std::string(64, '0'); }, "another hash"},
      {[](std::vector<GeoSource>& c) { c[2].size += 1; }, "another size"},
      {[](std::vector<GeoSource>& c) { c[0].kind = "gif"; }, "an invalid first chunk"},
      {[](std::vector<GeoSource>& c) { c[2].data = "AAAA"; }, "an invalid later chunk"},
      {[](std::vector<GeoSource>& c) {
         // The hash is changed in all chunks alike, so they still agree with each other and each
         // passes its own check. Only hashing the joined bytes reveals the difference.
         for (GeoSource& chunk : c) chunk.hash = std::string(64, '0');
       },
       "valid chunks that do not hash to their hash"},
      {[](std::vector<GeoSource>& c) {
         // The byte is changed in the decoded data and encoded again, so the text stays proper
         // base64 of the right length. Again only the digest of the whole can refuse it.
         std::vector<std::uint8_t> other = *c[1].bytes();
         other[0] ^= 1;
         c[1].data = common::base64_encode(other);
       },
       "one byte changed"},
  };
  for (const auto& c : cases) {
    // Each row spoils its own copy, so the good chunks stay intact for the next.
    std::vector<GeoSource> given = chunks;
    c.change(given);
    EXPECT_FALSE(geo::complete_source(given)) << c.what;
  }
}

}  // namespace geo_source_test
