/*
 * Carries business requests to the central service and turns its answers into typed values or
 * refusals the user can read. send passes through business_exchange, which obtains the token and
 * proof, posts the body and hands a failing status to refuse_business_status. reconcile_authority
 * uses its own exchange to renew project access: it reads the bound profile, fetches every page,
 * renews the permit, and only then stores the decisions and announces them. The epoch read at its
 * start ties the slow network steps to the session that began them.
 */
#include "cloud/business.hpp"

#include "cloud/access.hpp"
#include "account/guard.hpp"
#include "account/guard_state.hpp"
#include "cloud/authority.hpp"
#include "cloud/vault.hpp"
#include "doors/gate.hpp"
#include "domain/log.hpp"
#include "doors/project_access.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include "sync_protocol/project_access.hpp"

#include "common/json.hpp"
#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <utility>

namespace cloud::business {

namespace {

// 8 × 1,048,576 = 8,388,608 bytes, applied to an access page both while it is received and when it
// is decoded.
constexpr std::size_t page_limit = 8u << 20;

}  // namespace

SinglePermit::SinglePermit(std::string_view refusal) {
  // Does not wait: if the permit is taken, the caller gets the refusal text at once. As the
  // constructor throws, no object exists and no destructor runs, so the holder's permit is not
  // given back by mistake.
  if (!SINGLE.try_acquire()) throw domain::AppError::session(std::string(refusal));
}

shell::AppState& app_state(shell::App& app) {
  auto* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw account::io_error(account::Failure::shell, "no application state");
  return *state;
}

// Call it after slow work and before using its result, with the epoch read before that work. If 7
// was read and revoke_known has since raised it to 8, the answer is dropped.
void require_same_session(std::uint64_t epoch) {
  account::guard();
  if (account::EPOCH.load() != epoch) throw account::error("Profil changé ; réponse ignorée.");
}

nlohmann::json store_access_pages(sqlite::Connection& db, const AccessPages& pages) {
  nlohmann::json denied = nlohmann::json::array();
  // One transaction spans all pages, and commit is reached only after the last one is applied, so
  // a failure midway does not commit part of the decisions.
  sqlite::Transaction transaction(db);
  // Read once so that all pages are applied with the same time.
  const std::int64_t now = project_access::now();
  for (const auto& [page, requested] : pages) {
    project_access::apply(db, page, requested, now);
    // Only refused projects are collected, in page order; one refused on two pages is listed
    // twice.
    for (const auto& decision : page.decisions)
      if (!decision.allowed) denied.push_back(decision.project_id.to_string());
  }
  transaction.commit();
  return denied;
}

void reconcile_authority(shell::App& app, const Config& config, Vault& vault) {
  // Must be read before the first request; read later, it would already include a change that
  // happened during the exchange.
  const std::uint64_t epoch = account::EPOCH.load();
  struct Known {
    std::string account, organization;
    std::vector<sync_protocol::ProjectAccessRequest> requests;
  };
  // Account, organisation and requests are copied out in one visit to the store, so the network
  // loop below runs without holding it.
  const Known known = doors::locked(app_state(app), [](shell::Store& store) {
    sqlite::Statement binding =
        store.connection.prepare("SELECT account_id,organization_id FROM cloud_profile_binding WHERE id=1");
    // A profile without its binding row cannot be reconciled, and the error ends the call before
    // anything is sent.
    if (!binding.step()) throw sqlite::Error(sqlite::Error::no_row, "no profile binding");
    Known out{binding.column_text(0), binding.column_text(1), project_access::requests(store.connection)};
    return out;
  });
  // The vault must speak for the bound account and its organisation.
  const auto id = vault.principal.is_object() ? vault.principal.find("id") : vault.principal.end();
  if (id == vault.principal.end() || !id->is_string() || id->get<std::string>() != known.account ||
      vault.organization != known.organization) {
    // The session is locked before the throw, so a vault of another account or organisation cannot
    // go on working with this database. A vault without an organisation is a mismatch too.
    account::lock();
    throw account::error("L’identité du profil a changé. Rouvrez le compte concerné.");
  }
  // The announced revision, a signed 64-bit integer: every page must carry it.
  const auto revision = vault.principal.find("revision");
  // is_number_integer is also true for unsigned values, hence the extra bound: 9223372036854775807
  // passes, 9223372036854775808 is refused instead of wrapping to a negative number in the
  // conversion below.
  if (revision == vault.principal.end() || !revision->is_number_integer() ||
      (revision->is_number_unsigned() &&
       revision->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
    throw failed();
  const std::int64_t announced = revision->get<std::int64_t>();

  const net::HttpClient client = config.http();
  AccessPages pages;
  // Pages are only gathered here; a failure at any request leaves the stored access as it was.
  // With no requests the loop is skipped, and the permit is still renewed.
  for (const auto& request : known.requests) {
    net::HttpAnswer answer;
    try {
      answer = client.send({.method = "POST",
                            .url = config.api + "/v1/sync/project-access",
                            .headers = {{"Authorization", "Bearer " + vault.tokens.access_token},
                                        {"x-corvantile-device-proof", vault.device_proof},
                                        {"Content-Type", "application/json"}},
                            .body = common::to_text(request),
                            .answer_limit = page_limit});
    } catch (const net::HttpFailure&) {
      throw failed();
    }
    // On this endpoint a refusal concerns the whole session or organisation, so it is recorded as
    // a revocation. A 403 in refuse_business_status concerns one resource and does not revoke.
    if (answer.status == 401 || answer.status == 403) {
      revoke_known();
      throw account::error("Session ou organisation refusée par la plateforme.");
    }
    if (answer.status < 200 || answer.status > 299) throw failed();
    try {
      // The projects asked for travel with the page, because project_access::apply needs both the
      // question and the answer.
      pages.emplace_back(common::decode_strict<sync_protocol::ProjectAccessPage>(answer.body, page_limit),
                         request.projects);
    } catch (const std::exception&) {
      throw failed();
    }
    // A page of another revision means that the authority moved during the exchange; mixing it
    // with the announced one is refused, even if earlier pages matched.
    if (pages.back().first.authorization_revision != announced) throw failed();
  }
  // The renewal works on a copy. If a later step throws, the caller's vault still holds its
  // previous permit.
  Vault renewed = vault;
  permit(known.organization, config, renewed);
  // Last check before storing: the requests and the renewal took time, and the profile may have
  // been closed or changed meanwhile.
  require_same_session(epoch);
  const nlohmann::json denied =
      doors::locked(app_state(app), [&](shell::Store& store) { return store_access_pages(store.connection, pages); });
  try {
    // Sent after the commit, so a listener that reads the database on this event finds the new
    // decisions.
    app.emit("project-access-changed", nlohmann::json{{"deniedProjectIds", denied}}.dump());
  } catch (const std::exception&) {
    throw failed();  // the grants stay stored, the vault keeps its permit
  }
  // Only the permit is taken over from the copy, and only when storing and announcing have both
  // succeeded.
  vault.permit = std::move(renewed.permit);
}

void suspend_project_access(shell::App& app) {
  // Through the gate: a locked or revoked session expires nothing.
  doors::locked(app_state(app), [](shell::Store& store) { project_access::suspend(store.connection); });
  try {
    // No project list is given here, unlike in reconcile_authority; the event only asks its
    // listeners to refresh.
    app.emit("project-access-changed", R"({"refreshRequired":true})");
  } catch (const std::exception&) {
    throw failed();
  }
}

namespace {

constexpr std::string_view project_deletion = "/v1/projects/delete";
constexpr std::string_view notebook_purge = "/v1/cahier-vt/purge";
constexpr std::string_view mission_purge = "/v1/missions/purge";
constexpr std::string_view shared_companies_path = "/v1/companies";
// A prefix, not a full path: "/v1/projects/team/request" falls under it as well.
constexpr std::string_view project_team_paths = "/v1/projects/team";

// The refusal of a status outside 200-299, by path and status, the first
// that applies winning; never returns.
[[noreturn]] void refuse_business_status(shell::App& app, std::string_view path, long status) {
  if (path == mission_purge && status == 404)
    throw account::error("La plateforme n’est pas encore à jour pour la suppression des missions. Réessayez après sa mise à "
                "jour ; rien n’a été supprimé.");
  if (status == 403) {
    // Asking for the token again tells a lost session from a missing right. If access_token
    // throws, its message replaces the ones below; if it returns, the 403 is taken as a refusal of
    // this resource alone.
    access_token(app);  // asked once more: its own refusal wins
    if (path == notebook_purge)
      throw domain::AppError::forbidden(
          "Droits insuffisants ou authentification à renouveler : seuls le responsable VT du chantier et un "
          "administrateur peuvent supprimer définitivement un cahier. Rien n’a été supprimé.");
    if (path == project_deletion)
      throw domain::AppError::forbidden(
          "Droits insuffisants ou authentification à renouveler. Reconnectez-vous ; seuls le responsable VT du "
          "chantier et un administrateur habilité peuvent le supprimer.");
    throw domain::AppError::forbidden(
        "Accès à cette ressource refusé. Les autres chantiers et les données conservées restent inchangés.");
  }
  if (status == 401) {
    // Locks the session without writing a revocation marker, so the account can still be reopened
    // later.
    account::lock();
    throw account::error("Accès central refusé ; opérations conservées sur cet appareil.");
  }
  if (path == mission_purge) {
    if (status == 409) throw account::error("Cette mission n’est pas annulée sur le serveur : rien n’a été supprimé.");
    // Catches the remaining statuses of this path, such as 422 or 500; nothing further down is
    // reached for a mission purge.
    throw account::error("Le serveur ne peut pas confirmer la suppression actuellement. La mission est conservée ; réessayez "
                "plus tard.");
  }
  if (path == notebook_purge) {
    if (status == 422) throw account::error("Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.");
    if (status == 409) throw account::error("Le cahier a été clôturé entre-temps : il ne peut plus être supprimé.");
    if (status == 404)
      throw account::error("La plateforme n’est pas encore à jour pour la suppression définitive. Réessayez après sa mise à "
                  "jour ; rien n’a été supprimé.");
    // Likewise final for notebook purges: a 500 ends here, without the log entry below.
    throw account::error("Le serveur ne peut pas confirmer la suppression actuellement. Le cahier est conservé ; réessayez "
                "plus tard.");
  }
  // Only 422, 409 and 404 have their own text; another status, for instance 500, goes on to the
  // log and the general failure.
  if (path.starts_with(project_team_paths)) {
    if (status == 422)
      throw account::error("Demande incomplète : choisissez un technicien ou saisissez une adresse e-mail valide.");
    if (status == 409) {
      // The same 409 has two meanings: on the request path a demand is already waiting, on the
      // other team paths it has already been handled.
      if (path.ends_with("/request")) throw account::error("Une demande est déjà en attente pour cette personne.");
      throw account::error("Cette demande a déjà été traitée. Actualisez l’équipe.");
    }
    if (status == 404)
      throw account::error("La plateforme n’est pas encore à jour pour la gestion d’équipe. Réessayez après sa mise à jour.");
  }
  if (path == project_deletion && status == 409)
    throw account::error("Le chantier a été modifié entre-temps. Synchronisez puis rouvrez la fenêtre de suppression.");
  // Reached only by statuses that no rule above has answered. The entry holds path and status, not
  // the body or the token.
  domain::logger("corvantile_studio_lib::cloud")->warn("Échange central {} refusé : HTTP {}", path, status);
  // These are codes rather than sentences, so the caller can tell an invalid company from a
  // conflicting one.
  if (path == shared_companies_path && status == 422) throw domain::AppError::validation("company:invalid");
  if (path == shared_companies_path && status == 409) throw domain::AppError::validation("company:conflict");
  if (path == project_deletion)
    throw account::error("Le serveur ne peut pas confirmer la suppression actuellement. Les données locales sont conservées. "
                "Réessayez plus tard.");
  throw failed();
}

// The answer body to decode: the 2xx body, or the JSON a 404 of a list
// endpoint counts as.
std::string business_exchange(shell::App& app, std::string_view path, std::string_view body) {
  Cloud* central = app.states().find<Cloud>();
  if (central == nullptr) throw failed();  // no central configuration: nothing is sent
  // May throw its own refusal, in which case nothing is posted. Token and proof come from one call
  // and are sent together.
  const auto [token, proof] = access_token(app);
  const Config& config = central->config();
  const net::HttpClient client = config.http();
  net::HttpAnswer answer;
  try {
    answer = client.send({.method = "POST",
                          .url = config.api + std::string(path),
                          .headers = {{"Authorization", "Bearer " + token},
                                      {"x-corvantile-device-proof", proof},
                                      {"Content-Type", "application/json"}},
                          .body = std::string(body),
                          .answer_limit = answer_limit,
                          .only_given_headers = true});
  } catch (const net::HttpFailure& failure) {
    // A status line came back: the body broke off or outgrew the cap.
    if (!failure.stage().answered && (path == project_deletion || path == notebook_purge))
      throw account::error("Serveur injoignable. Vérifiez votre connexion avant de réessayer. La suppression n’est pas "
                  "confirmée ; les données locales sont conservées.");
    throw failed();
  }
  // The body is passed on unread; whether it has the expected form is decided by decode_answer in
  // send.
  if (answer.status >= 200 && answer.status <= 299) return std::move(answer.body);
  if (answer.status == 404)
    if (const auto empty = empty_list_answer(path)) return std::string(*empty);
  refuse_business_status(app, path, answer.status);
}

}  // namespace

template <class Answer>
Answer send(shell::App& app, std::string_view path, std::string_view body) {
  // The exchange finishes or throws first, so decoding sees only a 2xx body or the empty list put
  // in place of a 404.
  return decode_answer<Answer>(business_exchange(app, path, body));
}

// The template body is visible only in this source file, so each answer type used elsewhere needs
// its instantiation here; without it the caller compiles but does not link.
template nlohmann::json send<nlohmann::json>(shell::App&, std::string_view, std::string_view);
template std::vector<std::string> send<std::vector<std::string>>(shell::App&, std::string_view, std::string_view);
template sync_protocol::Page send<sync_protocol::Page>(shell::App&, std::string_view, std::string_view);
template std::vector<sync_protocol::Receipt> send<std::vector<sync_protocol::Receipt>>(shell::App&, std::string_view,
                                                                                       std::string_view);
template sync_protocol::ProjectAccessPage send<sync_protocol::ProjectAccessPage>(shell::App&, std::string_view,
                                                                                 std::string_view);
template companies::SharedCompany send<companies::SharedCompany>(shell::App&, std::string_view, std::string_view);
template std::vector<companies::CompanyRevision> send<std::vector<companies::CompanyRevision>>(shell::App&,
                                                                                             std::string_view,
                                                                                             std::string_view);
template PurgedNotebooks send<PurgedNotebooks>(shell::App&, std::string_view, std::string_view);
template PurgedMissions send<PurgedMissions>(shell::App&, std::string_view, std::string_view);
template NotebookPurge send<NotebookPurge>(shell::App&, std::string_view, std::string_view);
template MissionPurge send<MissionPurge>(shell::App&, std::string_view, std::string_view);

}  // namespace cloud::business
