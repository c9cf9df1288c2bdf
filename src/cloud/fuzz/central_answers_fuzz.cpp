// Any body through every typed decoder of the central request routine: each
// either gives its value or the interruption error. A JSON value that reads
// is written again and must read back equal. Built with the fuzz preset:
//   cmake --build build-fuzz --target fuzz_central_answers &&
//   build-fuzz/src/fuzz_central_answers -max_total_time=60 src/cloud/fuzz/central_answers
#include "cloud/business_answers.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <class Answer>
void decode_or_refuse(std::string_view body) {
  try {
    cloud::business::decode_answer<Answer>(body);
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Session) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  try {
    const nlohmann::json value = cloud::business::decode_answer<nlohmann::json>(body);
    if (cloud::business::decode_answer<nlohmann::json>(common::write_json(value)) != value) std::abort();
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Session) std::abort();
  }
  decode_or_refuse<std::vector<std::string>>(body);
  decode_or_refuse<sync_protocol::Page>(body);
  decode_or_refuse<std::vector<sync_protocol::Receipt>>(body);
  decode_or_refuse<sync_protocol::ProjectAccessPage>(body);
  decode_or_refuse<cloud::companies::SharedCompany>(body);
  decode_or_refuse<std::vector<cloud::companies::CompanyRevision>>(body);
  decode_or_refuse<cloud::business::PurgedNotebooks>(body);
  decode_or_refuse<cloud::business::PurgedMissions>(body);
  decode_or_refuse<cloud::business::NotebookPurge>(body);
  decode_or_refuse<cloud::business::MissionPurge>(body);
  return 0;
}
