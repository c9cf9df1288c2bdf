// The documentary transfer client against the documentary double: the
// headers each policy's client sends, the device proof's check, the bounded
// reading at and past its cap, a body that breaks off, a redirect left
// unfollowed, and the wait between data that ends a silent exchange.
#include "cloud/cloud.hpp"
#include "cloud/http.hpp"
#include "domain/app_error.hpp"
#include "references/remote/transfer.hpp"

#include "testing/central_doubles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>

namespace transfer_test {

using nlohmann::json;
namespace transfer = references::remote::transfer;

constexpr const char* path = "/v1/transfer-test";

class DocumentaryTransfer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { doubles_ = new doubles::CentralDoubles(); }
  static void TearDownTestSuite() {
    delete doubles_;
    doubles_ = nullptr;
  }
  DocumentaryTransfer() {
    doubles_->control({{"op", "clear"}});
    config_.documentary = doubles_->documentary();
    config_.authority = doubles_->authority();
  }

  /// The next request on the test path gets `rule`.
  static void next_answer(json rule) {
    rule["op"] = "rule";
    rule["path"] = path;
    rule["times"] = 1;
    doubles_->control(rule);
  }
  /// The answer, or "<code>: <message>" of a refusal, or "no answer".
  static std::string read(const transfer::Client& client, std::size_t cap) {
    try {
      const cloud::HttpAnswer answer = transfer::bounded(client, transfer::request(client, "GET", path, {}), cap);
      return std::to_string(answer.status) + " " + std::to_string(answer.body.size()) + " bytes";
    } catch (const domain::AppError& error) {
      return std::string(domain::kind_name(error.kind())) + ": " + error.message();
    } catch (const cloud::HttpFailure&) {
      return "no answer";
    }
  }

  static doubles::CentralDoubles* doubles_;
  cloud::Config config_;
};

doubles::CentralDoubles* DocumentaryTransfer::doubles_ = nullptr;

// The double reads header bytes as Latin-1 characters: the bytes as sent.
std::string header_bytes(const std::string& recorded) {
  std::string bytes;
  for (std::size_t at = 0; at < recorded.size(); ++at) {
    const auto lead = static_cast<unsigned char>(recorded[at]);
    if (lead < 0x80) {
      bytes += recorded[at];
    } else {
      bytes += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(recorded[at + 1]) & 0x3f));
      ++at;
    }
  }
  return bytes;
}

TEST_F(DocumentaryTransfer, EachClientSendsItsHeaders) {
  struct Case {
    const char* name;
    std::function<transfer::Client(const cloud::Config&)> make;
    std::optional<std::string> token;
    std::optional<std::string> proof_sent;
  };
  const std::vector<Case> cases = {
      {"standard, no proof, no token",
       [](const cloud::Config& c) { return transfer::client_with_policy(c, std::nullopt, false); }, {}, {}},
      {"long, with proof and token",
       [](const cloud::Config& c) { return transfer::client_with_policy(c, std::string("preuve\t1"), true); },
       "jeton", "preuve\t1"},
      {"OCR, with proof and token",
       [](const cloud::Config& c) { return transfer::ocr_client_with_proof(c, std::string("é-preuve")); }, "jeton",
       "é-preuve"},
      {"OCR, an empty proof sent empty",
       [](const cloud::Config& c) { return transfer::ocr_client_with_proof(c, std::string()); }, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doubles_->control({{"op", "clear"}});
    next_answer({{"status", 200}, {"body", "{}"}});
    const transfer::Client client = c.make(config_);
    transfer::bounded(client, transfer::request(client, "POST", path, c.token), 64);
    const json seen = doubles_->requests(path);
    ASSERT_EQ(seen.size(), 1u);
    const json& headers = seen[0]["headers"];
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(headers["user-agent"], "Corvantile-Studio-References/2");
    EXPECT_EQ(headers["x-corvantile-reference-fields"], "previousReference");
    EXPECT_EQ(headers["accept-encoding"], "identity");
    if (c.token)
      EXPECT_EQ(headers.value("authorization", ""), "Bearer " + *c.token);
    else
      EXPECT_FALSE(headers.contains("authorization"));
    if (c.proof_sent)
      EXPECT_EQ(header_bytes(headers.value("x-corvantile-device-proof", "(absent)")), *c.proof_sent);
    else
      EXPECT_FALSE(headers.contains("x-corvantile-device-proof"));
  }
}

TEST_F(DocumentaryTransfer, AProofThatCannotBeAHeaderIsRefused) {
  const std::string expected = "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.";
  for (const std::string& proof : {std::string("preuve\n1"), std::string("preuve\r"), std::string("preuve\x7f"),
                                   std::string("a\0b", 3)}) {
    SCOPED_TRACE(json(proof).dump());
    for (const auto& make : std::vector<std::function<void()>>{
             [&] { transfer::client_with_policy(config_, proof, true); },
             [&] { transfer::ocr_client_with_proof(config_, proof); }}) {
      try {
        make();
        ADD_FAILURE() << "accepted";
      } catch (const domain::AppError& error) {
        EXPECT_EQ(error.kind(), domain::ErrorKind::Storage);
        EXPECT_EQ(error.message(), expected);
      }
    }
  }
}

TEST_F(DocumentaryTransfer, TheBodyIsBoundedToItsCap) {
  constexpr std::size_t cap = 100000;
  struct Case {
    json rule;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {{{"status", 200}, {"body", std::string(cap, ' ')}}, "200 100000 bytes"},
      {{{"status", 200}, {"body", std::string(cap + 1, ' ')}}, "Validation: Réponse trop volumineuse."},
      {{{"stream", cap}}, "200 100000 bytes"},
      {{{"stream", cap + 1}}, "Validation: Réponse trop volumineuse."},
      {{{"broken", 5000}}, "Validation: Connexion interrompue."},
      {{{"cut", true}}, "no answer"},
      {{{"status", 301}, {"headers", {{"Location", "https://ailleurs.test/"}}}}, "301 0 bytes"},
      {{{"status", 404}, {"body", "absent"}}, "404 6 bytes"},
  };
  const transfer::Client client = transfer::client_with_policy(config_, std::nullopt, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule.dump().substr(0, 60));
    next_answer(c.rule);
    EXPECT_EQ(read(client, cap), c.outcome);
  }
}

TEST_F(DocumentaryTransfer, ASilentServerEndsTheExchangeAfterTheReadTimeOut) {
  // The doubles wait 4 s before answering; one second without data ends it.
  next_answer({{"delay_ms", 4000}, {"status", 200}, {"body", "{}"}});
  const cloud::HttpClient http({.https_only = true,
                                .connect = std::chrono::seconds(10),
                                .whole = std::chrono::seconds(30),
                                .read = std::chrono::seconds(1),
                                .authority = doubles_->authority()});
  const auto started = std::chrono::steady_clock::now();
  try {
    http.send({.method = "GET", .url = doubles_->documentary() + path});
    ADD_FAILURE() << "answered";
  } catch (const cloud::HttpFailure& failure) {
    EXPECT_TRUE(failure.sent());
    EXPECT_FALSE(failure.stage().answered);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500));
}

}  // namespace transfer_test
