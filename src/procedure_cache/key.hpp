// The key that verifies the documentary service's procedure packages: the
// documentary key setting (reference_protocol::KeySettings), the built-in
// PEM unless a test run installs its own signing double's key at start-up.
//
//   procedure_cache::use_documentary_key(pem);   // start-up only, tests
//   const auto key = procedure_cache::key();     // or AppError
#pragma once

#include "procedure_cache/errors.hpp"

#include <reference_protocol/verifying_key.hpp>

#include <string>

namespace procedure_cache {

/// Replaces the documentary key setting (PEM SubjectPublicKeyInfo text).
void use_documentary_key(std::string pem);

/// The documentary key setting as set (PEM text), for the other readers of
/// what the documentary service signs.
std::string documentary_key_text();

/// The documentary key setting parsed; a key that does not parse is
/// invalid_copy().
reference_protocol::VerifyingKey key();

}  // namespace procedure_cache
