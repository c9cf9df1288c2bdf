#include "references/remote/transfer.hpp"

#include "domain/app_error.hpp"

#include <algorithm>

namespace references::remote::transfer {
namespace {

using domain::AppError;

Client make(const cloud::Config& config, const std::optional<std::string>& proof, std::chrono::milliseconds whole) {
  if (proof && std::ranges::any_of(*proof, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
      }))
    throw AppError::storage("Stockage documentaire indisponible : vérifiez l’espace disque et les permissions.");
  Client client{cloud::HttpClient({.https_only = !config.development,
                                   .connect = std::chrono::milliseconds(10000),
                                   .whole = whole,
                                   .authority = config.authority}),
                config.documentary,
                {{"User-Agent", std::string(user_agent)}}};
  if (proof) client.headers.emplace_back("x-corvantile-device-proof", *proof);
  return client;
}

}  // namespace

Client client_with_policy(const cloud::Config& config, const std::optional<std::string>& proof, bool long_request) {
  Client client = make(config, proof, std::chrono::milliseconds(long_request ? 240000 : 180000));
  client.headers.emplace_back("x-corvantile-reference-fields", "previousReference");
  return client;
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

cloud::HttpAnswer send(const Client& client, cloud::HttpRequest request, std::size_t cap) {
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
