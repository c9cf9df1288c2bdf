/*
 * Turns the NS1 records into compact JSON text and back, working from one table of fields per
 * type. Each record() builds its table once, on its first call; encode, append_encoded and decode
 * leave the work to the common JSON code and turn a failure into one of two Validation messages.
 * decode_rows_in_turn reads the text of an Extraction through a private twin type whose rows go
 * one by one to a callback, so this code holds a single row at a time. The order of a table is
 * also the key order of the written text.
 */
#include "ns1/records.hpp"
#include "ns1/checks.hpp"

#include "common/json.hpp"
#include "common/record_array.hpp"
#include "common/value_text.hpp"

#include <stdexcept>
#include <utility>

namespace ns1 {
namespace {

// The rows of a stored extraction, each read in turn and handed to `take`.
struct RowsInTurn {
  // Borrowed from the caller of decode_rows_in_turn and set before the reading starts. The Codec
  // below dereferences it without a test, so a default StoredExtraction cannot be read into.
  const std::function<void(Row&)>* take = nullptr;
  bool taking = false;  // `take` is running: what it throws is its own
};

// The stored extraction with its rows read in turn: the members of
// Extraction, under the same declaration.
struct StoredExtraction {
  RowsInTurn rows;
  // These members keep the names and types of Extraction's, because extraction_record takes
  // &T::name from both types. A field added to Extraction has to be added here, in that table and
  // in the moves at the end of decode_rows_in_turn; left out of the moves, it would silently come
  // back with its default value.
  std::vector<Board> boards;
  std::uint32_t expected = 0;
  std::string notes;
  std::vector<std::string> errors;
  std::string extractor;

  static const common::Record<StoredExtraction>& record();
};

}  // namespace
}  // namespace ns1

namespace common {

// A specialisation must stand in the namespace of its template and come before the first use that
// would instantiate it. That is why ns1 is closed above and reopened below, ahead of
// extraction_record.
template <>
struct Codec<ns1::RowsInTurn> {
  static void read(Source& source, ns1::RowsInTurn& rows) {
    source.begin_array("a sequence");
    while (source.next_element()) {
      // A new row for each element: a key that may be absent, such as "box", must not keep the
      // value of the row before.
      ns1::Row row;
      // Room for a row's cells, states and raw cells at once.
      for (std::vector<std::string>* list : {&row.cells, &row.states, &row.raw}) list->reserve(ns1::cells_per_row);
      Codec<ns1::Row>::read(source, row);
      // Raised only once the row has been read whole, so a malformed row still counts as
      // unreadable text and not as a failure of `take`.
      rows.taking = true;
      (*rows.take)(row);
      // Not reached when `take` throws. The flag then stays true, and decode_rows_in_turn relies
      // on that to let the exception through.
      rows.taking = false;
    }
  }
  // Only ever read.
  static void write(Sink&, const ns1::RowsInTurn&) { throw std::logic_error("rows read in turn are not written"); }
  // The rows are gone once taken, so there is nothing to compare: no two values count as equal,
  // not even a value and itself.
  static bool equal(const ns1::RowsInTurn&, const ns1::RowsInTurn&) { return false; }
};

}  // namespace common

namespace ns1 {
namespace {

using common::defaulted;
using common::optional;
using common::required;

// A skipped key has no member to land in, so decoding a text and encoding the result drops it.
constexpr auto skip_unknown = common::UnknownFields::ignored;
constexpr auto object_only = common::Forms::object_only;

// The fields of an extraction, declared once for Extraction and for the
// stored extraction whose rows are read in turn.
template <class T>
common::Record<T> extraction_record() {
  // Only the type of T::rows differs between the two uses: for Extraction it is a vector that
  // gathers the rows, for StoredExtraction it is RowsInTurn, read by the Codec above. Sharing the
  // table keeps both readings on the same required keys.
  return {"Extraction",
          {
              required("rows", &T::rows),
              required("boards", &T::boards),
              required("expected", &T::expected),
              required("notes", &T::notes),
              required("errors", &T::errors),
              required("extractor", &T::extractor),
          },
          skip_unknown,
          object_only};
}

}  // namespace

const common::Record<Row>& Row::record() {
  // Four keys may be missing from a stored row: "box" and "identity" then hold no value, while
  // "states" and "review_note" stay empty. Making one of them required would refuse the stored
  // rows that lack it.
  static const common::Record<Row> record{"Row",
                                     {
                                         required("key", &Row::key),
                                         required("page", &Row::page),
                                         required("board", &Row::board),
                                         optional("box", &Row::box),
                                         required("cells", &Row::cells),
                                         defaulted("states", &Row::states),
                                         required("raw", &Row::raw),
                                         required("marks", &Row::marks),
                                         required("anomalies", &Row::anomalies),
                                         required("kind", &Row::kind),
                                         required("qualified", &Row::qualified),
                                         defaulted("review_note", &Row::review_note),
                                         required("family", &Row::family),
                                         optional("identity", &Row::identity),
                                     },
                                     skip_unknown,
                                     object_only};
  return record;
}

const common::Record<Board>& Board::record() {
  static const common::Record<Board> record{"Board",
                                       {
                                           required("board", &Board::board),
                                           required("page", &Board::page),
                                           required("columns", &Board::columns),
                                           required("rows", &Board::rows),
                                           required("materials", &Board::materials),
                                           required("excluded", &Board::excluded),
                                           required("anomalies", &Board::anomalies),
                                       },
                                       skip_unknown,
                                       object_only};
  return record;
}

const common::Record<Extraction>& Extraction::record() {
  static const common::Record<Extraction> record = extraction_record<Extraction>();
  return record;
}

const common::Record<StoredExtraction>& StoredExtraction::record() {
  static const common::Record<StoredExtraction> record = extraction_record<StoredExtraction>();
  return record;
}

const common::Record<Policy>& Policy::record() {
  // A policy without an expiry date still needs the "expires" key, with an empty string as its
  // value; leaving the key out makes the policy unreadable.
  static const common::Record<Policy> record{"Policy",
                                        {
                                            required("organization", &Policy::organization),
                                            required("expires", &Policy::expires),
                                            required("external_forbidden", &Policy::external_forbidden),
                                            required("provenance", &Policy::provenance),
                                        },
                                        skip_unknown,
                                        object_only};
  return record;
}

const common::Record<Line>& Line::record() {
  static const common::Record<Line> record{"Line",
                                      {
                                          required("row_id", &Line::row_id),
                                          optional("installation_id", &Line::installation_id),
                                          required("quantity", &Line::quantity),
                                          required("destination", &Line::destination),
                                          required("note", &Line::note),
                                          required("supply_reference", &Line::supply_reference),
                                          required("supply_source", &Line::supply_source),
                                      },
                                      skip_unknown,
                                      object_only};
  return record;
}

const common::Record<Request>& Request::record() {
  // "id" and "revision" are required even for a request that was never saved: it carries an empty
  // id, which save_request takes as the sign to insert. Only "project_id", "company_id" and
  // "usage_context" may be left out.
  static const common::Record<Request> record{"Request",
                                         {
                                             required("id", &Request::id),
                                             required("revision", &Request::revision),
                                             required("reference", &Request::reference),
                                             optional("project_id", &Request::project_id),
                                             optional("company_id", &Request::company_id),
                                             required("project", &Request::project),
                                             required("company", &Request::company),
                                             required("author", &Request::author),
                                             required("post", &Request::post),
                                             required("recipient", &Request::recipient),
                                             required("delivery", &Request::delivery),
                                             required("comment", &Request::comment),
                                             required("organization", &Request::organization),
                                             defaulted("usage_context", &Request::usage_context),
                                             required("lines", &Request::lines),
                                             required("columns", &Request::columns),
                                             required("landscape", &Request::landscape),
                                         },
                                         skip_unknown,
                                         object_only};
  return record;
}

const common::Record<Snapshot>& Snapshot::record() {
  // "source" and "policy" are plain JSON values, so they are written without being checked against
  // a record such as Policy.
  static const common::Record<Snapshot> record{"Snapshot",
                                          {
                                              required("row", &Snapshot::row),
                                              required("source", &Snapshot::source),
                                              required("version", &Snapshot::version),
                                              required("sha", &Snapshot::sha),
                                              required("policy", &Snapshot::policy),
                                          },
                                          skip_unknown,
                                          object_only};
  return record;
}

template <class T>
std::string encode(const T& record) {
  try {
    // Every standard exception ends as the same Validation error, even a lack of memory, so the
    // caller learns that writing failed but not why.
    return common::to_text(record);
  } catch (const std::exception&) {
    throw invalid(invalid_data);
  }
}

template <class T>
T decode(std::string_view text) {
  try {
    // A plain JSON value has no table of fields, so it takes the parser directly. The branch not
    // chosen is discarded at compile time and from_text is never instantiated for it.
    if constexpr (std::is_same_v<T, nlohmann::json>)
      return common::parse_json(text);
    else
      return common::from_text<T>(text);
  } catch (const std::exception&) {
    throw invalid(unreadable_data);
  }
}

void append_encoded(std::string& out, const Row& row) {
  try {
    // The text goes straight to the end of `out`, which spares a temporary string per row. After
    // an error, do not count on what `out` holds.
    common::append_text(out, row);
  } catch (const std::exception&) {
    throw invalid(invalid_data);
  }
}

Extraction decode_rows_in_turn(std::string_view text, const std::function<void(Row&)>& take) {
  StoredExtraction stored;
  stored.rows.take = &take;
  try {
    // Reads into the existing `stored` because its `take` must be in place before the first row.
    // Rows are handed over while the text is still being read: if three good rows are followed by
    // a malformed "notes", `take` has run three times before the error comes, so the caller must
    // be ready to undo its effects.
    common::detail::read_text(text, &common::detail::read_as<StoredExtraction>, &stored);
  } catch (const std::exception&) {
    // True only if the exception came out of `take`; it is rethrown unchanged instead of being
    // reported as unreadable text.
    if (stored.rows.taking) throw;
    throw invalid(unreadable_data);
  }
  // `rows` is left empty on purpose: they have already gone through `take`.
  Extraction read;
  read.boards = std::move(stored.boards);
  read.expected = stored.expected;
  read.notes = std::move(stored.notes);
  read.errors = std::move(stored.errors);
  read.extractor = std::move(stored.extractor);
  return read;
}

// The templates are defined in this file only, so a type can be encoded or decoded elsewhere only
// if it is listed here and declared extern in the header. Snapshot has an encode and no decode: it
// is never read back as a record.
template std::string encode(const Row&);
template std::string encode(const Extraction&);
template std::string encode(const std::vector<Board>&);
template std::string encode(const Policy&);
template std::string encode(const Request&);
template std::string encode(const Snapshot&);
template nlohmann::json decode(std::string_view);
template Row decode(std::string_view);
template Extraction decode(std::string_view);
template Policy decode(std::string_view);
template Request decode(std::string_view);

// Returns the error without throwing it; callers write `throw invalid(...)`.
domain::AppError invalid(std::string_view message) { return domain::AppError::validation(std::string(message)); }

}  // namespace ns1
