/*
 * Compares the whole startup alert, made of a fixed opening, the cleaned error and a fixed advice,
 * for a table of raw errors.
 */
#include "app/startup_failure.hpp"

#include <gtest/gtest.h>

namespace startup_failure_test {

constexpr const char* opening = "Corvantile Studio n’a pas pu démarrer.\n\n";
constexpr const char* advice =
    "\n\nSi une mise à jour vient d’être lancée, attendez la fin de l’installation, puis essayez de rouvrir Corvantile "
    "Studio. Si le problème persiste, transmettez le journal de l’application à l’assistance.";

TEST(StartupAlert, TheDetailIsTheErrorWithoutTheSetupPrefixAndAsItIs) {
  // The rows show the limits of the cleaning. The prefix goes even when repeated, and spaces, tabs
  // and newlines go at both ends. A capital "E" is not the prefix, so that text stays whole.
  // Quotes, backslashes, tags and "%s" come through unchanged, neither escaped nor read as a
  // format.
  const std::pair<const char*, const char*> cases[] = {
      {"error encountered during setup hook: Corvantile Studio est déjà ouvert, ou une mise à jour est en cours "
       "d’installation.",
       "Corvantile Studio est déjà ouvert, ou une mise à jour est en cours d’installation."},
      {"error encountered during setup hook:error encountered during setup hook:  \tLe service local est "
       "momentanément indisponible.\n",
       "Le service local est momentanément indisponible."},
      {"error encountered during setup hook: le dossier \"C:\\données\" <b>%s</b>", "le dossier \"C:\\données\" <b>%s</b>"},
      {"  failed to set up logging: disk full  ", "failed to set up logging: disk full"},
      {"Error encountered during setup hook: x", "Error encountered during setup hook: x"},
  };
  for (const auto& [error, detail] : cases)
    EXPECT_EQ(app::startup_alert_message(error), opening + std::string(detail) + advice) << error;
}

}  // namespace startup_failure_test
