// The key the documentary service signs with, for every reader of what it
// signs (reference synchronisation, procedure packages, knowledge releases):
// the documentary key setting (reference_protocol::KeySettings), the
// built-in PEM unless a test run installs its own signing double's key at
// start-up.
//
//   references::remote::use_documentary_key(pem);   // start-up only, tests
//   const std::string pem = references::remote::documentary_key_text();
#pragma once

#include <string>

namespace references::remote {

/// Replaces the documentary key setting (PEM SubjectPublicKeyInfo text).
void use_documentary_key(std::string pem);

/// The documentary key setting as set (PEM text).
std::string documentary_key_text();

}  // namespace references::remote
