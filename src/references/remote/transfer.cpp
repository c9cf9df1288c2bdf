#include "references/remote/transfer.hpp"

#include "domain/app_error.hpp"

#include <algorithm>
#include <chrono>

namespace references::remote::transfer {
namespace {

using domain::AppError;
using std::chrono::seconds;

struct Policy {
  seconds read;
  seconds whole;
};
constexpr Policy standard{seconds(20), seconds(180)};
constexpr Policy long_requests{seconds(210), seconds(240)};
constexpr Policy ocr{seconds(650), seconds(660)};

// A header value: tab, or a byte of 32 and above other than 127.
bool sendable(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

Client make(const cloud::Config& config, const std::optional<std::string>& proof, Policy policy) {
  if (proof && !sendable(*proof))
    throw AppError::storage("Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.");
  Client client{cloud::HttpClient({.https_only = !config.development,
                                   .connect = seconds(10),
                                   .whole = policy.whole,
                                   .read = policy.read,
                                   .authority = config.authority}),
                config.documentary,
                {{"User-Agent", std::string(user_agent)}, {"x-corvantile-reference-fields", "previousReference"}}};
  if (proof) client.headers.emplace_back("x-corvantile-device-proof", *proof);
  return client;
}

}  // namespace

Client client_with_policy(const cloud::Config& config, const std::optional<std::string>& proof, bool long_request) {
  return make(config, proof, long_request ? long_requests : standard);
}

Client ocr_client_with_proof(const cloud::Config& config, const std::optional<std::string>& proof) {
  return make(config, proof, ocr);
}

cloud::HttpRequest request(const Client& client, std::string_view method, std::string_view path,
                           const std::optional<std::string>& token) {
  cloud::HttpRequest built;
  built.method = std::string(method);
  built.url = client.origin + std::string(path);
  built.headers = client.headers;
  built.headers.emplace_back("Accept-Encoding", "identity");
  if (token) built.headers.emplace_back("Authorization", "Bearer " + *token);
  return built;
}

cloud::HttpAnswer bounded(const Client& client, cloud::HttpRequest request, std::size_t cap) {
  request.answer_limit = cap;
  try {
    return client.http.send(request);
  } catch (const cloud::HttpFailure& failure) {
    if (failure.stage().over || failure.stage().declared_over)
      throw AppError::validation("Réponse trop volumineuse.");
    if (failure.stage().answered) throw AppError::validation("Connexion interrompue.");
    throw;
  }
}

}  // namespace references::remote::transfer
