// The check of an act: its prelude (identifiers, actor, name, time), then the
// contents of its action, each rule in a fixed order, the first failure
// answering no. Lengths are bytes of UTF-8.
#include "sync_protocol/cahier_collaboration/event.hpp"

#include <common/date.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <variant>

namespace sync_protocol::cahier_collaboration {
namespace {

// Bounds each id list: 10000 ids pass, 10001 do not.
constexpr std::size_t most_ids = 10000;
constexpr std::string_view png_data_url = "data:image/png;base64,";

// Unlike `text`, this puts no condition on the content, so optional fields may be empty.
bool at_most(std::string_view value, std::size_t limit) { return value.size() <= limit; }
bool is_act_date(std::string_view value) { return common::parse_date(value).has_value(); }
bool is_act_date_time(std::string_view value) { return common::parse_rfc3339(value).has_value(); }
bool is_uuid_text(std::string_view value) { return common::Uuid::parse(value).has_value(); }
bool is_nil(const common::Uuid& id) { return id == common::Uuid(); }

// Exactly 64 hexadecimal digits, in either case.
bool hex_digest(std::string_view value) {
  return value.size() == 64 && std::ranges::all_of(value, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The date may be empty but the signing time may not. The filled-in name, visa and date that a new
// lift needs are required at authorisation.
bool lift_passes(const cahier_vt::Lift& lift) {
  return at_most(lift.name, 300) && at_most(lift.function, 300) && at_most(lift.visa, 40) &&
         at_most(lift.observations, 4000) && at_most(lift.signed_name, 300) &&
         (lift.date.empty() || is_act_date(lift.date)) && is_act_date_time(lift.signed_at);
}

bool photo_passes(const cahier_vt::PhotoRef& photo) { return text(photo.id, 64) && at_most(photo.name, 200); }

bool content_passes(const Event&, const ReserveChange& change) {
  const cahier_vt::Reserve& reserve = change.reserve;
  return text(reserve.id, 64) && text(reserve.identification, 4000) && at_most(reserve.observations, 4000) &&
         reserve.photos.size() <= 6 && at_most(change.reason, 2000) && (!reserve.lift || lift_passes(*reserve.lift)) &&
         std::ranges::all_of(reserve.photos, photo_passes) && ids(change.parents);
}

bool content_passes(const Event&, const Start& start) { return start.snapshot->valid(); }

bool content_passes(const Event& event, const Statement& statement) {
  if (!target_valid(statement.target) || !hex_digest(statement.definition)) return false;
  if (statement.signature) {
    const std::string& signature = *statement.signature;
    // 22 is the length in bytes of the data URL prefix. Only the size and the prefix are tested;
    // the image is not decoded.
    if (signature.size() < 22 || signature.size() > 40000 || !signature.starts_with(png_data_url)) return false;
  }
  if (!ids(statement.supersedes)) return false;
  const cahier_vt::Record& pointing = statement.pointing;
  const std::string& value = pointing.value;
  // "R" must name a reserve, while "C", "NA" and "NC" must not. Any other value is refused.
  if (value == "R") {
    if (!statement.reserve_id || !text(*statement.reserve_id, 64)) return false;
  } else if (value == "C" || value == "NA" || value == "NC") {
    if (statement.reserve_id) return false;
  } else {
    return false;
  }
  // The pointing must be signed by the actor of the act that carries it, which is why these
  // overloads receive the event.
  if (pointing.signed_by != event.actor || !text(pointing.signed_name, 300)) return false;
  // "NA" is exempt from the name, visa and date. Its signer, signed name and signing time are
  // still required.
  if (value != "NA" && !(text(pointing.name, 300) && text(pointing.visa, 100) && is_act_date(pointing.date)))
    return false;
  return is_act_date_time(pointing.signed_at) && at_most(pointing.measure, 4000) && !pointing.lifted_reserve;
}

bool content_passes(const Event&, const Withdraw& withdraw) {
  return !is_nil(withdraw.statement) && text(withdraw.reason, 2000);
}

bool content_passes(const Event&, const Decide& decide) {
  // The candidates cannot be empty, and a retained statement must be one of them. The definition
  // may be absent, but when present it must be a digest.
  return target_valid(decide.target) && !decide.candidates.empty() && ids(decide.candidates) &&
         (!decide.retained || std::ranges::find(decide.candidates, *decide.retained) != decide.candidates.end()) &&
         (!decide.definition || hex_digest(*decide.definition)) && ids(decide.replaces) && text(decide.reason, 2000);
}

bool content_passes(const Event&, const Assign& assign) {
  const Lot& lot = assign.lot;
  return text(lot.fiche, 64) && (!lot.installation || text(*lot.installation, 64)) && is_uuid_text(lot.assignee) &&
         text(lot.assignee_name, 300) && ids(assign.replaces);
}

bool content_passes(const Event&, const Transmit& transmit) {
  // The statement list may be empty, so an assignee with nothing stated in the share can still
  // transmit it.
  return !is_nil(transmit.assignment) && ids(transmit.statements);
}

bool content_passes(const Event&, const TakeOver& take_over) {
  return !is_nil(take_over.assignment) && ids(take_over.statements) && text(take_over.reason, 2000);
}

}  // namespace

// The limit counts bytes, so "é" uses two. Blank values and values with an embedded NUL are
// refused.
bool text(std::string_view value, std::size_t limit) {
  return value.size() <= limit && !common::is_blank(value) && value.find('\0') == std::string_view::npos;
}

// Refuses nil ids, repeats and oversized lists, and accepts an empty list. An action that needs at
// least one id tests that itself, as Decide does.
bool ids(const std::vector<common::Uuid>& list) {
  if (list.size() > most_ids) return false;
  if (std::ranges::any_of(list, is_nil)) return false;
  // Repeats, in a sorted copy of pairs of words: two words compare faster
  // than sixteen bytes.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted;
  sorted.reserve(list.size());
  for (const common::Uuid& id : list) {
    std::pair<std::uint64_t, std::uint64_t> words;
    // Copying the bytes avoids alignment and aliasing trouble. The words depend on the machine's
    // byte order, which does not matter here: sorting only has to bring equal ids together.
    std::memcpy(&words.first, id.bytes().data(), sizeof words.first);
    std::memcpy(&words.second, id.bytes().data() + sizeof words.first, sizeof words.second);
    sorted.push_back(words);
  }
  std::ranges::sort(sorted);
  return std::ranges::adjacent_find(sorted) == sorted.end();
}

// The installation may be empty; the fiche and the operation may not.
bool target_valid(const Target& target) {
  return text(target.fiche, 64) && at_most(target.installation, 64) && text(target.operation, 64);
}

bool Event::valid() const {
  // This prelude runs before the contents, so the overloads can rely on an actor that is UUID
  // text.
  if (is_nil(id) || is_nil(cahier_id) || !is_uuid_text(actor) || !text(actor_name, 300) || !is_act_date_time(at))
    return false;
  return std::visit([&](const auto& content) { return content_passes(*this, content); }, action.content);
}

}  // namespace sync_protocol::cahier_collaboration
