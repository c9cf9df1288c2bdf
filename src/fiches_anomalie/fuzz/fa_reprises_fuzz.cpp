// Fuzzes the sheets taken over from a notebook: any bytes read as a
// notebook's JSON either are refused by its reader or give candidates that
// are numbered 0, carry their derived identifier, a closure and the reserve
// they came from, in lift-date order; the same bytes scanned as a cover-page
// text give no poste mark or one made of a keyword, a space and a number.
#include "fiches_anomalie/rules.hpp"

#include <common/json_codec.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void check_mark(std::string_view text) {
  const auto mark = fiches_anomalie::poste_mark(text);
  if (!mark) return;
  const std::size_t space = mark->find(' ');
  if (space < 3 || space > 4 || space + 1 >= mark->size()) __builtin_trap();
  if ((*mark)[space + 1] < '0' || (*mark)[space + 1] > '9') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_mark(text);
  sync_protocol::cahier_vt::CahierVt notebook;
  try {
    notebook = common::from_text<sync_protocol::cahier_vt::CahierVt>(text);
  } catch (const common::ReadError&) {
    return 0;
  }
  namespace fa = fiches_anomalie;
  std::vector<fa::Reprise> candidates = fa::take_over("cahier", notebook, {"covered"});
  fa::order_by_lift(candidates);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const fa::Reprise& candidate = candidates[i];
    if (candidate.fa.number != 0 || !candidate.fa.reprise || !candidate.fa.closure || !candidate.fa.reserve) __builtin_trap();
    if (candidate.fa.reserve->reserve_id == "covered") __builtin_trap();
    if (candidate.id != fa::reprise_id("cahier", candidate.fa.reserve->reserve_id)) __builtin_trap();
    if (i > 0 && candidates[i - 1].fa.closure->signature.date > candidate.fa.closure->signature.date) __builtin_trap();
    (void)candidate.fa.issue();
  }
  check_mark(notebook.header.title);
  (void)fa::notebook_poste(notebook.header);
  return 0;
}
