// The ITE sheet commands. calculate_ite runs the calculation on a form's
// current inputs without saving anything: it takes the store only for the
// session check and calculates after releasing it.
#include "commands/gate.hpp"
#include "ite/calculation.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::ite {
namespace {

::ite::Calculation calculate_ite(shell::AppState& state, const shell::TextMap& inputs) {
  locked(state, [](shell::Store& store) { security::current(store); });
  return ::ite::calculate(inputs);
}

}  // namespace
}  // namespace commands::ite

namespace commands {

void register_ite(shell::Registry& registry) { registry.serve("calculate_ite", &ite::calculate_ite); }

}  // namespace commands
