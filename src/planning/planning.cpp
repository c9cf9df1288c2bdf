// The planning's records and rules: the answers' records, the event id of a
// mission, the reading of a stored event, what is new to a user, and the
// export check and file name of planning_save_file.
#include "planning/planning.hpp"

#include "doors/file_names.hpp"

#include "common/json_codec.hpp"
#include "common/uuid.hpp"

#include <algorithm>
#include <cctype>

namespace planning {

domain::AppError invalid(std::string_view message) { return domain::AppError::validation(std::string(message)); }

const common::Record<PlanningItem>& PlanningItem::record() {
  // Built once, on the first call, and shared by later ones.
  static const common::Record<PlanningItem> record{"PlanningItem", {
      common::required("changed", &PlanningItem::changed),
      common::required("event", &PlanningItem::event),
      common::required("id", &PlanningItem::id),
      common::required("revision", &PlanningItem::revision),
      common::optional("sync", &PlanningItem::sync),
  }};
  return record;
}

const common::Record<PlanningListing>& PlanningListing::record() {
  static const common::Record<PlanningListing> record{"PlanningListing", {
      common::required("canManage", &PlanningListing::can_manage),
      common::required("items", &PlanningListing::items),
      common::required("me", &PlanningListing::me),
      common::required("role", &PlanningListing::role),
      common::optional("seenAt", &PlanningListing::seen_at),
  }};
  return record;
}

// The result depends on the mission id alone, so two attempts to plan one mission arrive at the
// same event id; save_event relies on this to refuse the second.
std::optional<std::string> mission_event_id(std::string_view mission_id) {
  const std::optional<common::Uuid> parsed = common::Uuid::parse(mission_id);
  if (!parsed) return std::nullopt;
  std::string id = parsed->to_string();
  // Index 14 opens the third group, after 8 digits, a hyphen, 4 digits and a hyphen:
  // "1b4e28ba-2fa1-41d2-…" becomes "1b4e28ba-2fa1-81d2-…".
  id[14] = '8';
  return id;
}

PlanningEvent decode(std::string_view payload) {
  try {
    return common::from_text<PlanningEvent>(payload);
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the payload, so it is not reported as an unreadable
    // event.
    throw;
  } catch (const std::exception&) {
    throw invalid(unreadable_message);
  }
}

bool changed_since(const PlanningEvent& event, std::string_view actor, const std::optional<std::string>& seen_at) {
  // Without a last look nothing is new, and a stamp equal to it is not new either. Byte order
  // follows time for stamps with the same "+00:00" offset, even with fractions of different
  // lengths, since "+" sorts before "." and the digits: "01+00:00" < "01.250+00:00" <
  // "01.250001+00:00".
  return event.updated_by != actor && seen_at && !event.updated_at.empty() && event.updated_at > *seen_at;
}

bool checked_export(std::string_view file_name, std::span<const std::uint8_t> bytes) {
  std::string lower(file_name);
  // The unsigned char parameter keeps bytes above 127, as in accented names, from reaching tolower
  // as negative values.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool calendar = lower.ends_with(".ics");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string_view signature = calendar ? "BEGIN:VCALENDAR" : "%PDF-";
  // The lengths of the two signatures.
  const std::size_t least = calendar ? 15 : 5;
  // A name without ".ics" is held to the PDF signature, whatever its ending. Exactly export_limit
  // bytes still pass.
  if (bytes.size() < least || bytes.size() > export_limit || !text.starts_with(signature))
    throw invalid(invalid_export_message);
  return calendar;
}

std::string proposed_file_name(std::string_view file_name) {
  std::string cleaned(doors::file_names::first_characters(file_name, 150));
  // One character replaces one, so the cut above still bounds the length: "Lot A/B: mai.pdf"
  // becomes "Lot A-B- mai.pdf".
  std::ranges::replace_if(cleaned, [](char c) { return c == '/' || c == '\\' || c == '\0' || c == ':'; }, '-');
  return cleaned;
}

}  // namespace planning
