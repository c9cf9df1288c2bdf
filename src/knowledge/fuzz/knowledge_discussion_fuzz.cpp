// Random discussions and questions through resolve: the answer is a question
// of at most 200 bytes with no white space at either end (a question that is
// not a follow-up comes back trimmed and otherwise whole), or one of the
// eight fixed messages.
//
// Input: the question, a NUL byte, then the discussion as JSON; when that
// does not read, each further line is the question of one turn.
#include "knowledge/discussion.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 8> messages = {
    "Contexte ou sélection trop étendus",
    "Contexte limité à six échanges et 6000 octets",
    "Sélection documentaire invalide",
    "Question limitée à 200 octets",
    "Précisez le sujet : aucun échange récent utilisable.",
    "Plusieurs sujets possibles : précisez l’équipement concerné.",
    "Précisez l’équipement ou le passage concerné par cette question de suivi.",
    "Reformulez la question avec un contexte plus court.",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view question = input.substr(0, cut);
  const std::string_view rest = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  knowledge::discussion::Discussion discussion;
  try {
    common::strict_precheck(rest, 64 * 1024);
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
    const knowledge::Error error = resolved.error();
    if (error.kind() != knowledge::Error::Kind::invalid || std::ranges::find(messages, error.text()) == messages.end())
      std::abort();
    return 0;
  }
  if (resolved->size() > 200) std::abort();
  if (common::trim_unicode_whitespace(*resolved).size() != resolved->size()) std::abort();
  if (!knowledge::discussion::is_follow(question) && *resolved != common::trim_unicode_whitespace(question))
    std::abort();
  return 0;
}
