// The key that verifies the documentary service's procedure packages: the
// documentary key setting (references/remote/documentary_key.hpp) parsed.
//
//   const auto key = procedure_cache::key();     // or AppError
#pragma once

#include "procedure_cache/errors.hpp"

#include <common/verifying_key.hpp>

namespace procedure_cache {

/// The documentary key setting parsed; a key that does not parse is
/// invalid_copy().
common::VerifyingKey key();

}  // namespace procedure_cache
