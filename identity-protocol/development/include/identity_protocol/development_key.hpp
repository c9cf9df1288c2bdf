// The verification key of the development key pair: the secret half is the
// one-byte seed repeated 32 times, so anyone can sign with it. It lives in a
// library of its own that only the tests link; no part of the program can
// reach it, and permits are never verified with it.
#pragma once

#include "common/verifying_key.hpp"

#include <cstdint>

namespace identity_protocol::offline {

/// Derives the key pair of the seed, wipes the secret half and answers the
/// public key.
common::VerifyingKey development_public_key(std::uint8_t seed);

}  // namespace identity_protocol::offline
