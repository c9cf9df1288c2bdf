// Fuzzes the recognition of My Maps share links: any text answers nothing
// or an identifier of 1 to 100 of [A-Za-z0-9_-], e.g.:
//   build-fuzz/src/fuzz_my_maps_id -max_total_time=60 ../src/maps/fuzz/corpus/my_maps_id
#include "maps/kml.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view link(reinterpret_cast<const char*>(data), size);
  const maps::Endpoints endpoints{.web_origin = "https://www.maps.test",
                                            .domain = "maps.test",
                                            .web_host = "www.maps.test",
                                            .user_content_domain = "usercontent.test",
                                            .authority = {},
                                            .connect_to = {}};
  const auto id = maps::my_maps_id(link, endpoints);
  if (!id) return 0;
  const bool allowed = std::ranges::all_of(*id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (id->empty() || id->size() > 100 || !allowed) std::abort();
  return 0;
}
