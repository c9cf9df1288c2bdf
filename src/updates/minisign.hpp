// Verification of a package by its minisign signature and signed version.
// The key and the signature travel as standard base64 of the minisign
// files: the public key file (comment line, key line) and the signature
// file (untrusted comment, signature, trusted comment, global signature).
//
//   if (!updates::minisign::verify(settings.public_key, release.signature, bytes, release.version)) ...
#pragma once

#include <string_view>

namespace updates::minisign {

/// True when the signature's key is `public_key`, its Ed25519 signature holds
/// over `bytes` (their BLAKE2b-512 digest for "ED", the bytes for "Ed"), its
/// global signature over the signature and trusted comment, and the trusted
/// comment's first "version:" field names `version` (leading "v" ignored).
bool verify(std::string_view public_key, std::string_view signature, std::string_view bytes,
            std::string_view version);

/// Whether the version named in a trusted comment matches the release's.
bool same_version(std::string_view signed_version, std::string_view release_version);

}  // namespace updates::minisign
