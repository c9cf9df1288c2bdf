// The bytes of an object as a download receives them, hashed with SHA-256
// on a thread of their own while more arrive.
//
//   ReceivedObject received(entry.size);
//   received.append(prefix_read_back);  // a resumed partial file
//   received.append(chunk);              // each chunk, as it comes
//   if (received.sha256_hex() == entry.sha256) ...  // waits for the digest
#pragma once

#include "common/hash.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

namespace references::remote::transfer {

class ReceivedObject {
 public:
  /// Room for `capacity` bytes, which append never exceeds.
  explicit ReceivedObject(std::size_t capacity);
  ReceivedObject(const ReceivedObject&) = delete;
  ReceivedObject& operator=(const ReceivedObject&) = delete;
  /// Stops the digest where it is.
  ~ReceivedObject() = default;

  /// Throws std::length_error past the capacity.
  void append(std::span<const std::uint8_t> bytes);
  std::size_t size() const noexcept { return size_; }
  std::span<const std::uint8_t> bytes() const noexcept { return {data_.get(), size_}; }
  /// The SHA-256 of everything appended; no append may follow.
  std::string sha256_hex();

 private:
  void digest(const std::stop_token& stop);

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_;
  std::size_t size_ = 0;           // the receiving thread's count
  std::size_t published_ = 0;      // the count the digest may read, under mutex_
  bool complete_ = false;          // under mutex_
  std::mutex mutex_;
  std::condition_variable_any more_;
  common::Sha256Stream sha256_;
  std::jthread worker_;  // last: it starts once the rest is built
};

}  // namespace references::remote::transfer
