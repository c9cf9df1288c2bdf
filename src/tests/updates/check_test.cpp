// The update check and the package download against the update server
// double: what is asked, what is accepted, what the journal records.
#include "updates/minisign.hpp"
#include "updates/operations.hpp"
#include "updates/release.hpp"
#include "updates/version.hpp"

#include "platform/notifications.hpp"
#include "tests/database/fixture.hpp"

#include "testing/update_server_double.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace check_test {

namespace fs = std::filesystem;
using database_testing::TempFolder;

const std::string check_refusal =
    "Impossible de consulter le catalogue des mises à jour. Le service peut être indisponible ou ne pas encore être "
    "opérationnel. Vous pouvez continuer à utiliser Corvantile et réessayer plus tard.";
const std::string transfer_refusal = "Téléchargement ou signature/version invalide. Aucune installation effectuée.";
const std::string package_url = "https://127.0.0.1/artifacts/corvantile-1.0.4.tar.gz";

// Returns the message of the AppError, or an empty string if the action succeeds. Other exceptions
// pass through and fail the test.
std::string refusal_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const domain::AppError& error) {
    return error.message();
  }
  return "";
}

// One server double serves the whole suite, while each test gets a new data folder, journal and
// service. A test sets the routes, calls check or download, then reads the journal and the
// requests the server saw.
class UpdateServer : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new doubles::UpdateServerDouble(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  UpdateServer() {
    // Drops the routes and requests of the previous test, which would otherwise count in this one.
    server_->clear();
    platform::notifications::install(
        [this](const std::string& title, const std::string& body) { shown_.push_back(title + ": " + body); });
    service_ = std::make_unique<updates::Updates>(folder_.path(), updates::fresh_journal(), settings(), false);
  }
  // The installed function captures this fixture, so it is taken out before shown_ is destroyed.
  ~UpdateServer() override { platform::notifications::install(nullptr); }

  static updates::Settings settings() {
    // The service runs as version 1.0.3, trusts the double's key and authority, and reaches the
    // double through connect_to, whatever port the addresses name.
    return {.version = "1.0.3",
            .endpoints = {"https://127.0.0.1/stable/{{target}}/{{arch}}/{{current_version}}"},
            .public_key = server_->public_key(),
            .server_host = "127.0.0.1",
            .authority = server_->authority(),
            .connect_to = {server_->connect_to()}};
  }

  // The check answers `descriptor`.
  static void offer(const nlohmann::json& descriptor) {
    server_->route("/stable/", {{"status", 200}, {"body", descriptor.dump()}});
  }
  // A release of `version` whose package is `package`, signed naming `signed_version`.
  static nlohmann::json release(const std::string& version, const std::string& package = "package-bytes",
                                const std::string& trusted = "timestamp:1\tfile:corvantile.tar.gz\tversion:1.0.4",
                                nlohmann::json sign_options = {}) {
    // The signature covers the package given here, not what the server later sends. serve_package
    // sets that separately, so a test can make the two disagree.
    return {{"version", version},
            {"notes", "Corrections"},
            {"url", package_url},
            {"signature", server_->sign(package, trusted, std::move(sign_options))}};
  }
  static void serve_package(const std::string& package, nlohmann::json how = nlohmann::json::object()) {
    // Status and body are set last and win over the same keys in `how`; its other options, such as
    // content_length, are kept.
    how["status"] = 200;
    how["body"] = package;
    server_->route("/artifacts/", how);
  }

  static doubles::UpdateServerDouble* server_;
  TempFolder folder_;
  std::vector<std::string> shown_;
  std::unique_ptr<updates::Updates> service_;
};

doubles::UpdateServerDouble* UpdateServer::server_ = nullptr;

TEST_F(UpdateServer, NothingNewerIsUpToDateAndTheRequestCarriesTheInstallation) {
  // A target left from an earlier check must be cleared when nothing newer is offered.
  service_->save([](updates::Journal& j) { j.target_version = "1.0.4"; });
  const updates::Journal journal = updates::check(*service_);
  EXPECT_EQ(journal.phase, "up_to_date");
  EXPECT_EQ(journal.target_version, std::nullopt);
  EXPECT_TRUE(journal.last_check);
  const nlohmann::json requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The three placeholders of the endpoint are filled with the system, the architecture and the
  // running version.
  EXPECT_EQ(requests[0]["path"], "/stable/linux/x86_64/1.0.3");
  EXPECT_EQ(requests[0]["headers"]["X-Corvantile-Installation"], journal.installation_id);
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");

  // A descriptor for the running version is an ordinary "up to date", unlike 1.0.3+b1, which is
  // refused in RefusedAnswersLeaveARecoverableError.
  offer(release("1.0.3"));
  EXPECT_EQ(updates::check(*service_).phase, "up_to_date") << "the running version itself";
}

TEST_F(UpdateServer, AnOfferIsRecordedAndAnnouncedOncePerVersion) {
  // The leading "v" is dropped on reading, so the journal, the notification and the notified list
  // all say 1.0.4.
  nlohmann::json descriptor = release("v1.0.4");
  descriptor["size"] = 73400320;
  offer(descriptor);
  const updates::Journal first = updates::check(*service_);
  EXPECT_EQ(first.phase, "available");
  EXPECT_EQ(first.target_version, "1.0.4");
  EXPECT_EQ(first.notes, "Corrections");
  EXPECT_EQ(first.total, 73400320u);
  EXPECT_EQ(first.notified, std::vector<std::string>{"1.0.4"});
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], "Corvantile Studio: La version 1.0.4 est disponible. Ouvrez Mises à jour pour continuer.");
  updates::check(*service_);
  EXPECT_EQ(shown_.size(), 1u) << "the version is already in notified";

  // A size that is negative, fractional or text is ignored and the offer stands. The total
  // recorded by the earlier check must go too, so a wrong size does not leave an old one in place.
  for (const nlohmann::json& size : {nlohmann::json(-1), nlohmann::json(12.5), nlohmann::json("73400320")}) {
    descriptor["size"] = size;
    offer(descriptor);
    EXPECT_EQ(updates::check(*service_).total, std::nullopt) << size;
  }
}

TEST_F(UpdateServer, ADeferralHoldsTheNotificationBackAndTheListKeepsAHundred) {
  offer(release("1.0.4"));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  service_->save([&](updates::Journal& j) {
    // One hour ahead: the check still finds the release, but shows nothing.
    j.deferred_until = now + 3600;
    // Fills the list with 0.0.0 to 0.0.99, a hundred entries, so that the next version announced
    // has to push one out.
    for (int n = 0; n < 100; ++n) j.notified.push_back("0.0." + std::to_string(n));
  });
  EXPECT_EQ(updates::check(*service_).phase, "available");
  EXPECT_TRUE(shown_.empty());
  // Once the deferral has passed, the same version is announced. The earlier check therefore
  // cannot have marked it as notified, or it would stay silent here.
  service_->save([&](updates::Journal& j) { j.deferred_until = now - 1; });
  const updates::Journal journal = updates::check(*service_);
  EXPECT_EQ(shown_.size(), 1u);
  // 1.0.4 is added at the end and 0.0.0, the oldest, is dropped: still a hundred, now starting at
  // 0.0.1.
  ASSERT_EQ(journal.notified.size(), 100u);
  EXPECT_EQ(journal.notified.front(), "0.0.1");
  EXPECT_EQ(journal.notified.back(), "1.0.4");
}

TEST_F(UpdateServer, RefusedAnswersLeaveARecoverableError) {
  // Two messages are told apart. This one is for a descriptor that was read but whose version,
  // address or notes are not accepted; check_refusal is for an answer that could not be fetched or
  // read, or has no package for this platform.
  const std::string refused = "Version, cible ou origine du paquet refusée";
  nlohmann::json other_host = release("1.0.4");
  other_host["url"] = "https://elsewhere.example/artifacts/corvantile.tar.gz";
  nlohmann::json long_notes = release("1.0.4");
  long_notes["notes"] = std::string(16'385, 'n');
  // 1.0.2 is older than the running version, yet the check fails instead of saying "up to date":
  // the missing platform entry is found before the versions are compared.
  nlohmann::json other_arch = release("1.0.2");
  other_arch.erase("url");
  other_arch.erase("signature");
  other_arch["platforms"] = {{"linux-aarch64", {{"url", package_url}, {"signature", "c2ln"}}}};
  // Here the version is newer and the architecture is right, so the system alone rules the
  // packages out.
  nlohmann::json other_system = release("1.0.4");
  other_system.erase("url");
  other_system.erase("signature");
  other_system["platforms"] = {{"darwin-x86_64-app", {{"url", package_url}, {"signature", "c2ln"}}},
                               {"darwin-x86_64", {{"url", package_url}, {"signature", "c2ln"}}}};
  // The date is optional, but one that cannot be read fails the whole descriptor, even with a good
  // version, address and signature.
  nlohmann::json bad_date = release("1.0.4");
  bad_date["pub_date"] = "yesterday";
  struct Case {
    const char* what;
    std::function<void()> answer;
    std::string refusal;
  };
  const Case cases[] = {
      {"build metadata only", [] { offer(release("1.0.3+b1")); }, refused},
      {"a pre-release", [] { offer(release("1.1.0-rc.1")); }, refused},
      {"another host", [&] { offer(other_host); }, refused},
      {"notes of 16,385 bytes", [&] { offer(long_notes); }, refused},
      {"only another platform", [&] { offer(other_arch); }, check_refusal},
      {"only another system's packages", [&] { offer(other_system); }, check_refusal},
      {"a publication date that is no date", [&] { offer(bad_date); }, check_refusal},
      {"a redirect", [] { server_->route("/stable/", {{"status", 301}, {"location", "https://127.0.0.1/x"}}); },
       check_refusal},
      {"a server error", [] { server_->route("/stable/", {{"status", 500}}); }, check_refusal},
      {"no JSON", [] { server_->route("/stable/", {{"status", 200}, {"body", "<html>"}}); }, check_refusal},
      {"a cut connection", [] { server_->route("/stable/", {{"status", 200}, {"body", "{}"}, {"cut", true}}); },
       check_refusal},
  };
  // The same service goes through all the rows, so a recoverable error must not keep the next
  // check from running. The message thrown and the one in the journal have to agree.
  for (const Case& c : cases) {
    c.answer();
    EXPECT_EQ(refusal_of([&] { updates::check(*service_); }), c.refusal) << c.what;
    const updates::Journal journal = service_->status();
    EXPECT_EQ(journal.phase, "recoverable_error") << c.what;
    EXPECT_EQ(journal.message, c.refusal) << c.what;
  }
}

TEST_F(UpdateServer, OneOperationAtATimeAndAPendingPackageIsKept) {
  offer(release("1.0.4"));
  // The answer is held for 800 ms. The calls made after a 300 ms wait therefore fall while the
  // first check is still running.
  server_->route("/stable/", {{"status", 200}, {"body", release("1.0.4").dump()}, {"delay_ms", 800}});
  auto first = std::async(std::launch::async, [&] { return updates::check(*service_); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Check and download are both turned away, each with its own wording, and the refused calls
  // leave the phase at "checking".
  EXPECT_EQ(refusal_of([&] { updates::check(*service_); }), "Une opération de mise à jour est déjà en cours");
  EXPECT_EQ(refusal_of([&] { updates::download(*service_); }), "Une opération est déjà en cours");
  // The journal can be read during an operation; status() does not wait for it to end.
  EXPECT_EQ(service_->status().phase, "checking");
  // get() waits for the delayed answer, which shows that the refused calls did not disturb the
  // first check.
  EXPECT_EQ(first.get().phase, "available");

  offer(release("1.0.4"));
  serve_package("package-bytes");
  ASSERT_EQ(updates::download(*service_).phase, "ready");
  // Empties the list of requests, so that an empty list after the next check means it sent none.
  server_->clear();
  const updates::Journal kept = updates::check(*service_);
  EXPECT_EQ(kept.phase, "ready");
  EXPECT_TRUE(server_->requests().empty()) << "no request while a package is pending";
}

TEST_F(UpdateServer, TheDisabledServiceAsksNothing) {
  // The disabled service has its own journal, already in error, and refuses before reaching the
  // network.
  const auto disabled = updates::unavailable(settings());
  EXPECT_EQ(refusal_of([&] { updates::check(*disabled); }),
            "Service de mise à jour désactivé ; journal conservé pour diagnostic");
  EXPECT_EQ(disabled->status().phase, "recoverable_error");
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(UpdateServer, AVerifiedPackageBecomesPending) {
  offer(release("1.0.4"));
  ASSERT_EQ(updates::check(*service_).phase, "available");
  serve_package("package-bytes");
  // The package address comes from the descriptor, and the journal reaches "ready" once signature
  // and version are verified. "package-bytes" is 13 bytes long, hence both counters below.
  const updates::Journal journal = updates::download(*service_);
  EXPECT_EQ(journal.phase, "ready");
  EXPECT_EQ(journal.message, "Signature et version vérifiées. Installation après sauvegarde et confirmation.");
  EXPECT_EQ(journal.downloaded, 13u);
  EXPECT_EQ(journal.total, 13u);
  const auto package = service_->take_pending();
  ASSERT_TRUE(package);
  EXPECT_EQ(package->bytes, "package-bytes");
  EXPECT_EQ(package->release.version, "1.0.4");
  // The package is the last thing asked for, and is requested as bytes and not as JSON.
  EXPECT_EQ(server_->requests().back()["headers"]["Accept"], "application/octet-stream");
}

// The download asks for the descriptor again and compares it with the target in the journal, so a
// release that changed since the check is not fetched unseen.
TEST_F(UpdateServer, TheDownloadInsistsOnTheReleaseTheCheckOffered) {
  struct Case {
    const char* what;
    std::optional<std::string> target;
    std::function<void()> answer;
    std::string refusal;
  };
  const std::string changed = "La release a changé. Vérifiez les mises à jour avant de télécharger.";
  const Case cases[] = {
      {"no target recorded", std::nullopt, [] { offer(release("1.0.4")); }, changed},
      {"another version now", "1.0.4", [] { offer(release("1.0.5")); }, changed},
      {"nothing offered now", "1.0.4", [] { server_->route("/stable/", {{"status", 204}}); },
       "Cette release n’est plus proposée. Vérifiez les mises à jour."},
      {"the server is down", "1.0.4", [] { server_->route("/stable/", {{"status", 503}}); },
       "Vérification de la release impossible"},
  };
  for (const Case& c : cases) {
    // The target is written straight into the journal, in place of a check; without one, even a
    // valid offer is refused.
    service_->save([&](updates::Journal& j) { j.target_version = c.target; });
    c.answer();
    // The package is available in each row, so a download that wrongly went ahead would find it
    // and leave a request behind.
    server_->route("/artifacts/", {{"status", 200}, {"body", "package-bytes"}});
    EXPECT_EQ(refusal_of([&] { updates::download(*service_); }), c.refusal) << c.what;
    EXPECT_EQ(service_->status().phase, "recoverable_error") << c.what;
    EXPECT_FALSE(service_->has_pending()) << c.what;
    // Requests add up over the rows, so this also looks again at those of the earlier ones.
    for (const auto& request : server_->requests())
      EXPECT_FALSE(request["path"].get<std::string>().starts_with("/artifacts/")) << c.what;
  }
}

TEST_F(UpdateServer, APackageFailingItsSignatureOrItsLimitIsRefused) {
  // Stands for a package fetched before; a failed download must leave it pending.
  const updates::Package earlier{{.version = "1.0.4"}, "earlier"};
  struct Case {
    const char* what;
    nlohmann::json descriptor;
    nlohmann::json how;
    std::string refusal;
  };
  // The signed version is read from the signature's trusted comment and must be there and equal
  // the release: "1.0.4+b2" does not pass for 1.0.4. The last row announces 536,870,913 bytes, one
  // above 512 MiB, and is refused with the limit's own message although the connection is cut.
  const Case cases[] = {
      {"signed by another key", release("1.0.4", "package-bytes", "version:1.0.4", {{"key", "other"}}), {},
       transfer_refusal},
      {"no signed version", release("1.0.4", "package-bytes", "timestamp:1\tfile:corvantile.tar.gz"), {},
       transfer_refusal},
      {"another signed version", release("1.0.4", "package-bytes", "version:1.0.4+b2"), {}, transfer_refusal},
      {"other bytes signed", release("1.0.4", "other-bytes"), {}, transfer_refusal},
      {"a refused status", release("1.0.4"), {{"status", 404}}, transfer_refusal},
      {"announced above 512 MiB", release("1.0.4"), {{"content_length", "536870913"}, {"cut", true}},
       "Paquet dépassant la limite autorisée"},
  };
  for (const Case& c : cases) {
    service_->put_pending(earlier);
    service_->save([](updates::Journal& j) { j.target_version = "1.0.4"; });
    offer(c.descriptor);
    // Rows without options hold a null value, which becomes an empty object here. The bytes served
    // are the same in each row; what differs is the signature, the status or the announced length.
    nlohmann::json how = c.how.is_null() ? nlohmann::json::object() : c.how;
    how["body"] = "package-bytes";
    if (!how.contains("status")) how["status"] = 200;
    server_->route("/artifacts/", how);
    EXPECT_EQ(refusal_of([&] { updates::download(*service_); }), c.refusal) << c.what;
    const updates::Journal journal = service_->status();
    EXPECT_EQ(journal.phase, "recoverable_error") << c.what;
    EXPECT_EQ(journal.message, c.refusal) << c.what;
    const auto pending = service_->take_pending();
    // The pending package is still the one put there at the start of the row, not the refused one
    // and not nothing.
    ASSERT_TRUE(pending) << c.what;
    EXPECT_EQ(pending->bytes, "earlier") << c.what;
  }
}

TEST_F(UpdateServer, ALegacySignatureAndAnUnknownLengthAreAccepted) {
  service_->save([](updates::Journal& j) { j.target_version = "1.0.4"; });
  // The signature is made on the bytes themselves instead of on their hash, and its comment says
  // "v1.0.4", which counts as 1.0.4.
  offer(release("1.0.4", "package-bytes", "version:v1.0.4", {{"prehashed", false}}));
  // No length is announced, so the total stays unknown while the bytes received are still counted.
  serve_package("package-bytes", {{"content_length", false}});
  const updates::Journal journal = updates::download(*service_);
  EXPECT_EQ(journal.phase, "ready");
  EXPECT_EQ(journal.total, std::nullopt);
  EXPECT_EQ(journal.downloaded, 13u);
}

TEST(UpdateAcceptance, VersionsAndPackageAddresses) {
  struct VersionCase {
    const char* current;
    const char* proposed;
    bool pre;
    bool accepted;
  };
  // Pre-release numbers compare as numbers, so rc.10 is above rc.2, and a final release is above
  // its own rc.1. Added build metadata alone is not enough. "1.0" and "01.0.3" are not valid
  // versions, so nothing is accepted against them. "v1.0.4" fails here because the prefix is taken
  // off earlier, when the descriptor is read.
  const VersionCase versions[] = {
      {"1.0.3", "1.0.4", false, true},      {"1.0.3", "1.0.3", false, false},
      {"1.0.3", "1.0.3+b1", false, false},  {"1.0.3", "1.1.0-rc.1", false, false},
      {"1.0.3", "v1.0.4", false, false},    {"1.0.3", "1.0.2", false, false},
      {"1.0.3", "1.1.0-rc.1", true, true},  {"1.0", "1.0.4", false, false},
      {"1.0.0-rc.2", "1.0.0-rc.10", true, true}, {"1.0.0-alpha", "1.0.0-alpha.1", true, true},
      {"1.0.0-rc.1", "1.0.0", false, true}, {"01.0.3", "1.0.4", false, false},
  };
  for (const auto& c : versions)
    EXPECT_EQ(updates::acceptable_version(c.current, c.proposed, c.pre), c.accepted) << c.current << " " << c.proposed;
  // newer_than does count build metadata, which acceptable_version then rejects. This is why
  // 1.0.3+b1 ends in a refusal during a check and not in "up to date".
  EXPECT_TRUE(updates::Version::parse("1.0.3+b")->newer_than(*updates::Version::parse("1.0.3")));

  struct UrlCase {
    const char* url;
    bool allowed;
  };
  // The host ignores case and port 443 may be written out, since it is the https default. Another
  // port, scheme or host is refused, and so are a user name, a fragment and a query, even an empty
  // one. The path must go below /artifacts/, so "/artifacts" alone fails.
  const UrlCase urls[] = {
      {"https://updates.corvantile.fr/artifacts/corvantile.tar.gz", true},
      {"https://UPDATES.corvantile.fr:443/artifacts/corvantile.tar.gz", true},
      {"https://updates.corvantile.fr:8443/artifacts/corvantile.tar.gz", false},
      {"http://updates.corvantile.fr/artifacts/corvantile.tar.gz", false},
      {"https://other.corvantile.fr/artifacts/corvantile.tar.gz", false},
      {"https://updates.corvantile.fr/artifacts", false},
      {"https://updates.corvantile.fr/artifacts/x?", false},
      {"https://updates.corvantile.fr/artifacts/x?a=1", false},
      {"https://updates.corvantile.fr/artifacts/x#part", false},
      {"https://user@updates.corvantile.fr/artifacts/x", false},
  };
  for (const auto& c : urls) EXPECT_EQ(updates::allowed_url(c.url, "updates.corvantile.fr"), c.allowed) << c.url;

  // The "+" of the version is escaped as %2B, so the server receives it as a plus sign and not as
  // a space.
  EXPECT_EQ(updates::fill_template("https://h/stable/{{target}}/{{arch}}/{{current_version}}", "1.2.0+build.7"),
            "https://h/stable/linux/x86_64/1.2.0%2Bbuild.7");
  // Placeholders whose braces are already percent-encoded are filled as well.
  EXPECT_EQ(updates::fill_template("https://h/%7B%7Btarget%7D%7D/{{bundle_type}}/{{current_version}}", "1.2.0-rc.1"),
            "https://h/linux/app/1.2.0-rc.1");
}

TEST(UpdateAcceptance, TheDescriptorPlatformEntryIsChosenInOrder) {
  const nlohmann::json entry_app = {{"url", "https://h/artifacts/app"}, {"signature", "a"}};
  const nlohmann::json entry_plain = {{"url", "https://h/artifacts/plain"}, {"signature", "p"}};
  // All three places offer a package; the "-app" entry wins over the plain one and over the
  // address at the top of the descriptor.
  const updates::Release both = updates::read_descriptor(
      {{"version", "1.4.0"}, {"platforms", {{"linux-x86_64", entry_plain}, {"linux-x86_64-app", entry_app}}},
       {"url", "https://h/artifacts/top"}, {"signature", "t"}},
      "1.0.3");
  EXPECT_EQ(both.url, "https://h/artifacts/app");
  struct Case {
    nlohmann::json platforms;
    const char* chosen;  // none: the check fails
  };
  // The plain entry serves when there is no "-app" one. Entries for another system or architecture
  // are not used as a fallback, even where one has the "-app" suffix.
  const Case cases[] = {
      {{{"linux-x86_64", entry_plain}}, "https://h/artifacts/plain"},
      {{{"linux-x86_64-app", entry_app}, {"darwin-x86_64", entry_plain}}, "https://h/artifacts/app"},
      {{{"darwin-x86_64-app", entry_app}, {"darwin-x86_64", entry_plain}}, nullptr},
      {{{"linux-aarch64", entry_plain}, {"windows-x86_64", entry_plain}}, nullptr},
  };
  for (const Case& c : cases) {
    // There is no address at the top level, so a row without a fitting entry has to fail.
    const nlohmann::json descriptor = {{"version", "1.4.0"}, {"platforms", c.platforms}};
    if (c.chosen)
      EXPECT_EQ(updates::read_descriptor(descriptor, "1.0.3").url, c.chosen) << c.platforms.dump();
    else
      EXPECT_THROW(updates::read_descriptor(descriptor, "1.0.3"), updates::CheckFailure) << c.platforms.dump();
  }
  // "name" stands in for a missing "version", each leading "v" is dropped, so "vv1.4.0" becomes
  // 1.4.0, and unknown keys are ignored. Without "platforms", the top-level address is used.
  const updates::Release named = updates::read_descriptor(
      {{"name", "vv1.4.0"}, {"url", "https://h/artifacts/top"}, {"signature", "t"}, {"extra", 1}}, "1.0.3");
  EXPECT_EQ(named.version, "1.4.0");
  EXPECT_EQ(named.url, "https://h/artifacts/top");
  // A package without a signature makes the descriptor unreadable, so it fails at the check and
  // not later, at the download.
  EXPECT_THROW(updates::read_descriptor({{"version", "1.4.0"}, {"url", "https://h/artifacts/top"}}, "1.0.3"),
               updates::CheckFailure);
  // Two numbers do not make a version; three are needed.
  EXPECT_THROW(updates::read_descriptor({{"version", "1.4"}, {"url", "https://h/a"}, {"signature", "t"}}, "1.0.3"),
               updates::CheckFailure);
  // A leading "v" makes no difference, build metadata does, and two texts that are no versions
  // still match when they are equal.
  EXPECT_TRUE(updates::minisign::same_version("v1.0.4", "1.0.4"));
  EXPECT_FALSE(updates::minisign::same_version("1.0.4+b2", "1.0.4"));
  EXPECT_TRUE(updates::minisign::same_version("nightly", "nightly"));
}

}  // namespace check_test
