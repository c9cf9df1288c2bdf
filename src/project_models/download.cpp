/*
 * Fetches a project's signed release over HTTP and hands it to install. sync works in three
 * stages: under the store lock it records who is asking, without the lock it gets a token and
 * downloads, and under the lock again it compares the identity and the session epoch before
 * installing. download returns the body as received; its signature and scope are checked by
 * install.
 */
#include "project_models/download.hpp"

#include "account/central.hpp"
#include "project_models/models.hpp"

#include "account/guard.hpp"
#include "net/http.hpp"
#include "doors/gate.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/security_session.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace project_models {
namespace {

using domain::AppError;

// Thrown from the stream to stop reading.
struct RefusedStatus {};
// Distinct from RefusedStatus so that each ends in its own message.
struct OverCap {};

// Percent-encodes each byte outside letters, digits and "-_.~", so an id cannot add or end a query
// parameter: "a&b" becomes "a%26b", and "é" in UTF-8 becomes "%C3%A9".
std::string query_component(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned first: a negative char would shift to a negative index into digits.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

shell::AppState& local_state(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return *state;
}

// What must be the same before and after the download: the local user's id, and the organization
// and account of the profile binding.
struct Identity {
  std::string user;
  std::pair<std::string, std::string> binding;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// Needs the store lock. It also repeats the project access check, through context, so access lost
// during the download is refused at the second call.
Identity identity(shell::Store& store, std::string_view project) {
  Identity seen{.user = security::current(store).id};
  seen.binding = context(store.connection, project);
  return seen;
}

std::string download(const account::Service& config, const std::pair<std::string, std::string>& access,
                     std::string_view organization, std::string_view project) {
  const net::HttpClient client({.https_only = !account::development(),
                                  .connect = std::chrono::seconds(5),
                                  .whole = std::chrono::seconds(30),
                                  .authority = config.authority});
  net::HttpRequest request{.url = config.documentary + "/project-knowledge/bundle?organization=" +
                                    query_component(organization) + "&project=" + query_component(project)};
  // Asks for an uncompressed body, so the bytes counted against the cap are those of the envelope.
  request.headers = {{"Authorization", "Bearer " + access.first},
                     {"x-corvantile-device-proof", access.second},
                     {"Accept-Encoding", "identity"}};
  std::string body;
  // Refuses any status outside 200 to 299 from the head, before an error page is read as an
  // envelope.
  request.on_head = [](const net::HttpAnswer& head) {
    if (head.status < 200 || head.status > 299) throw RefusedStatus{};
  };
  request.on_chunk = [&body](std::string_view chunk) {
    // body.size() stays at or below answer_cap, so the subtraction cannot wrap; the chunk is
    // measured before it is appended.
    if (chunk.size() > answer_cap - body.size()) throw OverCap{};
    body.append(chunk);
  };
  try {
    client.send(request);
  } catch (const RefusedStatus&) {
    throw AppError::validation("Aucune publication accessible et actuelle pour ce chantier");
  } catch (const OverCap&) {
    throw AppError::validation("Paquet trop volumineux");
  } catch (const net::HttpFailure&) {
    throw internal();
  }
  return body;
}

}  // namespace

nlohmann::json sync(shell::App& app, std::string_view project) {
  // Read before the identity and the token, so a session change at any later point shows in the
  // comparison.
  const std::uint64_t epoch = account::EPOCH.load();
  shell::AppState& state = local_state(app);
  const Identity before = doors::locked(state, [&](shell::Store& store) { return identity(store, project); });
  const std::pair<std::string, std::string> access = account::access_token(app);
  if (account::service(app).documentary.empty()) throw internal();
  const std::string envelope = download(account::service(app), access, before.binding.first, project);
  return doors::locked(state, [&](shell::Store& store) {
    // Compared under the same lock as the install, so the store cannot change hands between the
    // check and the write.
    if (identity(store, project) != before || account::EPOCH.load() != epoch)
      throw AppError::validation("Session ou autorisation modifiée");
    const knowledge::bundle::Bundle release = library_release(store.connection);
    const common::VerifyingKey key = verification_key();
    return install(store.connection, project, envelope, key, release, store.clock().unix_seconds());
  });
}

}  // namespace project_models
