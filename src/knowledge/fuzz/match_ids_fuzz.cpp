// The literal identifiers of any bytes: sorted and distinct, each a token of
// the text it came from, so that the text always matches its own identifiers.
#include "knowledge/identifiers.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> ids = knowledge::literal_identifiers(text);
  if (!std::is_sorted(ids.begin(), ids.end()) || std::adjacent_find(ids.begin(), ids.end()) != ids.end()) std::abort();
  if (!knowledge::contains_identifiers(text, ids)) std::abort();
  for (const std::string& id : ids)
    if (id.empty()) std::abort();
  return 0;
}
