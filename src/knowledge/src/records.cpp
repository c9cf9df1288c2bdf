// Archived business records: flattening, record proofs and search queries.
#include "knowledge/records.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "knowledge/identifiers.hpp"
#include "knowledge/label_tokens.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

namespace knowledge::records {
namespace {

// Turns an archived record into searchable passages, passages into proofs, and a search text into
// terms. The function fields flattens the title, inputs and result into entries, then cuts them
// into passages whose locator ends in a part number. Source::proofs depends on that locator form:
// it splits it again to fill the record locator, and returns nothing if a single passage fails.
// The query function stands apart and shares only the limits block.
constexpr std::size_t max_inputs = 2048;
constexpr std::size_t max_title_bytes = 4000;
constexpr std::size_t max_name_bytes = 128;
constexpr std::size_t max_value_bytes = 16000;
// Counts the title, the inputs that aren't blank and the members of the result together.
constexpr std::size_t max_entries = 4096;
constexpr std::size_t max_entry_locator_bytes = 300;
constexpr std::size_t max_entry_text_bytes = 100000;
constexpr std::size_t max_total_text_bytes = 1048576;
constexpr std::size_t piece_characters = 1000;
constexpr std::size_t max_passages = 4096;
constexpr std::size_t max_query_bytes = 200;
constexpr std::size_t max_query_terms = 12;
// Written by append_pieces and searched for by Source::proofs, so both must keep the same mark.
constexpr std::string_view part_mark = "#part=";

// The name as one JSON Pointer segment: "~" as "~0", then "/" as "~1".
std::string pointer_segment(std::string_view name) {
  std::string segment;
  segment.reserve(name.size());
  // Working one character at a time keeps the "~" of an added "~1" from being escaped again:
  // "a/b~c" gives "a~1b~0c".
  for (const char c : name) {
    if (c == '~')
      segment += "~0";
    else if (c == '/')
      segment += "~1";
    else
      segment += c;
  }
  return segment;
}

// One field of the record: its pointer without the leading "/", its text.
struct Entry {
  std::string locator;
  std::string text;
};

// The field entries of a record, each bound tested as an entry is added.
class Entries {
 public:
  bool add(std::string locator, std::string text) {
    // The total grows even when the entry is then refused, so adding must stop at the first false,
    // as fields does.
    total_bytes_ += text.size();
    if (locator.size() > max_entry_locator_bytes || text.size() > max_entry_text_bytes ||
        total_bytes_ > max_total_text_bytes)
      return false;
    entries_.push_back({std::move(locator), std::move(text)});
    return true;
  }
  std::vector<Entry> take() { return std::move(entries_); }

 private:
  std::vector<Entry> entries_;
  std::size_t total_bytes_ = 0;
};

// The entry's text cut 1000 characters at a time (a byte that continues a
// UTF-8 sequence stays with the character before it); false past the cap.
bool append_pieces(Entry&& entry, std::vector<Passage>& passages) {
  const auto add = [&](std::size_t piece, std::string text) {
    // The vector is shared by all entries of a record, so the cap holds for the record and not for
    // one field.
    if (passages.size() == max_passages) return false;
    passages.push_back({"/" + entry.locator + std::string(part_mark) + std::to_string(piece), std::move(text)});
    return true;
  };
  const std::string_view text = entry.text;
  // An empty text, such as an empty title, leaves no passage.
  if (text.empty()) return true;
  if (text.size() <= piece_characters) return add(0, std::move(entry.text));  // no more characters than bytes
  std::size_t start = 0;
  std::size_t characters = 0;
  std::size_t piece = 0;
  // The loop runs one step past the last byte, so that the end of the text closes the last piece.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    // The end is tested first, which keeps text[at] from being read out of range.
    const bool character_starts = at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (!character_starts) continue;
    // With 2500 ASCII characters, cuts fall at 1000, 2000 and 2500, giving parts 0, 1 and 2. With
    // exactly 2000 the second cut is also the end, and no empty piece follows.
    if (characters == piece_characters || (at == text.size() && characters > 0)) {
      if (!add(piece++, std::string(text.substr(start, at - start)))) return false;
      start = at;
      characters = 0;
    }
    // Counts the character that starts here; after a cut it is the first of the next piece.
    ++characters;
  }
  return true;
}

// An unsigned 32-bit decimal, with an optional leading "+".
std::optional<std::uint32_t> piece_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end test refuses trailing characters, as in "12x". An empty text, a lone "+" and
  // 4294967296 fail in from_chars.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

bool holds_ascii_digit(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::expected<std::vector<Passage>, Error> fields(std::string_view title, const Inputs& inputs,
                                                  const nlohmann::json& result) {
  if (inputs.size() > max_inputs || title.size() > max_title_bytes) return std::unexpected(Error::budget());
  std::size_t kept_inputs = 0;
  for (const auto& [name, value] : inputs) {
    // Blank values are measured too, before they are left out below.
    if (name.empty() || name.size() > max_name_bytes || value.size() > max_value_bytes)
      return std::unexpected(Error::invalid("champ archivé invalide"));
    if (!common::is_blank(value)) ++kept_inputs;
  }
  // A result that isn't an object adds no entry and raises no error.
  const std::size_t result_members = result.is_object() ? result.size() : 0;
  // The 1 is the title, which is entered even when empty: 2000 inputs and 2095 members make 4096
  // and pass, one more is refused.
  if (1 + kept_inputs + result_members > max_entries) return std::unexpected(Error::budget());

  Entries entries;
  // Once within is false nothing more is added, and the whole record is refused below.
  bool within = entries.add("title", std::string(title));
  for (const auto& [name, value] : inputs)
    if (within && !common::is_blank(value))
      within = entries.add("inputs/" + pointer_segment(name), name + " : " + value);
  if (result.is_object())
    for (const auto& [name, value] : result.items()) {
      if (!within) break;
      // The value is written as JSON, so a nested object stays one entry instead of being
      // flattened further.
      within = entries.add("result/" + pointer_segment(name), name + " : " + common::write_json(value));
    }
  if (!within) return std::unexpected(Error::budget());

  std::vector<Passage> passages;
  // The loop keeps the returned vector alive while its entries are moved out.
  for (Entry& entry : entries.take())
    if (!append_pieces(std::move(entry), passages)) return std::unexpected(Error::budget());
  return passages;
}

std::expected<ProofMap, Error> Source::proofs(std::vector<Passage> passages) const {
  const Scope::Project* project = scope.project();
  if (project == nullptr) return std::unexpected(Error::invalid("source métier hors chantier"));
  ProofMap built;
  for (Passage& passage : passages) {
    // The last mark counts, since a field name may contain the same characters; Proof::validate
    // still refuses a field with "#" in it.
    const std::size_t mark = passage.locator.rfind(part_mark);
    if (mark == std::string::npos) return std::unexpected(Error::invalid("localisation de champ invalide"));
    const std::optional<std::uint32_t> part =
        piece_number(std::string_view(passage.locator).substr(mark + part_mark.size()));
    if (!part) return std::unexpected(Error::invalid("fragment de champ invalide"));

    Proof proof;
    // The locator includes the part number, so two pieces with equal text get different ids. This
    // must come before passage.text is moved below.
    proof.id = common::sha256_hex(extraction_revision + ':' + project->organization + ':' + project->project + ':' +
                                  version_id + ':' + source_sha + ':' + passage.locator + ':' + passage.text);
    proof.scope = scope;
    proof.file_id = version_id;
    proof.source_sha = source_sha;
    proof.document_revision = document_revision;
    proof.edition_id = version_id;
    proof.edition_revision = 1;
    proof.extraction_revision = extraction_revision;
    proof.text = std::move(passage.text);
    proof.method = "record";
    // "/inputs/debit#part=2" becomes the field "/inputs/debit" and part 2.
    proof.record = RecordLocator{version_id, passage.locator.substr(0, mark), *part, archived_at};
    if (auto checked = proof.validate(); !checked) return std::unexpected(checked.error());
    // Copied first, because proof itself is moved in the same call.
    std::string id = proof.id;
    // Two passages with the same locator and text give the same id; that is refused here, whereas
    // proof_map would replace the first.
    if (!built.try_emplace(std::move(id), std::move(proof)).second)
      return std::unexpected(Error::invalid("localisation de preuve dupliquée"));
  }
  return built;
}

std::expected<Query, Error> query(std::string_view text) {
  if (text.size() > max_query_bytes || common::is_blank(text)) return std::unexpected(Error::invalid("recherche invalide"));
  const std::set<std::string> words = tokens(text);
  // The set holds a repeated word once, so it counts once towards the 12. A text that isn't blank
  // but yields no word gets the budget error as well.
  if (words.empty() || words.size() > max_query_terms) return std::unexpected(Error::budget());
  Query parsed{{words.begin(), words.end()}, {}};
  // A label with a digit or a final sign is kept as an identifier, in addition to the search
  // words.
  for (const std::string& label : traversal::label_tokens(text))
    if (holds_ascii_digit(label) || label.ends_with('+') || label.ends_with('-')) parsed.identifiers.push_back(label);
  return parsed;
}

}  // namespace knowledge::records
