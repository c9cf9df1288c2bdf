// Execution sessions of procedures, the payload kind "procedure_session": one
// run of a signed procedure document on one project, carrying the document
// whole, the result entered for each block, the evidence files attached and
// the amendments made after closure.
//
//   ProcedureSession s = common::from_text<ProcedureSession>(text);
//   s.valid();                 // fit to be stored and sent
//   s.follows(stored);         // may replace the stored version
//   s.active_blocks();         // block id -> in play under the branch choices
//
// The records check nothing while read or written. Compact text: members in
// declared order, `amendments` left out when empty, `reviewer` and
// `reviewedAt` written as null when absent, `results` in byte order of the
// block identifiers (a key repeated inside `results` keeps the last value).
// Array forms: a session of twelve values (the first, `amendments`, may be
// left off), a result of exactly five, an evidence of six, an amendment of
// five. The three rules never throw and give no reason.
#pragma once

#include <common/record.hpp>
#include <reference_protocol/procedures/document.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sync_protocol::procedure {

/// What the operator recorded for one block.
struct ResultEntry {
  std::string status;  // "done", "not_done", "in_progress", "non_conforming", "not_applicable", "pending", "blocked"
  std::optional<std::string> value;  // measured value, a decimal as text
  std::optional<std::string> unit;
  std::string observation;
  std::optional<std::string> branch;  // the choice taken on a branch block

  static const common::Record<ResultEntry>& record();
  friend bool operator==(const ResultEntry& a, const ResultEntry& b) { return common::record_equal(a, b); }
};

/// One file attached to a block, its bytes in base64.
struct Evidence {
  std::string id;
  std::string block_id;
  std::string name;
  std::string mime;    // "application/pdf", "image/jpeg" or "image/png"
  std::string sha256;  // lower-case hex digest of the decoded bytes
  std::string data;    // standard base64 with canonical padding

  static const common::Record<Evidence>& record();
  friend bool operator==(const Evidence& a, const Evidence& b) { return common::record_equal(a, b); }
};

/// One amendment of a closed session.
struct Amendment {
  std::string id;
  std::string at;  // RFC 3339
  std::string author;
  std::string reason;
  std::string text;

  static const common::Record<Amendment>& record();
  friend bool operator==(const Amendment& a, const Amendment& b) { return common::record_equal(a, b); }
};

/// Block identifier -> whether the block is in play.
using ActiveBlocks = std::map<std::string, bool>;

struct ProcedureSession {
  /// The compact text of a valid session is shorter than this.
  static constexpr std::size_t max_text_bytes = 850'000;
  static constexpr std::size_t max_amendments = 100;
  static constexpr std::size_t max_evidence = 12;
  /// Longest base64 text of one evidence file (300,000 bytes of file).
  static constexpr std::size_t max_evidence_data = 400'000;

  std::vector<Amendment> amendments;
  reference_protocol::procedures::Document document;
  std::string state;  // "draft", "submitted", "review_required", "validated", "closed"
  std::string equipment;
  std::string location;
  std::string created_at;
  std::string updated_at;
  std::string creator;
  std::map<std::string, ResultEntry> results;  // by block identifier
  std::vector<Evidence> evidence;
  std::optional<std::string> reviewer;
  std::optional<std::string> reviewed_at;

  /// Whether the session may be stored and sent as it stands: its texts and
  /// state, its amendments, its results against the blocks of its document,
  /// its evidence files against their type and digest, its completeness once
  /// submitted, and its compact size.
  bool valid() const;

  /// valid() for a session whose compact text is already written, of
  /// `text_bytes` bytes: the same rules, without measuring it again.
  bool valid_as_written(std::size_t text_bytes) const;

  /// Whether this proposal may replace `stored`: the states that may follow
  /// each other and what each step keeps. Does not ask `valid`.
  bool follows(const ProcedureSession& stored) const;

  /// Every block identifier of the document, with whether the block is active
  /// under the branch choices recorded in `results`.
  ActiveBlocks active_blocks() const;

  static const common::Record<ProcedureSession>& record();
  friend bool operator==(const ProcedureSession& a, const ProcedureSession& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::procedure
