// The documentary transfer client against the documentary double: the
// headers each policy's client sends, the device proof's check, the bounded
// reading at and past its cap, a body that breaks off, a redirect left
// unfollowed, the wait between data that ends a silent exchange; the JSON
// exchange with its retries, refusals, transport failures and cancel checks.
#include "account/central.hpp"
#include "net/http.hpp"
#include "domain/app_error.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/transfer.hpp"
#include "shell/runtime.hpp"

#include "testing/central_doubles.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace transfer_test {

using nlohmann::json;
namespace transfer = references::remote::transfer;

// Used both to set the rules and to filter the recorded requests, so other traffic to the double
// is not counted.
constexpr const char* path = "/v1/transfer-test";

// The double is shared by the suite and cleared for each test. The configuration points at it, and
// each test builds its own clients from that.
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
    // `rule` is a copy, so callers can queue the same const answer several times. As each rule
    // serves one request, successive calls answer successive requests in order.
    rule["op"] = "rule";
    rule["path"] = path;
    rule["times"] = 1;
    doubles_->control(rule);
  }
  /// The answer, or "<code>: <message>" of a refusal, or "no answer".
  static std::string read(const transfer::Client& client, std::size_t cap) {
    // The two failures stay apart. A body that breaks off or passes the cap comes back as an
    // AppError with its message; an exchange without any answer comes as HttpFailure.
    try {
      const net::HttpAnswer answer = transfer::bounded(client, transfer::request(client, "GET", path, {}), cap);
      return std::to_string(answer.status) + " " + std::to_string(answer.body.size()) + " bytes";
    } catch (const domain::AppError& error) {
      return std::string(domain::kind_name(error.kind())) + ": " + error.message();
    } catch (const net::HttpFailure&) {
      return "no answer";
    }
  }

  static doubles::CentralDoubles* doubles_;
  account::Service config_;
};

doubles::CentralDoubles* DocumentaryTransfer::doubles_ = nullptr;

// The double reads header bytes as Latin-1 characters: the bytes as sent.
std::string header_bytes(const std::string& recorded) {
  std::string bytes;
  for (std::size_t at = 0; at < recorded.size(); ++at) {
    // Characters below 0x80 were recorded as one byte and are copied as they are. The others, 0x80
    // to 0xFF, take two bytes in UTF-8 and are joined again below.
    const auto lead = static_cast<unsigned char>(recorded[at]);
    if (lead < 0x80) {
      bytes += recorded[at];
    } else {
      // The lead byte gives the top two bits, the next byte the lower six. An "é" sent as C3 A9 is
      // recorded as C3 83 C2 A9: C3 83 gives C0 | 03 = C3, and C2 A9 gives 80 | 29 = A9.
      bytes += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(recorded[at + 1]) & 0x3f));
      ++at;
    }
  }
  return bytes;
}

TEST_F(DocumentaryTransfer, EachClientSendsItsHeaders) {
  // An absent `token` or `proof_sent` means that the header must not be sent. An empty
  // `proof_sent` is different: the header must be there, with no value.
  struct Case {
    const char* name;
    std::function<transfer::Client(const account::Service&)> make;
    std::optional<std::string> token;
    std::optional<std::string> proof_sent;
  };
  // The proofs also show what passes unchanged in a header: a tab, the non-ASCII bytes of "é", and
  // an empty string.
  const std::vector<Case> cases = {
      {"standard, no proof, no token",
       [](const account::Service& c) { return transfer::client_with_policy(c, std::nullopt, false); }, {}, {}},
      {"long, with proof and token",
       [](const account::Service& c) { return transfer::client_with_policy(c, std::string("preuve\t1"), true); },
       "jeton", "preuve\t1"},
      {"OCR, with proof and token",
       [](const account::Service& c) { return transfer::ocr_client_with_proof(c, std::string("é-preuve")); }, "jeton",
       "é-preuve"},
      {"OCR, an empty proof sent empty",
       [](const account::Service& c) { return transfer::ocr_client_with_proof(c, std::string()); }, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's request, so that exactly one is recorded when the headers are
    // examined.
    doubles_->control({{"op", "clear"}});
    next_answer({{"status", 200}, {"body", "{}"}});
    const transfer::Client client = c.make(config_);
    // The answer is of no interest here; the headers are read from what the double recorded. The
    // body of two bytes is well within the cap of 64.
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
    // The "(absent)" default keeps a missing header from passing for an empty proof.
    if (c.proof_sent)
      EXPECT_EQ(header_bytes(headers.value("x-corvantile-device-proof", "(absent)")), *c.proof_sent);
    else
      EXPECT_FALSE(headers.contains("x-corvantile-device-proof"));
  }
}

TEST_F(DocumentaryTransfer, AProofThatCannotBeAHeaderIsRefused) {
  const std::string expected = "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.";
  // Line feed, carriage return, DEL and NUL are each tried. The explicit length 3 keeps the NUL:
  // built from the literal alone, the string would end after "a".
  for (const std::string& proof : {std::string("preuve\n1"), std::string("preuve\r"), std::string("preuve\x7f"),
                                   std::string("a\0b", 3)}) {
    SCOPED_TRACE(json(proof).dump());
    // Both factories must refuse while building the client, before a request exists. The kind
    // expected is Storage, not Validation.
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
  // The cap is inclusive: 100,000 bytes pass and 100,001 are refused, whether the length is
  // declared (`body`) or not (`stream`).
  constexpr std::size_t cap = 100000;
  struct Case {
    json rule;
    std::string outcome;
  };
  // The broken body stops far below the cap, so its error comes from the break and not from the
  // size. Redirects and 404 come back as ordinary answers: at this level a status is not a
  // failure, and the 301 is not followed.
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
    // Cut to 60 characters, as some rules carry a body of 100,000 bytes.
    SCOPED_TRACE(c.rule.dump().substr(0, 60));
    next_answer(c.rule);
    EXPECT_EQ(read(client, cap), c.outcome);
  }
}

TEST_F(DocumentaryTransfer, ASilentServerEndsTheExchangeAfterTheReadTimeOut) {
  // The doubles wait 4 s before answering; one second without data ends it.
  next_answer({{"delay_ms", 4000}, {"status", 200}, {"body", "{}"}});
  // With 10 s to connect and 30 s for the whole exchange, only the read limit of one second can
  // end it this early.
  const net::HttpClient http({.https_only = true,
                                .connect = std::chrono::seconds(10),
                                .whole = std::chrono::seconds(30),
                                .read = std::chrono::seconds(1),
                                .authority = doubles_->authority()});
  const auto started = std::chrono::steady_clock::now();
  try {
    http.send({.method = "GET", .url = doubles_->documentary() + path});
    ADD_FAILURE() << "answered";
  } catch (const net::HttpFailure& failure) {
    // The failure tells how far the exchange went: the request had left, but no answer had begun.
    EXPECT_TRUE(failure.sent());
    EXPECT_FALSE(failure.stage().answered);
  }
  // Below the server's 4 s, so its answer cannot have ended the wait, yet well above the
  // one-second limit to leave room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500));
}

// The JSON exchange, run to its end on a runtime of its own.
class DocumentaryJson : public DocumentaryTransfer {
 protected:
  // The base constructor has already filled config_ when the client is built from it.
  DocumentaryJson() : runtime_(2, 2), client_(transfer::client_with_policy(config_, std::nullopt, false)) {}

  /// The body answered, or "<code>: <message>".
  std::string send(const transfer::Client& client, std::string method, std::string at,
                   std::optional<std::string> body = std::nullopt, std::size_t cap = transfer::json_answer_cap,
                   transfer::CancelCheck check = {}) {
    // The coroutine runs on the runtime's threads while this one blocks in get(), so the client
    // passed in stays alive to the end. get() rethrows what the coroutine threw. HttpFailure is
    // not caught: a transport failure has to arrive already turned into an AppError.
    try {
      return asio::co_spawn(runtime_.tasks(),
                            transfer::send_json_within(runtime_, client, std::move(method), std::move(at), "jeton",
                                                       std::move(body), cap, std::move(check)),
                            asio::use_future)
          .get();
    } catch (const domain::AppError& error) {
      return std::string(domain::kind_name(error.kind())) + ": " + error.message();
    }
  }

  shell::Runtime runtime_;
  transfer::Client client_;
};

// Begins with a space because it is appended to a sentence. It follows the messages for failed
// transport, not those for an HTTP status.
constexpr const char* library_sentence = " La bibliothèque installée reste disponible ; aucun référentiel n’a été supprimé.";

std::string status_message(int status) {
  return "Validation: Le serveur documentaire a répondu HTTP " + std::to_string(status) +
         ". Aucune activation partielle.";
}

// A loopback port that nothing listens on.
int closed_port() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the system choose a free one. getsockname then reads
  // that choice back, and closing the socket without ever listening leaves a port that refuses
  // connections.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket);
  // The port is stored in network byte order and must be converted before it goes into a URL.
  return ntohs(address.sin_port);
}

TEST_F(DocumentaryJson, RetriesOnlyWhatAnotherAttemptCanMend) {
  // A successful body of 4,000 bytes passes and one of 4,001 is refused. A 422 is treated apart:
  // its known refusal is explained when the body is short, but when the same JSON is followed by
  // 5,000 spaces, the message falls back to the status and not to "trop volumineuse".
  constexpr std::size_t cap = 4000;
  struct Case {
    const char* name;
    std::vector<json> answers;  // one rule per request, in order
    std::string outcome;
    std::size_t requests;
    std::chrono::milliseconds waited;  // at least
  };
  const json ok = {{"status", 200}, {"body", R"({"ok":true})"}};
  const json unavailable = {{"status", 503}, {"body", "busy"}};
  // 429, the 5xx answers and a missing answer are tried up to three times. Other statuses, an
  // oversized body and one that breaks off are final. Many single-request cases still queue an
  // `ok`: a wrong retry would find it and succeed, so both the outcome and the count would give it
  // away. The waits show at least 300 ms before the second attempt and 900 ms in total before the
  // third.
  const std::vector<Case> cases = {
      {"503, 503, 200", {unavailable, unavailable, ok}, R"({"ok":true})", 3, std::chrono::milliseconds(900)},
      {"three 503", {unavailable, unavailable, unavailable}, status_message(503), 3, std::chrono::milliseconds(900)},
      {"429 then 200", {{{"status", 429}}, ok}, R"({"ok":true})", 2, std::chrono::milliseconds(300)},
      {"500, 599, 502", {{{"status", 500}}, {{"status", 599}}, {{"status", 502}}}, status_message(502), 3, {}},
      {"404 once", {{{"status", 404}, {"body", "absent"}}, ok}, status_message(404), 1, {}},
      {"403 once", {{{"status", 403}}, ok},
       "Forbidden: Accès aux référentiels non autorisé : demandez-le à votre administrateur", 1, {}},
      {"301 not followed", {{{"status", 301}, {"headers", {{"Location", "/ailleurs"}}}}, ok}, status_message(301), 1, {}},
      {"422 with a known refusal", {{{"status", 422}, {"body", R"({"error":"Objet absent : publication non activée"})"}}},
       "Validation: Publication refusée : Objet absent : publication non activée. Un PDF du lot manque sur le "
       "serveur. Le transfert doit être terminé avant publication.",
       1, {}},
      {"422 past 4,096 bytes",
       {{{"status", 422}, {"body", R"({"error":"Objet absent : publication non activée"})" + std::string(5000, ' ')}}},
       status_message(422), 1, {}},
      {"422 streamed past 4,096 bytes",
       {{{"status", 422}, {"stream", 1 << 20}, {"body", R"({"error":"Objet absent : publication non activée"})"}}},
       status_message(422), 1, {}},
      {"a body of the cap", {{{"status", 200}, {"body", std::string(cap, ' ')}}}, std::string(cap, ' '), 1, {}},
      {"a declared body past the cap", {{{"status", 200}, {"body", std::string(cap + 1, ' ')}}, ok},
       "Validation: Réponse trop volumineuse.", 1, {}},
      {"an undeclared body past the cap", {{{"stream", cap + 1}}, ok}, "Validation: Réponse trop volumineuse.", 1, {}},
      {"a body that breaks off", {{{"broken", 3000}}, ok}, "Validation: Connexion interrompue.", 1, {}},
      {"no answer twice", {{{"cut", true}}, {{"cut", true}}, ok}, R"({"ok":true})", 3, std::chrono::milliseconds(900)},
      {"no answer at all", {{{"cut", true}}, {{"cut", true}}, {{"cut", true}}},
       "Validation: La requête documentaire n’a pas pu aboutir. Réessayez ; si le problème persiste, "
       "reconnectez-vous." + std::string(library_sentence),
       3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also removes an `ok` the previous case left unused, which would otherwise answer this case's
    // first request.
    doubles_->control({{"op", "clear"}});
    for (const json& answer : c.answers) next_answer(answer);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(send(client_, "POST", path, R"({"question":1})", cap), c.outcome);
    // Only a lower bound, so a slow machine cannot fail it. Cases with {} expect no particular
    // wait.
    EXPECT_GE(std::chrono::steady_clock::now() - started, c.waited);
    const json seen = doubles_->requests(path);
    ASSERT_EQ(seen.size(), c.requests);
    // Each attempt must carry the whole request again. A body moved away by the first attempt
    // would show up here as an empty second one.
    for (const json& request : seen) {
      EXPECT_EQ(request["method"], "POST");
      EXPECT_EQ(request["body"], R"({"question":1})");
      EXPECT_EQ(request["headers"].value("content-type", ""), "application/json");
      EXPECT_EQ(request["headers"].value("authorization", ""), "Bearer jeton");
    }
  }
}

TEST_F(DocumentaryJson, ARefusalIsExplainedByTheRequestedPath) {
  // The same 403 gives another sentence and another kind according to the path: Validation for the
  // first, Forbidden for the second.
  for (const auto& [at, expected] : std::vector<std::pair<std::string, std::string>>{
           {"/zorvin/ask?q=1", "Validation: Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur"},
           {"/procedures/source/p1",
            "Forbidden: Accès aux référentiels non autorisé : demandez-le à votre administrateur"}}) {
    SCOPED_TRACE(at);
    // The rule takes the path without its query: "/zorvin/ask?q=1" has its "?" at index 11 and
    // becomes "/zorvin/ask". Without a "?", find gives npos and substr keeps the whole path.
    doubles_->control({{"op", "rule"}, {"path", at.substr(0, at.find('?'))}, {"status", 403}, {"times", 1}});
    EXPECT_EQ(send(client_, "GET", at), expected);
  }
}

TEST_F(DocumentaryJson, AGetSendsNoBodyAndTheDefaultCapHoldsAJsonDocument) {
  // Streams exactly the default cap, starting with "[1]". The answer must come back whole, which
  // puts the test on the last accepted size.
  next_answer({{"stream", transfer::json_answer_cap}, {"body", "[1]"}});
  const std::string answer = send(client_, "GET", path);
  EXPECT_EQ(answer.size(), transfer::json_answer_cap);
  EXPECT_TRUE(answer.starts_with("[1]"));
  const json seen = doubles_->requests(path);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  // A request without a body has no content type either; the header goes only with a JSON body.
  EXPECT_EQ(seen[0]["length"], 0);
  EXPECT_FALSE(seen[0]["headers"].contains("content-type"));
}

TEST_F(DocumentaryJson, EachTransportFailureHasItsSentence) {
  // Starts from the client's own limits, so that only the total time changes. At 400 ms, each
  // attempt ends before the 1,500 ms delay of the answer.
  net::HttpClient::Limits quick = client_.http.limits();
  quick.whole = std::chrono::milliseconds(400);
  transfer::Client impatient = client_;
  impatient.http = net::HttpClient(quick);
  transfer::Client nobody = client_;
  // Nothing listens there, so the connection is refused before a request can be sent, and the
  // double sees nothing of this case.
  nobody.origin = "https://127.0.0.1:" + std::to_string(closed_port());
  transfer::Client plain = client_;
  // Dropping the five characters of "https" leaves "://host:port", which "http" completes: same
  // server, plain scheme.
  plain.origin = "http" + client_.origin.substr(5);
  doubles_->control({{"op", "rule"}, {"path", path}, {"times", 3}, {"delay_ms", 1500}, {"status", 200}, {"body", "{}"}});
  struct Case {
    const char* name;
    // A reference, so the clients must outlive the table; they are declared before it.
    const transfer::Client& client;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"time limit", impatient,
       "Le serveur documentaire n’a pas répondu dans le délai prévu. Réessayez dans quelques instants."},
      {"connection refused", nobody,
       "Connexion au serveur documentaire impossible. Vérifiez votre réseau, VPN ou proxy, puis réessayez."},
      {"plain HTTP refused", plain,
       "La requête documentaire n’a pas pu aboutir. Réessayez ; si le problème persiste, reconnectez-vous."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(c.client, "GET", path), "Validation: " + c.sentence + library_sentence);
  }
  EXPECT_EQ(doubles_->requests(path).size(), 3u) << "the three timed-out attempts, nothing in plain HTTP";
}

TEST_F(DocumentaryJson, TheCancelCheckStopsBeforeEachAttemptAndAtEachChunk) {
  const std::string cancelled = "Validation: Opération annulée — données validées conservées.";
  // Counts its calls and stops the work at the `stop_at`-th.
  const auto stopping_at = [](int stop_at, int& calls) {
    // `stop_at` is captured by value because the parameter is gone when the check runs. `calls` is
    // captured by reference so that the test can read the count afterwards, and must therefore
    // outlive the send.
    return [stop_at, &calls] {
      if (++calls == stop_at) throw domain::AppError::validation("Opération annulée — données validées conservées.");
    };
  };
  int calls = 0;
  // The first check comes before the first attempt, so stopping there leaves the double without a
  // request.
  EXPECT_EQ(send(client_, "GET", path, {}, transfer::json_answer_cap, stopping_at(1, calls)), cancelled);
  EXPECT_EQ(doubles_->requests(path).size(), 0u) << "nothing sent";

  calls = 0;
  // This answer has no body, so no chunk adds a check: call 1 comes before the first attempt and
  // call 2 before the retry.
  next_answer({{"status", 503}});
  next_answer({{"status", 200}, {"body", "{}"}});
  EXPECT_EQ(send(client_, "GET", path, {}, transfer::json_answer_cap, stopping_at(2, calls)), cancelled);
  EXPECT_EQ(doubles_->requests(path).size(), 1u) << "the second attempt is not sent";

  // The 200 queued above was never used and would otherwise answer the next request in place of
  // the stream.
  doubles_->control({{"op", "clear"}});
  calls = 0;
  // A mebibyte, enough to arrive in more than one chunk. Call 1 comes before the attempt, call 2
  // at the first chunk and call 3 at the second, where the work stops.
  next_answer({{"stream", 1 << 20}});
  EXPECT_EQ(send(client_, "GET", path, {}, transfer::json_answer_cap, stopping_at(3, calls)), cancelled);
  EXPECT_EQ(calls, 3) << "checked before the attempt and at each chunk, stopped at the second chunk";
  EXPECT_EQ(doubles_->requests(path).size(), 1u);
}

TEST_F(DocumentaryJson, OnlyTheSlotHolderObservesTheCancelRequest) {
  // Kept in a named variable so that the slot stays taken to the end of the test. The cancel
  // request below is accepted while this work is running.
  const references::remote::Running slot = references::remote::Running::start("Envoi pour validation");
  ASSERT_TRUE(references::remote::request_cancel());
  next_answer({{"status", 200}, {"body", "{}"}});
  EXPECT_EQ(send(client_, "GET", path), "{}") << "work passing no check goes on";
  // Here `cancelled` is passed as the check and finds the flag before the first attempt, so the
  // count of requests stays at the one sent above.
  EXPECT_EQ(send(client_, "GET", path, {}, transfer::json_answer_cap, references::remote::cancelled),
            "Validation: Opération annulée — données validées conservées.");
  EXPECT_EQ(doubles_->requests(path).size(), 1u);
  // The flag is global and still set. Left so, it could stop later work in the same process that
  // passes this check.
  references::remote::CANCEL = false;
}

}  // namespace transfer_test
