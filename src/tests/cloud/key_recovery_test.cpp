// The profile's recovery key against the doubles: exported through the
// command to a file the dialog chose, then restored into a keychain that lost
// the key; each refusal of either command with what it leaves behind, the
// size limit of the file, and a second restore while the first waits in its
// dialog.
#include "cloud/activation.hpp"
#include "account/errors.hpp"
#include "account/guard.hpp"
#include "cloud/native/login.hpp"
#include "commands/all.hpp"
#include "doubles_fixture.hpp"
#include "local_storage/context.hpp"
#include "local_storage/recovery.hpp"
#include "local_storage/registry.hpp"
#include "shell/registry.hpp"
#include "tests/scripted_dialogs.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>

namespace key_recovery_test {

namespace fs = std::filesystem;
using central_doubles_testing::DoublesWorkstation;
using nlohmann::json;

const std::string organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
const std::string phrase = "sept chevaux bleus sous la pluie";
// Both constants have the "kind: message" form that run() returns. The sealed one is expected for
// a wrong phrase, a foreign package and a damaged database alike, so only the row's own text tells
// which case failed.
const std::string sealed_refusal = "Storage: " + std::string(local_storage::sealed_storage_message);
const std::string storage_refusal = "Storage: " + std::string(account::io_error_message);

// Reads the bytes unchanged. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test starts signed in, with an organisation chosen and its profile key in the keychain.
// Commands go through the registry as the interface would send them, and dialogs take their
// answers from a queue the test fills beforehand.
class KeyRecovery : public DoublesWorkstation {
 protected:
  KeyRecovery() : registry_(app()), dialogs_(app(), "cvkey-") {
    commands::register_all(registry_);
    cloud::native::login(app());
    // EXPECT and not ASSERT, since a fatal assertion returns a value and cannot be used in a
    // constructor. The choice of the organisation has to come before the key is read below: it is
    // what leaves a profile key to read.
    EXPECT_TRUE(cloud::select_organization(app(), organization)["user"].is_object());
    id_ = cloud::profile_id(config(), "sub-1", organization);
    profile_ = cloud_->profiles() / id_;
    // A copy taken before any test removes the entry, used later to tell the restored key from a
    // newly made one.
    key_ = *item(key_account());
  }

  // "true", "false", or "kind: message" of a refusal.
  std::string run(const std::string& command, const std::string& text = phrase) {
    // The call returns once the command has answered, so a test that must act while a dialog is
    // open runs this on another thread.
    auto outcome = shell::testing::call(registry_, command, json{{"phrase", text}}.dump());
    if (!outcome) return "no answer";
    const json answer = json::parse(outcome->answer.json);
    // Success is judged by the answer's form and not by its content. A JSON true comes back as the
    // text "true", and a cancelled dialog as "false".
    if (outcome->answer.form != shell::Answer::Form::Failure) return answer.dump();
    return answer["code"].get<std::string>() + ": " + answer["message"].get<std::string>();
  }
  std::string key_account() const { return "profile-key:" + id_; }
  // Exports the key to a fresh file of the scratch folder.
  fs::path exported(const std::string& name = "key.cvkey") {
    const fs::path file = dialogs_.folder / name;
    // Queued before the command runs, because the scripted dialog answers from this queue.
    dialogs_.answers.push_back(file.string());
    EXPECT_EQ(run("cloud_key_export"), "true");
    return file;
  }
  // The keychain as a workstation that lost the profile key.
  void lose_key() { keychain_->remove(service(), key_account()); }
  // A restore whose dialog chooses `file`.
  std::string restore_from(const fs::path& file, const std::string& text = phrase) {
    // If the command refuses before it opens a dialog, this answer stays in the queue, and the
    // test has to clear it before it queues another.
    dialogs_.answers.push_back(file.string());
    return run("cloud_key_restore", text);
  }

  shell::Registry registry_;
  test_dialogs::ScriptedSaveDialogs dialogs_;
  std::string id_;
  fs::path profile_;
  std::string key_;
};

TEST_F(KeyRecovery, AnExportedKeyRestoresALostKeychainEntryOnce) {
  const fs::path file = exported();
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].title, "Sauvegarder la clé chiffrée de ce profil");
  EXPECT_EQ(dialogs_.asked[0].filter_name, "Clé de récupération Corvantile");
  EXPECT_EQ(dialogs_.asked[0].extensions, std::vector<std::string>{"cvkey"});
  EXPECT_EQ(dialogs_.asked[0].file_name, "corvantile-profile.cvkey");
  EXPECT_FALSE(dialogs_.asked[0].open);
  struct stat status{};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // Read and write for the owner only, with nothing for the group or others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(file).find(key_), std::string::npos) << "the key is sealed in the file";

  lose_key();
  EXPECT_EQ(restore_from(file), "true");
  EXPECT_EQ(item(key_account()), key_) << "the very key the profile was sealed with";
  ASSERT_EQ(dialogs_.asked.size(), 2u);
  EXPECT_EQ(dialogs_.asked[1].title, "Restaurer la clé de ce profil");
  EXPECT_EQ(dialogs_.asked[1].extensions, std::vector<std::string>{"cvkey"});
  EXPECT_TRUE(dialogs_.asked[1].open);

  // The key is back: a second restore is refused before any dialog.
  EXPECT_EQ(restore_from(file), "Session: La clé existe déjà : aucun remplacement automatique");
  EXPECT_EQ(dialogs_.asked.size(), 2u);
  // The refused restore opened no dialog, so the answer queued for it is still there.
  dialogs_.answers.clear();
}

TEST_F(KeyRecovery, ExportRefusesAnUnsafeOrTakenFileAndAShortPhrase) {
  const fs::path taken = dialogs_.folder / "taken.cvkey";
  // The content lets the test see, after the loop, that a refused export did not overwrite the
  // file.
  write_file(taken, "kept");
  struct Case {
    const char* what;
    std::optional<fs::path> chosen;
    std::string expected;
  };
  const std::string outside = "Session: Conservez le fichier .cvkey hors du profil à protéger";
  // The extension is compared with its case, so ".CVKEY" is refused, and a file named just "cvkey"
  // has no extension at all. The dot-dot row names a file directly in the profile folder once
  // "sub/.." is resolved, so comparing the unresolved text of the folder would not be enough.
  const Case cases[] = {
      {"a file already there", taken, storage_refusal},
      {"the extension in capitals", dialogs_.folder / "key.CVKEY", outside},
      {"another extension", dialogs_.folder / "key.txt", outside},
      {"no extension", dialogs_.folder / "cvkey", outside},
      {"inside the profile folder", profile_ / "key.cvkey", outside},
      {"inside it through a dot-dot", profile_ / "sub" / ".." / "key.cvkey", outside},
      {"the dialog cancelled", std::nullopt, "false"},
  };
  for (const Case& row : cases) {
    // An empty answer stands for the cancelled dialog, which the command reports as false and not
    // as an error.
    dialogs_.answers.push_back(row.chosen ? std::optional(row.chosen->string()) : std::nullopt);
    EXPECT_EQ(run("cloud_key_export"), row.expected) << row.what;
    // The taken file exists before the export, so its absence cannot be checked here; its content
    // is compared after the loop.
    if (row.chosen && *row.chosen != taken) {
      EXPECT_FALSE(fs::exists(*row.chosen)) << row.what;
    }
  }
  EXPECT_EQ(read_file(taken), "kept");

  // No answer is queued for this call, as the phrase has to be refused before the dialog opens.
  const std::size_t asked = dialogs_.asked.size();
  EXPECT_EQ(run("cloud_key_export", "court"),
            "Validation: " + std::string(local_storage::phrase_message));
  EXPECT_EQ(dialogs_.asked.size(), asked) << "no dialog for a refused phrase";
}

TEST_F(KeyRecovery, ExportAfterASignOutDuringTheDialogWritesNothing) {
  const fs::path file = dialogs_.folder / "key.cvkey";
  // Replaces the scripted dialogs with one that locks the session and then gives an acceptable
  // path. The session was good when the command began, so the refusal requires a second check
  // after the dialog has answered.
  app().route_dialogs([&](shell::SaveDialog, auto done) {
    account::lock();
    done(file.string());
  });
  EXPECT_EQ(run("cloud_key_export"), "Session: " + std::string(account::locked_message));
  EXPECT_FALSE(fs::exists(file));
}

// Each refusal of a restore once the key is lost: the keychain stays without
// the key and the profile's files stay as they were.
TEST_F(KeyRecovery, RestoreRefusalsLeaveTheKeychainWithoutTheKey) {
  const fs::path good = exported();
  const std::string package = read_file(good);
  const fs::path marker = profile_ / ".storage-v1";
  const std::string sealed_marker = read_file(marker);
  // Taken while the key is still in the keychain. It lets a row below seal a marker with the
  // profile's real key after the entry is gone.
  const local_storage::SharedContext context = local_storage::context(profile_);
  ASSERT_TRUE(context);
  lose_key();

  const auto file_of = [&](const std::string& name, const std::string& bytes) {
    const fs::path path = dialogs_.folder / name;
    write_file(path, bytes);
    return path;
  };
  // Gives the same 32 bytes on each call, which keeps the rows repeatable.
  const auto random_key = [] {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(0x5a);
    return local_storage::Key(std::span<const std::uint8_t, 32>(bytes));
  };
  // `prepare` runs just before its own restore and returns the file to choose, an empty path
  // meaning a cancelled dialog. `undo` does nothing unless a row changes the profile in a way that
  // would disturb the rows after it.
  struct Case {
    const char* what;
    std::function<fs::path()> prepare;  // the file the dialog chooses
    std::string text;
    std::string expected;
    std::function<void()> undo = [] {};
  };
  // Most rows spoil one thing and keep the rest good, so the refusal can be traced to it. The big
  // file is the real package padded with spaces to one byte over the limit; the same padding up to
  // 8,192 bytes is accepted in a test below, so the size is what refuses it. The damaged database
  // has no undo and therefore has to stay the last row.
  const Case cases[] = {
      {"the dialog cancelled", [] { return fs::path(); }, phrase, "false"},
      {"a wrong phrase", [&] { return good; }, "une autre phrase assez longue", sealed_refusal},
      {"a file of 8,193 bytes", [&] { return file_of("big.cvkey", package + std::string(8193 - package.size(), ' ')); },
       phrase, sealed_refusal},
      {"a symbolic link to the file",
       [&] {
         // The link leads to the good package and the phrase is right, so following it would
         // restore the key. The refusal is about the link itself.
         const fs::path link = dialogs_.folder / "link.cvkey";
         fs::create_symlink(good, link);
         return link;
       },
       phrase, sealed_refusal},
      {"the package of another organisation's profile",
       [&] {
         // A well-formed package under the right phrase, but made for another profile id and with
         // another key. The next row keeps this profile's id and changes only the key.
         const local_storage::Context other(random_key(), cloud::profile_id(config(), "sub-1", "autre-organisation"));
         return file_of("other.cvkey", other.recovery_package(phrase));
       },
       phrase, sealed_refusal},
      {"another key for this profile",
       [&] {
         const local_storage::Context other(random_key(), id_);
         return file_of("wrong-key.cvkey", other.recovery_package(phrase));
       },
       phrase, sealed_refusal},
      {"a marker that is not complete",
       [&] {
         // Sealed with the profile's real key, so the marker opens and only its content is wrong.
         // That is why this row expects its own message and not the sealed-storage one.
         const std::string partial = "partial";
         const auto sealed = context->encode(std::span(reinterpret_cast<const std::uint8_t*>(partial.data()), partial.size()));
         write_file(marker, std::string(sealed.begin(), sealed.end()));
         return good;
       },
       phrase, "Session: La clé ne correspond pas au profil", [&] { write_file(marker, sealed_marker); }},
      {"a damaged database",
       [&] {
         // Opening for both reading and writing keeps the file's content, where writing alone
         // would empty it. One byte changes, at offset 4196, and the stream closes when the lambda
         // returns, so the damage is in the file before the restore reads it.
         std::fstream database(profile_ / "corvantile.sqlite", std::ios::in | std::ios::out | std::ios::binary);
         database.seekp(4096 + 100);
         database.put('\x01');
         return good;
       },
       phrase, sealed_refusal},
  };
  for (const Case& row : cases) {
    const fs::path chosen = row.prepare();
    dialogs_.answers.push_back(chosen.empty() ? std::nullopt : std::optional(chosen.string()));
    EXPECT_EQ(run("cloud_key_restore", row.text), row.expected) << row.what;
    // This also protects the next row: with the key back, a restore would be refused because the
    // key exists, and not for the reason under test.
    EXPECT_FALSE(item(key_account())) << row.what;
    row.undo();
  }
}

// Each row breaks one precondition and expects its refusal without a dialog, so nobody is asked
// for a file that could not be used.
TEST_F(KeyRecovery, RestoreChecksBeforeTheDialog) {
  const fs::path good = exported();
  lose_key();
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> undo;
    std::string expected;
  };
  const fs::path revoked = profile_ / "access-revoked.lock";
  const fs::path marker = profile_ / ".storage-v1";
  const fs::path set_aside = profile_ / "marker-aside";
  // Declared outside the rows because one lambda moves the signed-in vault into it and another
  // moves it back.
  std::optional<cloud::Vault> held;
  // The unreachable service needs no undo, since its rule answers one request and is then used up.
  // The sign-in row takes the same permit that a real sign-in or restore holds, and gives it back
  // in its undo.
  const Case cases[] = {
      {"a sign-in in progress", [&] { cloud_->sign_in().acquire(); }, [&] { cloud_->sign_in().release(); },
       "Session: Connexion déjà en cours"},
      {"nobody signed in online", [&] { held = std::exchange(cloud_->vault().vault, std::nullopt); },
       [&] { cloud_->vault().vault = std::move(held); },
       "Session: Connectez-vous en ligne et choisissez l’organisation avant de restaurer sa clé"},
      {"a revocation known for the account", [&] { put("denied:" + vault_account(), "revoked"); },
       [&] { keychain_->remove(service(), "denied:" + vault_account()); },
       "Session: Appareil révoqué : restauration d’accès interdite"},
      {"the service unreachable for the principal",
       [&] { doubles_->control({{"op", "rule"}, {"path", "/v1/session"}, {"times", 1}, {"status", 503}, {"body", ""}}); },
       [] {}, "Session: Récupération de clé : connexion centrale obligatoire"},
      {"no organisation chosen", [&] { cloud_->vault().vault->organization.reset(); },
       [&] { cloud_->vault().vault->organization = organization; }, "Session: Choisissez une organisation"},
      {"the revocation marker in the profile", [&] { write_file(revoked, ""); }, [&] { fs::remove(revoked); },
       "Session: Révocation connue : données conservées, accès refusé"},
      {"no sealed profile", [&] { fs::rename(marker, set_aside); }, [&] { fs::rename(set_aside, marker); },
       "Session: Profil chiffré complet absent. Conservez les fichiers pour une récupération opérateur."},
      {"the keychain failing", [&] { keychain_->fail(true); }, [&] { keychain_->fail(false); }, storage_refusal},
  };
  for (const Case& row : cases) {
    row.prepare();
    // Counted after `prepare` and just before the restore, so that only a dialog opened by this
    // restore could change it.
    const std::size_t asked = dialogs_.asked.size();
    EXPECT_EQ(restore_from(good), row.expected) << row.what;
    EXPECT_EQ(dialogs_.asked.size(), asked) << row.what << ": no dialog";
    // The refusal came before the dialog, so the queued path was not taken. Left there, such paths
    // would pile up from row to row.
    dialogs_.answers.clear();
    // The undo comes before the key is looked up, because in the last row the keychain itself
    // fails until it is undone.
    row.undo();
    EXPECT_FALSE(item(key_account())) << row.what;
  }
  // Shows that each undo really put its state back. Otherwise a row could have been refused for
  // what an earlier one left behind.
  EXPECT_EQ(restore_from(good), "true") << "every check passes again";
}

TEST_F(KeyRecovery, AFileOfExactlyTheLimitIsRead) {
  const fs::path good = exported();
  const std::string package = read_file(good);
  // Fatal on purpose: the subtraction below is unsigned and would wrap to a huge padding if the
  // package were longer than the limit.
  ASSERT_LT(package.size(), 8192u);
  lose_key();
  const fs::path padded = dialogs_.folder / "padded.cvkey";
  // Spaces after the package do not stop it from being read, and 8,192 bytes is the last size
  // accepted.
  write_file(padded, package + std::string(8192 - package.size(), ' '));
  EXPECT_EQ(restore_from(padded), "true");
  EXPECT_EQ(item(key_account()), key_);
}

TEST_F(KeyRecovery, ASignOutDuringTheDialogCancelsTheRestore) {
  const fs::path good = exported();
  lose_key();
  // The lock comes before the answer, so the command receives a good file for a session that has
  // ended. The restore has to notice this before it writes to the keychain.
  app().route_dialogs([&](shell::SaveDialog, auto done) {
    account::lock();
    done(good.string());
  });
  EXPECT_EQ(run("cloud_key_restore"), "Session: Restauration annulée");
  EXPECT_FALSE(item(key_account()));
}

TEST_F(KeyRecovery, ASecondRestoreWhileTheFirstWaitsInItsDialogIsRefused) {
  const fs::path good = exported();
  lose_key();
  // Guards `asked` and `pending`, which the dialog handler sets while the test's own thread waits
  // for them.
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  std::move_only_function<void(std::optional<std::string>)> pending;
  // Keeps the callback without calling it, so the first restore stays in its dialog for as long as
  // the test needs.
  app().route_dialogs([&](shell::SaveDialog, auto done) {
    const std::lock_guard lock(mutex);
    asked = true;
    pending = std::move(done);
    changed.notify_all();
  });
  auto first = std::async(std::launch::async, [&] { return run("cloud_key_restore"); });
  {
    std::unique_lock lock(mutex);
    // The predicate also covers a dialog that opened before this wait began, when the notification
    // has already gone by.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return asked; }));
  }
  // The first restore holds the sign-in permit while its dialog is open. The second is refused at
  // once and opens no dialog, so it does not replace `pending`.
  EXPECT_EQ(run("cloud_key_restore"), "Session: Connexion déjà en cours");
  {
    const std::lock_guard lock(mutex);
    // Answers the first dialog. That restore must still succeed, which shows that the refused one
    // did not release or disturb the permit it holds.
    pending(good.string());
  }
  EXPECT_EQ(first.get(), "true");
  EXPECT_EQ(item(key_account()), key_);
}

}  // namespace key_recovery_test
