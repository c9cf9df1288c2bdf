// The ITE sheet commands. The sheet commands (get, save, list, attach,
// complete, delete, reset, versions) each take the store, check the session
// and hand the held connection to the sheet store (ite/sheets.hpp) until they
// answer; reset_ite_project and delete_ite_version refuse a bound
// workstation before the session check. calculate_ite runs the calculation
// on a form's current inputs without saving anything: it takes the store
// only for the session check and calculates after releasing it. maintenance_ite_render
// writes one zone's maintenance sheet, with its further readings, on the
// blocking pool and answers the document's bytes; maintenance_ite_focus
// answers where a field prints on that PDF, maintenance_merge_pdfs joins
// PDFs, both on the blocking pool too. print_ite hands PDF bytes to the
// calling window's print dialog and returns at once.
#include "doors/gate.hpp"
#include "ite/calculation.hpp"
#include "ite/maintenance.hpp"
#include "ite/maintenance_pdf.hpp"
#include "ite/sheets.hpp"
#include "shell/printing.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::ite {
namespace {

using ::ite::maintenance::IteLogo;
namespace sheets = ::ite::sheets;

// `work` on the held store after the session check, with the signed-in
// user and the wall clock of the access rules.
template <class Work>
auto with_user(shell::AppState& state, Work&& work) {
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    return work(store.connection, user, store.clock().unix_seconds());
  });
}

sheets::Sheet get_ite_sheet(shell::AppState& state, const std::string& id) {
  return with_user(state, [&](sqlite::Connection& db, const domain::User&, std::int64_t now) {
    return sheets::read(db, id, now);
  });
}

sheets::Sheet save_ite_sheet(shell::AppState& state, std::optional<std::string> id,
                             std::optional<std::int64_t> revision, shell::TextMap inputs, bool snapshot) {
  return with_user(state, [&](sqlite::Connection& db, const domain::User& user, std::int64_t now) {
    return sheets::save(db, user, {std::move(id), revision, std::move(inputs), snapshot}, now);
  });
}

std::vector<sheets::Summary> list_ite_sheets(shell::AppState& state, const std::optional<std::string>& project_id) {
  return with_user(state, [&](sqlite::Connection& db, const domain::User&, std::int64_t now) {
    return sheets::list(db, project_id, now);
  });
}

void attach_ite_sheet(shell::AppState& state, const std::string& id, std::int64_t revision,
                      const std::string& project_id) {
  with_user(state, [&](sqlite::Connection& db, const domain::User& user, std::int64_t now) {
    sheets::attach(db, user, id, revision, project_id, now);
  });
}

sheets::Sheet set_ite_completed(shell::AppState& state, const std::string& id, std::int64_t revision,
                                bool completed) {
  return with_user(state, [&](sqlite::Connection& db, const domain::User& user, std::int64_t now) {
    return sheets::set_completed(db, user, id, revision, completed, now);
  });
}

void delete_ite_sheet(shell::AppState& state, const std::string& project_id, const std::string& id,
                      std::int64_t revision) {
  with_user(state, [&](sqlite::Connection& db, const domain::User& user, std::int64_t now) {
    sheets::remove(db, user, project_id, id, revision, now);
  });
}

// The history of a bound workstation is refused before the session check.
template <class Work>
auto removing_history(shell::AppState& state, Work&& work) {
  return doors::locked(state, [&](shell::Store& store) {
    sheets::refuse_when_bound(store.connection);
    const domain::User user = security::current(store);
    return work(store.connection, user, store.clock().unix_seconds());
  });
}

std::uint64_t reset_ite_project(shell::AppState& state, const std::string& project_id) {
  return removing_history(state, [&](sqlite::Connection& db, const domain::User& user, std::int64_t now) {
    return static_cast<std::uint64_t>(sheets::reset_project(db, user, project_id, now));
  });
}

void delete_ite_version(shell::AppState& state, const std::string& project_id, const std::string& id,
                        std::int64_t version) {
  removing_history(state, [&](sqlite::Connection& db, const domain::User& user, std::int64_t now) {
    sheets::remove_version(db, user, project_id, id, version, now);
  });
}

std::vector<sheets::Version> ite_versions(shell::AppState& state, const std::string& id) {
  return with_user(state, [&](sqlite::Connection& db, const domain::User&, std::int64_t now) {
    return sheets::versions(db, id, now);
  });
}

::ite::Calculation calculate_ite(shell::AppState& state, const shell::TextMap& inputs) {
  doors::locked(state, [](shell::Store& store) { security::current(store); });
  return ::ite::calculate(inputs);
}

void check_session(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw domain::AppError::storage("Service local indisponible.");
  doors::locked(*state, [](shell::Store& store) { security::current(store); });
}

// The identification, then the first reading's entries over it.
::ite::Inputs zone_values(const shell::TextMap& identification, const std::vector<shell::TextMap>& releves) {
  ::ite::Inputs values(identification.begin(), identification.end());
  if (!releves.empty())
    for (const auto& [key, text] : releves.front()) values[key] = text;
  return values;
}

// What render and focus both refuse of a zone, before any work on it.
void check_zone(const ::ite::Inputs& values, const std::vector<::ite::Inputs>& further) {
  ::ite::check_size(values);
  if (further.size() > ::ite::maintenance::max_releves)
    throw domain::AppError::validation("La fiche ITE compte 21 colonnes de relevés : exportez au plus 20 relevés.");
  for (const ::ite::Inputs& releve : further) ::ite::check_size(releve);
}

std::vector<::ite::Inputs> further_releves(const std::vector<shell::TextMap>& releves) {
  return {releves.size() > 1 ? releves.begin() + 1 : releves.end(), releves.end()};
}

// `work` on the blocking pool; anything but an AppError is `interrupted`.
template <class T>
asio::awaitable<T> on_pool(shell::App& app, std::function<T()> work, std::string_view interrupted) {
  try {
    co_return co_await shell::blocking(app.runtime(), std::move(work));
  } catch (const domain::AppError&) {
    throw;
  } catch (...) {
  }
  throw domain::AppError::storage(std::string(interrupted));
}

shell::RawBytes raw_bytes(const std::string& bytes) { return shell::RawBytes{shell::Bytes(bytes.begin(), bytes.end())}; }

asio::awaitable<shell::RawBytes> maintenance_ite_render(shell::App& app, shell::TextMap identification,
                                                        std::vector<shell::TextMap> releves, std::string format,
                                                        std::optional<IteLogo> logo) {
  check_session(app);
  std::function<shell::RawBytes()> work = [identification = std::move(identification), releves = std::move(releves),
                                            format = std::move(format), logo = std::move(logo)] {
    const ::ite::Inputs values = zone_values(identification, releves);
    const std::vector<::ite::Inputs> further = further_releves(releves);
    check_zone(values, further);
    const ::ite::Calculation calculation = ::ite::calculate(values);
    if (format == "xlsx") return raw_bytes(::ite::maintenance::render_with_releves(values, calculation, further, logo));
    if (format == "pdf") return raw_bytes(::ite::maintenance_pdf::render_items({{values, calculation, further}}, logo));
    throw domain::AppError::validation("Format d’export inconnu.");
  };
  co_return co_await on_pool(app, std::move(work), "Export de la fiche ITE interrompu.");
}

asio::awaitable<std::vector<std::vector<double>>> maintenance_ite_focus(shell::App& app, shell::TextMap identification,
                                                                       std::vector<shell::TextMap> releves,
                                                                       std::string focus) {
  check_session(app);
  std::function<std::vector<std::vector<double>>()> work = [identification = std::move(identification),
                                                            releves = std::move(releves), focus = std::move(focus)] {
    const ::ite::Inputs values = zone_values(identification, releves);
    check_zone(values, further_releves(releves));
    std::vector<std::vector<double>> boxes;
    for (const auto& box : ::ite::maintenance_pdf::focus_boxes(values, focus))
      boxes.emplace_back(box.begin(), box.end());
    return boxes;
  };
  co_return co_await on_pool(app, std::move(work), "Repérage de la fiche ITE interrompu.");
}

asio::awaitable<shell::RawBytes> maintenance_merge_pdfs(shell::App& app, std::vector<shell::Bytes> parts) {
  check_session(app);
  std::function<shell::RawBytes()> work = [parts = std::move(parts)]() mutable {
    std::vector<std::string_view> documents;
    documents.reserve(parts.size());
    for (const shell::Bytes& part : parts)
      documents.emplace_back(reinterpret_cast<const char*>(part.data()), part.size());
    const std::string merged = ::ite::maintenance_pdf::merge_pdfs(documents);
    std::vector<shell::Bytes>().swap(parts);  // read no more: the answer takes their place
    return raw_bytes(merged);
  };
  co_return co_await on_pool(app, std::move(work), "Assemblage du PDF interrompu.");
}

// Only posts the dialog: the answer never waits for the user.
void print_ite(shell::Window& window, shell::Bytes bytes) {
  constexpr std::size_t max_bytes = 104'857'600;
  constexpr std::string_view signature = "%PDF-";
  if (bytes.size() <= 4 || bytes.size() > max_bytes || !std::equal(signature.begin(), signature.end(), bytes.begin(),
                                                                    [](char a, std::uint8_t b) { return a == static_cast<char>(b); }))
    throw domain::AppError::storage("PDF d’impression invalide.");
  auto* printer = dynamic_cast<shell::PrintingWindow*>(&window);
  if (printer == nullptr || !printer->post_print(std::move(bytes)))
    throw domain::AppError::storage("La boîte d’impression n’a pas pu s’ouvrir.");
}

}  // namespace
}  // namespace commands::ite

namespace commands {

void register_ite(shell::Registry& registry) {
  // An oversized map is refused while the call is read, before it is built.
  const shell::Cap inputs_cap{"inputs", ::ite::max_read_inputs, ::ite::too_large()};
  registry.serve("ite_versions", &ite::ite_versions);
  registry.serve("save_ite_sheet", &ite::save_ite_sheet, {inputs_cap});
  registry.serve("get_ite_sheet", &ite::get_ite_sheet);
  registry.serve("delete_ite_version", &ite::delete_ite_version);
  registry.serve("delete_ite_sheet", &ite::delete_ite_sheet);
  registry.serve("reset_ite_project", &ite::reset_ite_project);
  registry.serve("list_ite_sheets", &ite::list_ite_sheets);
  registry.serve("set_ite_completed", &ite::set_ite_completed);
  registry.serve("attach_ite_sheet", &ite::attach_ite_sheet);
  registry.serve("calculate_ite", &ite::calculate_ite, {inputs_cap});
  registry.serve("maintenance_ite_render", &ite::maintenance_ite_render);
  registry.serve("maintenance_ite_focus", &ite::maintenance_ite_focus);
  registry.serve("maintenance_merge_pdfs", &ite::maintenance_merge_pdfs, {},
                 {{"parts", {.items = ::ite::maintenance_pdf::max_merge_parts},
                   ::ite::maintenance_pdf::too_many_to_merge()}});
  registry.serve("print_ite", &ite::print_ite);
}

}  // namespace commands
