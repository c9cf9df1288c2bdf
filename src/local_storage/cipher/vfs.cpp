// The VFS shim of the SQLCipher-format layer; see vfs.hpp for what it does.
//
// Files are told apart by the flags SQLite opens them with: the database,
// its rollback journal and its WAL are wrapped; every other file (temporary
// databases, statement journals, super-journals), and the journal or WAL of
// an unkeyed database, stays the lower VFS's file untouched. A journal or
// WAL shares the keys of its database, found with sqlite3_database_file_object().
//
// A wrapped file is the lower VFS's file object with other io methods: a
// copy of the lower methods in which only the methods that need the layer
// are replaced, so that every other call goes straight to the lower VFS. The
// layer's state of the file follows the lower object in the same allocation.
//
// Where the stored page images sit:
// - database: page n at (n-1)·P, always written whole;
// - rollback journal: records of a 4-byte page number, the page and a 4-byte
//   checksum, after headers of one sector; page images are the reads and
//   writes of exactly P bytes at an offset of 4 modulo 8 (headers and
//   records start at multiples of 8, and no other field is P bytes long);
// - WAL: a 32-byte header, then frames of a 24-byte header and the page.
#include "local_storage/cipher/vfs.hpp"

#include "local_storage/cipher/database_copy.hpp"
#include "local_storage/cipher/memory.hpp"
#include "local_storage/cipher/page_codec.hpp"
#include "memory/secret.hpp"

#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace local_storage::cipher {
namespace {

constexpr sqlite3_int64 wal_header_size = 32;
constexpr sqlite3_int64 frame_header_size = 24;
constexpr std::size_t frame_checksum_offset = 16;
constexpr std::string_view journal_pad_label = "journal checksum";
constexpr std::string_view wal_pad_label = "wal frame checksum";

// Standard layout, so that the sqlite3_vfs SQLite passes back is the whole.
struct CipherVfs {
  sqlite3_vfs base{};
  sqlite3_vfs* lower = nullptr;
  CipherParameters parameters;
  const char* name = nullptr;
  std::size_t state_offset = 0;  // where a wrapped file's state starts, after the lower file object
};
static_assert(std::is_standard_layout_v<CipherVfs>);

enum class Role : std::uint8_t { database, journal, wal };

struct MethodTables;

// The state of one wrapped file. SQLite allocates a wrapped file as the
// lower VFS's own file object followed by this state: the methods that need
// nothing of the state are the lower VFS's methods themselves. Unkeyed
// files have no codec.
struct FileState {
  CipherVfs* vfs = nullptr;
  sqlite3_file* file = nullptr;                // the file object, which is the lower VFS's
  const sqlite3_io_methods* lower = nullptr;   // the lower VFS's methods of that object
  const MethodTables* tables = nullptr;
  CipherParameters parameters;
  Role role = Role::database;
  const char* name = nullptr;  // the database's name as SQLite passed it; SQLite keeps it while the file is open
  int open_flags = 0;
  int lock = SQLITE_LOCK_NONE;
  std::unique_ptr<PageCodec> codec;
  std::vector<std::uint8_t> stored;  // one page (database, journal) or one frame (WAL) as stored
  std::vector<std::uint8_t> plain;   // the same in plaintext

  // Database: the IV of page 1 as last seen on disk and the page's
  // plaintext. SQLite rereads the change counter at the start of every
  // transaction; this spares reading and decrypting page 1 each time when it
  // has not changed.
  std::array<std::uint8_t, CipherParameters::iv_size> first_iv{};
  std::vector<std::uint8_t> first_plain;
  bool first_cached = false;

  // Journal: SQLite reads and writes a record's fields in order, so the
  // page number just seen belongs to the page image that follows, and the
  // 4 bytes after a page image are its checksum. Each holds for the next
  // call only.
  sqlite3_int64 number_offset = -1;
  std::uint32_t number = 0;
  sqlite3_int64 checksum_offset = -1;
  std::array<std::uint8_t, 4> checksum_pad{};

  // WAL: the page number of the frame header written last.
  sqlite3_int64 frame_offset = -1;
  std::uint32_t frame_number = 0;

  std::uint32_t page_size() const { return parameters.page_size; }
  std::uint32_t reserve() const { return parameters.reserve; }
};
// SQLite aligns the file objects it allocates to 8 bytes.
static_assert(alignof(FileState) <= 8);

// The io methods of a wrapped file: a copy of the lower file's methods with
// the ones that must differ replaced, and where the file's state is.
struct Methods {
  sqlite3_io_methods io{};
  const sqlite3_io_methods* lower = nullptr;
  std::size_t state_offset = 0;
};
static_assert(std::is_standard_layout_v<Methods>);

// The tables of one lower methods table and state offset, built once.
struct MethodTables {
  Methods plain_database;     // keying, the layer's pragmas, the lock level
  Methods keyed_not_locked;   // the codec, until the file's first lock
  Methods keyed_database;     // the codec; locks go straight to the lower VFS
  Methods keyed_companion;    // the journal or WAL of a keyed database
};

const Methods& methods_of(sqlite3_file* file) { return *reinterpret_cast<const Methods*>(file->pMethods); }
FileState& state_at(sqlite3_file* file, const Methods& methods) {
  return *std::launder(reinterpret_cast<FileState*>(reinterpret_cast<char*>(file) + methods.state_offset));
}
FileState& state_of(sqlite3_file* file) { return state_at(file, methods_of(file)); }
CipherVfs& vfs_of(sqlite3_vfs* vfs) { return *reinterpret_cast<CipherVfs*>(vfs); }

std::uint32_t read_be32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

int lower_read(FileState& f, void* buffer, int amount, sqlite3_int64 offset) {
  return f.lower->xRead(f.file, buffer, amount, offset);
}
int lower_write(FileState& f, const void* buffer, int amount, sqlite3_int64 offset) {
  return f.lower->xWrite(f.file, buffer, amount, offset);
}

// ---- database pages -------------------------------------------------------

// The IV of a stored page, at the start of its reserved bytes.
std::uint32_t iv_offset(const FileState& f) { return f.page_size() - f.reserve(); }

// Keeps page 1, stored and in plaintext, as the page last seen; the reserved
// bytes of the plaintext are zeros, as decryption leaves them.
void remember_first_page(FileState& f, const std::uint8_t* stored, const std::uint8_t* plain) {
  f.first_cached = false;
  std::copy_n(stored + iv_offset(f), f.first_iv.size(), f.first_iv.begin());
  f.first_plain.assign(plain, plain + f.page_size());
  std::fill(f.first_plain.end() - f.reserve(), f.first_plain.end(), std::uint8_t{0});
  f.first_cached = true;
}

// Every write of page 1 draws a new random IV: the IV as last seen means the
// page as last seen. (Bytes that kept that IV but not the rest were not
// written by a writer of the format, and are not read: the page as last
// authenticated is served.)
bool first_page_unchanged(FileState& f) {
  std::array<std::uint8_t, CipherParameters::iv_size> iv;
  return lower_read(f, iv.data(), static_cast<int>(iv.size()), iv_offset(f)) == SQLITE_OK && iv == f.first_iv;
}

// Loads page `index` (from 0) into `page`; SQLITE_IOERR_SHORT_READ when the
// page is not wholly on disk, which reads as zeros like any page past the end.
int load_page(FileState& f, sqlite3_int64 index, const std::uint8_t*& page) {
  const std::uint32_t size = f.page_size();
  const int rc = lower_read(f, f.stored.data(), static_cast<int>(size), index * size);
  if (rc != SQLITE_OK) return rc;
  const auto number = static_cast<std::uint32_t>(index + 1);
  if (!f.codec->decrypt(number, f.stored.data(), f.plain.data())) {
    // SQLite peeks at the header without a lock when it opens the file,
    // before it replays a hot journal that may restore page 1; it rereads
    // the page under a lock, so the peek sees an empty file. (The lock
    // level of a keyed file is kept up to its first lock only.)
    if (index == 0 && f.lock == SQLITE_LOCK_NONE) return SQLITE_IOERR_SHORT_READ;
    // A wrong key shows on page 1 first: SQLite's "file is not a database".
    return index == 0 ? SQLITE_NOTADB : SQLITE_IOERR_DATA;
  }
  if (index == 0) remember_first_page(f, f.stored.data(), f.plain.data());
  page = f.plain.data();
  return SQLITE_OK;
}

int read_database(FileState& f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  const sqlite3_int64 size = f.page_size();
  // The common case, one page other than the first: decrypted in place.
  if (amount == size && offset % size == 0 && offset != 0) {
    const int rc = lower_read(f, f.stored.data(), amount, offset);
    if (rc == SQLITE_IOERR_SHORT_READ) std::memset(out, 0, f.stored.size());
    if (rc != SQLITE_OK) return rc;
    return f.codec->decrypt(static_cast<std::uint32_t>(offset / size + 1), f.stored.data(), out) ? SQLITE_OK
                                                                                                : SQLITE_IOERR_DATA;
  }
  const sqlite3_int64 end = offset + amount;
  bool short_read = false;
  for (sqlite3_int64 position = offset; position < end;) {
    const sqlite3_int64 index = position / size;
    const sqlite3_int64 page_end = (index + 1) * size;
    const auto take = static_cast<std::size_t>(std::min(end, page_end) - position);
    std::uint8_t* target = out + (position - offset);
    const std::uint8_t* page = nullptr;
    const int rc = load_page(f, index, page);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      short_read = true;
      std::memset(target, 0, take);
    } else if (rc != SQLITE_OK) {
      return rc;
    } else {
      std::memcpy(target, page + (position - index * size), take);
    }
    position += static_cast<sqlite3_int64>(take);
  }
  return short_read ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

// Page 1 must keep announcing the layer's page size and reserved bytes, or
// the file could no longer be read.
bool header_fits(const FileState& f, const std::uint8_t* page) {
  const std::uint32_t declared = std::uint32_t{page[16]} << 8 | std::uint32_t{page[17]} << 16;
  return declared == f.page_size() && page[20] == f.reserve();
}

int write_database(FileState& f, const std::uint8_t* in, int amount, sqlite3_int64 offset) {
  const sqlite3_int64 size = f.page_size();
  if (amount != size || offset % size != 0) return SQLITE_IOERR_WRITE;
  const auto number = static_cast<std::uint32_t>(offset / size + 1);
  if (number == 1 && !header_fits(f, in)) return SQLITE_IOERR_WRITE;
  f.codec->encrypt(number, in, f.stored.data());
  const int rc = lower_write(f, f.stored.data(), amount, offset);
  if (number == 1) {
    if (rc == SQLITE_OK) remember_first_page(f, f.stored.data(), in);
    else f.first_cached = false;
  }
  return rc;
}

// ---- rollback journal -----------------------------------------------------

bool is_journal_page(const FileState& f, int amount, sqlite3_int64 offset) {
  return amount == static_cast<int>(f.page_size()) && offset % 8 == 4;
}

// The number of the page image at `offset`: the field SQLite just handled,
// or read back from the record.
int journal_page_number(FileState& f, sqlite3_int64 number_offset, sqlite3_int64 seen_offset, std::uint32_t& number) {
  if (seen_offset == number_offset) {
    number = f.number;
    return SQLITE_OK;
  }
  std::uint8_t field[4];
  const int rc = lower_read(f, field, 4, number_offset);
  number = read_be32(field);
  return rc;
}

void expect_journal_checksum(FileState& f, sqlite3_int64 offset, const std::uint8_t* stored_page) {
  const std::uint8_t* iv = stored_page + iv_offset(f);
  f.codec->pad(journal_pad_label, {iv, CipherParameters::iv_size}, f.checksum_pad);
  f.checksum_offset = offset;
}

// Page numbers SQLite stops at without using the image that follows: 0
// (an unwritten record) and the page holding the lock byte, which marks a
// super-journal name.
bool is_journal_end_marker(const FileState& f, std::uint32_t number) {
  return number == 0 || number == 0x40000000u / f.page_size() + 1;
}

int read_journal(FileState& f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  const sqlite3_int64 seen_number = std::exchange(f.number_offset, -1);
  const sqlite3_int64 checksum = std::exchange(f.checksum_offset, -1);
  if (is_journal_page(f, amount, offset)) {
    std::uint32_t number = 0;
    int rc = journal_page_number(f, offset - 4, seen_number, number);
    if (rc == SQLITE_OK) rc = lower_read(f, f.stored.data(), amount, offset);
    if (rc != SQLITE_OK) return rc;
    if (is_journal_end_marker(f, number)) {
      std::memcpy(out, f.stored.data(), f.stored.size());
      return SQLITE_OK;
    }
    if (!f.codec->decrypt(number, f.stored.data(), out)) return SQLITE_IOERR_DATA;
    expect_journal_checksum(f, offset + amount, f.stored.data());
    return SQLITE_OK;
  }
  const int rc = lower_read(f, out, amount, offset);
  if (rc != SQLITE_OK || amount != 4) return rc;
  if (offset == checksum) {
    for (std::size_t i = 0; i < 4; ++i) out[i] ^= f.checksum_pad[i];
  } else {
    f.number_offset = offset;
    f.number = read_be32(out);
  }
  return SQLITE_OK;
}

int write_journal(FileState& f, const std::uint8_t* in, int amount, sqlite3_int64 offset) {
  const sqlite3_int64 seen_number = std::exchange(f.number_offset, -1);
  const sqlite3_int64 checksum = std::exchange(f.checksum_offset, -1);
  if (is_journal_page(f, amount, offset)) {
    std::uint32_t number = 0;
    int rc = journal_page_number(f, offset - 4, seen_number, number);
    if (rc != SQLITE_OK) return rc;
    f.codec->encrypt(number, in, f.stored.data());
    rc = lower_write(f, f.stored.data(), amount, offset);
    if (rc == SQLITE_OK) expect_journal_checksum(f, offset + amount, f.stored.data());
    return rc;
  }
  if (amount == 4 && offset == checksum) {
    std::uint8_t masked[4];
    for (std::size_t i = 0; i < 4; ++i) masked[i] = in[i] ^ f.checksum_pad[i];
    return lower_write(f, masked, 4, offset);
  }
  if (amount == 4) {
    f.number_offset = offset;
    f.number = read_be32(in);
  }
  return lower_write(f, in, amount, offset);
}

// ---- WAL ------------------------------------------------------------------

sqlite3_int64 frame_size(const FileState& f) { return frame_header_size + f.page_size(); }

// The pad over a frame header's checksums depends on the WAL's salts, which
// change at every restart of the WAL, and on the frame's position.
void frame_pad(FileState& f, sqlite3_int64 frame_start, const std::uint8_t* header, std::uint8_t* pad) {
  std::array<std::uint8_t, 16> context{};
  std::copy_n(header + 8, 8, context.begin());
  for (int i = 0; i < 8; ++i) context[8 + i] = static_cast<std::uint8_t>(frame_start >> (56 - 8 * i));
  f.codec->pad(wal_pad_label, context, {pad, 8});
}

void mask_frame_header(FileState& f, sqlite3_int64 frame_start, const std::uint8_t* in, std::uint8_t* out) {
  std::uint8_t pad[8];
  frame_pad(f, frame_start, in, pad);
  std::copy_n(in, frame_header_size, out);
  for (std::size_t i = 0; i < 8; ++i) out[frame_checksum_offset + i] ^= pad[i];
}

// Decodes the stored frame at `frame_start` into f.plain. A frame whose page
// fails its HMAC reads, when its header is wanted, with its first salt
// inverted so that SQLite sees an invalid frame; a read of the page alone
// concerns a frame SQLite already took as valid, and fails.
int decode_frame(FileState& f, sqlite3_int64 frame_start, bool header_wanted) {
  const std::uint8_t* stored = f.stored.data();
  std::uint8_t* plain = f.plain.data();
  mask_frame_header(f, frame_start, stored, plain);
  const std::uint32_t number = read_be32(stored);
  if (number != 0 && f.codec->decrypt(number, stored + frame_header_size, plain + frame_header_size)) {
    return SQLITE_OK;
  }
  if (!header_wanted) return SQLITE_IOERR_DATA;
  for (std::size_t i = 8; i < 12; ++i) plain[i] = static_cast<std::uint8_t>(~plain[i]);
  std::fill(plain + frame_header_size, plain + f.plain.size(), std::uint8_t{0});
  return SQLITE_OK;
}

int read_wal(FileState& f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  const sqlite3_int64 frame = frame_size(f);
  const sqlite3_int64 end = offset + amount;
  bool short_read = false;
  for (sqlite3_int64 position = offset; position < end;) {
    std::uint8_t* target = out + (position - offset);
    if (position < wal_header_size) {
      const auto take = static_cast<int>(std::min(end, wal_header_size) - position);
      const int rc = lower_read(f, target, take, position);
      if (rc == SQLITE_IOERR_SHORT_READ) short_read = true;
      else if (rc != SQLITE_OK) return rc;
      position += take;
      continue;
    }
    const sqlite3_int64 start = wal_header_size + (position - wal_header_size) / frame * frame;
    const auto take = static_cast<std::size_t>(std::min(end, start + frame) - position);
    const auto within = static_cast<std::size_t>(position - start);
    int rc = lower_read(f, f.stored.data(), static_cast<int>(frame), start);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      // A frame not wholly on disk is never valid; SQLite only checks that.
      short_read = true;
      std::memcpy(target, f.stored.data() + within, take);
    } else if (rc != SQLITE_OK) {
      return rc;
    } else if (within == static_cast<std::size_t>(frame_header_size) && take == f.page_size()) {
      // SQLite reading the page of a frame it took as valid: decrypted
      // straight into its buffer.
      const std::uint32_t number = read_be32(f.stored.data());
      if (number == 0 || !f.codec->decrypt(number, f.stored.data() + frame_header_size, target)) return SQLITE_IOERR_DATA;
    } else {
      rc = decode_frame(f, start, within < static_cast<std::size_t>(frame_header_size));
      if (rc != SQLITE_OK) return rc;
      std::memcpy(target, f.plain.data() + within, take);
    }
    position += static_cast<sqlite3_int64>(take);
  }
  return short_read ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int write_wal(FileState& f, const std::uint8_t* in, int amount, sqlite3_int64 offset) {
  if (offset < wal_header_size) {
    return offset + amount <= wal_header_size ? lower_write(f, in, amount, offset) : SQLITE_IOERR_WRITE;
  }
  const sqlite3_int64 frame = frame_size(f);
  const sqlite3_int64 start = wal_header_size + (offset - wal_header_size) / frame * frame;
  const sqlite3_int64 within = offset - start;
  std::uint8_t* stored = f.stored.data();
  if (within == 0 && (amount == frame_header_size || amount == frame)) {
    mask_frame_header(f, start, in, stored);
    f.frame_offset = start;
    f.frame_number = read_be32(in);
    if (amount == frame) f.codec->encrypt(f.frame_number, in + frame_header_size, stored + frame_header_size);
    return lower_write(f, stored, amount, offset);
  }
  if (within == frame_header_size && amount == static_cast<int>(f.page_size())) {
    // The frame's checksum, already written, covers the reserved bytes,
    // which read back as zeros.
    if (!std::all_of(in + amount - f.reserve(), in + amount, [](std::uint8_t b) { return b == 0; })) {
      return SQLITE_IOERR_WRITE;
    }
    std::uint32_t number = f.frame_number;
    if (f.frame_offset != start) {
      std::uint8_t field[4];
      const int rc = lower_read(f, field, 4, start);
      if (rc != SQLITE_OK) return rc;
      number = read_be32(field);
    }
    f.codec->encrypt(number, in, stored + frame_header_size);
    return lower_write(f, stored + frame_header_size, amount, offset);
  }
  return SQLITE_IOERR_WRITE;
}

// ---- keying ---------------------------------------------------------------

std::vector<std::uint8_t> empty_database_page(const CipherParameters& parameters) {
  std::vector<std::uint8_t> page(parameters.page_size, 0);
  const std::uint32_t size = parameters.page_size;
  const std::uint32_t usable = size - parameters.reserve;
  std::copy(sqlite_magic.begin(), sqlite_magic.end(), page.begin());
  page[16] = static_cast<std::uint8_t>(size >> 8);
  page[17] = static_cast<std::uint8_t>(size >> 16);
  page[18] = 1;  // rollback journal for writing and reading
  page[19] = 1;
  page[20] = static_cast<std::uint8_t>(parameters.reserve);
  page[21] = 64;  // payload fractions, fixed by the file format
  page[22] = 32;
  page[23] = 32;
  page[31] = 1;     // one page
  page[100] = 13;   // the schema table: an empty leaf page of a table b-tree
  page[105] = static_cast<std::uint8_t>(usable >> 8);  // its cell content starts at the end
  page[106] = static_cast<std::uint8_t>(usable);
  return page;
}

void attach_keys(FileState& f, std::shared_ptr<const KeySchedule> keys) {
  const std::size_t unit = f.role == Role::wal ? static_cast<std::size_t>(frame_size(f)) : f.page_size();
  f.codec = std::make_unique<PageCodec>(std::move(keys));
  f.stored.assign(unit, 0);
  f.plain.assign(unit, 0);
}

int read_salt(FileState& f, Salt& salt) {
  const int rc = lower_read(f, salt.data(), static_cast<int>(salt.size()), 0);
  // A file too short to be a database: its first read will say so.
  return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;
}

bool is_empty(FileState& f, int& rc) {
  sqlite3_int64 size = 0;
  rc = f.lower->xFileSize(f.file, &size);
  return rc == SQLITE_OK && size == 0;
}

// A new database: a fresh salt and its first page, written at once. A
// journal or WAL left beside the empty file is removed first, as SQLite
// itself discards them for an empty database.
int start_database(FileState& f, memory::Key key, Salt& salt) {
  sqlite3_vfs* lower_fs = f.vfs->lower;
  lower_fs->xDelete(lower_fs, sqlite3_filename_journal(f.name), 0);
  lower_fs->xDelete(lower_fs, sqlite3_filename_wal(f.name), 0);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return SQLITE_IOERR;
  attach_keys(f, std::make_shared<KeySchedule>(f.parameters, key, salt));
  const std::vector<std::uint8_t> page = empty_database_page(f.parameters);
  f.codec->encrypt(1, page.data(), f.stored.data());
  int rc = lower_write(f, f.stored.data(), static_cast<int>(page.size()), 0);
  if (rc == SQLITE_OK) rc = f.lower->xSync(f.file, SQLITE_SYNC_NORMAL);
  if (rc != SQLITE_OK) f.codec.reset();
  return rc;
}

// An empty file is started under an exclusive lock, unless another
// connection filled it meanwhile; any other file has its salt read.
int start_or_read_salt(FileState& f, memory::Key key, Salt& salt, bool& started) {
  int rc = SQLITE_OK;
  if (!is_empty(f, rc)) return rc == SQLITE_OK ? read_salt(f, salt) : rc;
  rc = f.lower->xLock(f.file, SQLITE_LOCK_SHARED);
  if (rc != SQLITE_OK) return rc;
  rc = f.lower->xLock(f.file, SQLITE_LOCK_EXCLUSIVE);
  if (rc == SQLITE_OK) {
    const bool still_empty = is_empty(f, rc);
    if (rc == SQLITE_OK) rc = still_empty ? start_database(f, key, salt) : read_salt(f, salt);
    started = rc == SQLITE_OK && still_empty;
  }
  f.lower->xUnlock(f.file, SQLITE_LOCK_NONE);
  return rc;
}

int set_key(FileState& f, const memory::SecretBytes& key_bytes, std::string& error) {
  if (f.codec) {
    error = "the database is already keyed";
    return SQLITE_ERROR;
  }
  if (f.name == nullptr) {
    error = "a temporary database cannot be keyed";
    return SQLITE_ERROR;
  }
  if (f.lock != SQLITE_LOCK_NONE) {
    error = "a database cannot be keyed inside a transaction";
    return SQLITE_ERROR;
  }
  const memory::Key key(key_bytes.data(), CipherParameters::key_size);
  Salt salt{};
  int rc = SQLITE_OK;
  try {
    bool started = false;
    if ((f.open_flags & SQLITE_OPEN_READONLY) != 0) {
      rc = read_salt(f, salt);
    } else {
      rc = start_or_read_salt(f, key, salt, started);
    }
    if (rc == SQLITE_OK && !started) attach_keys(f, std::make_shared<KeySchedule>(f.parameters, key, salt));
  } catch (const std::exception&) {
    f.codec.reset();
    rc = SQLITE_NOMEM;
  }
  if (rc != SQLITE_OK) {
    error = "the database could not be keyed";
    return rc;
  }
  // From now on the file reads and writes through the codec.
  f.file->pMethods = &f.tables->keyed_not_locked.io;
  return SQLITE_OK;
}

// ---- pragmas --------------------------------------------------------------

bool is_unsupported_cipher_pragma(const char* name) {
  static constexpr std::array<const char*, 4> names{"rekey", "hexkey", "hexrekey", "kdf_iter"};
  if (sqlite3_strnicmp(name, "cipher_", 7) == 0) return true;
  return std::any_of(names.begin(), names.end(), [name](const char* n) { return sqlite3_stricmp(name, n) == 0; });
}

std::optional<bool> parse_switch(const char* value) {
  static constexpr std::array<const char*, 4> on{"1", "on", "true", "yes"};
  static constexpr std::array<const char*, 4> off{"0", "off", "false", "no"};
  const auto is = [value](const char* text) { return sqlite3_stricmp(value, text) == 0; };
  if (std::any_of(on.begin(), on.end(), is)) return true;
  if (std::any_of(off.begin(), off.end(), is)) return false;
  return std::nullopt;
}

int pragma_answer(char** args, const char* text, int rc = SQLITE_OK) {
  args[0] = sqlite3_mprintf("%s", text);
  return rc;
}

int handle_pragma(FileState& f, char** args) {
  const char* name = args[1];
  char* value = args[2];
  if (sqlite3_stricmp(name, "key") == 0) {
    if (value == nullptr) return pragma_answer(args, "PRAGMA key needs a key", SQLITE_ERROR);
    const std::optional<memory::SecretBytes> key = memory::parse_raw_key(value);
    // SQLite's copy of the key text is freed after this call.
    memory::wipe_memory(value, std::strlen(value));
    if (!key) return pragma_answer(args, "the key must be a raw key x'...' of 64 hexadecimal digits", SQLITE_ERROR);
    std::string error;
    const int rc = set_key(f, *key, error);
    return rc == SQLITE_OK ? pragma_answer(args, "ok") : pragma_answer(args, error.c_str(), rc);
  }
  if (sqlite3_stricmp(name, "cipher_version") == 0) {
    return pragma_answer(args, std::string(cipher_version).c_str());
  }
  if (sqlite3_stricmp(name, "cipher_memory_security") == 0) {
    if (value == nullptr) return pragma_answer(args, memory_security() ? "1" : "0");
    const std::optional<bool> on = parse_switch(value);
    if (!on) return pragma_answer(args, "cipher_memory_security takes ON or OFF", SQLITE_ERROR);
    if (!set_memory_security(*on)) return pragma_answer(args, "memory security is unavailable", SQLITE_ERROR);
    return SQLITE_OK;
  }
  // The page size of a keyed database is the layer's: a change is ignored,
  // as on any database that already has pages.
  if (value != nullptr && f.codec && sqlite3_stricmp(name, "page_size") == 0) return SQLITE_OK;
  if (is_unsupported_cipher_pragma(name)) return pragma_answer(args, "unsupported cipher pragma", SQLITE_ERROR);
  return SQLITE_NOTFOUND;
}

// ---- io methods -----------------------------------------------------------

template <typename Action>
int guarded(Action action, int failure) {
  try {
    return action();
  } catch (const std::exception&) {
    return failure;
  }
}

int close_file(sqlite3_file* file) {
  FileState& f = state_of(file);
  // The lower close clears the lower object only, not the state after it.
  const int rc = f.lower->xClose(file);
  f.~FileState();
  file->pMethods = nullptr;
  return rc;
}

int database_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  FileState& f = state_of(file);
  // Inside page 1 as last seen: the change counter, which SQLite rereads at
  // the start of every transaction, without decrypting the page again.
  if (f.first_cached && offset + amount <= f.page_size() && first_page_unchanged(f)) {
    std::memcpy(buffer, f.first_plain.data() + offset, static_cast<std::size_t>(amount));
    return SQLITE_OK;
  }
  return guarded([&] { return read_database(f, static_cast<std::uint8_t*>(buffer), amount, offset); },
                 SQLITE_IOERR_READ);
}

int database_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  FileState& f = state_of(file);
  return guarded([&] { return write_database(f, static_cast<const std::uint8_t*>(buffer), amount, offset); },
                 SQLITE_IOERR_WRITE);
}

int database_truncate(sqlite3_file* file, sqlite3_int64 size) {
  FileState& f = state_of(file);
  f.first_cached = false;
  return f.lower->xTruncate(file, size);
}

// The lock level of an unkeyed database decides whether it may be keyed.
// A keyed one only needs to know whether it has been locked yet (how a first
// page that fails its HMAC reads); from its first lock on, it locks and
// unlocks through the lower methods themselves.
int database_lock(sqlite3_file* file, int level) {
  const Methods& methods = methods_of(file);
  const int rc = methods.lower->xLock(file, level);
  if (rc != SQLITE_OK) return rc;
  FileState& f = state_at(file, methods);
  f.lock = level;
  if (f.codec && level != SQLITE_LOCK_NONE) file->pMethods = &f.tables->keyed_database.io;
  return rc;
}

int database_unlock(sqlite3_file* file, int level) {
  const Methods& methods = methods_of(file);
  const int rc = methods.lower->xUnlock(file, level);
  if (rc == SQLITE_OK) state_at(file, methods).lock = level;
  return rc;
}

int companion_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  FileState& f = state_of(file);
  auto* out = static_cast<std::uint8_t*>(buffer);
  return guarded([&] { return f.role == Role::wal ? read_wal(f, out, amount, offset) : read_journal(f, out, amount, offset); },
                 SQLITE_IOERR_READ);
}

int companion_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  FileState& f = state_of(file);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  return guarded([&] { return f.role == Role::wal ? write_wal(f, in, amount, offset) : write_journal(f, in, amount, offset); },
                 SQLITE_IOERR_WRITE);
}

int file_control(sqlite3_file* file, int op, void* argument) {
  FileState& f = state_of(file);
  if (op == SQLITE_FCNTL_PRAGMA && f.role == Role::database) {
    const int rc = guarded([&] { return handle_pragma(f, static_cast<char**>(argument)); }, SQLITE_NOMEM);
    if (rc != SQLITE_NOTFOUND) return rc;
  }
  const int rc = f.lower->xFileControl(file, op, argument);
  if (rc == SQLITE_OK && op == SQLITE_FCNTL_VFSNAME) {
    auto** name = static_cast<char**>(argument);
    *name = sqlite3_mprintf("%s/%z", f.vfs->name, *name);
  }
  return rc;
}

// Memory-mapped pages would bypass decryption: a keyed file maps nothing.
int keyed_fetch(sqlite3_file* /*file*/, sqlite3_int64 /*offset*/, int /*amount*/, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}

// A copy of `lower` as far as its version goes, which says how long it is.
Methods methods_over(const sqlite3_io_methods* lower, std::size_t state_offset) {
  Methods methods;
  methods.lower = lower;
  methods.state_offset = state_offset;
  const std::size_t length = lower->iVersion >= 3   ? sizeof(sqlite3_io_methods)
                             : lower->iVersion == 2 ? offsetof(sqlite3_io_methods, xFetch)
                                                    : offsetof(sqlite3_io_methods, xShmMap);
  std::memcpy(&methods.io, lower, length);
  methods.io.iVersion = std::min(lower->iVersion, 3);
  methods.io.xClose = close_file;
  methods.io.xFileControl = file_control;
  return methods;
}

MethodTables build_tables(const sqlite3_io_methods* lower, std::size_t state_offset) {
  MethodTables tables{methods_over(lower, state_offset), methods_over(lower, state_offset),
                      methods_over(lower, state_offset), methods_over(lower, state_offset)};
  for (Methods* keyed : {&tables.keyed_not_locked, &tables.keyed_database}) {
    keyed->io.xRead = database_read;
    keyed->io.xWrite = database_write;
    keyed->io.xTruncate = database_truncate;
  }
  for (Methods* tracked : {&tables.plain_database, &tables.keyed_not_locked}) {
    tracked->io.xLock = database_lock;
    tracked->io.xUnlock = database_unlock;
  }
  sqlite3_io_methods& companion = tables.keyed_companion.io;
  companion.xRead = companion_read;
  companion.xWrite = companion_write;
  for (Methods* keyed : {&tables.keyed_not_locked, &tables.keyed_database, &tables.keyed_companion}) {
    if (keyed->io.iVersion >= 3) keyed->io.xFetch = keyed_fetch;
  }
  return tables;
}

const MethodTables& tables_for(const sqlite3_io_methods* lower, std::size_t state_offset) {
  static std::mutex mutex;
  static std::deque<MethodTables> built;  // files point to them for the life of the process
  const std::lock_guard lock(mutex);
  const auto found = std::find_if(built.begin(), built.end(), [&](const MethodTables& tables) {
    return tables.plain_database.lower == lower && tables.plain_database.state_offset == state_offset;
  });
  return found != built.end() ? *found : built.emplace_back(build_tables(lower, state_offset));
}

bool is_wrapped_database(sqlite3_file* file) {
  return file->pMethods != nullptr && file->pMethods->xClose == &close_file && state_of(file).role == Role::database;
}

// ---- opening --------------------------------------------------------------

bool starts_with_sqlite_magic(FileState& f) {
  std::uint8_t head[16];
  const int rc = lower_read(f, head, sizeof head, 0);
  return rc != SQLITE_OK || std::equal(sqlite_magic.begin(), sqlite_magic.end(), head);
}

FileState& make_state(CipherVfs& vfs, const MethodTables& tables, sqlite3_file* file, Role role, int flags) {
  auto* state = new (reinterpret_cast<char*>(file) + vfs.state_offset) FileState();
  state->vfs = &vfs;
  state->file = file;
  state->lower = file->pMethods;
  state->tables = &tables;
  state->parameters = vfs.parameters;
  state->role = role;
  state->open_flags = flags;
  return *state;
}

// Undoes an opening that the lower VFS completed.
int refuse_open(sqlite3_file* file, const sqlite3_io_methods* lower, int rc) {
  lower->xClose(file);
  file->pMethods = nullptr;
  return rc;
}

// A journal or WAL takes the keys of its database; one of an unkeyed
// database stays the lower VFS's file. One of an unkeyed database that is
// not a plain SQLite file is refused: replaying it as plaintext would stop
// at the first checksum and lose the rest.
int open_companion(CipherVfs& vfs, const MethodTables& tables, const char* name, sqlite3_file* file, Role role,
                   int flags) {
  const sqlite3_io_methods* lower = file->pMethods;
  sqlite3_file* database = sqlite3_database_file_object(name);
  if (database == nullptr || !is_wrapped_database(database)) return SQLITE_OK;
  FileState& owner = state_of(database);
  if (!owner.codec) return starts_with_sqlite_magic(owner) ? SQLITE_OK : refuse_open(file, lower, SQLITE_CANTOPEN);
  FileState& f = make_state(vfs, tables, file, role, flags);
  const int rc = guarded(
      [&] {
        attach_keys(f, owner.codec->keys());
        return SQLITE_OK;
      },
      SQLITE_NOMEM);
  if (rc != SQLITE_OK) {
    f.~FileState();
    return refuse_open(file, lower, rc);
  }
  file->pMethods = &f.tables->keyed_companion.io;
  return SQLITE_OK;
}

int attach_database(FileState& f, const char* name) {
  f.name = name;
  const char* key_text = name ? sqlite3_uri_parameter(name, "key") : nullptr;
  if (key_text == nullptr) return SQLITE_OK;
  const std::optional<memory::SecretBytes> key = memory::parse_raw_key(key_text);
  if (!key) return SQLITE_CANTOPEN;
  std::string error;
  return set_key(f, *key, error);
}

int open_database(CipherVfs& vfs, const MethodTables& tables, const char* name, sqlite3_file* file, int flags) {
  const sqlite3_io_methods* lower = file->pMethods;
  FileState& f = make_state(vfs, tables, file, Role::database, flags);
  file->pMethods = &f.tables->plain_database.io;
  const int rc = guarded([&] { return attach_database(f, name); }, SQLITE_NOMEM);
  if (rc != SQLITE_OK) {
    f.~FileState();
    return refuse_open(file, lower, rc);
  }
  return SQLITE_OK;
}

// The lower VFS opens its own object at the start of `file`; the database,
// its journal and its WAL then get the layer's methods and state.
int vfs_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  CipherVfs& cipher_vfs = vfs_of(vfs);
  sqlite3_vfs* lower = cipher_vfs.lower;
  const int rc = lower->xOpen(lower, name, file, flags, out_flags);
  const int kind = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL);
  if (rc != SQLITE_OK || kind == 0 || file->pMethods == nullptr) return rc;
  const MethodTables* tables = nullptr;
  const int found = guarded(
      [&] {
        tables = &tables_for(file->pMethods, cipher_vfs.state_offset);
        return SQLITE_OK;
      },
      SQLITE_NOMEM);
  if (found != SQLITE_OK) return refuse_open(file, file->pMethods, found);
  if (kind == SQLITE_OPEN_MAIN_DB) return open_database(cipher_vfs, *tables, name, file, flags);
  return open_companion(cipher_vfs, *tables, name, file, kind == SQLITE_OPEN_WAL ? Role::wal : Role::journal, flags);
}

int register_functions(sqlite3* db, char** /*error*/, const sqlite3_api_routines* /*api*/) {
  return register_sqlcipher_export(db);
}

}  // namespace

void register_vfs(const char* name, const CipherParameters& parameters, bool make_default) {
  if (!parameters.valid()) throw std::invalid_argument("invalid cipher parameters");
  static std::mutex mutex;
  // SQLite keeps pointers to them for the life of the process.
  static std::deque<CipherVfs> registered;
  static std::deque<std::string> names;
  const std::lock_guard lock(mutex);
  if (sqlite3_vfs_find(name) != nullptr) return;
  sqlite3_vfs* lower = sqlite3_vfs_find(nullptr);
  if (lower == nullptr) throw std::runtime_error("no default VFS");
  // A shim finds a file's state through the file's methods, so shims do not
  // stack: over another shim of the layer, the new one takes that one's lower VFS.
  if (lower->xOpen == &vfs_open) lower = vfs_of(lower).lower;
  const std::string& kept_name = names.emplace_back(name);
  CipherVfs& vfs = registered.emplace_back();
  vfs.lower = lower;
  vfs.parameters = parameters;
  vfs.name = kept_name.c_str();
  vfs.state_offset = (static_cast<std::size_t>(lower->szOsFile) + 7) & ~std::size_t{7};
  // The lower VFS's own functions, but for opening: they take the VFS they
  // are called through only for what the copy keeps (its pAppData and
  // mxPathname). Copied as far as the lower VFS's version goes.
  const std::size_t length = lower->iVersion >= 3   ? sizeof(sqlite3_vfs)
                             : lower->iVersion == 2 ? offsetof(sqlite3_vfs, xSetSystemCall)
                                                    : offsetof(sqlite3_vfs, xCurrentTimeInt64);
  std::memcpy(&vfs.base, lower, length);
  vfs.base.iVersion = std::min(lower->iVersion, 3);
  vfs.base.szOsFile = static_cast<int>(vfs.state_offset + sizeof(FileState));
  vfs.base.pNext = nullptr;
  vfs.base.zName = vfs.name;
  vfs.base.xOpen = vfs_open;
  if (sqlite3_vfs_register(&vfs.base, make_default ? 1 : 0) != SQLITE_OK) {
    registered.pop_back();
    names.pop_back();
    throw std::runtime_error("VFS registration failed");
  }
}

void install() {
  static const bool installed = [] {
    register_vfs(vfs_name, CipherParameters::sqlcipher4(), true);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&register_functions));
    return true;
  }();
  (void)installed;
}

}  // namespace local_storage::cipher
