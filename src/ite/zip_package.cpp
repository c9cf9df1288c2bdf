/*
 * Parses and builds ZIP packages held in memory, with zlib doing the deflating and the CRC-32.
 * Reading starts at the end record, walks the central directory into Located records, then decodes
 * an entry's data through EntryReader::State, which unpack, EntryReader and ReadAhead share. Sizes
 * and checksums come from the directory, while the local header tells where the data begins.
 * ReadAhead moves the decoding to a worker thread that hands pieces over through a bounded queue
 * under one mutex. Writer appends local headers and data as entries are added, and its finish
 * writes the directory from the records kept.
 */
#include "ite/zip_package.hpp"

#include "memory/huge_pages.hpp"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace ite::zip {
namespace {

// Signatures are compared and written as little-endian numbers, so 0x04034b50 lies in the package
// as the bytes 50 4b 03 04.
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::size_t local_size = 30, central_size = 46, end_size = 22;
constexpr std::uint16_t dos_date_1980 = (1 << 5) | 1;  // 1980-01-01, time 00:00:00 is 0
constexpr std::uint16_t method_stored = 0, method_deflated = 8;

// Checks no bounds: callers slice the header first or otherwise know that both bytes exist. The
// unsigned char casts keep bytes from 0x80 up from being sign-extended; 50 4b gives 0x4b50.
std::uint32_t u16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}
std::uint32_t u32(std::string_view bytes, std::size_t at) { return u16(bytes, at) | u16(bytes, at + 2) << 16; }

// Keeps the low 16 bits and drops the rest without an error, so range checks belong to the
// callers.
void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// The length is compared with what remains after `at`, since at + length could wrap. With 100
// bytes, at 90 and length 20, 20 > 10 throws.
std::string_view slice(std::string_view bytes, std::size_t at, std::size_t length) {
  if (at > bytes.size() || length > bytes.size() - at) throw Error("zip: truncated package");
  return bytes.substr(at, length);
}

// zlib takes a uInt length, which may be narrower than size_t, so long data goes through in steps
// of at most 1 GiB, each continuing the previous CRC.
unsigned long crc_of(std::string_view data) {
  unsigned long crc = crc32(0L, Z_NULL, 0);
  while (!data.empty()) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), chunk);
    data.remove_prefix(chunk);
  }
  return crc;
}

// Compresses in a single deflate call, which deflateBound's room makes possible. The caller must
// keep data.size() within uInt, as Writer::add does, or the casts below would cut it.
std::string deflate_raw(std::string_view data) {
  z_stream stream{};
  // Negative window bits select a raw deflate stream, without the zlib header and trailer, as ZIP
  // entries hold it.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error("zip: deflate unavailable");
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Tested after deflateEnd so that a failure does not leak the stream's memory.
  if (status != Z_STREAM_END) throw Error("zip: deflate failed");
  return out;
}

}  // namespace

// One entry's bytes as they come: stored ones copied, deflated ones
// inflated, at most the declared size and one byte more; the CRC-32 of each
// piece taken while it is fresh. `checked`: the CRC the whole must have.
struct EntryReader::State {
  // A view into the package, not a copy: the package's bytes must outlive the reader.
  std::string_view data;
  bool deflated;
  std::size_t expected;
  std::uint32_t checked;
  std::size_t done = 0;
  unsigned long crc = crc32(0L, Z_NULL, 0);
  z_stream stream{};
  // Result of the last inflate call. It starts as Z_OK so that an empty deflated entry, for which
  // read inflates nothing, still has its end marker looked for in finish.
  int status = Z_OK;
  bool whole = false;

  State(std::string_view bytes, bool inflated, std::size_t size, std::uint32_t crc_of_whole)
      : data(bytes), deflated(inflated), expected(size), checked(crc_of_whole) {
    if (!deflated) return;
    // When this throws, the destructor does not run, so inflateEnd is not called on a stream that
    // was not set up.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw Error("zip: inflate unavailable");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
  }
  ~State() {
    if (deflated) inflateEnd(&stream);
  }
  // A copy would share zlib's internal state, and both destructors would release it.
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Gives between 1 and `room` bytes while some are missing. A room of 0 is taken for the end and
  // runs the final checks, so callers must pass at least 1 before then.
  std::size_t read(char* out, std::size_t room) {
    // Capping at what is still expected keeps inflate from writing past the declared size: with
    // 600 expected, 500 done and room for 256, it gets 100. The 1 GiB cap fits zlib's uInt counts.
    room = std::min({room, expected - done, std::size_t{1} << 30});
    if (room == 0) {
      finish();
      return 0;
    }
    std::size_t made = room;
    if (!deflated) {
      // Stays inside `data` because the EntryReader constructor refuses stored entries whose
      // packed and unpacked sizes differ.
      std::memcpy(out, data.data() + done, room);
    } else {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = static_cast<uInt>(room);
      status = ::inflate(&stream, Z_NO_FLUSH);
      made = room - stream.avail_out;
      // No output with room left means the stream ended early or its input ran out. Throwing here
      // also keeps callers that loop until the declared size from spinning.
      if ((status != Z_OK && status != Z_STREAM_END) || made == 0) throw Error("zip: bad deflated entry");
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(made));
    done += made;
    return made;
  }

  // All the expected bytes came: a deflated stream must end there, which
  // one more byte tells when its end marker is not read yet.
  void finish() {
    // Reads repeated after the end return 0 again without another inflate or CRC test.
    if (whole) return;
    if (deflated && status == Z_OK) {
      char extra = 0;
      stream.next_out = reinterpret_cast<Bytef*>(&extra);
      stream.avail_out = 1;
      status = ::inflate(&stream, Z_FINISH);
      // The spare byte was filled, so the stream holds more than the declared size, even if it
      // reached its end with that byte.
      if (stream.avail_out == 0) status = Z_DATA_ERROR;
    }
    if (deflated && (status != Z_STREAM_END || stream.total_out != expected)) throw Error("zip: bad deflated entry");
    if (crc != checked) throw Error("zip: bad checksum");
    whole = true;
  }
};

namespace {

// Reads all of `reader` into room left untouched before (advised for huge
// pages when large), a piece at a time: one pass over the unpacked bytes.
std::string read_whole(EntryReader::State& reader) {
  std::string out;
  memory::reserve_in_huge_pages(out, reader.expected);
  // The second argument is not always `expected` (GCC 12 passes the capacity).
  out.resize_and_overwrite(reader.expected, [&](char* data, std::size_t) {
    constexpr std::size_t piece = std::size_t{1} << 18;
    for (std::size_t done = 0; done < reader.expected;) done += reader.read(data + done, piece);
    return reader.expected;
  });
  char end = 0;
  // Nothing is left to unpack, so this read writes nothing and returns 0; it is made to run
  // finish. Without it the CRC and the stream's end would go unchecked.
  reader.read(&end, 1);
  return out;
}

}  // namespace

// Finds the end record, then reads as many directory records as it counts. Names are copied, but
// offsets and sizes still refer to `package`, so the records are useful only with the same bytes.
std::vector<Located> directory(std::string_view package, std::size_t most_entries) {
  if (package.size() < end_size || package.size() > std::numeric_limits<std::uint32_t>::max())
    throw Error("zip: not a package");
  // The end record sits in the last 22 + 65535 bytes (its comment).
  std::size_t end = std::string_view::npos;
  const std::size_t lowest = package.size() > end_size + 0xffff ? package.size() - end_size - 0xffff : 0;
  // Goes backwards from the last place a 22-byte record fits; for 100 bytes it tries 78 first,
  // then down to 0. The +1 offsets the decrement made in the condition.
  for (std::size_t at = package.size() - end_size + 1; at-- > lowest;) {
    // The signature may also turn up inside a comment or data, so the record's comment must end
    // exactly at the end of the package.
    if (u32(package, at) == end_signature && at + end_size + u16(package, at + 20) == package.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) throw Error("zip: no end record");
  const std::size_t count = u16(package, end + 10);
  const std::size_t directory_size = u32(package, end + 12);
  std::size_t at = u32(package, end + 16);
  if (count > most_entries) throw TooManyEntries("zip: too many entries");
  // The two counts are the entries on this disk and in the whole archive; a difference means a
  // split archive.
  if (u16(package, end + 8) != count) throw Error("zip: bad entry count");
  // Called for its bounds check alone; the loop slices each record again as it meets it.
  slice(package, at, directory_size);

  std::vector<Located> entries;
  entries.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    const std::string_view header = slice(package, at, central_size);
    if (u32(header, 0) != central_signature) throw Error("zip: bad directory");
    const std::size_t name_length = u16(header, 28), extra = u16(header, 30), comment = u16(header, 32);
    entries.push_back({std::string(slice(package, at + central_size, name_length)), u16(header, 8), u16(header, 10),
                       u32(header, 16), u32(header, 20), u32(header, 24), u32(header, 42)});
    at += central_size + name_length + extra + comment;
  }
  return entries;
}

void open(std::string_view package, const Located& entry) {
  if ((entry.flags & 0x1) != 0) throw Error("zip: encrypted entry");
  if (entry.method != method_stored && entry.method != method_deflated) throw Error("zip: unsupported method");
  if (u32(slice(package, entry.offset, local_size), 0) != local_signature) throw Error("zip: bad local header");
}

// Checks the entry fully before State is made, so no decoding starts for a refused one.
EntryReader::EntryReader(std::string_view package, const Located& entry, std::size_t max_bytes) {
  open(package, entry);
  if (entry.size > max_bytes) throw TooLarge("zip: entry too large");
  const std::string_view local = slice(package, entry.offset, local_size);
  // The local header's own name and extra lengths are used, as they may differ from the
  // directory's. At offset 0, a 15-byte name and no extra field put the data at 45.
  const std::size_t data_at = entry.offset + local_size + u16(local, 26) + u16(local, 28);
  const std::string_view stored = slice(package, data_at, entry.packed);
  const bool deflated = entry.method == method_deflated;
  if (!deflated && entry.packed != entry.size) throw Error("zip: bad stored entry");
  state_ = std::make_unique<State>(stored, deflated, entry.size, entry.crc);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header just
// declares it.
EntryReader::~EntryReader() = default;

std::size_t EntryReader::read(char* out, std::size_t room) { return state_->read(out, room); }

// The pieces unpacked and not read yet, in their order, at most
// `ahead_pieces` of them; `ended` once the reader gave its last or failed.
// Each side wakes the other only when it waits.
struct ReadAhead::Shared {
  static constexpr std::size_t piece_bytes = std::size_t{1} << 18;
  static constexpr std::size_t ahead_pieces = 4;

  // Belongs to the worker once that runs, and is used without the mutex; the reading side touches
  // it directly only when there is no worker.
  EntryReader reader;
  std::mutex mutex;
  std::condition_variable room;    // the thread waits there for a piece to be read
  std::condition_variable filled;  // the reading side waits there for a piece
  bool unpacker_waits = false;
  bool reader_waits = false;
  std::deque<std::string> ready;
  // Emptied pieces handed back, so their memory serves again instead of being allocated and
  // zero-filled for each piece.
  std::vector<std::string> spare;
  std::size_t taken = 0;  // bytes of the first ready piece already read
  bool ended = false;
  bool stopping = false;
  std::exception_ptr failure;
  std::thread worker;

  Shared(std::string_view package, const Located& entry, std::size_t max_bytes) : reader(package, entry, max_bytes) {}

  // The worker's loop: wait for a free place, unpack a piece with the mutex released, then queue
  // it. It ends on a stop, a failure or the reader's 0, which comes after the final checks.
  void unpack_ahead() {
    for (;;) {
      std::string piece;
      {
        std::unique_lock lock(mutex);
        while (!stopping && ready.size() >= ahead_pieces) {
          unpacker_waits = true;
          room.wait(lock);
          unpacker_waits = false;
        }
        if (stopping) return;
        if (!spare.empty()) {
          piece = std::move(spare.back());
          spare.pop_back();
        }
      }
      std::exception_ptr failed;
      std::size_t made = 0;
      try {
        piece.resize(piece_bytes);
        made = reader.read(piece.data(), piece.size());
        piece.resize(made);
      } catch (...) {
        // An exception leaving a thread's function would terminate the process, so it is kept for
        // the reading side to rethrow.
        failed = std::current_exception();
      }
      bool wake = false;
      {
        std::lock_guard lock(mutex);
        if (failed || made == 0) {
          failure = failed;
          ended = true;
        } else {
          ready.push_back(std::move(piece));
        }
        // Read under the mutex the waiting side holds when setting it, so a wait cannot begin
        // unnoticed between the queueing and this test.
        wake = reader_waits;
      }
      if (wake) filled.notify_one();
      if (failed || made == 0) return;
    }
  }
};

namespace {

// Whether this thread may run on more than one processor.
bool several_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // A failed query counts as several processors, so the worker is still tried.
  return sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) > 1;
}

}  // namespace

ReadAhead::ReadAhead(std::string_view package, const Located& entry, std::size_t max_bytes)
    : shared_(std::make_unique<Shared>(package, entry, max_bytes)) {
  // On one processor the two sides would only take turns.
  if (!several_processors()) return;
  try {
    // Shared lives on the heap and outlasts the thread, since the destructor joins first. If no
    // thread can be started, worker stays unjoinable and read unpacks directly.
    shared_->worker = std::thread([shared = shared_.get()] { shared->unpack_ahead(); });
  } catch (const std::system_error&) {
  }
}

ReadAhead::~ReadAhead() {
  if (!shared_->worker.joinable()) return;
  {
    std::lock_guard lock(shared_->mutex);
    // Set under the mutex: otherwise the worker could test it, then start waiting after the notify
    // and sleep through it, and join would hang. A piece being unpacked is finished first.
    shared_->stopping = true;
  }
  shared_->room.notify_one();
  shared_->worker.join();
}

// Copies from the first ready piece alone, so it may give less than `room` before the end: a
// 262144-byte piece read with room for 100000 gives 100000, 100000 and 62144.
std::size_t ReadAhead::read(char* out, std::size_t room) {
  Shared& s = *shared_;
  if (!s.worker.joinable()) return s.reader.read(out, room);
  std::unique_lock lock(s.mutex);
  while (s.ready.empty() && !s.ended) {
    s.reader_waits = true;
    s.filled.wait(lock);
    s.reader_waits = false;
  }
  // Reached with an empty queue once the worker ended, so bytes unpacked before a failure are
  // delivered first. Later calls throw or return 0 again.
  if (s.ready.empty()) {
    if (s.failure) std::rethrow_exception(s.failure);
    return 0;
  }
  // Only this side takes pieces off: the first stays where it is while it is copied.
  const std::string& piece = s.ready.front();
  const std::size_t made = std::min(room, piece.size() - s.taken);
  // The copy runs unlocked so the worker can queue meanwhile; a deque's push_back leaves
  // references to its elements valid.
  lock.unlock();
  std::memcpy(out, piece.data() + s.taken, made);
  lock.lock();
  s.taken += made;
  if (s.taken == piece.size()) {
    s.spare.push_back(std::move(s.ready.front()));
    s.ready.pop_front();
    s.taken = 0;
    const bool wake = s.unpacker_waits;
    lock.unlock();
    if (wake) s.room.notify_one();
  }
  return made;
}

std::string unpack(std::string_view package, const Located& entry, std::size_t max_bytes) {
  EntryReader reader(package, entry, max_bytes);
  return read_whole(*reader.state_);
}

std::vector<Entry> read(std::string_view package) {
  const std::vector<Located> located = directory(package);
  std::size_t total = 0;
  // Adds up the declared sizes before unpacking anything: four entries of 64 MiB just fit the
  // total, and one more byte is refused. Declared sizes suffice, as unpack refuses data of another
  // length.
  for (const Located& entry : located)
    if (entry.size > max_entry_bytes || (total += entry.size) > max_total_bytes) throw Error("zip: package too large");
  std::vector<Entry> entries;
  entries.reserve(located.size());
  for (const Located& entry : located) entries.push_back({entry.name, unpack(package, entry, max_entry_bytes)});
  return entries;
}

std::optional<std::string> read_entry(std::string_view package, std::string_view name, std::size_t max_bytes) {
  // The whole directory is parsed before the names are compared, so a bad record throws even when
  // it comes after the entry sought.
  for (const Located& entry : directory(package))
    if (entry.name == name) return unpack(package, entry, max_bytes);
  return std::nullopt;
}

// The fields the local header and the directory record share, from the
// version needed to the extra field's length.
void Writer::put_common(std::string& out, const Record& record) {
  put16(out, 20);
  // Zero flags mean, among others, no data descriptor: CRC and sizes must be known when the local
  // header is written, which is why add deflates first.
  put16(out, 0);
  put16(out, method_deflated);
  put16(out, 0);
  put16(out, dos_date_1980);
  put32(out, static_cast<std::uint32_t>(record.crc));
  put32(out, static_cast<std::uint32_t>(record.packed));
  put32(out, static_cast<std::uint32_t>(record.size));
  put16(out, static_cast<std::uint32_t>(record.name.size()));
  put16(out, 0);
}

void Writer::add(std::string_view name, std::string_view data) {
  if (name.size() > 0xffff || data.size() > max_bytes_ || data.size() > std::numeric_limits<uInt>::max() ||
      records_.size() >= 0xffff)
    throw Error("zip: entry too large");
  const std::string packed = deflate_raw(data);
  const Record record{std::string(name), crc_of(data), packed.size(), data.size(), bytes_.size()};
  // Checked before bytes_ changes, so a refused entry leaves the package as it was and the writer
  // can go on.
  if (record.offset + local_size + name.size() + packed.size() > std::numeric_limits<std::uint32_t>::max())
    throw Error("zip: package too large");
  put32(bytes_, local_signature);
  put_common(bytes_, record);
  bytes_.append(name);
  bytes_.append(packed);
  records_.push_back(record);
}

// Moves the bytes out, so the writer is spent afterwards; hence the && on the method.
std::string Writer::finish() && {
  const std::size_t directory_at = bytes_.size();
  for (const Record& record : records_) {
    put32(bytes_, central_signature);
    put16(bytes_, 20);  // made by
    put_common(bytes_, record);
    put16(bytes_, 0);
    put16(bytes_, 0);
    put16(bytes_, 0);
    put32(bytes_, 0);
    put32(bytes_, static_cast<std::uint32_t>(record.offset));
    bytes_.append(record.name);
  }
  const std::size_t directory_size = bytes_.size() - directory_at;
  // Both the directory's size and its offset are at most this total, so one test covers the
  // narrowing casts below. The entry count fits 16 bits through add's limit.
  if (bytes_.size() > std::numeric_limits<std::uint32_t>::max()) throw Error("zip: package too large");
  put32(bytes_, end_signature);
  put16(bytes_, 0);
  put16(bytes_, 0);
  put16(bytes_, static_cast<std::uint32_t>(records_.size()));
  put16(bytes_, static_cast<std::uint32_t>(records_.size()));
  put32(bytes_, static_cast<std::uint32_t>(directory_size));
  put32(bytes_, static_cast<std::uint32_t>(directory_at));
  put16(bytes_, 0);
  return std::move(bytes_);
}

}  // namespace ite::zip
