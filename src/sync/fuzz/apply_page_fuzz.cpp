// Fuzzes the application of pulled pages: any bytes read strictly as a page,
// applied on a bound in-memory store as the pull does (in a transaction
// committed only on success, rolled back here after the checks), once as
// received and once under the binding's own organisation and account so
// that its states reach their writers. A page is refused with one of the
// two refusals of received data, or applied with its cursor stored; applied
// again at once it changes nothing but its reset row.
#include "journal/business_sync.hpp"
#include "sync/accepted/states.hpp"
#include "sync/fuzz/bound_store.hpp"

#include "common/json_codec.hpp"
#include "common/record.hpp"
#include "sync_protocol/pull.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

namespace {

namespace sp = sync_protocol;

sqlite::Connection& store() {
  static sqlite::Connection db = accepted_fuzzing::bound_store();
  return db;
}

/// Applies the page; false when it is refused.
bool applied(sqlite::Connection& db, const sp::Page& page) {
  try {
    business_sync::apply_page(db, page);
    return true;
  } catch (const domain::AppError& error) {
    accepted_fuzzing::expect_refusal(error);
    return false;
  }
}

void apply_and_check(const sp::Page& page) {
  sqlite::Connection& db = store();
  const sqlite::Transaction transaction(db);  // rolled back when left
  if (!applied(db, page)) return;
  const std::string cursor = common::to_text(page.cursor);
  if (db.query_optional_text("SELECT cursor_json FROM sync_cursor WHERE id=1") != cursor) std::abort();
  db.execute("DELETE FROM sync_reconciliation");
  const std::string once = accepted_fuzzing::fingerprint(db);
  if (!applied(db, page)) std::abort();
  db.execute("DELETE FROM sync_reconciliation");
  if (accepted_fuzzing::fingerprint(db) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  sp::Page page;
  try {
    page = common::from_text<sp::Page>(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  apply_and_check(page);
  page.cursor.organization_id = *common::Uuid::parse(accepted_fuzzing::organization);
  page.cursor.account_id = *common::Uuid::parse(accepted_fuzzing::account);
  apply_and_check(page);
  return 0;
}
