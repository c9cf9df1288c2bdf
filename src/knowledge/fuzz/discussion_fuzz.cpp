// Random discussions and questions through resolve: a resolved question is
// never longer than 200 bytes, holds no white space at either end, and a
// question that is not a follow-up comes back trimmed and otherwise whole.
//
// Input: the question, a NUL byte, then the discussion as JSON; when that
// does not read, each further line is the question of one turn.
#include "knowledge/discussion.hpp"

#include "common/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view question = input.substr(0, cut);
  const std::string_view rest = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  knowledge::discussion::Discussion discussion;
  try {
    discussion = common::from_text<knowledge::discussion::Discussion>(rest);
  } catch (const std::exception&) {
    for (std::string_view lines = rest; !lines.empty();) {
      const std::size_t end = lines.find('\n');
      discussion.turns.push_back({std::string(lines.substr(0, end)), ""});
      lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    }
  }

  const auto resolved = knowledge::discussion::resolve(question, discussion);
  if (!resolved) {
    if (resolved.error().text().empty()) std::abort();
    return 0;
  }
  if (resolved->size() > 200) std::abort();
  if (common::trim_unicode_whitespace(*resolved).size() != resolved->size()) std::abort();
  if (!knowledge::discussion::is_follow(question) && *resolved != common::trim_unicode_whitespace(question))
    std::abort();
  return 0;
}
