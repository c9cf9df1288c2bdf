// GoogleTest prints an AppError as its diagnostic in failed expectations.
#pragma once

#include "domain/app_error.hpp"

#include <ostream>

namespace domain {
inline void PrintTo(const AppError& error, std::ostream* out) { *out << error.diagnostic(); }
}  // namespace domain
