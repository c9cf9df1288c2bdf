// Outside bytes the update machinery reads: a journal file, a release
// descriptor of the update server and a signature file, each bounded as
// the program bounds them before reading.
//   build-fuzz/src/fuzz_update_answers -max_total_time=60 ../src/updates/fuzz/update_answers
#include "updates/journal.hpp"
#include "updates/minisign.hpp"
#include "updates/release.hpp"

#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size <= 262'144) {
    try {
      updates::decode_journal(text);
    } catch (const domain::AppError&) {
    }
  }
  if (size <= (1u << 20)) {
    try {
      updates::read_descriptor(common::parse_json(text), "1.0.3");
    } catch (const std::exception&) {
    }
  }
  updates::minisign::verify(text, text, "package", "1.0.4");
  return 0;
}
