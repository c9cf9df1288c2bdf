// A ZIP package held in memory, as the workbook writers and readers need it:
// reading every entry of a package in its order, or one entry by its name,
// and writing entries deflated, dated 1980-01-01 00:00:00, without data
// descriptors or extra fields.
//
//   std::vector<ite::zip::Entry> entries = ite::zip::read(bytes);
//   std::optional<std::string> sheet = ite::zip::read_entry(bytes, "xl/workbook.xml", 8 << 20);
//   for (const ite::zip::Located& entry : ite::zip::directory(bytes, 5000)) {  // one entry at a time
//     ite::zip::open(bytes, entry);
//     if (entry.size <= bound) keep(ite::zip::unpack(bytes, entry, bound));
//   }
//   ite::zip::EntryReader reader(bytes, entry, bound);   // or piece by piece
//   while (std::size_t made = reader.read(room, room_size)) scan(room, made);
//   ite::zip::Writer out;
//   for (const auto& entry : entries) out.add(entry.name, entry.data);
//   std::string package = std::move(out).finish();
//
// The reader trusts nothing: sizes, counts and offsets are bounded and
// checked against the buffer before use, and only stored or deflated entries
// whose CRC matches are accepted. Every failure is zip::Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ite::zip {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
/// An entry whose declared size is over the caller's bound: refused before
/// anything of it is unpacked.
struct TooLarge : Error {
  using Error::Error;
};

/// A package holding more entries than the caller's bound: refused before
/// any record of its directory is read.
struct TooManyEntries : Error {
  using Error::Error;
};

struct Entry {
  std::string name;
  std::string data;
};

/// An entry as the central directory describes it; nothing unpacked.
struct Located {
  std::string name;
  std::uint32_t flags, method, crc, packed, size;  // `size`: the declared unpacked size
  std::size_t offset;
};

/// Most entries, and most bytes of one entry and of all entries unpacked.
inline constexpr std::size_t max_entries = 4096;
inline constexpr std::size_t max_entry_bytes = 64u << 20;
inline constexpr std::size_t max_total_bytes = 256u << 20;

/// Every entry of `package`, in the order of its central directory.
std::vector<Entry> read(std::string_view package);

/// The records of the central directory, in its order. TooManyEntries when
/// the end record counts more than `most_entries`.
std::vector<Located> directory(std::string_view package, std::size_t most_entries = max_entries);

/// Opens the entry: its local header is there, it is not encrypted and its
/// method is stored or deflated. Reads nothing of its data.
void open(std::string_view package, const Located& entry);

/// The entry's bytes, checked against its declared size and CRC: TooLarge
/// when the declared size is over `max_bytes`, before anything is unpacked;
/// at most the declared size and one byte more are ever inflated.
std::string unpack(std::string_view package, const Located& entry, std::size_t max_bytes);

/// An entry's bytes a piece at a time, into the caller's room, checked as
/// `unpack` checks them: TooLarge from the constructor when the declared
/// size is over `max_bytes`; Error from `read` as soon as the data goes
/// wrong, and once all the declared bytes came, when the stream does not end
/// there or the CRC differs.
class EntryReader {
 public:
  EntryReader(std::string_view package, const Located& entry, std::size_t max_bytes);
  ~EntryReader();
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  /// Writes the next bytes of the entry into [out, out + room), `room` at
  /// least 1, and gives their count; 0 once the entry is whole and checked.
  std::size_t read(char* out, std::size_t room);

  struct State;

 private:
  friend std::string unpack(std::string_view package, const Located& entry, std::size_t max_bytes);
  std::unique_ptr<State> state_;
};

/// An EntryReader run on a thread of its own, a few pieces ahead of what is
/// read: `read` as EntryReader's, and its Error met once the bytes before it
/// are read. On one processor, or without a thread to be had, each read
/// unpacks where it is made.
class ReadAhead {
 public:
  ReadAhead(std::string_view package, const Located& entry, std::size_t max_bytes);
  /// Stops the thread and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::size_t read(char* out, std::size_t room);

  struct Shared;

 private:
  std::unique_ptr<Shared> shared_;
};

/// The first entry named exactly `name`, unpacked; none when the package
/// has no such entry. TooLarge when its declared size is over `max_bytes`;
/// it is then never unpacked, and it unpacks to its declared size or not at
/// all.
std::optional<std::string> read_entry(std::string_view package, std::string_view name, std::size_t max_bytes);

class Writer {
 public:
  /// Entries of at most `max_bytes` bytes each.
  explicit Writer(std::size_t max_bytes = max_entry_bytes) : max_bytes_(max_bytes) {}
  /// Appends the entry `name` holding `data`, deflated.
  void add(std::string_view name, std::string_view data);
  /// The package with its central directory.
  std::string finish() &&;

 private:
  struct Record {
    std::string name;
    unsigned long crc;
    std::size_t packed, size, offset;
  };
  static void put_common(std::string& out, const Record& record);
  std::size_t max_bytes_;
  std::string bytes_;
  std::vector<Record> records_;
};

}  // namespace ite::zip
