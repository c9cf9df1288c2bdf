// Signed procedure packages for the tests: a signing double with its own
// Ed25519 key (the documentary key setting is replaced by its public PEM),
// procedure documents that pass validation, their packages, and the earlier
// list forms (legacy catalogue, cache wrapper of an earlier manifest).
#pragma once

#include "procedure_cache/key.hpp"
#include "references/remote/documentary_key.hpp"

#include <common/base64.hpp>
#include <common/json.hpp>
#include <reference_protocol/builtin_keys.hpp>
#include <reference_protocol/fields.hpp>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace procedure_packages {

using nlohmann::json;

class Signer {
 public:
  /// A key of `seed_byte` repeated 32 times.
  explicit Signer(unsigned char seed_byte = 7) {
    const std::vector<unsigned char> seed(32, seed_byte);
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!key_ || !bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) throw std::runtime_error("test key");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    pem_.assign(data, static_cast<std::size_t>(length));
  }

  const std::string& pem() const { return pem_; }

  /// {"payloadBase64", "signatureBase64"} over `payload`.
  json envelope_of_text(std::string_view payload) const {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) != 1)
      throw std::runtime_error("test signature");
    return {{"payloadBase64", common::base64_encode(payload)}, {"signatureBase64", common::base64_encode(signature)}};
  }
  json envelope(const json& payload) const { return envelope_of_text(common::write_json(payload)); }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::string pem_;
};

/// Installs the signer's key as the documentary key setting for the life of
/// the object, then puts the built-in key back.
class SignerKey {
 public:
  explicit SignerKey(const Signer& signer) { references::remote::use_documentary_key(signer.pem()); }
  ~SignerKey() { references::remote::use_documentary_key(std::string(reference_protocol::default_documentary_service_key)); }
  SignerKey(const SignerKey&) = delete;
  SignerKey& operator=(const SignerKey&) = delete;
};

/// A verified block of `text`, optionally under a branch choice.
inline json block(std::string_view id, std::string_view text, std::string_view kind = "check") {
  return {{"id", id}, {"kind", kind}, {"text", text}, {"review", "verifie"}, {"rows", json::array()}};
}

/// A publishable document of one procedure revision with `blocks` in one section.
inline json document(std::string_view procedure_id, std::string_view revision_id, json blocks = json::array(),
                     std::string_view reference = "MO 0001") {
  if (blocks.empty()) blocks.push_back(block("b1", "Vérifier le serrage des bornes"));
  return {{"schemaVersion", 1},
          {"procedureId", procedure_id},
          {"revisionId", revision_id},
          {"reference", reference},
          {"title", "Contrôle du relais"},
          {"version", "A"},
          {"owner", "Maintenance"},
          {"rightsVerified", true},
          {"distribution", "global"},
          {"family", "Essais"},
          {"effectiveAt", "2024-01-01T00:00:00Z"},
          {"source", nullptr},
          {"sections", json::array({{{"id", "s1"}, {"title", "Préparation"}, {"blocks", std::move(blocks)}}})}};
}

/// The document package envelope of `document`.
inline json package(const Signer& signer, const json& document, const json& schema_version = 1) {
  return signer.envelope(json{{"kind", "corvantile.procedure"}, {"schemaVersion", schema_version}, {"document", document}});
}

/// Bytes that read as a PNG image: its signature, then `text`.
inline std::string png(std::string_view text) { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(text); }

/// A figure block showing the detached image of `bytes`.
inline json figure(std::string_view id, std::string_view bytes) {
  json shown = block(id, "Figure", "image");
  shown["image"] = {{"sha256", reference_protocol::hash(bytes)}, {"mime", "image/png"}, {"name", "f.png"},
                    {"provenance", "p"}, {"widthPt", 10}, {"heightPt", 10}};
  return shown;
}

/// The catalogue summary of `document`, as a manifest item carries it.
inline json metadata_of(const json& document) {
  return {{"schemaVersion", 1},
          {"procedureId", document["procedureId"]},
          {"revisionId", document["revisionId"]},
          {"reference", document["reference"]},
          {"title", document["title"]},
          {"version", document["version"]},
          {"family", document["family"]},
          {"effectiveAt", document.contains("effectiveAt") ? document["effectiveAt"] : json()},
          {"sections", json::array()}};
}

/// The payload of a current document package (schema 2).
inline json package_payload(const json& document) {
  return {{"kind", "corvantile.procedure"}, {"schemaVersion", 2}, {"document", document}};
}

/// The manifest item of `document`, whose package is served as `served`.
inline json manifest_item(const json& document, std::string_view served) {
  return {{"id", document["revisionId"]},
          {"state", "published"},
          {"sha256", reference_protocol::hash(served)},
          {"size", served.size()},
          {"document", metadata_of(document)}};
}

/// A manifest payload (kind and schema 3) of `items`.
inline json manifest_payload(json items, std::string_view checked_at = "2025-03-01T08:15:00Z") {
  return {{"kind", "corvantile.procedure-manifest"}, {"schemaVersion", 3}, {"checkedAt", checked_at},
          {"items", std::move(items)}};
}

/// A legacy catalogue item embedding the package of `document`.
inline json legacy_item(const Signer& signer, const json& document, std::string_view state = "published") {
  return {{"id", document["revisionId"]}, {"state", state}, {"envelope", package(signer, document)}};
}

inline json catalogue_payload(json items, std::string_view kind = "corvantile.procedure-catalog",
                              const json& schema_version = 1) {
  return {{"kind", kind}, {"schemaVersion", schema_version}, {"checkedAt", "2025-03-01T08:15:00Z"},
          {"items", std::move(items)}};
}

/// The signed legacy catalogue of `items`, as stored bytes.
inline std::string legacy_catalogue(const Signer& signer, json items) {
  return common::write_json(signer.envelope(catalogue_payload(std::move(items))));
}

/// The cache wrapper of an earlier manifest naming the packages of
/// `documents` by digest and size, the packages beside it.
inline std::string wrapper(const Signer& signer, const std::vector<json>& documents,
                           const json& manifest_version = 2) {
  json items = json::array();
  json packages = json::object();
  for (const json& entry : documents) {
    const json envelope = package(signer, entry);
    const std::string compact = common::write_json(envelope);
    items.push_back({{"id", entry["revisionId"]},
                     {"state", "published"},
                     {"sha256", reference_protocol::hash(compact)},
                     {"size", compact.size()}});
    packages[entry["revisionId"].get<std::string>()] = envelope;
  }
  const json manifest =
      signer.envelope(catalogue_payload(std::move(items), "corvantile.procedure-manifest", manifest_version));
  return common::write_json(
      json{{"kind", "corvantile.procedure-cache-v2"}, {"manifest", manifest}, {"documents", std::move(packages)}});
}

}  // namespace procedure_packages
