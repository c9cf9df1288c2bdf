// The rules of execution sessions: validity against the carried document,
// succession of stored versions, and the blocks active under the branch
// choices. Pure functions: they answer yes or no, never throw a refusal.
//
// `valid` applies its rules in a fixed order; since it answers only yes or
// no, the order is chosen for cost: the compact size first (a walk with no
// allocation), so that an oversized session is refused before its document
// is validated, and each evidence file's type and length before its bytes are
// decoded and hashed.
#include "sync_protocol/procedure.hpp"

#include <common/base64.hpp>
#include <common/date.hpp>
#include <common/hash.hpp>
#include <common/record_length.hpp>
#include <common/text.hpp>
#include <reference_protocol/fields.hpp>
#include <reference_protocol/procedures/validation.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sync_protocol::procedure {
namespace {

namespace procedures = reference_protocol::procedures;
using procedures::Block;
using procedures::Kind;

constexpr std::array<std::string_view, 5> session_states = {"draft", "submitted", "review_required", "validated",
                                                            "closed"};
constexpr std::array<std::string_view, 7> result_statuses = {
    "done", "not_done", "in_progress", "non_conforming", "not_applicable", "pending", "blocked"};

bool one_of(std::span<const std::string_view> values, std::string_view text) {
  return std::find(values.begin(), values.end(), text) != values.end();
}

bool is_timestamp(std::string_view text) { return common::parse_rfc3339(text).has_value(); }

bool filled(std::string_view text, std::size_t max_bytes) { return !common::is_blank(text) && text.size() <= max_bytes; }

// A result that closes its step for the completeness rule.
bool settled(std::string_view status) {
  return status == "done" || status == "non_conforming" || status == "not_applicable";
}

// A status that must be explained by an observation.
bool needs_observation(std::string_view status) {
  return status == "not_done" || status == "not_applicable" || status == "non_conforming" || status == "blocked";
}

// The kinds that need a settled result when active in a complete session.
bool needs_result(Kind kind) {
  switch (kind) {
    case Kind::technical_step:
    case Kind::safety_notice:
    case Kind::prerequisite:
    case Kind::measurement:
    case Kind::check:
    case Kind::branch:
    case Kind::evidence_requirement:
    case Kind::final_review: return true;
    default: return false;
  }
}

// The blocks of all sections in document order, and a lookup by identifier
// that finds the first block of an identifier.
struct BlockIndex {
  std::vector<const Block*> blocks;
  std::unordered_map<std::string_view, const Block*> by_id;

  explicit BlockIndex(const procedures::Document& document) {
    for (const procedures::Section& section : document.sections)
      for (const Block& block : section.blocks) {
        blocks.push_back(&block);
        by_id.try_emplace(block.id, &block);
      }
  }

  const Block* find(std::string_view id) const {
    const auto found = by_id.find(id);
    return found == by_id.end() ? nullptr : found->second;
  }
};

// Walks the blocks in document order and tells `visit` of each whether it is
// active: a block with a condition is active only when its branch block is
// already known active and the result recorded for that branch is "done"
// with the condition's choice. A later block of the same identifier replaces
// the earlier's flag.
void walk_active(const procedures::Document& document, const std::map<std::string, ResultEntry>& results,
                 const std::function<void(const Block&, bool)>& visit) {
  std::unordered_map<std::string_view, bool> active;
  for (const procedures::Section& section : document.sections)
    for (const Block& block : section.blocks) {
      bool flag = true;
      if (block.condition) {
        const auto branch = active.find(block.condition->block_id);
        const auto result = results.find(block.condition->block_id);
        flag = branch != active.end() && branch->second && result != results.end() &&
               result->second.status == "done" && result->second.branch == block.condition->choice;
      }
      active.insert_or_assign(block.id, flag);
      visit(block, flag);
    }
}

bool amendments_valid(const ProcedureSession& session) {
  if (session.amendments.size() > ProcedureSession::max_amendments) return false;
  for (std::size_t i = 0; i < session.amendments.size(); ++i) {
    const Amendment& amendment = session.amendments[i];
    if (!reference_protocol::valid_id(amendment.id)) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (session.amendments[j].id == amendment.id) return false;
    if (amendment.author != session.creator) return false;
    if (!filled(amendment.reason, 1'000) || !filled(amendment.text, 4'000)) return false;
    if (!is_timestamp(amendment.at)) return false;
  }
  return session.amendments.empty() || session.state == "closed";
}

bool result_valid(const ResultEntry& result, const Block& block, bool draft) {
  if (!one_of(result_statuses, result.status)) return false;
  if (result.observation.size() > 8'000) return false;
  if (result.branch && result.branch->size() > 500) return false;
  const bool explained = !common::is_blank(result.observation);
  if (needs_observation(result.status) && !explained) return false;
  if (result.branch) {
    if (block.kind != Kind::branch) return false;
    if (std::find(block.choices.begin(), block.choices.end(), *result.branch) == block.choices.end()) return false;
  }
  if (result.value) {
    if (!block.measurement) return false;
    const auto within = procedures::evaluate(*block.measurement, *result.value, result.unit.value_or(""));
    if (!within) return false;
    if (!*within.value && !draft && !explained) return false;
  }
  if (result.status == "done") {
    if (block.kind == Kind::branch && (!result.branch || common::is_blank(*result.branch) || !explained)) return false;
    if (block.kind == Kind::measurement && !result.value) return false;
  }
  return true;
}

// The leading bytes that the decoded file of each admitted type begins with.
std::string_view signature(std::string_view mime) {
  if (mime == "application/pdf") return "%PDF-";
  if (mime == "image/jpeg") return "\xFF\xD8\xFF";
  if (mime == "image/png") return "\x89PNG\r\n\x1A\n";
  return {};
}

// Whether `data` is strict Base64 of bytes that begin with `leading` and
// whose SHA-256 is `sha256`, decoded and hashed piece by piece.
bool decodes_to(std::string_view data, std::string_view leading, std::string_view sha256) {
  constexpr std::size_t piece_letters = 16 * 1024;  // a multiple of four
  common::Sha256Stream digest;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(piece_letters / 4 * 3);
  bool first = true;
  do {
    const std::string_view letters = data.substr(0, piece_letters);
    data.remove_prefix(letters.size());
    // Padding belongs to the last group of the whole text only.
    if (!data.empty() && letters.ends_with('=')) return false;
    bytes.clear();
    if (!common::base64_decode_append(letters, bytes)) return false;
    if (first && !std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with(leading))
      return false;
    first = false;
    digest.update(bytes);
  } while (!data.empty());
  return digest.hex() == sha256;
}

bool evidence_valid(const ProcedureSession& session, const BlockIndex& index) {
  for (std::size_t i = 0; i < session.evidence.size(); ++i) {
    const Evidence& file = session.evidence[i];
    for (std::size_t j = 0; j < i; ++j)
      if (session.evidence[j].id == file.id) return false;
    if (file.name.size() > 200 || file.data.size() > ProcedureSession::max_evidence_data) return false;
    if (index.find(file.block_id) == nullptr) return false;
    const std::string_view leading = signature(file.mime);
    if (leading.empty()) return false;
    if (!decodes_to(file.data, leading, file.sha256)) return false;
  }
  return true;
}

bool complete(const ProcedureSession& session) {
  bool ok = true;
  walk_active(session.document, session.results, [&](const Block& block, bool active) {
    if (!ok || !active || !needs_result(block.kind)) return;
    const auto result = session.results.find(block.id);
    if (result == session.results.end() || !settled(result->second.status)) {
      ok = false;
      return;
    }
    if (block.kind == Kind::evidence_requirement)
      ok = std::any_of(session.evidence.begin(), session.evidence.end(),
                       [&](const Evidence& file) { return file.block_id == block.id; });
  });
  return ok;
}

}  // namespace

bool ProcedureSession::valid() const { return valid_as_written(common::text_length(*this)); }

bool ProcedureSession::valid_as_written(std::size_t text_bytes) const {
  if (text_bytes >= max_text_bytes) return false;
  if (!amendments_valid(*this)) return false;
  if (procedures::validate(document)) return false;
  if (!one_of(session_states, state)) return false;
  if (!filled(equipment, 500) || location.size() > 500 || creator.size() > 100) return false;
  if (evidence.size() > max_evidence) return false;
  if (!is_timestamp(created_at) || !is_timestamp(updated_at)) return false;
  const BlockIndex index(document);
  const bool draft = state == "draft";
  for (const auto& [block_id, result] : results) {
    const Block* block = index.find(block_id);
    if (block == nullptr || !result_valid(result, *block, draft)) return false;
  }
  if (!evidence_valid(*this, index)) return false;
  if (state == "submitted" || state == "validated" || state == "closed") return complete(*this);
  return true;
}

bool ProcedureSession::follows(const ProcedureSession& stored) const {
  using common::record_equal;
  if (creator != stored.creator || created_at != stored.created_at) return false;
  if (!record_equal(document, stored.document)) return false;
  const std::string_view from = stored.state;
  if (from == "closed") {
    // Everything kept but `updatedAt`, and exactly one amendment added at the end.
    if (state != "closed" || amendments.size() != stored.amendments.size() + 1) return false;
    for (std::size_t i = 0; i < stored.amendments.size(); ++i)
      if (!record_equal(amendments[i], stored.amendments[i])) return false;
    return equipment == stored.equipment && location == stored.location && record_equal(results, stored.results) &&
           record_equal(evidence, stored.evidence) && reviewer == stored.reviewer && reviewed_at == stored.reviewed_at;
  }
  if (!record_equal(amendments, stored.amendments)) return false;
  const bool review_kept = reviewer == stored.reviewer && reviewed_at == stored.reviewed_at;
  const bool work_kept = equipment == stored.equipment && location == stored.location &&
                         record_equal(results, stored.results) && record_equal(evidence, stored.evidence);
  if (from == "draft" || from == "review_required")
    return (state == "draft" || state == "submitted" || state == "review_required") && review_kept;
  if (from == "submitted") return (state == "review_required" || state == "validated") && work_kept;
  if (from == "validated") return state == "closed" && work_kept && review_kept;
  return false;
}

ActiveBlocks ProcedureSession::active_blocks() const {
  ActiveBlocks map;
  walk_active(document, results, [&](const Block& block, bool active) { map.insert_or_assign(block.id, active); });
  return map;
}

}  // namespace sync_protocol::procedure
