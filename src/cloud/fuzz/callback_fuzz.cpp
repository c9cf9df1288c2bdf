// The sign-in callback's request check on arbitrary bytes. Built with the
// fuzz preset:
//   cmake --build build-fuzz --target fuzz_callback && build-fuzz/src/fuzz_callback -max_total_time=60
#include "cloud/native/loopback.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  cloud::native::callback_code(input, "127.0.0.1:51234", "state");
  return 0;
}
