// Project knowledge bundles and bindings: declarations, the checks, the
// binding in force and the three fingerprints.
#include "knowledge/project.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <algorithm>
#include <limits>

namespace knowledge::project {

namespace {

constexpr std::int64_t longest_validity = 2'592'000;  // 30 days

// Only emptiness and the byte count matter here; white space counts as content.
bool sized(std::string_view text, std::size_t max_bytes) { return !text.empty() && text.size() <= max_bytes; }

// Equal instants are accepted, which gives an observation valid at a single moment.
bool observation_ok(const impact::Observation& observation) {
  return sized(observation.fact, 200) && sized(observation.proof_id, 128) && observation.observed_at >= 0 &&
         observation.valid_until >= observation.observed_at;
}

// Requires 1 to 20 distinct ids; the insert fails on a repeat and ends the scan.
bool proof_ids_ok(const std::vector<std::string>& proof_ids) {
  if (proof_ids.empty() || proof_ids.size() > 20) return false;
  std::set<std::string_view> met;
  return std::ranges::all_of(proof_ids, [&](const std::string& id) { return sized(id, 128) && met.insert(id).second; });
}

Error refused(std::string_view message) { return Error::invalid(message); }

// Step 16 of the binding in force, for one evidence proof.
bool evidence_holds(const Binding& binding, const ProofMap& proofs, const std::string& proof_id) {
  const auto proof = proofs.find(proof_id);
  if (proof == proofs.end() || !(proof->second.scope == binding.scope) || !proof->second.validate()) return false;
  // Dereferences reviewed_at without a test: Binding::current has already refused a binding that
  // lacks it, so this must stay after that check. A review older than the archiving of the proof
  // cannot have covered it.
  if (proof->second.record && *binding.reviewed_at < proof->second.record->archived_at) return false;
  const auto reviewed = binding.reviewed_proofs.find(proof_id);
  // The fingerprint noted at review must equal today's, so changing a proof after the review takes
  // the binding out of force.
  return reviewed != binding.reviewed_proofs.end() && reviewed->second == proof->second.fingerprint();
}

// Steps 2 and 3 of the bundle check: the release it was built on, its own
// validity window and counts.
bool matches_release(const Bundle& bundle, const bundle::Bundle& release) {
  // The bundle's period must lie within that of the release: issued no earlier and expiring no
  // later. Requiring expiry after issue also keeps the subtraction below positive.
  if (bundle.kind != "corvantile-project-knowledge" || bundle.schema != 1 || bundle.version == 0 ||
      bundle.reference_version != release.version || bundle.corpus_version != release.corpus_version ||
      bundle.issued_at < release.issued_at || bundle.expires_at <= bundle.issued_at ||
      bundle.expires_at > release.expires_at)
    return false;
  // The difference of the two instants, positive here, always fits 64 unsigned bits.
  const std::uint64_t validity =
      static_cast<std::uint64_t>(bundle.expires_at) - static_cast<std::uint64_t>(bundle.issued_at);
  // A validity of exactly 2,592,000 seconds passes; one second more is refused.
  return validity <= static_cast<std::uint64_t>(longest_validity) && bundle.bindings.size() <= 256 &&
         bundle.proofs.size() <= 4096;
}

}  // namespace

// Looks only at the binding's own fields. Whether the model, assertions and proofs still agree
// with it is decided by Binding::current, which calls this first.
Checked Binding::validate() const {
  const Scope::Project* project = scope.project();
  const bool valid =
      project != nullptr && !project->organization.empty() && !project->project.empty() && sized(id, 128) &&
      revision >= 1 && revision <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
      sized(installation_id, 128) && is_hexadecimal_sha256(installation_fingerprint) && sized(model_id, 128) &&
      is_hexadecimal_sha256(model_fingerprint) && is_hexadecimal_sha256(reference_fingerprint) &&
      sized(configuration, 500) && valid_from >= 0 && valid_until >= valid_from && observations.size() <= 1000 &&
      proof_ids_ok(proof_ids) && std::ranges::all_of(observations, observation_ok);
  if (!valid) return std::unexpected(refused("liaison d’installation invalide"));
  return {};
}

// Every condition must hold for the binding to be in force at the given instant, and the result
// does not say which one failed. Later steps use values that earlier ones have tested, notably
// reviewed_at, so the order matters.
bool Binding::current(const impact::Model& model, const AssertionMap& assertions, const ProofMap& proofs,
                      const Access& access, std::int64_t instant) const {
  if (!validate() || !access.permits(scope) || !access.permits(model.scope) || !model.scope.is_library()) return false;
  if (model.id != model_id || model.fingerprint() != model_fingerprint) return false;
  // Computed afresh from the present assertions and proofs, so a change in the reference knowledge
  // shows up as a mismatch. The qualified name is needed because the data member of the same name
  // hides the free function.
  const std::optional<std::string> reference = knowledge::project::reference_fingerprint(model, assertions, proofs, access);
  if (!reference || *reference != reference_fingerprint || model.configuration != configuration) return false;
  // Both ends of the period are inclusive.
  if (instant < valid_from || instant > valid_until || status != ReviewStatus::validated) return false;
  // The review applies to the content it was given for: editing any fingerprinted field afterwards
  // breaks this equality.
  if (!reviewed_content || *reviewed_content != fingerprint()) return false;
  if (!actor || !sized(*actor, 200) || !reviewed_at || *reviewed_at < 0) return false;
  // An observation made after the review cannot have been part of it.
  if (std::ranges::any_of(observations, [&](const impact::Observation& o) { return o.observed_at > *reviewed_at; }))
    return false;
  const std::set<std::string> evidence = evidence_ids();
  // Equal sizes, together with the lookup of each evidence id in evidence_holds, mean the two sets
  // of ids are the same. With evidence {a, b}, reviewed proofs {a, b, c} fail here and {a, c} fail
  // on b.
  if (reviewed_proofs.size() != evidence.size()) return false;
  if (!std::ranges::all_of(observations, [&](const impact::Observation& o) { return model.facts.contains(o.fact); }))
    return false;
  return std::ranges::all_of(evidence, [&](const std::string& proof_id) { return evidence_holds(*this, proofs, proof_id); });
}

// Joins the cited proofs with those behind the observations; a proof used both ways counts once,
// which the size comparisons of the callers need.
std::set<std::string> Binding::evidence_ids() const {
  std::set<std::string> evidence(proof_ids.begin(), proof_ids.end());
  for (const impact::Observation& observation : observations) evidence.insert(observation.proof_id);
  return evidence;
}

// Hashes a hand-built JSON array, so the order and nesting of the parts are fixed by this code.
// Status, actor and the reviewed fields are left out: a review can then be recorded without
// changing the fingerprint it stores in reviewed_content.
std::string Binding::fingerprint() const {
  std::string bytes = "[";
  const auto quoted = [&](std::string_view text) {
    common::append_quoted(bytes, text);
    bytes += ',';
  };
  quoted(id);
  // Opens a nested array that holds the installation's id and fingerprint as a pair; it is closed
  // after both are written.
  bytes += std::to_string(revision) + ',' + common::to_text(scope) + ",[";
  common::append_quoted(bytes, installation_id);
  bytes += ',';
  common::append_quoted(bytes, installation_fingerprint);
  bytes += "],";
  quoted(model_id);
  quoted(model_fingerprint);
  quoted(reference_fingerprint);
  quoted(configuration);
  bytes += std::to_string(valid_from) + ',' + std::to_string(valid_until) + ',' + common::to_text(proof_ids) + ',' +
           common::to_text(observations) + ']';
  return common::sha256_hex(bytes);
}

// Condenses the model and the reviewed state of the assertion behind each rule into one hash. A
// single missing, unvalidated or non-library piece gives no fingerprint at all, so a partial
// reference can never match a binding.
std::optional<std::string> reference_fingerprint(const impact::Model& model, const AssertionMap& assertions,
                                                 const ProofMap& proofs, const Access& access) {
  if (!model.scope.is_library() || !access.library || !model.validate()) return std::nullopt;
  const std::string model_fingerprint = model.fingerprint();
  std::string triples = "[";
  for (const impact::Rule& rule : model.rules) {
    const auto found = assertions.find(rule.assertion_id);
    if (found == assertions.end()) return std::nullopt;
    const Assertion& assertion = found->second;
    // The stored hash ties the assertion to this exact rule in this exact model. The optional is
    // tested before it is dereferenced, and the status is worked out from the current proofs.
    if (!assertion.scope.is_library() || !assertion.technical_rule_sha ||
        *assertion.technical_rule_sha != rule.fingerprint_for(model_fingerprint) ||
        assertion.effective_status(proofs) != ReviewStatus::validated)
      return std::nullopt;
    // Every proof in every set must be present and in library scope, so project evidence cannot
    // support a reference.
    for (const auto& set : assertion.proof_sets)
      for (const std::string& proof_id : set) {
        const auto proof = proofs.find(proof_id);
        if (proof == proofs.end() || !proof->second.scope.is_library()) return std::nullopt;
      }
    // The text starts as a lone "[", so a size above 1 means an earlier entry needs a comma after
    // it.
    if (triples.size() > 1) triples += ',';
    triples += '[';
    common::append_quoted(triples, assertion.id);
    triples += ',';
    common::append_quoted(triples, assertion.content_fingerprint());
    // Including the reviewed proofs makes a new review of the assertion visible in the hash when
    // it records other proofs or fingerprints.
    triples += ',' + common::to_text(assertion.reviewed_proofs) + ']';
  }
  std::string bytes = "[";
  common::append_quoted(bytes, model_fingerprint);
  // The first bracket closes the list left open by the loop and the second closes the outer array.
  // A model without rules gives the model fingerprint followed by an empty list.
  bytes += ',' + triples + "]]";
  return common::sha256_hex(bytes);
}

// Checks the release first, since everything after it is compared with the release's contents.
// Then come the header, the project scope, the private proofs and last the bindings, which need
// the combined proof map.
Checked Bundle::validate(const bundle::Bundle& release) const {
  if (Checked checked = release.validate(); !checked) return checked;
  if (!matches_release(*this, release)) return std::unexpected(refused("paquet de chantier incompatible"));
  const Scope::Project* project = scope.project();
  if (project == nullptr) return std::unexpected(refused("périmètre de chantier requis"));
  if (!sized(project->organization, 128) || !sized(project->project, 128))
    return std::unexpected(refused("périmètre invalide"));

  // Access is built for this check alone, with the library and the bundle's own project, so the
  // result does not depend on who runs it.
  Access access;
  access.library = true;
  access.projects.emplace(project->organization, project->project);
  // A copy, so the release stays untouched while private proofs are added. The emplace below fails
  // when an id already exists in the release, which keeps a private proof from standing in for a
  // published one.
  ProofMap all_proofs = release.proofs;
  for (const auto& [key, proof] : proofs) {
    if (Checked checked = proof.validate(); !checked) return checked;
    if (key != proof.id || !(proof.scope == scope) || !all_proofs.emplace(key, proof).second)
      return std::unexpected(refused("preuve d’un autre périmètre ou identité ambiguë"));
  }

  std::set<std::string> used;
  for (const auto& [key, binding] : bindings) {
    const auto model = std::ranges::find(release.models, binding.model_id, &impact::Model::id);
    if (model == release.models.end()) return std::unexpected(refused("modèle de référence absent"));
    const bool reviewed_before_issue = binding.reviewed_at && *binding.reviewed_at <= issued_at;
    // Tested at the start of the binding's own period instead of the present time, so the same
    // bundle and release give the same answer on any day. Binding::validate ensures that
    // valid_from itself lies within the period.
    if (key != binding.id || !(binding.scope == scope) || !reviewed_before_issue ||
        !binding.current(*model, release.assertions, all_proofs, access, binding.valid_from))
      return std::unexpected(refused("liaison non validée ou à revalider"));
    used.merge(binding.evidence_ids());
  }
  // A library proof cannot be evidence, because evidence_holds demands the binding's project
  // scope. The count then exposes private proofs that no binding uses: with two proofs and one
  // cited, 1 differs from 2 and the bundle is refused.
  if (used.size() != proofs.size()) return std::unexpected(refused("preuve privée sans liaison publiée"));
  return {};
}

const common::Record<Binding>& Binding::record() {
  // The optional fields are filled by a review, so a binding not yet reviewed can be read and
  // stored; Binding::current refuses it while they are absent.
  static const common::Record<Binding> declaration{"Binding", {
      common::required("id", &Binding::id),
      common::required("revision", &Binding::revision),
      common::required("scope", &Binding::scope),
      common::required("installationId", &Binding::installation_id),
      common::required("installationFingerprint", &Binding::installation_fingerprint),
      common::required("modelId", &Binding::model_id),
      common::required("modelFingerprint", &Binding::model_fingerprint),
      common::required("referenceFingerprint", &Binding::reference_fingerprint),
      common::required("configuration", &Binding::configuration),
      common::required("validFrom", &Binding::valid_from),
      common::required("validUntil", &Binding::valid_until),
      common::required("proofIds", &Binding::proof_ids),
      common::required("observations", &Binding::observations),
      common::required("status", &Binding::status),
      common::optional("reviewedContent", &Binding::reviewed_content),
      common::required("reviewedProofs", &Binding::reviewed_proofs),
      common::optional("actor", &Binding::actor),
      common::optional("reviewedAt", &Binding::reviewed_at),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

const common::Record<Bundle>& Bundle::record() {
  static const common::Record<Bundle> declaration{"ProjectBundle", {
      common::required("kind", &Bundle::kind),
      common::required("schema", &Bundle::schema),
      common::required("scope", &Bundle::scope),
      common::required("version", &Bundle::version),
      common::required("referenceVersion", &Bundle::reference_version),
      common::required("corpusVersion", &Bundle::corpus_version),
      common::required("issuedAt", &Bundle::issued_at),
      common::required("expiresAt", &Bundle::expires_at),
      common::required("bindings", &Bundle::bindings),
      common::required("proofs", &Bundle::proofs),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

// Decodes under the size cap only. Agreement with a release is a separate step, Bundle::validate,
// which takes that release as its argument.
Bundle read_bundle(std::string_view payload) { return common::decode_strict<Bundle>(payload, bundle_size_cap); }

}  // namespace knowledge::project
