// Fuzzes the cable records. The first byte picks the record (a cable life
// sheet, a cable type, cable settings, or a payload); the rest is JSON text.
// Text and buffered content accept the same inputs; whatever is read writes
// and reads back equal on every road; the sheet's rules run on anything that
// reads (check, validity, advice, change rule and history against its
// tombstone), and the matrix helpers on every key and reading it holds.
#include "sync_protocol/fiche_vie_cable.hpp"
#include "sync_protocol/payload.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace cable = sync_protocol::fiche_vie_cable;

constexpr std::size_t max_input = 1 << 20;

template <class T>
std::optional<T> read_text(std::string_view text) {
  try {
    return common::from_text<T>(text);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

template <class T>
std::optional<T> read_content(std::string_view text) {
  try {
    return common::from_content<T>(common::parse_content(text));
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

template <class T>
void round_trip(const T& record) {
  const std::string written = common::to_text(record);
  if (!(common::from_text<T>(written) == record)) std::abort();
  if (!(common::from_value<T>(common::to_value(record)) == record)) std::abort();
  if (!(common::from_content<T>(common::parse_content(written)) == record)) std::abort();
}

void exercise(const cable::FicheVieCable& sheet) {
  (void)sheet.issue();
  const bool valid = sheet.valid();
  (void)sheet.missing();
  (void)sheet.warnings();
  (void)cable::admissible_mohm(sheet);
  const cable::FicheVieCable stone = sheet.tombstone();
  if (!(stone.tombstone() == stone)) std::abort();
  (void)sheet.changes(stone);
  (void)stone.changes(sheet);
  if (!sheet.changes(sheet).empty()) std::abort();
  const auto allowed = sheet.change_allowed(nullptr, sheet.created_by, true);
  if (allowed.has_value() == (valid && !sheet.deleted)) std::abort();
  for (const cable::TechnicalCheck& check : sheet.checks) {
    for (const auto& [key, value] : check.matrix) {
      (void)cable::cell(key);
      (void)cable::cell_label(key);
      (void)cable::reading(value);
    }
  }
  if (sheet.pk_km) (void)cable::pk_text(*sheet.pk_km);
}

template <class T>
std::optional<T> read_both(std::string_view text) {
  std::optional<T> from_text = read_text<T>(text);
  const std::optional<T> from_content = read_content<T>(text);
  if (from_text.has_value() != from_content.has_value()) std::abort();
  if (from_text && !(*from_text == *from_content)) std::abort();
  if (from_text) round_trip(*from_text);
  return from_text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      if (const auto sheet = read_both<cable::FicheVieCable>(text)) exercise(*sheet);
      break;
    case 1:
      if (const auto type = read_both<cable::CableType>(text)) {
        (void)type->issue();
        (void)type->sync_valid();
        (void)cable::type_entity(common::Uuid{}, type->id);
      }
      break;
    case 2:
      if (const auto settings = read_both<cable::CableSettings>(text)) (void)settings->issue();
      break;
    default:
      if (const auto payload = read_both<sync_protocol::Payload>(text)) {
        (void)payload->validate();
        if (const auto* sheet = payload->get_if<cable::FicheVieCable>()) exercise(*sheet);
      }
  }
  return 0;
}
