/*
 * Finds the handler for an action name in a table, runs it in a transaction and commits after the
 * audit event. save_request is dispatched apart because its signature also takes the time.
 */
#include "ns1/change.hpp"

#include "database/audit.hpp"
#include "ns1/members.hpp"

#include <string>

namespace ns1 {

nlohmann::json change(sqlite::Connection& db, const domain::User& user, std::string_view action,
                      std::string_view text, std::int64_t now) {
  const Data data(text);
  using Action = Outcome (*)(sqlite::Connection&, const domain::User&, const Data&);
  struct Named {
    std::string_view name;
    Action run;
  };
  static constexpr Named actions[] = {
      {"import", import_version},          {"repair", repair_version},         {"review", review_version},
      {"publish", publish_version},        {"rollback", rollback_version},     {"cancel", cancel_version},
      {"delete", delete_version},          {"delete_request", delete_request}, {"delete_export", delete_export},
  };
  // Opened after the data is parsed, so malformed text is refused before any transaction starts.
  sqlite::Transaction transaction(db);
  Outcome outcome;
  if (action == "save_request") {
    outcome = save_request(db, user, data, now);
  } else {
    const Named* chosen = nullptr;
    for (const Named& named : actions)
      if (named.name == action) chosen = &named;
    if (chosen == nullptr) throw invalid("Action inconnue");
    outcome = chosen->run(db, user, data);
  }
  // Returns before the commit, so the transaction closes without keeping anything: an unaudited
  // outcome must not have written.
  if (!outcome.audited) return outcome.answer;
  database::audit(db, user.id, "ns1_" + std::string(action), "ns1", data.optional_text("id"));
  transaction.commit();
  return outcome.answer;
}

}  // namespace ns1
