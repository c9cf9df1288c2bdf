// The vault in the keychain: the single-item form and its bounds, the older
// chunked form and its rules, the member rules of the record, the stored
// JSON's order without the photo, and the vault id.
#include "cloud/vault.hpp"
#include "tests/cloud/central_fixture.hpp"

#include "common/hash.hpp"
#include "common/uuid.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vault_test {

using central_testing::CentralWorkstation;
using central_testing::error_of;
using nlohmann::json;

// Checks the stored form of the vault by planting raw bytes under a keychain id with put and
// seeing what cloud::read_vault makes of them, and by reading back what save_vault and
// write_single leave there. The tests in the fixture share one id, and cloud::vault_bytes supplies
// the JSON that they pad, cut into chunks or alter before storing it. Damaged items must all end
// in the same error, the constant below, while a missing item is simply an empty result. The last
// test needs no keychain, since the id is computed from the configuration and the subject alone.
const domain::AppError refused = domain::AppError::storage(std::string(account::io_error_message));

class VaultItem : public CentralWorkstation {
 protected:
  const std::string id = cloud::vault_id(central_testing::config(), "sub-1");
  // Drops the vault and keeps only the error. An empty result therefore means that nothing was
  // thrown, which is also the case when no item exists, so a test has to store something first for
  // the answer to say anything about the bytes.
  std::optional<domain::AppError> read_error() {
    return error_of([&] { cloud::read_vault(id); });
  }
  // The vault JSON of `v` padded with spaces (whitespace after the object) to `size` bytes.
  static std::string padded(const cloud::Vault& v, std::size_t size) {
    std::string text(cloud::vault_bytes(v).text());
    // resize also shortens, so `size` must be at least the length of the JSON; a smaller one would
    // cut the object instead of padding it. Trailing spaces are legal JSON whitespace, which lets
    // a test reach an exact size without changing the vault that is read.
    text.resize(size, ' ');
    return text;
  }
};

TEST_F(VaultItem, ASavedVaultReadsBackWhole) {
  EXPECT_EQ(cloud::read_vault(id), std::nullopt) << "no item, no vault, no error";
  const cloud::Vault v = central_testing::vault();
  cloud::save_vault(id, v);
  const auto stored = item(id);
  ASSERT_TRUE(stored);
  // The explicit length 5 matters: built from the literal alone, the string would stop at the NUL
  // and compare four bytes only.
  EXPECT_EQ(stored->substr(0, 5), std::string("CVV2\0", 5));
  EXPECT_EQ(cloud::read_vault(id), v);
}

TEST_F(VaultItem, TheSingleItemFormsBounds) {
  cloud::vault::Native native;
  const cloud::Vault v = central_testing::vault();
  cloud::vault::write_single(native, id, padded(v, cloud::vault::max_json));
  // The item is the five-byte tag followed by the JSON: 131,077 - 5 leaves 131,072 bytes for
  // max_json. The bound counts the JSON without its tag and is itself still accepted.
  EXPECT_EQ(item(id)->size(), 131077u);
  EXPECT_EQ(cloud::read_vault(id), v);

  // A known value goes in first, so that the two refused writes, one byte too long and empty, can
  // be shown to leave the existing item as it was.
  put(id, "before");
  EXPECT_EQ(error_of([&] { cloud::vault::write_single(native, id, padded(v, cloud::vault::max_json + 1)); }), refused);
  EXPECT_EQ(error_of([&] { cloud::vault::write_single(native, id, ""); }), refused);
  EXPECT_EQ(item(id), "before") << "nothing written";

  struct Case {
    const char* what;
    std::string data;
  };
  // These items go in through put, past the checks of write_single, so it is the reader that must
  // refuse them. The oversized one is valid JSON with one space too many, hence only its length
  // can be the reason. The last differs from a good item by a single "x" after the object, where
  // spaces would have been accepted.
  const Case cases[] = {
      {"the tag alone", std::string("CVV2\0", 5)},
      {"a one-byte JSON", std::string("CVV2\0", 5) + "1"},
      {"the tag with a non-zero fifth byte", "CVV2x" + std::string(cloud::vault_bytes(v).text())},
      {"past 131,077 bytes", std::string("CVV2\0", 5) + padded(v, cloud::vault::max_json + 1)},
      {"trailing text", std::string("CVV2\0", 5) + std::string(cloud::vault_bytes(v).text()) + "x"},
  };
  for (const Case& c : cases) {
    put(id, c.data);
    EXPECT_EQ(read_error(), refused) << c.what;
  }
}

TEST_F(VaultItem, TheRecordsMemberRules) {
  json full = json::parse(cloud::vault_bytes(central_testing::vault()).text());
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    bool reads;
  };
  // Each change is made to a fresh copy of a complete record, so a row tests one difference.
  // Unknown members are tolerated both at the top and inside tokens; a required member that is
  // missing, or a number that arrives as text or negative, makes the whole record unreadable.
  const Case cases[] = {
      {"without device_proof", [](json& j) { j.erase("device_proof"); }, true},
      {"without organization and permit",
       [](json& j) {
         j.erase("organization");
         j.erase("permit");
       },
       true},
      {"with an extra member", [](json& j) { j["later"] = 1; }, true},
      {"tokens with an extra member", [](json& j) { j["tokens"]["scope"] = "openid"; }, true},
      {"without observed", [](json& j) { j.erase("observed"); }, false},
      {"without tokens.expires_in", [](json& j) { j["tokens"].erase("expires_in"); }, false},
      {"a text observed", [](json& j) { j["observed"] = "1"; }, false},
      {"a negative expires_in", [](json& j) { j["tokens"]["expires_in"] = -1; }, false},
  };
  for (const Case& c : cases) {
    json changed = full;
    c.change(changed);
    put(id, std::string("CVV2\0", 5) + changed.dump());
    // `reads` and the presence of an error are opposites: a row with true expects no error, a row
    // with false expects one.
    EXPECT_EQ(read_error().has_value(), !c.reads) << c.what;
  }
  json reduced = full;
  reduced.erase("device_proof");
  reduced.erase("organization");
  reduced.erase("permit");
  put(id, std::string("CVV2\0", 5) + reduced.dump());
  const auto read = cloud::read_vault(id);
  ASSERT_TRUE(read);
  // The optional members have two kinds of default: a missing device_proof becomes an empty
  // string, while organization and permit become nullopt.
  EXPECT_EQ(read->device_proof, "");
  EXPECT_EQ(read->organization, std::nullopt);
  EXPECT_EQ(read->permit, std::nullopt);
  std::string repeated = std::string("CVV2\0", 5) + full.dump();
  // Offset 6 is just behind the opening brace, as the tag takes offsets 0 to 4 and the brace 5.
  // The edit is made on the text because a json object holds one value per key and could not carry
  // a second "subject".
  repeated.insert(6, R"("subject":"sub-0",)");
  put(id, repeated);
  EXPECT_EQ(read_error(), refused) << "a repeated member";
}

TEST_F(VaultItem, TheStoredJsonIsOrderedAndLeavesThePhotoOut) {
  cloud::Vault v = central_testing::vault();
  v.principal["photo"] = "data:image/png;base64,AAAA";
  // Optional values that are not set still appear in the text, as null, which the searches for
  // "permit":null and "id_token":null below rely on.
  v.permit.reset();
  v.tokens.id_token.reset();
  const std::string text(cloud::vault_bytes(v).text());
  EXPECT_TRUE(text.starts_with(R"({"access_expires":1800000300,"device":")")) << text;
  EXPECT_NE(text.find(R"("organization":"org-1","permit":null,"principal":{"displayName":"Anne Martin","firstName")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("tokens":{"access_token":"access-abc","expires_in":300,"id_token":null,"refresh_token")"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("photo"), std::string::npos);
  // The photo is removed only as a direct member of a principal that is an object. In an array the
  // same key is left alone, even inside an object that the array holds.
  v.principal = json::array({"not", "an", "object", {{"photo", 1}}});
  EXPECT_NE(std::string(cloud::vault_bytes(v).text()).find(R"("principal":["not","an","object",{"photo":1}])"),
            std::string::npos);
}

TEST_F(VaultItem, TheOlderChunkedFormIsReadUnderItsRules) {
  const cloud::Vault v = central_testing::vault();
  const common::Uuid generation = common::Uuid::v4();
  // Writes the descriptor and the chunks of `text`; `chunks`, `digest` default to the right values.
  const auto store = [&](const std::string& text, std::optional<std::uint64_t> chunks = std::nullopt,
                         std::optional<std::string> digest = std::nullopt, std::size_t chunk = 2000,
                         std::string extra = "") {
    // Rounds up to whole chunks of 2,000 bytes: 2,000 gives 3,999 / 2,000 = 1, and 2,001 gives
    // 4,000 / 2,000 = 2. The divisor stays 2,000 even when `chunk` differs, so a case with larger
    // chunks passes its own count.
    const std::uint64_t count = (text.size() + 1999) / 2000;
    // The descriptor sits under the vault id itself, where the single-item form would be. Its
    // length and digest cover the whole text, not one chunk, and `extra` lands just before the
    // closing brace.
    put(id, fmt::format(R"({{"format":1,"generation":"{}","chunks":{},"length":{},"sha256":"{}"{}}})",
                        generation.to_string(), chunks.value_or(count), text.size(),
                        digest.value_or(common::sha256_hex(text)), extra));
    // Chunk keys are the id, the generation and a zero-based index. Every call uses the same
    // generation and removes nothing, so chunks of an earlier call stay until they are
    // overwritten; the missing-chunk case must therefore delete index 1 itself.
    for (std::size_t start = 0, index = 0; start < text.size(); start += chunk, ++index)
      put(id + ":" + generation.to_string() + ":" + std::to_string(index), text.substr(start, chunk));
  };
  const std::string json_2000 = [&] {
    std::string text(cloud::vault_bytes(v).text());
    // The vault JSON has to be shorter than 2,000 bytes here, or the cut would break it.
    text.resize(2000, ' ');
    return text;
  }();
  store(json_2000);
  EXPECT_EQ(cloud::read_vault(id), v) << "2,000 bytes in one chunk";
  store(json_2000 + " ");
  EXPECT_EQ(cloud::read_vault(id), v) << "2,001 bytes in two chunks";

  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"one chunk too many", [&] { store(json_2000 + " ", 3); }},
      {"one chunk too few", [&] { store(json_2000 + " ", 1); }},
      {"a chunk of 2,001 bytes", [&] { store(json_2000 + " ", 1, std::nullopt, 2001); }},
      {"an uppercase digest",
       [&] {
         std::string upper = common::sha256_hex(json_2000);
         // The digest keeps its value and changes only in letter case, so the reader must insist
         // on lowercase. The cast to unsigned char is needed because toupper is undefined for
         // negative values.
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         store(json_2000, std::nullopt, upper);
       }},
      {"a wrong digest", [&] { store(json_2000, std::nullopt, std::string(64, '0')); }},
      {"a descriptor with an extra member", [&] { store(json_2000, std::nullopt, std::nullopt, 2000, R"(,"x":1)"); }},
      {"a missing chunk",
       [&] {
         store(json_2000 + " ");
         keychain_->remove(service(), id + ":" + generation.to_string() + ":1");
       }},
      {"format 2", [&] { put(id, R"({"format":2,"generation":"00000000-0000-4000-8000-000000000000","chunks":1,"length":1,"sha256":"x"})"); }},
      {"length 0", [&] { put(id, R"({"format":1,"generation":"00000000-0000-4000-8000-000000000000","chunks":0,"length":0,"sha256":"x"})"); }},
      {"not JSON", [&] { put(id, "garbage"); }},
  };
  for (const Case& c : cases) {
    c.prepare();
    EXPECT_EQ(read_error(), refused) << c.what;
  }
}

TEST_F(VaultItem, ALockedKeychainIsTheStorageRefusal) {
  keychain_->fail(true);
  EXPECT_EQ(read_error(), refused);
  EXPECT_EQ(error_of([&] { cloud::save_vault(id, central_testing::vault()); }), refused);
}

TEST(VaultId, NamesTheSubjectUnderTheServiceAndIssuer) {
  const cloud::Config config = central_testing::config();
  const std::string id = cloud::vault_id(config, "sub-1");
  // 129 is a namespace of 64 characters, a colon and the 64 hex digits of the subject's SHA-256.
  EXPECT_EQ(id.size(), 129u);
  EXPECT_EQ(id, config.keychain_namespace() + ":" + common::sha256_hex("sub-1"));
  EXPECT_NE(cloud::vault_id(config, "sub-2"), id);
  cloud::Config other = config;
  // Only the issuer changes, so a different id for the same subject shows that the issuer is part
  // of the namespace.
  other.issuer = "https://other.example.test/realms/corvantile";
  EXPECT_NE(cloud::vault_id(other, "sub-1"), id);
}

}  // namespace vault_test
