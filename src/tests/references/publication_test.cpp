// Publishing the local reference drafts against the documentary double, in
// local mode with the administrator's publish credential: the draft stored
// and reviewed, the objects the service lacks sent in acknowledged chunks,
// the submission mark, the commit and the signed result installed, and what
// each fault of the service or of the workstation leaves behind.
#include "cloud/account.hpp"
#include "account/central.hpp"
#include "cloud/activation.hpp"
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "account/guard_state.hpp"
#include "cloud/native/login.hpp"
#include "commands/all.hpp"
#include "common/hash.hpp"
#include "platform/keychain.hpp"
#include "references/remote/documentary_key.hpp"
#include "reference_protocol/fields.hpp"
#include "references/object_store.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/publication.hpp"
#include "shell/app_state.hpp"
#include "shell/paths.hpp"
#include "shell/registry.hpp"
#include "tests/cloud/doubles_fixture.hpp"
#include "tests/references/installation_fixture.hpp"
#include "tests/references/pdf_fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <reference_protocol/builtin_keys.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace publication_test {

using central_doubles_testing::DoublesWorkstation;
using json = nlohmann::json;
namespace fs = std::filesystem;
namespace remote = references::remote;

const std::string publish_token(64, 'e');

class Publication : public DoublesWorkstation {
 protected:
  template <class Work>
  auto with_db(Work&& work) {
    return app().states().find<shell::AppState>()->with_store("", [&](shell::Store& store) {
      return work(store.connection);
    });
  }

  /// In local mode (no central account, the data folder of the application,
  /// "u" signed in) unless `central`: then signed in to the doubles' account
  /// on their one organisation, "u" only the author of the drafts.
  explicit Publication(bool central = false) : pdf_(references_testing::pdf_of_size(2'621'440)) {
    if (!central) cloud::set_up_guard(false);
    app().states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_dir(), std::nullopt}));
    references::remote::use_documentary_key(doubles_->procedure_key());
    doubles_->control({{"op", "publications"}, {"reset", true}, {"fault", nullptr}});
    doubles_->control({{"op", "library"}});
    registry_ = std::make_unique<shell::Registry>(app());
    commands::register_all(*registry_);
    if (central) {
      cloud::native::login(app());
      cloud::select_organization(app(), "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f");
    }
    with_db([](sqlite::Connection& db) {
      db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES "
                 "('u','Anne','Martin','amartin','x','admin','2024-01-01T00:00:00Z')");
    });
    if (!central) sign_in("u");
    // In central mode too, for the account's user: the local credential that must not be used there.
    const std::string signed_in = app().states().find<shell::AppState>()->with_store(
        "", [](shell::Store& store) { return store.session->user.id; });
    const std::string secret = publish_token;
    platform::keychain::current().write(std::string(remote::keychain_service), remote::credential(signed_in, "publish"),
                                        {reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size()});
  }
  ~Publication() override {
    doubles_->control({{"op", "publications"}, {"reset", true}, {"fault", nullptr}});
    doubles_->control({{"op", "library"}});
    references::remote::use_documentary_key(std::string(reference_protocol::default_documentary_service_key));
  }

  void sign_in(const std::string& id) {
    app().states().find<shell::AppState>()->with_store("", [&](shell::Store& store) {
      store.session = shell::Session{domain::User{id, "Anne", "Martin", "amartin", domain::Role::admin, std::nullopt},
                                     store.clock().monotonic()};
    });
  }

  std::int64_t number(const std::string& sql) {
    return with_db([&](sqlite::Connection& db) { return db.query_int(sql); });
  }
  std::optional<std::string> text(const std::string& sql) {
    return with_db([&](sqlite::Connection& db) { return db.query_optional_text(sql); });
  }

  /// A local document "loc-1" (MT 9001) with one edition carrying `pdf_`.
  void local_draft() {
    const std::string digest = common::sha256_hex(pdf_);
    references::store_object(account::root(app()) / "reference-objects", digest,
                             {reinterpret_cast<const std::uint8_t*>(pdf_.data()), pdf_.size()});
    with_db([&](sqlite::Connection& db) {
      db.execute("INSERT INTO reference_documents(id,number,title,revision,created_by,created_at,updated_by,"
                 "updated_at) VALUES('loc-1','MT 9001','Essai local',1,'u','2024-03-01T08:00:00Z','u',"
                 "'2024-03-01T08:00:00Z')");
      db.execute("INSERT INTO reference_editions(id,document_id,label,revision,created_by,created_at,updated_by,"
                 "updated_at) VALUES('ed-1','loc-1','A',1,'u','2024-03-01T08:00:00Z','u','2024-03-01T08:00:00Z')");
      db.execute("INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
                 "original_name,notes,created_by,created_at) VALUES('fi-1','MT 9001','Essai local','A',"
                 "'2024-03-01','document','Règle',?1,?2,'essai.pdf','','u','2024-03-01T08:00:00Z')",
                 static_cast<std::int64_t>(1), digest);
      db.execute("INSERT INTO reference_edition_files VALUES('ed-1','fi-1')");
    });
  }

  /// "" for a success (its JSON in `value`), else "code: message".
  std::string call(const std::string& name, const json& arguments = json::object(), json* value = nullptr) {
    auto outcome = shell::testing::call(*registry_, name, arguments.dump());
    if (!outcome) return "no answer";
    const json parsed = json::parse(outcome->answer.json);
    if (outcome->answer.form == shell::Answer::Form::Value) {
      if (value != nullptr) *value = parsed;
      return "";
    }
    return parsed["code"].get<std::string>() + ": " + parsed["message"].get<std::string>();
  }
  /// The operation of a new whole-diff preparation.
  std::string prepared() {
    json review;
    EXPECT_EQ(call("reference_remote_prepare", json::object(), &review), "");
    return review.value("operationId", "");
  }
  std::string label() {
    const std::optional<json> record = remote::progress();
    return record ? record->at("label").get<std::string>() : "";
  }
  /// The methods of the requests under the operation's objects, in order.
  std::string object_requests() {
    std::string methods;
    for (const json& request : doubles_->requests("/api/publications/"))
      if (request["path"].get<std::string>().find("/objects/") != std::string::npos)
        methods += request["method"].get<std::string>() + (request["method"] == "PUT" ? "(" + request["length"].dump() + ") " : " ");
    return methods;
  }
  void fault(const json& name) { doubles_->control({{"op", "publications"}, {"fault", name}}); }
  json held_objects() { return doubles_->control({{"op", "publications"}})["objects"]; }

  std::string pdf_;
  std::unique_ptr<shell::Registry> registry_;
};

TEST_F(Publication, PreparesReviewsAndSubmitsOnlyTheObjectsTheServiceLacks) {
  local_draft();
  json review;
  ASSERT_EQ(call("reference_remote_prepare", json::object(), &review), "");
  const std::string operation = review.at("operationId");
  EXPECT_TRUE(reference_protocol::valid_id(operation));
  EXPECT_EQ(review, (json{{"added", {"MT 9001"}}, {"baseVersion", 0}, {"bytes", pdf_.size()}, {"editions", json::array()},
                          {"metadata", json::array()}, {"ns1Changed", false}, {"ns1Rows", 0},
                          {"withdrawals", json::array()}, {"operationId", operation}}));
  EXPECT_EQ(label(), "Différentiel prêt — confirmation de publication requise");
  EXPECT_EQ(remote::progress()->at("total"), pdf_.size());
  json again;
  ASSERT_EQ(call("reference_remote_review", {{"operationId", operation}}, &again), "");
  EXPECT_EQ(again, review);

  // The draft as stored: key order of the record, the file's size from its bytes.
  const std::string stored = *text("SELECT prepared_json FROM reference_publication_drafts");
  EXPECT_EQ(stored.rfind("{\"operationId\":\"" + operation + "\",\"baseVersion\":0,\"catalog\":{", 0), 0u);
  const json draft = json::parse(stored);
  EXPECT_EQ(draft["baseVersion"], 0);
  EXPECT_EQ(draft["catalog"]["libraryVersion"], 1);
  EXPECT_EQ(draft["catalog"]["libraryId"], "com.corvantile.studio.references");
  const json& file = draft["catalog"]["documents"][0]["editions"][0]["files"][0];
  EXPECT_EQ(file["id"], "file-fi-1");
  EXPECT_EQ(file["size"], pdf_.size());
  EXPECT_EQ(draft["catalog"]["documents"][0]["author"]["id"], "editor-u");

  doubles_->control({{"op", "clear"}});
  ASSERT_EQ(call("reference_remote_submit", {{"operationId", operation}}), "");
  EXPECT_EQ(label(), "PDF envoyé — ouvrez la validation dans l’administration");
  EXPECT_EQ(remote::progress()->at("done"), pdf_.size());
  const json declared = doubles_->requests("/api/publications");
  ASSERT_FALSE(declared.empty());
  EXPECT_EQ(declared[0]["method"], "POST");
  EXPECT_EQ(declared[0]["body"], *text("SELECT prepared_json FROM reference_publication_drafts"));
  EXPECT_EQ(declared[0]["headers"]["authorization"], "Bearer " + publish_token);
  // Three chunks of at most 1 MiB, each after an offset request, then the last offset.
  EXPECT_EQ(object_requests(), "GET PUT(1048576) GET PUT(1048576) GET PUT(524288) GET ");
  EXPECT_EQ(held_objects()[common::sha256_hex(pdf_)]["sha256"], common::sha256_hex(pdf_));
  EXPECT_TRUE(text("SELECT submitted_at FROM reference_publication_drafts").has_value());
  EXPECT_EQ(number("SELECT committed_version IS NULL FROM reference_publication_drafts"), 1);

  // The same operation again: the service holds everything, nothing is sent.
  doubles_->control({{"op", "clear"}});
  ASSERT_EQ(call("reference_remote_submit", {{"operationId", operation}}), "");
  EXPECT_EQ(object_requests(), "");
}

TEST_F(Publication, PublishCommitsRecordsTheVersionAndInstallsTheSignedCatalogue) {
  local_draft();
  const std::string operation = prepared();
  ASSERT_EQ(call("reference_remote_publish", {{"operationId", operation}}), "");
  EXPECT_EQ(number("SELECT committed_version FROM reference_publication_drafts"), 1);
  EXPECT_EQ(number("SELECT installed_version FROM reference_remote_state"), 1);
  EXPECT_EQ(number("SELECT count(*) FROM reference_documents WHERE id='official-loc-1'"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM reference_documents WHERE id='official-document-loc-1'"), 1);
  // Reviewed now, the draft is compared with what is installed now.
  json reviewed;
  ASSERT_EQ(call("reference_remote_review", {{"operationId", operation}}, &reviewed), "");
  EXPECT_EQ(reviewed["added"], json::array());
  EXPECT_EQ(reviewed["bytes"], 0);

  // The next preparation builds on version 1 and finds nothing new.
  json review;
  ASSERT_EQ(call("reference_remote_prepare", json::object(), &review), "");
  EXPECT_EQ(review["baseVersion"], 1);
  EXPECT_EQ(review["added"], json::array());
  EXPECT_EQ(review["bytes"], 0);
  EXPECT_EQ(number("SELECT count(*) FROM reference_publication_drafts"), 2);
}

// The private copy the scope reads: the tables it reads and nothing else,
// each value with its type and bytes (a record longer than a page, a blob
// in a text column), the rows in the order of the live rowids even where
// an index holds them in another order, the users without their password.
TEST_F(Publication, TheSnapshotCopiesWhatTheScopeReadsAsItIsStored) {
  local_draft();
  with_db([](sqlite::Connection& db) {
    db.execute("PRAGMA foreign_keys=OFF");
    db.execute("INSERT INTO reference_history(id,document_id,actor_id,operation,before_json,after_json,created_at) "
               "VALUES('h-1',NULL,'u','create','{}',?1,'t')",
               "{\"notes\":\"" + std::string(20'000, 'n') + "\"}");
    db.execute("UPDATE reference_documents SET aliases_json=X'00FF' WHERE id='loc-1'");
    // Rowid order b, c, a: the key's index reads them a, b, c.
    for (const char* edition : {"ed-b", "ed-c", "ed-a"})
      db.execute("INSERT INTO reference_edition_files VALUES(?1,'fi-1')", std::string(edition));
    db.execute("DELETE FROM reference_edition_files WHERE edition_id='ed-c'");
    db.execute("UPDATE reference_remote_state SET installed_payload=X'0102' WHERE id=1");
    db.execute("PRAGMA foreign_keys=ON");
  });
  std::optional<remote::Snapshot> copy = remote::snapshot(app());
  const sqlite::Connection& db = copy->connection;

  std::vector<std::string> tables(std::begin(remote::snapshot_tables), std::end(remote::snapshot_tables));
  tables.insert(tables.end(), {"users", "reference_remote_state"});
  std::ranges::sort(tables);
  std::vector<std::string> held;
  sqlite::Statement names = db.prepare("SELECT name FROM sqlite_schema ORDER BY name");
  while (names.step()) held.push_back(names.column_text(0));
  EXPECT_EQ(held, tables);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM pragma_table_info('users') WHERE name IN "
                         "('password_hash','username')"),
            0);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM pragma_table_info('reference_remote_state')"), 2);

  // Every row as the text of its quoted values, in rowid order.
  const auto rows = [](const sqlite::Connection& connection, const std::string& table, const std::string& columns) {
    std::vector<std::string> out;
    sqlite::Statement read = connection.prepare("SELECT " + columns + " FROM " + table + " ORDER BY rowid");
    while (read.step()) out.push_back(read.column_text(0));
    return out;
  };
  for (const std::string& table : tables) {
    std::string quoted;
    sqlite::Statement columns = db.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    columns.bind(1, table);
    while (columns.step()) quoted += (quoted.empty() ? "" : "||','||") + ("quote(" + columns.column_text(0) + ")");
    const std::vector<std::string> live = with_db([&](sqlite::Connection& live_db) {
      return rows(live_db, table, quoted);
    });
    EXPECT_EQ(rows(db, table, quoted), live) << table;
  }
  EXPECT_EQ(rows(db, "reference_edition_files", "edition_id"), (std::vector<std::string>{"ed-1", "ed-b", "ed-a"}));
  EXPECT_EQ(db.query_int("SELECT length(after_json) FROM reference_history WHERE id='h-1'"), 20'012);
  EXPECT_EQ(*db.query_optional_text("SELECT typeof(aliases_json) FROM reference_documents"), "blob");

  // The copy is its own: what the store writes next is not in it.
  with_db([](sqlite::Connection& live_db) { live_db.execute("DELETE FROM reference_edition_files"); });
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_edition_files"), 3);
  copy.reset();
  EXPECT_EQ(number("SELECT count(*) FROM reference_documents"), 1);
}

// A copy that fails half-way leaves the store's connection with nothing
// attached, and the next preparation works.
TEST_F(Publication, AFailedSnapshotLeavesTheStoresConnectionAsItWas) {
  local_draft();
  const auto attached = [&] {
    return number("SELECT count(*) FROM pragma_database_list WHERE name NOT IN ('main','temp')");
  };
  // The copy fails half-way: the relations are no longer where it reads them.
  with_db([](sqlite::Connection& db) { db.execute("ALTER TABLE reference_relations RENAME TO held_relations"); });
  EXPECT_EQ(call("reference_remote_prepare"), "Storage: Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(attached(), 0);
  with_db([](sqlite::Connection& db) { db.execute("ALTER TABLE held_relations RENAME TO reference_relations"); });
  EXPECT_NE(prepared(), "");
  EXPECT_EQ(attached(), 0);
  EXPECT_EQ(number("SELECT count(*) FROM reference_publication_drafts"), 1);
}

// A notice, its edition and its PDF made by the library's own commands (not
// by SQL) are what a preparation proposes and a submission sends.
TEST_F(Publication, ANoticeMadeByTheLibrarysCommandsIsPreparedAndSent) {
  json made;
  ASSERT_EQ(call("change_reference",
                 {{"change", {{"action", "document"}, {"data", {{"number", "MT 9100"}, {"title", "Notice locale"},
                                                                {"aliases", json::array()}}}}}},
                 &made),
            "");
  const json edition_data = {{"documentId", made["id"]}, {"label", "B"}, {"metadata", json::object()}};
  json edition;
  ASSERT_EQ(call("change_reference", {{"change", {{"action", "edition"}, {"data", edition_data}}}}, &edition), "");
  const fs::path chosen = data_dir() / "notice.pdf";
  std::ofstream(chosen, std::ios::binary) << pdf_;
  ASSERT_EQ(call("attach_reference_pdf", {{"edition", edition["id"]}, {"revision", 1}, {"path", chosen.string()},
                                          {"reuse", true}}),
            "");

  json review;
  ASSERT_EQ(call("reference_remote_prepare", json::object(), &review), "");
  EXPECT_EQ(review["added"], json::array({"MT 9100"}));
  EXPECT_EQ(review["bytes"], pdf_.size());
  const json draft = json::parse(*text("SELECT prepared_json FROM reference_publication_drafts"));
  const json& notice = draft["catalog"]["documents"][0];
  EXPECT_EQ(notice["editions"][0]["label"], "B");
  EXPECT_EQ(notice["editions"][0]["files"][0]["sha256"], common::sha256_hex(pdf_));
  ASSERT_EQ(call("reference_remote_submit", {{"operationId", review["operationId"]}}), "");
  EXPECT_EQ(held_objects()[common::sha256_hex(pdf_)]["sha256"], common::sha256_hex(pdf_));
}

// Each row: a fault of the service (or a rule on a path), the command, its
// refusal, whether the object ends up whole on the service, the mark written.
TEST_F(Publication, FaultsEndTheRunWithTheirMessageAndWriteNoMark) {
  struct Case {
    const char* name;
    json fault;
    json rule;
    const char* command;
    const char* refusal;
    bool object_held;
    const char* mark;  // SQL answering 1 when the expected mark is there
  };
  const char* no_mark = "SELECT submitted_at IS NULL AND committed_version IS NULL FROM reference_publication_drafts";
  const Case cases[] = {
      {"undeclared object", "undeclared", nullptr, "reference_remote_submit",
       "Validation: Le serveur demande un objet non déclaré.", false, no_mark},
      {"short acknowledgement", "ack_short", nullptr, "reference_remote_submit",
       "Validation: Accusé de réception incohérent.", false, no_mark},
      {"offset past the size", "offset_past", nullptr, "reference_remote_submit",
       "Validation: Reprise serveur incohérente.", false, no_mark},
      {"offset answer with another member", "offset_extra", nullptr, "reference_remote_submit",
       "Validation: Schéma JSON invalide", false, no_mark},
      {"a chunk refused with 500: no retry", nullptr,
       {{"path", "/api/publications/"}, {"method", "PUT"}, {"times", 1}, {"status", 500}, {"body", "{}"}},
       "reference_remote_submit", "Validation: Le serveur documentaire a répondu HTTP 500. Aucune activation partielle.",
       false, no_mark},
      {"two cut chunks then an accepted one", nullptr,
       {{"path", "/api/publications/"}, {"method", "PUT"}, {"times", 2}, {"cut", true}}, "reference_remote_submit", "",
       true, "SELECT submitted_at IS NOT NULL FROM reference_publication_drafts"},
      {"three cut chunks", nullptr,
       {{"path", "/api/publications/"}, {"method", "PUT"}, {"times", 3}, {"cut", true}}, "reference_remote_submit",
       "Validation: Envoi interrompu : réessayez la même publication.", false, no_mark},
      {"declaration refused", nullptr,
       {{"path", "/api/publications"}, {"method", "POST"}, {"times", 1}, {"status", 403}, {"body", "{}"}},
       "reference_remote_submit", "Validation: Préparation serveur non confirmée : ", false, no_mark},
      {"commit at another version", "version_jump", nullptr, "reference_remote_publish",
       "Validation: Publication non confirmée : réessayez la même opération.", true, no_mark},
      {"commit lost after the service committed", "commit_lost", nullptr, "reference_remote_publish", "", true,
       "SELECT committed_version=1 FROM reference_publication_drafts"},
      {"commit refused, state not committed: the commit's refusal", nullptr,
       {{"path", "/api/publications/"}, {"method", "POST"}, {"times", 3}, {"status", 503}, {"body", "{}"}},
       "reference_remote_publish", "Validation: Le serveur documentaire a répondu HTTP 503. Aucune activation partielle.",
       true, no_mark},
  };
  local_draft();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doubles_->control({{"op", "publications"}, {"reset", true}, {"fault", c.fault}});
    doubles_->control({{"op", "library"}});
    with_db([](sqlite::Connection& db) { db.execute("DELETE FROM reference_publication_drafts"); });
    const std::string operation = prepared();
    if (!c.rule.is_null()) {
      json rule = c.rule;
      rule["op"] = "rule";
      // The commit rule must not catch the declaration.
      if (std::string(c.command) == "reference_remote_publish") rule["path"] = "/api/publications/" + operation + "/commit";
      doubles_->control(rule);
    }
    const std::string answer = call(c.command, {{"operationId", operation}});
    EXPECT_EQ(answer.substr(0, std::string(c.refusal).size()), c.refusal);
    if (*c.refusal != '\0') {
      EXPECT_EQ(label(), answer.substr(answer.find(": ") + 2));
    }
    EXPECT_EQ(held_objects().contains(common::sha256_hex(pdf_)), c.object_held);
    EXPECT_EQ(number(c.mark), 1);
    EXPECT_FALSE(remote::RUNNING.load());
    doubles_->control({{"op", "clear"}});
  }
}

TEST_F(Publication, RefusalsBeforeAnyExchange) {
  local_draft();
  const std::string operation = prepared();
  doubles_->control({{"op", "clear"}});
  EXPECT_EQ(call("reference_remote_submit", {{"operationId", "a/b"}}), "Validation: Opération invalide.");
  EXPECT_EQ(call("reference_remote_submit", {{"operationId", "inconnue"}}),
            "Storage: Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(call("reference_remote_review", {{"operationId", "inconnue"}}),
            "Storage: Impossible d’effectuer cette opération. Réessayez.");
  platform::keychain::current().remove(std::string(remote::keychain_service), remote::credential("u", "publish"));
  EXPECT_EQ(call("reference_remote_publish", {{"operationId", operation}}),
            "Validation: Autorisation de publication requise dans le coffre natif.");
  EXPECT_TRUE(doubles_->requests("/api/").empty());

  // An object changed since the preparation is not sent.
  platform::keychain::current().write(std::string(remote::keychain_service), remote::credential("u", "publish"),
                                      {reinterpret_cast<const std::uint8_t*>(publish_token.data()), publish_token.size()});
  std::string altered = pdf_;
  altered[altered.size() / 2] ^= 1;
  const fs::path object = account::root(app()) / "reference-objects" / (common::sha256_hex(pdf_) + ".pdf");
  fs::permissions(object, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(object, std::ios::binary | std::ios::trunc) << altered;
  EXPECT_EQ(call("reference_remote_submit", {{"operationId", operation}}), "Validation: Objet local à publier corrompu.");
  EXPECT_EQ(object_requests(), "");
}

// A session change or a cancel while a chunk is on its way.
TEST_F(Publication, AnInterruptionDuringTheUploadWritesNoMark) {
  struct Case {
    const char* name;
    std::function<void()> interrupt;
    const char* refusal;
  };
  const Case cases[] = {
      {"another user signed in", [this] { sign_in("v"); }, "Validation: La session a changé."},
      {"cancel asked", [] { remote::request_cancel(); }, "Validation: Opération annulée — données validées conservées."},
  };
  local_draft();
  with_db([](sqlite::Connection& db) {
    db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES "
               "('v','Paul','Noir','pnoir','x','admin','2024-01-01T00:00:00Z')");
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in("u");
    doubles_->control({{"op", "publications"}, {"reset", true}});
    const std::string operation = prepared();
    doubles_->control({{"op", "rule"}, {"path", "/api/publications/" + operation + "/objects/"}, {"method", "PUT"},
                       {"times", 1}, {"delay_ms", 400}});
    std::thread other([&c] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      c.interrupt();
    });
    const std::string answer = call("reference_remote_submit", {{"operationId", operation}});
    other.join();
    EXPECT_EQ(answer, c.refusal);
    EXPECT_EQ(number("SELECT count(*) FROM reference_publication_drafts WHERE submitted_at IS NOT NULL"), 0);
  }
}

// A workstation bound to the central account: the publication goes with the
// account's access token and device proof, never the local publish
// credential, and only once the account holds references.publish with a
// recent strong authentication.
class CentralPublication : public Publication {
 protected:
  CentralPublication() : Publication(true) { doubles_->control({{"op", "clear"}}); }

  // The account made a platform administrator holding references.publish,
  // its token renewed at the next use with an authentication `age` seconds old.
  void become_publisher(std::int64_t age) {
    const json principal = {{"role", "PLATFORM_ADMIN"}, {"permissions", {"references.publish"}}};
    doubles_->control(
        {{"op", "set"},
         {"principal", principal},
         {"access_claims", {{"acr", "2"}, {"amr", {"pwd", "otp"}}, {"auth_time", account::wall_now() - age}}}});
    cloud::Vault vault = *in_memory();
    vault.principal.update(principal);
    cloud::activate(app(), config(), vault, account::EPOCH.load(), true);
    std::lock_guard lock(cloud_->vault().mutex);
    cloud_->vault().vault->access_expires = account::wall_now() + 30;
  }
};

TEST_F(CentralPublication, GoesWithTheAccountsTokenOnceItHoldsThePermission) {
  const std::string no_permission =
      "Forbidden: Permission centrale documentaire requise. Reconnectez-vous en ligne avec un compte autorisé.";
  EXPECT_EQ(call("reference_remote_prepare"), no_permission) << "a technician's account";

  become_publisher(10);
  local_draft();
  const std::string operation = prepared();
  ASSERT_FALSE(operation.empty());
  ASSERT_EQ(call("reference_remote_submit", {{"operationId", operation}}), "");
  const std::optional<cloud::Vault> vault = in_memory();
  const json sent = doubles_->requests("/api/publications");
  ASSERT_FALSE(sent.empty());
  for (const json& request : sent) {
    EXPECT_EQ(request["headers"]["authorization"], "Bearer " + vault->tokens.access_token) << request["path"];
    EXPECT_EQ(request["headers"]["x-corvantile-device-proof"], vault->device_proof) << request["path"];
  }
  EXPECT_EQ(object_requests(), "GET PUT(1048576) GET PUT(1048576) GET PUT(524288) GET ");
  EXPECT_TRUE(text("SELECT submitted_at FROM reference_publication_drafts").has_value());

  // An authentication too old: the publication sign-in finds no strong one,
  // nothing leaves and the draft waits unmarked.
  become_publisher(3600);
  doubles_->control({{"op", "set"}, {"access_claims", {{"acr", "1"}}}});
  doubles_->control({{"op", "clear"}});
  EXPECT_EQ(call("reference_remote_publish", {{"operationId", operation}}),
            "Session: Une authentification multifacteur récente est nécessaire pour publier. Le brouillon est "
            "conservé.");
  EXPECT_TRUE(doubles_->requests("/api/").empty());
  EXPECT_EQ(number("SELECT committed_version IS NULL FROM reference_publication_drafts"), 1);

  become_publisher(10);
  ASSERT_EQ(call("reference_remote_publish", {{"operationId", operation}}), "");
  EXPECT_EQ(number("SELECT committed_version FROM reference_publication_drafts"), 1);
  for (const json& request : doubles_->requests("/api/publications"))
    EXPECT_EQ(request["headers"]["authorization"], "Bearer " + in_memory()->tokens.access_token) << request["path"];
}

// The program's side of outside/check_publication.py, skipped unless the
// script names a folder in CORVANTILE_PUBLICATION_OUTSIDE_DIR: two drafts,
// the first submitted, the second published; the database (db.sqlite), the
// local object (local.pdf), the objects the double holds (served/) and its
// log (requests.json) left there.
TEST_F(Publication, LeavesItsRecordsForTheOutsideCheck) {
  const char* folder = std::getenv("CORVANTILE_PUBLICATION_OUTSIDE_DIR");
  if (folder == nullptr) GTEST_SKIP() << "run by check_publication.py";
  local_draft();
  const std::string first = prepared();
  const std::string second = prepared();
  ASSERT_EQ(call("reference_remote_submit", {{"operationId", first}}), "");
  ASSERT_EQ(call("reference_remote_publish", {{"operationId", second}}), "");
  const fs::path out(folder);
  with_db([&](sqlite::Connection& db) { db.execute("VACUUM INTO ?1", (out / "db.sqlite").string()); });
  fs::copy_file(account::root(app()) / "reference-objects" / (common::sha256_hex(pdf_) + ".pdf"), out / "local.pdf");
  doubles_->control({{"op", "publications"}, {"dump", (out / "served").string()}});
  doubles_->control({{"op", "log"}, {"file", (out / "requests.json").string()}});
  std::ofstream(out / "operations.json") << json{{"submitted", first}, {"published", second}}.dump();
}

}  // namespace publication_test
