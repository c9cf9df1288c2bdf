// A symbolic link planted in the data folder in place of a folder the
// program writes into, at any depth, is refused by the writer of that
// folder, and nothing is written where the link points; the data folder
// itself may be a link the user made.
#include "platform/folders.hpp"
#include "platform/opener.hpp"
#include "references/object_store.hpp"
#include "shell/paths.hpp"
#include "tests/database/fixture.hpp"
#include "tests/ite/reference_zone.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/doors/support.hpp"
#include "updates/installation_lock.hpp"

#include "account/errors.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace planted_links_test {

namespace fs = std::filesystem;
using database_testing::TempFolder;
using nlohmann::json;

bool empty_folder(const fs::path& folder) { return fs::is_empty(folder); }

// The first part keeps the base a real folder and moves the link about below it; the second part
// tries a file in the path, a folder outside the base and, last, a base that is itself a link.
TEST(FoldersBelow, ALinkBelowTheBaseIsRefusedAndNothingIsMadePastIt) {
  struct Case {
    const char* planted;  // the link, below the base
    const char* wanted;
  };
  // The link stands either at the wanted folder itself or at a parent of it. With "cache" planted
  // and "cache/fa-mail" wanted, following the link would make outside/fa-mail, which the emptiness
  // check below would catch.
  const Case cases[] = {
      {"decharges", "decharges"},
      {"cache", "cache/fa-mail"},
      {"cache/fa-mail", "cache/fa-mail"},
      {"exports", "exports/ite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    TempFolder scratch;
    const fs::path base = scratch.path() / "data";
    const fs::path outside = scratch.path() / "outside";
    fs::create_directories(outside);
    // Makes real folders down to the link's parent, so the link is the one odd step in the path:
    // for "cache/fa-mail" this makes data/cache, for "decharges" just data.
    fs::create_directories((base / c.planted).parent_path());
    fs::create_directory_symlink(outside, base / c.planted);
    std::error_code error;
    platform::make_folders_below(base, base / c.wanted, error);
    EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
    EXPECT_TRUE(empty_folder(outside));
  }

  // In this second scratch folder "data" does not exist yet. The invalid_argument call must leave
  // it that way, or creating the link of that name further down would throw.
  TempFolder scratch;
  std::error_code error;
  std::ofstream(scratch.path() / "file") << "x";
  platform::make_folders_below(scratch.path(), scratch.path() / "file" / "below", error);
  EXPECT_EQ(error, std::errc::not_a_directory);
  platform::make_folders_below(scratch.path() / "data", scratch.path() / "elsewhere", error);
  EXPECT_EQ(error, std::errc::invalid_argument);
  // The base may itself be a link: only what lies below it is held to folders.
  fs::create_directories(scratch.path() / "moved");
  fs::create_directory_symlink(scratch.path() / "moved", scratch.path() / "data");
  // error still holds invalid_argument from the call before, so the check that follows also shows
  // that a success clears it.
  platform::make_folders_below(scratch.path() / "data", scratch.path() / "data" / "a" / "b", error);
  EXPECT_FALSE(error) << error.message();
  // symlink_status does not follow the last component, so "b" has to be a real folder, and it is
  // looked up under "moved", where the base link leads.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(scratch.path() / "moved" / "a" / "b")));
  EXPECT_EQ(fs::status(scratch.path() / "moved" / "a").permissions(), fs::perms::owner_all);
}

// Gives the app a data folder inside a scratch folder, with outside_ beside it as the target of
// each planted link. Anything that turns up in outside_ was therefore written through a link.
class PlantedLinks : public projects_testing::Workstation {
 protected:
  PlantedLinks() {
    fs::create_directories(data_);
    fs::create_directories(outside_);
    // The cache folder is placed inside data_, so a link planted at "cache" or "cache/fa-mail"
    // lies on the path of fa_mail_batch.
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_, data_ / "cache"}));
    // A callback that does nothing, so a command that hands a file to the opener starts no desktop
    // program during the test.
    platform::opener::install([](const std::string&) {});
    project_ = seed_project("active", "4471");
  }
  // install is a free function whose effect outlasts this object, so the callback is replaced by
  // an empty one for the tests that follow.
  ~PlantedLinks() override { platform::opener::install({}); }

  // The name must be free: create_directory_symlink throws if something is already there, which is
  // why each case clears its path at the end.
  void plant(const fs::path& relative) {
    fs::create_directories((data_ / relative).parent_path());
    fs::create_directory_symlink(outside_, data_ / relative);
  }

  // Declared before data_ and outside_, whose initialisers read its path; members are built in
  // declaration order.
  TempFolder scratch_;
  fs::path data_ = scratch_.path() / "data";
  fs::path outside_ = scratch_.path() / "outside";
  std::string project_;
};

// Each writer below returns its refusal as text, and an empty string when it succeeded, so
// commands, the lock and the object store fit one table.
TEST_F(PlantedLinks, EveryWriterRefusesALinkInItsFolderAndWritesNothingOutside) {
  const json pdf = {{"name", "a.pdf"}, {"bytes", sheet_files_testing::byte_array("%PDF-1")}};
  const auto autosave = [this] {
    return invoke("battery_live_autosave", {{"name", "essai"}, {"content", "a"}}).refusal();
  };
  const auto batch = [this, &pdf] {
    return invoke("fa_mail_batch", {{"projectId", project_}, {"files", {pdf}}, {"subject", "S"}, {"body", "B"}})
        .refusal();
  };
  const auto workbook = [this] {
    ite::Inputs zone = ite_testing::reference_zone();
    zone["projectId"] = project_;
    return invoke("open_ite_maintenance", {{"inputs", zone}, {"sheetId", nullptr}, {"version", nullptr}}).refusal();
  };
  // A draft takes two calls: begin gives the ticket that write must present. Each run begins
  // afresh, so sequence 1 is right for the second run too. A refusal at begin is returned as the
  // result and compared like any other.
  const auto draft = [this] {
    const projects_testing::Reply ticket = invoke("cloud_recovery_begin", {{"projectId", project_}, {"kind", nullptr}});
    if (ticket.failed) return ticket.refusal();
    return invoke("cloud_recovery_write", {{"ticket", ticket.value},
                                           {"sequence", 1},
                                           {"sheetId", nullptr},
                                           {"revision", nullptr},
                                           {"inputs", {{"projectId", project_}}}})
        .refusal();
  };
  // The object returned by take is a temporary that ends with the return statement, so the first
  // run leaves no lock object alive to get in the way of the second.
  const auto lock = [this] {
    return updates::InstallationLock::take(data_) ? std::string() : std::string("unavailable");
  };
  // The refusal comes from the constructor as an exception, and its bare message is compared,
  // hence no "Validation: " or "Storage: " prefix in its case.
  const auto objects = [this] {
    try {
      references::ObjectBatch opened(data_ / "reference-objects");
    } catch (const domain::AppError& error) {
      return error.message();
    }
    return std::string();
  };
  const std::string storage = "Storage: " + std::string(account::io_error_message);
  struct Case {
    const char* planted;
    std::function<std::string()> write;
    std::string refusal;
  };
  // A writer with a nested folder appears twice, once with the link at the parent and once at the
  // folder itself, and must refuse both with the same text.
  const Case cases[] = {
      {"decharges", autosave, "Validation: Dossier des décharges inaccessible."},
      {"cache", batch, "Validation: Dossier temporaire indisponible."},
      {"cache/fa-mail", batch, "Validation: Dossier temporaire indisponible."},
      {"exports", workbook, "Storage: Dossier des fiches Excel indisponible."},
      {"exports/ite", workbook, "Storage: Dossier des fiches Excel indisponible."},
      {"recovery-drafts", draft, storage},
      {"updates", lock, "unavailable"},
      {"reference-objects", objects, "Impossible de lire ou conserver le fichier local. Vérifiez son accès."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    plant(c.planted);
    EXPECT_EQ(c.write(), c.refusal);
    EXPECT_TRUE(empty_folder(outside_)) << "written through the link";
    // fs::remove deletes the link and leaves its target alone. The same call must then succeed,
    // which shows that the link, and not the arguments, caused the refusal.
    fs::remove(data_ / c.planted);
    EXPECT_EQ(c.write(), "") << "written once the link is gone";
    // Clears what the successful run wrote. Without this, the "cache" case would leave a real
    // cache/fa-mail behind and plant would throw in the next case.
    fs::remove_all(data_ / c.planted);
  }
}

}  // namespace planted_links_test
