/*
 * Small in-memory file lists are packed and the result is checked at two levels: the packed
 * entries with their hashes, and the bytes a table gives back after decompression. The HTML
 * scanner that finds inline scripts and styles is also run alone on a string. One case works on a
 * real folder, which it creates and removes itself.
 */
#include "app/packer/pack.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace packer_test {

using app::HashKind;
using app::packer::PackedHash;

TEST(AssetPacker, EveryEntryComesBackWhole) {
  // A fixed seed gives the same noise on every run. Noise hardly compresses and the numbered lines
  // compress very well, so both extremes pass through the packer, along with an empty file.
  std::mt19937 random(7);
  std::string noise(300'000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string text;
  while (text.size() < 1'500'000) text += "export const line = 'ligne de contrôle " + std::to_string(text.size()) + "';\n";
  const std::vector<app::packer::SourceFile> files{
      {"/index.html", "<p></p>"}, {"/empty.txt", ""}, {"/noise.bin", noise}, {"/assets/big.js", text}};

  app::testing::FixtureTable fixture(files);
  const app::AssetTable table = fixture.table();
  ASSERT_EQ(table.records().size(), files.size());
  EXPECT_TRUE(std::ranges::is_sorted(table.records(), {}, &app::AssetRecord::key));
  for (const auto& file : files) EXPECT_EQ(table.get(file.key), file.bytes) << file.key;
  EXPECT_EQ(table.get("/missing"), std::nullopt);
  EXPECT_EQ(table.get("/INDEX.HTML"), std::nullopt);
  const auto big = std::ranges::find(table.records(), "/assets/big.js", &app::AssetRecord::key);
  EXPECT_LT(big->size, text.size() / 10);

  for (const auto& record : table.records()) {
    // Window bits of a brotli stream header: 0xB in the low nibble is 2^22 - 16.
    ASSERT_FALSE(table.compressed(record).empty());
    EXPECT_EQ(table.compressed(record)[0] & 0x0F, 0x0B) << record.key;
  }
}

TEST(AssetPacker, ScriptFilesAreHashedAndSorted) {
  // Hashes are ordered by their own text, not by file key: /b.js comes before /a.mjs below because
  // "C" sorts before "l". The .css and .json files add nothing, and the page keeps its inline hash
  // apart from the script file hashes.
  const auto packed = app::packer::pack({
      {"/b.js", "console.log(1)"},
      {"/a.mjs", "self.onmessage=()=>{}"},
      {"/c.css", "body{}"},
      {"/index.html", "<script>window.x=1</script>"},
      {"/d.json", "{}"},
  });
  EXPECT_EQ(packed.script_hashes,
            (std::vector<PackedHash>{{HashKind::Script, "'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='"},
                                     {HashKind::Script, "'sha256-l9Xby1ANkU6jMz/vXLiCfFw7T+hE7Mdz0Gdz4gRdS+c='"}}));
  ASSERT_EQ(packed.pages.size(), 1u);
  EXPECT_EQ(packed.pages[0].key, "/index.html");
  EXPECT_EQ(packed.pages[0].hashes,
            (std::vector<PackedHash>{{HashKind::Script, "'sha256-hUmDl3yY/7GaaX+Zuy8aEy8IzxgpBs7xccqYHs2/7kQ='"}}));
}

TEST(AssetPacker, InlineScriptsAndStylesOfAPage) {
  // Tag names match in any case, a ">" inside a quoted attribute does not end the tag, and a
  // newline may follow the name. Scripts with a src have no inline text to hash, so five real
  // elements give three hashes, in page order.
  const std::string html =
      "<html><head><script type=\"module\" crossorigin src=\"/assets/app.js\"></script>"
      "<SCRIPT data-x='a>b'>window.x=1</SCRIPT>"
      "<style media=\"print\"> body { margin: 0 } </style>"
      "<scripts>not a tag</scripts><styled>no</styled>"
      "<script\nsrc=/x.js></script><script>alert(1)</script></head></html>";
  EXPECT_EQ(app::packer::inline_hashes(html),
            (std::vector<PackedHash>{
                {HashKind::Script, "'sha256-hUmDl3yY/7GaaX+Zuy8aEy8IzxgpBs7xccqYHs2/7kQ='"},
                {HashKind::Style, "'sha256-cyxbl8+qZN9WYsIBkoB5Fc1z1ThyfRJD5PPJfIbazjQ='"},
                {HashKind::Script, "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='"},
            }));
  EXPECT_TRUE(app::packer::inline_hashes("<p>no scripts</p><script src=\"/a.js\">").empty());
}

TEST(AssetPacker, ReadsAFolderIntoKeys) {
  const auto folder = std::filesystem::temp_directory_path() / ("packer-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "assets" / "deep");
  for (const auto* name : {"index.html", "assets/a.js", "assets/deep/b@2x.png"})
    std::ofstream(folder / name) << name;
  // The folder is deleted before the checks, so keys and bytes must already be in memory. Its
  // absence is also what makes the second read_folder call throw.
  const auto files = app::packer::read_folder(folder);
  std::filesystem::remove_all(folder);

  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].key, "/assets/a.js");
  EXPECT_EQ(files[1].key, "/assets/deep/b@2x.png");
  EXPECT_EQ(files[2].key, "/index.html");
  EXPECT_EQ(files[2].bytes, "index.html");
  EXPECT_THROW(app::packer::read_folder(folder), std::runtime_error);
  // Two files under one key are refused, since a lookup could return only one of them.
  EXPECT_THROW(app::packer::pack({{"/a", "1"}, {"/a", "2"}}), std::invalid_argument);
}

}  // namespace packer_test
