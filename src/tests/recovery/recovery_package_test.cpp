#include "tests/local_storage/fixtures.hpp"

#include "local_storage/recovery.hpp"

#include <nlohmann/json.hpp>

#include <functional>

namespace recovery_package_test {

using namespace storage_test;
using local_storage::recover_key;

constexpr std::string_view phrase = "seize caractères!";
constexpr std::string_view binding = "profil-42";

Bytes bytes_of_text(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool same_key(const local_storage::Key& key, const local_storage::Context& context) {
  return std::equal(key.bytes().begin(), key.bytes().end(), context.key().begin());
}

::testing::AssertionResult fails_validation(const std::function<void()>& call) {
  try {
    call();
  } catch (const domain::AppError& error) {
    if (error == domain::AppError::validation(std::string(local_storage::phrase_message)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "other error: " << error.diagnostic();
  }
  return ::testing::AssertionFailure() << "no error";
}

TEST(RecoveryPackage, RestoresTheKeyAndEachPackageIsFresh) {
  const auto context = make_context(9, binding);
  const std::string first = context->recovery_package(phrase);
  const std::string second = context->recovery_package(phrase);
  EXPECT_NE(first, second);
  EXPECT_TRUE(same_key(recover_key(bytes_of_text(first), phrase, binding), *context));
  EXPECT_TRUE(same_key(recover_key(bytes_of_text(second), phrase, binding), *context));

  const auto object = nlohmann::json::parse(first);
  EXPECT_EQ(first.find_first_of(" \n"), std::string::npos);
  EXPECT_EQ(first.rfind("{\"format\":1,\"binding\":\"" + common::sha256_hex(binding) + "\",\"salt\":[", 0), 0u);
  EXPECT_LT(first.find("\"salt\""), first.find("\"sealed\""));
  EXPECT_EQ(object["salt"].size(), 16u);
  // The key is only present sealed.
  const std::string key_text(context->key().begin(), context->key().end());
  EXPECT_EQ(first.find(key_text), std::string::npos);
}

TEST(RecoveryPackage, PhraseBoundsCountCharactersAndBytes) {
  const auto context = make_context();
  EXPECT_TRUE(fails_validation([&] { context->recovery_package("quinze-caractèr"); }));
  EXPECT_TRUE(fails_validation([&] { context->recovery_package(std::string(1025, 'a')); }));
  EXPECT_TRUE(fails_validation([&] { context->recovery_package(""); }));
  const std::array<std::uint8_t, 16> salt{};
  std::string accented;
  for (int i = 0; i < 16; ++i) accented += "é";
  ASSERT_EQ(accented.size(), 32u);
  EXPECT_EQ(local_storage::recovery_wrapping_key(accented, salt).size(), 32u);
  EXPECT_EQ(local_storage::recovery_wrapping_key(std::string(1024, 'a'), salt).size(), 32u);
}

// A package of the profile with the given tweak of its JSON object.
std::string edited(const std::string& package, const std::function<void(nlohmann::json&)>& edit) {
  auto object = nlohmann::json::parse(package);
  edit(object);
  return object.dump();
}

TEST(RecoveryPackage, RefusesEveryAlteredPackageWithTheOneError) {
  const auto context = make_context(3, binding);
  const std::string package = context->recovery_package(phrase);
  const std::string upper = [&] {
    std::string hex = common::sha256_hex(binding);
    for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  }();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"too long", package + std::string(8193 - package.size(), ' ')},
      {"not json", "{\"format\":1,"},
      {"trailing value", package + "[]"},
      {"added member", edited(package, [](auto& o) { o["extra"] = 1; })},
      {"missing member", edited(package, [](auto& o) { o.erase("salt"); })},
      {"repeated member", "{\"format\":1," + package.substr(1)},
      {"format 2", edited(package, [](auto& o) { o["format"] = 2; })},
      {"format as float", edited(package, [](auto& o) { o["format"] = 1.0; })},
      {"upper-case binding", edited(package, [&](auto& o) { o["binding"] = upper; })},
      {"salt of 15", edited(package, [](auto& o) { o["salt"].erase(0); })},
      {"salt of 17", edited(package, [](auto& o) { o["salt"].push_back(1); })},
      {"sealed number 256", edited(package, [](auto& o) { o["sealed"][50] = 256; })},
      {"sealed negative", edited(package, [](auto& o) { o["sealed"][50] = -1; })},
      {"sealed as string", edited(package, [](auto& o) { o["sealed"] = "abc"; })},
      {"damaged sealed byte", edited(package, [](auto& o) { o["sealed"][60] = (o["sealed"][60].template get<int>() + 1) % 256; })},
      {"other salt", edited(package, [](auto& o) { o["salt"][0] = (o["salt"][0].template get<int>() + 1) % 256; })},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fails_sealed([&] { recover_key(bytes_of_text(text), phrase, binding); }));
  }
  EXPECT_TRUE(fails_sealed([&] { recover_key(bytes_of_text(package), "une autre phrase longue", binding); }));
  // Another profile is refused before the phrase is looked at.
  EXPECT_TRUE(fails_sealed([&] { recover_key(bytes_of_text(package), phrase, "profil-43"); }));
  EXPECT_TRUE(fails_sealed([&] { recover_key(bytes_of_text(package), "court", "profil-43"); }));
  // Past the binding check, a short phrase is a Validation error.
  EXPECT_TRUE(fails_validation([&] { recover_key(bytes_of_text(package), "court", binding); }));
}

TEST(RecoveryPackage, AcceptsTheArrayFormAndAnyMemberOrder) {
  const auto context = make_context(4, binding);
  const std::string package = context->recovery_package(phrase);
  const auto object = nlohmann::json::parse(package);
  const nlohmann::json array = {object["format"], object["binding"], object["salt"], object["sealed"]};
  const std::string reordered = "{\"sealed\":" + object["sealed"].dump() + ",\"salt\":" + object["salt"].dump() +
                                ",\"binding\":" + object["binding"].dump() + ",\"format\":1}\n ";
  EXPECT_TRUE(same_key(recover_key(bytes_of_text(array.dump()), phrase, binding), *context));
  EXPECT_TRUE(same_key(recover_key(bytes_of_text(reordered), phrase, binding), *context));
  EXPECT_TRUE(fails_sealed([&] { recover_key(bytes_of_text(nlohmann::json({1, 2, 3}).dump()), phrase, binding); }));
}

TEST(RecoveryPackage, RefusesAPlaintextOfAnotherLength) {
  local_storage::RecoveryKey package;
  package.salt.fill(5);
  package.binding = common::sha256_hex(binding);
  const auto wrapping_key = local_storage::recovery_wrapping_key(phrase, package.salt);
  const auto wrapping = local_storage::wrapping_context(wrapping_key, package.binding);
  for (std::size_t length : {31u, 33u}) {
    SCOPED_TRACE(length);
    package.sealed = wrapping.encode(random_bytes(length));
    EXPECT_TRUE(fails_sealed([&] { recover_key(bytes_of_text(package.to_json()), phrase, binding); }));
  }
  const Bytes key = random_bytes(32, 8);
  package.sealed = wrapping.encode(key);
  const auto recovered = recover_key(bytes_of_text(package.to_json()), phrase, binding);
  EXPECT_EQ(Bytes(recovered.bytes().begin(), recovered.bytes().end()), key);
}

}  // namespace recovery_package_test
