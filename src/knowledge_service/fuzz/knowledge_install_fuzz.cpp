// Any bytes as a downloaded knowledge release: the first byte chooses
// between the rest as the envelope itself (odd) or as a payload signed with
// the fuzz key (even), and the clock. A refused installation leaves the
// state row and the release rows untouched; an accepted one is the release
// in force, served back with its version.
//   build-fuzz/src/fuzz_knowledge_install -max_total_time=60 ../src/knowledge_service/fuzz/knowledge_install
#include "knowledge_service/releases.hpp"
#include "references/remote/documentary_key.hpp"

#include <common/base64.hpp>
#include <nlohmann/json.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void broken() { std::abort(); }

// The fuzz key: its seed is 32 bytes of 7.
struct FuzzKey {
  FuzzKey() {
    const std::vector<unsigned char> seed(32, 7);
    key.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!key || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) broken();
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    pem.assign(text, static_cast<std::size_t>(length));
    references::remote::use_documentary_key(pem);
  }
  std::string envelope(std::string_view payload) const {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) != 1)
      broken();
    return nlohmann::json{{"payloadBase64", common::base64_encode(payload)},
                          {"signatureBase64", common::base64_encode(signature)}}
        .dump();
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::string pem;
};

// The three tables the installation reads and writes, as the schema has them.
sqlite::Connection store() {
  sqlite::Connection db = sqlite::Connection::open(":memory:");
  db.execute_batch(
      "CREATE TABLE reference_remote_state (id INTEGER PRIMARY KEY, installed_version INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO reference_remote_state(id) VALUES(1);"
      "CREATE TABLE knowledge_release_state (id INTEGER PRIMARY KEY CHECK(id=1),"
      " max_version INTEGER NOT NULL DEFAULT 0, max_digest TEXT NOT NULL DEFAULT '',"
      " installed_version INTEGER NOT NULL DEFAULT 0, last_observed_at INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO knowledge_release_state(id) VALUES(1);"
      "CREATE TABLE knowledge_releases (version INTEGER PRIMARY KEY, corpus_version INTEGER NOT NULL,"
      " envelope BLOB NOT NULL, payload BLOB NOT NULL, installed_at INTEGER NOT NULL);");
  return db;
}

bool untouched(const sqlite::Connection& db) {
  return db.query_int("SELECT max_version+installed_version+last_observed_at FROM knowledge_release_state") == 0 &&
         db.query_int("SELECT count(*) FROM knowledge_releases") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzKey fuzz_key;
  static const common::VerifyingKey key = *common::public_key(fuzz_key.pem);
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string envelope = (data[0] & 1) != 0 ? std::string(rest) : fuzz_key.envelope(rest);
  const std::int64_t now = 1'700'000'000 + static_cast<std::int64_t>(data[0] >> 1) * 40'000;
  sqlite::Connection db = store();
  nlohmann::json installed;
  try {
    installed = knowledge_service::install(db, envelope, key, now);
  } catch (const domain::AppError&) {
    if (!untouched(db)) broken();
    return 0;
  }
  try {
    if (knowledge_service::current(db).version != installed["version"].get<std::uint64_t>()) broken();
  } catch (const domain::AppError&) {
    broken();
  }
  return 0;
}
