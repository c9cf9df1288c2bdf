// The company commands: list_companies, save_company, delete_company,
// import_company_logo and company_logo. The logo folder is found before the
// store is taken (it asks the central account's guard), then each command
// does its work with the store held, the logo files included; company_logo
// reads its file without the store.
#include "projects/companies.hpp"

#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "common/base64.hpp"
#include "common/hash.hpp"
#include "local_storage/atomic_write.hpp"
#include "platform/folders.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <filesystem>
#include <system_error>

namespace commands {
namespace {

using domain::AppError;

// The session check and the reader refusal, on their own hold of the store.
domain::User writing_user(shell::AppState& state) {
  // The user is returned by value and outlives this hold of the store. The session may change once
  // the hold ends, so a caller that takes the store again has to repeat both checks there.
  return doors::locked(state, [](shell::Store& store) {
    domain::User user = security::current(store);
    projects::writer(user);
    return user;
  });
}

std::vector<projects::Company> list_companies(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) {
    // Called for its session check alone. No writer check follows, so readers get the list too.
    security::current(store);
    return projects::companies(store.connection);
  });
}

projects::Company save_company(shell::App& app, shell::AppState& state, std::optional<std::string> id,
                               std::optional<std::int64_t> revision, std::string name,
                               std::optional<std::string> logo_hash) {
  // Refuses before logo_dir is asked for the folder. The returned user is dropped because the
  // session is read again below.
  writing_user(state);
  // The folder is looked up only when a logo is given; the `*folder` below relies on that same
  // condition.
  const std::optional<std::filesystem::path> folder =
      logo_hash ? std::optional(projects::logo_dir(app)) : std::nullopt;
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    // The bytes are dropped: reading the logo here tests the hash before a company row refers to
    // it.
    if (logo_hash) projects::logo_bytes(*folder, *logo_hash);
    sqlite::Connection& db = store.connection;
    // Must come before `id` is moved into write_company's argument. A new company takes the
    // signed-in user as its creator, while an existing one keeps the answer of manage_company.
    const std::optional<std::string> creator = id ? projects::manage_company(db, user, *id) : std::optional(user.id);
    return projects::write_company(db, user.id, {std::move(id), revision, projects::company_name(name),
                                                 std::move(logo_hash), creator});
  });
}

void delete_company(shell::AppState& state, std::string id, std::int64_t revision) {
  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    sqlite::Connection& db = store.connection;
    // Runs before the removal, so an exception from it leaves the company in place.
    projects::manage_company(db, user, id);
    projects::remove_company(db, user.id, id, revision);
  });
}

std::string import_company_logo(shell::App& app, shell::AppState& state, std::string path) {
  writing_user(state);
  const std::filesystem::path folder = projects::logo_dir(app);
  return doors::locked(state, [&](shell::Store& store) {
    projects::writer(security::current(store));
    // One byte more than the limit is asked for, so that a file over the limit can be told from
    // one exactly at it.
    const std::vector<std::uint8_t> bytes = projects::read_chosen_file(path, projects::logo_limit + 1);
    projects::validate_png(bytes);
    // The hash of the content becomes the file name, so importing the same image twice gives the
    // same answer and a single file.
    const std::string hash =
        common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const AppError not_kept = AppError::validation("Impossible de conserver le logo.");
    std::error_code error;
    platform::make_folders_below(folder.parent_path(), folder, error);
    if (error) throw not_kept;
    const std::filesystem::path target = folder / (hash + ".png");
    // A logo already there is read back through logo_bytes rather than rewritten. If the existence
    // test itself fails, it yields false and the write below is attempted.
    if (std::filesystem::exists(target, error)) {
      projects::logo_bytes(folder, hash);
      return hash;
    }
    local_storage::atomic_write(target, bytes);
    return hash;
  });
}

std::string company_logo(shell::App& app, shell::AppState& state, std::string hash) {
  // The hold ends with this statement, so reading and encoding the file do not keep other commands
  // from the store.
  doors::locked(state, [](shell::Store& store) { security::current(store); });
  const std::vector<std::uint8_t> bytes = projects::logo_bytes(projects::logo_dir(app), hash);
  return "data:image/png;base64," + common::base64_encode(bytes);
}

}  // namespace

void register_companies(shell::Registry& registry) {
  registry.serve("list_companies", &list_companies);
  registry.serve("save_company", &save_company);
  registry.serve("delete_company", &delete_company);
  registry.serve("import_company_logo", &import_company_logo);
  registry.serve("company_logo", &company_logo);
}

}  // namespace commands
