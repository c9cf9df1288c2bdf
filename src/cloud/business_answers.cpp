#include "cloud/business_answers.hpp"

#include "common/json.hpp"
#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <new>

namespace cloud::business {

domain::AppError failed() {
  return domain::AppError::session("Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.");
}

std::optional<std::string_view> empty_list_answer(std::string_view path) {
  if (path == "/v1/projects/deleted") return "[]";
  if (path == "/v1/missions/purged") return R"({"missions":[]})";
  if (path == "/v1/cahier-vt/purged") return R"({"cahiers":[],"fiches":[]})";
  return std::nullopt;
}

template <class Answer>
Answer decode_answer(std::string_view body) {
  try {
    return common::decode_strict<Answer>(body, answer_limit);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw failed();
  }
}

template nlohmann::json decode_answer<nlohmann::json>(std::string_view);
template std::vector<std::string> decode_answer<std::vector<std::string>>(std::string_view);
template sync_protocol::Page decode_answer<sync_protocol::Page>(std::string_view);
template std::vector<sync_protocol::Receipt> decode_answer<std::vector<sync_protocol::Receipt>>(std::string_view);
template sync_protocol::ProjectAccessPage decode_answer<sync_protocol::ProjectAccessPage>(std::string_view);
template companies::SharedCompany decode_answer<companies::SharedCompany>(std::string_view);
template std::vector<companies::CompanyRevision> decode_answer<std::vector<companies::CompanyRevision>>(
    std::string_view);
template PurgedNotebooks decode_answer<PurgedNotebooks>(std::string_view);
template PurgedMissions decode_answer<PurgedMissions>(std::string_view);
template NotebookPurge decode_answer<NotebookPurge>(std::string_view);
template MissionPurge decode_answer<MissionPurge>(std::string_view);

}  // namespace cloud::business
