// The ITE sheet commands. calculate_ite runs the calculation on a form's
// current inputs without saving anything: it takes the store only for the
// session check and calculates after releasing it. maintenance_ite_render
// writes one zone's maintenance sheet, with its further readings, on the
// blocking pool and answers the document's bytes.
#include "commands/gate.hpp"
#include "ite/calculation.hpp"
#include "ite/maintenance.hpp"
#include "shell/blocking.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::ite {
namespace {

using ::ite::maintenance::IteLogo;

::ite::Calculation calculate_ite(shell::AppState& state, const shell::TextMap& inputs) {
  locked(state, [](shell::Store& store) { security::current(store); });
  return ::ite::calculate(inputs);
}

void check_session(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw domain::AppError::storage("Service local indisponible.");
  locked(*state, [](shell::Store& store) { security::current(store); });
}

// The identification, then the first reading's entries over it.
::ite::Inputs zone_values(const shell::TextMap& identification, const std::vector<shell::TextMap>& releves) {
  ::ite::Inputs values(identification.begin(), identification.end());
  if (!releves.empty())
    for (const auto& [key, text] : releves.front()) values[key] = text;
  return values;
}

asio::awaitable<shell::RawBytes> maintenance_ite_render(shell::App& app, shell::TextMap identification,
                                                        std::vector<shell::TextMap> releves, std::string format,
                                                        std::optional<IteLogo> logo) {
  check_session(app);
  std::function<shell::RawBytes()> work = [identification = std::move(identification), releves = std::move(releves),
                                            format = std::move(format), logo = std::move(logo)] {
    const ::ite::Inputs values = zone_values(identification, releves);
    const ::ite::Calculation calculation = ::ite::calculate(values);
    if (format != "xlsx") throw domain::AppError::validation("Format d’export inconnu.");
    const std::vector<::ite::Inputs> further(releves.size() > 1 ? releves.begin() + 1 : releves.end(), releves.end());
    const std::string bytes = ::ite::maintenance::render_with_releves(values, calculation, further, logo);
    return shell::RawBytes{shell::Bytes(bytes.begin(), bytes.end())};
  };
  try {
    co_return co_await shell::blocking(app.runtime(), std::move(work));
  } catch (const domain::AppError&) {
    throw;
  } catch (...) {
  }
  throw domain::AppError::storage("Export de la fiche ITE interrompu.");
}

}  // namespace
}  // namespace commands::ite

namespace commands {

void register_ite(shell::Registry& registry) {
  registry.serve("calculate_ite", &ite::calculate_ite);
  registry.serve("maintenance_ite_render", &ite::maintenance_ite_render);
}

}  // namespace commands
