/*
 * These tests pin the sealed file format and its refusals, first through a context in memory and
 * then through files on disk. A sealed file is a 40-byte prefix, data chunks of up to 65536
 * plaintext bytes, and a terminal chunk of length 0; each chunk adds 32 bytes to its plaintext.
 * The damage tests cut a good file at chunk borders, rebuild it with one defect and expect each
 * reader to refuse it. Reading from disk needs the directory registered with the context first,
 * otherwise the sealed bytes would be taken as plain content.
 */
#include "fixtures.hpp"

#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"

#include <gmock/gmock.h>

#include <functional>

namespace sealed_file_test {

using namespace storage_test;
using local_storage::sealed::chunk_overhead;
using local_storage::sealed::prefix_size;
using testing::ElementsAreArray;

TEST(SealedFile, EncodeFillsChunksAndEndsWithTheTerminalChunk) {
  const auto context = make_context();
  struct Case {
    std::size_t size;
    std::size_t file_size;
    std::vector<std::uint32_t> lengths;
  };
  // The sizes follow 40 + plaintext + 32 per chunk, terminal chunk included. One byte gives 40 +
  // 33 + 32 = 105. A full 65536 bytes still fit one data chunk, 40 + 65568 + 32 = 65640, and one
  // byte more opens a second, giving 65673. Empty content has the terminal chunk alone, 72 bytes.
  const Case cases[] = {
      {0, 72, {0}},
      {1, 105, {1, 0}},
      {65536, 65640, {65536, 0}},
      {65537, 65673, {65536, 1, 0}},
      {3 * 65536 + 100, 40 + 3 * 65536 + 100 + 4 * 32 + 32, {65536, 65536, 65536, 100, 0}},
  };
  for (const Case& c : cases) {
    const Bytes plaintext = random_bytes(c.size, static_cast<std::uint32_t>(c.size));
    const Bytes file = context->encode(plaintext);
    EXPECT_EQ(file.size(), c.file_size) << c.size;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "CVSAEAD2");
    EXPECT_THAT(chunk_lengths(file), ElementsAreArray(c.lengths)) << c.size;
    EXPECT_EQ(context->decode(file, c.size), plaintext) << c.size;
  }
}

TEST(SealedFile, EveryEncodingDrawsAFreshHeaderAndNonces) {
  const auto context = make_context();
  const Bytes plaintext = bytes_of("même contenu");
  const Bytes first = context->encode(plaintext);
  const Bytes second = context->encode(plaintext);
  // Bytes 0 to 7 are the fixed magic, so the comparison starts at 8 and covers the remaining 32
  // bytes of the prefix.
  EXPECT_FALSE(std::equal(first.begin() + 8, first.begin() + 40, second.begin() + 8));
  // The first chunk starts at 40 with its 4-byte length, equal in both files; the 12 bytes after
  // it, 44 to 55, are the nonce.
  EXPECT_FALSE(std::equal(first.begin() + 44, first.begin() + 56, second.begin() + 44));
}

TEST(SealedFile, LimitBindsThePlaintextLength) {
  const auto context = make_context();
  const Bytes plaintext = random_bytes(70000);
  const Bytes file = context->encode(plaintext);
  EXPECT_EQ(context->decode(file, 70000), plaintext);
  // The limit counts plaintext, not stored bytes: this file takes 40 + 70000 + 3 * 32 = 70136
  // bytes, yet a limit of 70000 admits it and 69999 does not.
  EXPECT_TRUE(fails_sealed([&] { context->decode(file, 69999); }));
  EXPECT_TRUE(context->decode(context->encode({}), 0).empty());
}

// Byte ranges of a sealed file: [start, end) of chunk `index`.
struct ChunkSpan {
  std::size_t start;
  std::size_t end;
};

// Walks the length fields from the end of the prefix. A first chunk of 65536 bytes spans [40,
// 65608), and the next one starts at 65608. It relies on a well-formed file, so it is applied to
// the good original and not to the damaged copies.
std::vector<ChunkSpan> chunk_spans(const Bytes& file) {
  std::vector<ChunkSpan> spans;
  std::size_t position = prefix_size;
  for (std::uint32_t length : chunk_lengths(file)) {
    spans.push_back({position, position + length + chunk_overhead});
    position += length + chunk_overhead;
  }
  return spans;
}

// Keeps the prefix of `file` and appends the given ranges in the order listed, so each piece stays
// intact and only the sequence of chunks is wrong. A range may be repeated or left out.
Bytes splice(const Bytes& file, const std::vector<std::pair<std::size_t, std::size_t>>& pieces) {
  Bytes out(file.begin(), file.begin() + prefix_size);
  for (auto [start, end] : pieces) out.insert(out.end(), file.begin() + start, file.begin() + end);
  return out;
}

// Every way of damaging `file` (2 full data chunks, one of 300 bytes, the
// terminal chunk) that the readers must refuse; `other` is another file of
// the same profile.
std::vector<std::pair<std::string, Bytes>> altered_files(const Bytes& file, const Bytes& other) {
  const auto chunk = chunk_spans(file);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function has
  // one to return.
  EXPECT_EQ(chunk.size(), 4u);
  const auto whole = [&](std::size_t i) { return std::pair{chunk[i].start, chunk[i].end}; };
  const auto changed = [&](const std::function<void(Bytes&)>& change) {
    // Each change works on its own copy, so the defects don't add up from one case to the next.
    Bytes out = file;
    change(out);
    return out;
  };
  // Two of the cases below alter a length field, which is big-endian. Chunk 2 holds 300 bytes, 00
  // 00 01 2C; setting its third byte to 0x10 makes 0x102C = 4140, allowed as a length but more
  // than what is left of the file.
  std::vector<std::pair<std::string, Bytes>> out = {
      {"empty", {}},
      {"header cut", Bytes(file.begin(), file.begin() + 39)},
      {"prefix only", Bytes(file.begin(), file.begin() + 40)},
      {"71 bytes", Bytes(file.begin(), file.begin() + 71)},
      {"terminal chunk removed", Bytes(file.begin(), file.begin() + chunk[3].start)},
      {"cut inside a data chunk", Bytes(file.begin(), file.begin() + chunk[2].end - 1)},
      {"cut inside the terminal chunk", Bytes(file.begin(), file.end() - 1)},
      {"byte after the terminal chunk", changed([](Bytes& b) { b.push_back(0); })},
      {"terminal chunk twice", splice(file, {whole(0), whole(1), whole(2), whole(3), whole(3)})},
      {"data chunks swapped", splice(file, {whole(1), whole(0), whole(2), whole(3)})},
      {"data chunk duplicated", splice(file, {whole(0), whole(0), whole(2), whole(3)})},
      {"data chunk dropped", splice(file, {whole(0), whole(2), whole(3)})},
      {"early terminal chunk", splice(file, {whole(0), whole(3)})},
      {"chunk from another file",
       changed([&](Bytes& b) {
         std::copy(other.begin() + chunk[1].start, other.begin() + chunk[1].end, b.begin() + chunk[1].start);
       })},
      {"header from another file", changed([&](Bytes& b) { std::copy(other.begin() + 8, other.begin() + 40, b.begin() + 8); })},
      {"length over 65,536",
       changed([&](Bytes& b) {
         // The stored length of a full chunk is 00 01 00 00, so this byte keeps its value and the
         // next line alone brings the field to 00 01 00 01, one over the maximum.
         b[chunk[0].start + 1] = 0x01;
         b[chunk[0].start + 3] = 0x01;  // 65,537
       })},
      {"length running past the end", changed([&](Bytes& b) { b[chunk[2].start + 2] = 0x10; })},
      {"other magic", changed([](Bytes& b) { b[7] = '1'; })},
  };
  // One flipped bit anywhere: every byte of the prefix, of the first chunk's
  // fields and of the terminal chunk, and spread over the ciphertexts.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < prefix_size + 40; ++i) positions.push_back(i);
  for (std::size_t i = chunk[3].start; i < file.size(); ++i) positions.push_back(i);
  // A step of 997 takes 132 samples between offset 80 and the terminal chunk at 131508, which
  // reaches all three ciphertexts without trying every byte.
  for (std::size_t i = prefix_size + 40; i < chunk[3].start; i += 997) positions.push_back(i);
  for (std::size_t position : positions)
    out.emplace_back("bit flipped at " + std::to_string(position), changed([&](Bytes& b) { b[position] ^= 0x10; }));
  return out;
}

// Whole in memory (decode) and read from disk chunk by chunk (read, in pieces,
// length),
// the same files are refused, and the stored bytes stay as they were.
TEST(SealedFile, AlteredFilesAreRefused) {
  const auto context = make_context();
  const Bytes plaintext = random_bytes(2 * 65536 + 300);
  const Bytes file = context->encode(plaintext);
  // The other file has the same plaintext and context, so its chunks lie at the same offsets and
  // can be copied across. What tells the files apart is what each encoding draws afresh.
  const auto cases = altered_files(file, context->encode(plaintext));

  ScratchDir dir;
  local_storage::register_directory(dir.path(), context);
  put_file(dir / "whole.bin", file);
  // The intact file must read back first. With that, and a limit of 1048576 bytes against 131372
  // of plaintext, the refusals below come from the damage and not from the setup or the limit.
  ASSERT_EQ(local_storage::read(dir / "whole.bin", 1 << 20), plaintext);
  ASSERT_EQ(pieced(dir / "whole.bin", 1 << 20), plaintext);
  EXPECT_TRUE(fails_sealed([&] { pieced(dir / "whole.bin", plaintext.size() - 1); }));
  for (const auto& [name, altered] : cases) {
    EXPECT_TRUE(fails_sealed([&] { context->decode(altered, 1 << 20); })) << name;
    put_file(dir / "altered.bin", altered);
    EXPECT_TRUE(fails_sealed([&] { local_storage::read(dir / "altered.bin", 1 << 20); })) << name;
    EXPECT_TRUE(fails_sealed([&] { pieced(dir / "altered.bin", 1 << 20); })) << name;
    EXPECT_TRUE(fails_sealed([&] { local_storage::length(dir / "altered.bin"); })) << name;
    EXPECT_EQ(file_bytes(dir / "altered.bin"), altered) << name;
  }
}

TEST(SealedFile, IntoAReusedBufferGivesTheSameFileAndPlaintext) {
  const auto context = make_context();
  const Bytes long_text = random_bytes(3 * 65536 + 7);
  const Bytes short_text = bytes_of("fiche");
  Bytes file;
  Bytes plaintext;
  // Long, short, long: the second pass would show leftovers of a longer content, the third a
  // buffer that fails to grow again.
  for (const Bytes* text : {&long_text, &short_text, &long_text}) {
    context->encode_into(*text, file);
    // Only the sizes can be compared, as two encodings of the same text differ in their bytes.
    EXPECT_EQ(file.size(), context->encode(*text).size());
    EXPECT_EQ(context->decode(file, text->size()), *text);
    context->decode_into(file, text->size(), plaintext);
    EXPECT_EQ(plaintext, *text);
  }
  // A refused file leaves the buffer empty, its previous plaintext gone.
  file.back() ^= 1;
  EXPECT_TRUE(fails_sealed([&] { context->decode_into(file, 1 << 20, plaintext); }));
  EXPECT_TRUE(plaintext.empty());
}

// One argument changes at a time, so the binding text and the key are each shown to matter alone.
// The last check decodes with a separately built context of equal arguments: nothing from the
// encoding object is needed.
TEST(SealedFile, AnotherBindingOrKeyIsRefused) {
  const Bytes file = make_context(7, "profile-1")->encode(bytes_of("plan de voie"));
  EXPECT_TRUE(fails_sealed([&] { make_context(7, "profile-2")->decode(file, 100); }));
  EXPECT_TRUE(fails_sealed([&] { make_context(8, "profile-1")->decode(file, 100); }));
  EXPECT_EQ(make_context(7, "profile-1")->decode(file, 100), bytes_of("plan de voie"));
}

TEST(SealedFile, BindingIsTheSha256OfTheText) {
  const auto context = make_context(7, "identifiant-é");
  EXPECT_EQ(context->binding(), common::sha256(std::string_view("identifiant-é")));
}

}  // namespace sealed_file_test
