/*
 * Starts the provider on the folder holding the doubles' authority file, then takes the issuer
 * from its first line.
 */
#include "testing/standard_provider.hpp"

#include <filesystem>

namespace doubles {

StandardProvider::StandardProvider(const CentralDoubles& doubles)
    : process_({CORVANTILE_NODE, CORVANTILE_STANDARD_PROVIDER,
                std::filesystem::path(doubles.authority()).parent_path().string()}),
      issuer_(process_.read().at("issuer")) {}

}  // namespace doubles
