// What the central service's business endpoints answer, read: the cap on an
// answer body, the interruption error, the JSON that stands for an HTTP 404
// of the three list endpoints, and the strict decoding of a body into the
// type its caller expects (size capped before reading, duplicate names
// refused, nesting bounded, then the record's own reader).
//
//   const auto receipts = cloud::business::decode_answer<std::vector<sync_protocol::Receipt>>(body);
//
// Every refusal is the interruption error. Holds no state; needs no shell.
#pragma once

#include "cloud/companies/shared_company.hpp"
#include "cloud/purge_answers.hpp"
#include "domain/app_error.hpp"

#include "sync_protocol/envelope.hpp"
#include "sync_protocol/project_access.hpp"
#include "sync_protocol/pull.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cloud::business {

/// Bytes of answer body at most (130 MiB).
inline constexpr std::size_t answer_limit = 136'314'880;

/// Session "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.".
domain::AppError failed();

/// The answer an HTTP 404 of `path` counts as: "[]" for "/v1/projects/deleted",
/// {"missions":[]} for "/v1/missions/purged", {"cahiers":[],"fiches":[]} for
/// "/v1/cahier-vt/purged"; none for every other path.
std::optional<std::string_view> empty_list_answer(std::string_view path);

/// `body` decoded as an Answer: nlohmann::json, std::vector<std::string>,
/// sync_protocol::Page, std::vector<sync_protocol::Receipt>,
/// sync_protocol::ProjectAccessPage, companies::SharedCompany, a list of
/// companies::CompanyRevision or one of the
/// purge answers (purge_answers.hpp). failed()
/// for an empty body, one over answer_limit or anything that does not read.
template <class Answer>
Answer decode_answer(std::string_view body);

extern template nlohmann::json decode_answer<nlohmann::json>(std::string_view);
extern template std::vector<std::string> decode_answer<std::vector<std::string>>(std::string_view);
extern template sync_protocol::Page decode_answer<sync_protocol::Page>(std::string_view);
extern template std::vector<sync_protocol::Receipt> decode_answer<std::vector<sync_protocol::Receipt>>(
    std::string_view);
extern template sync_protocol::ProjectAccessPage decode_answer<sync_protocol::ProjectAccessPage>(std::string_view);
extern template companies::SharedCompany decode_answer<companies::SharedCompany>(std::string_view);
extern template std::vector<companies::CompanyRevision> decode_answer<std::vector<companies::CompanyRevision>>(
    std::string_view);
extern template PurgedNotebooks decode_answer<PurgedNotebooks>(std::string_view);
extern template PurgedMissions decode_answer<PurgedMissions>(std::string_view);
extern template NotebookPurge decode_answer<NotebookPurge>(std::string_view);
extern template MissionPurge decode_answer<MissionPurge>(std::string_view);

}  // namespace cloud::business
