/*
 * Fills a fixed buffer on the receiving thread while a worker hashes the part already published.
 * append copies bytes before it publishes the new count under the mutex, and the worker reads only
 * below that count. sha256_hex publishes the rest and joins the worker before reading the digest,
 * so it can be called only once.
 */
#include "references/remote/received_object.hpp"

#include <cstring>
#include <stdexcept>

namespace references::remote::transfer {
namespace {

// The digest is woken once this much more has arrived, not at every chunk.
constexpr std::size_t wake_every = 1u << 20;

}  // namespace

ReceivedObject::ReceivedObject(std::size_t capacity)
    : data_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      capacity_(capacity),
      worker_([this](std::stop_token stop) { digest(stop); }) {}

void ReceivedObject::append(std::span<const std::uint8_t> bytes) {
  // Written as a subtraction, which cannot wrap since size_ never exceeds capacity_; a sum could
  // overflow.
  if (bytes.size() > capacity_ - size_) throw std::length_error("more bytes than the object holds");
  std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    wake = size_ - published_ >= wake_every;
    if (wake) published_ = size_;
  }
  if (wake) more_.notify_one();
}

std::string ReceivedObject::sha256_hex() {
  {
    const std::lock_guard lock(mutex_);
    published_ = size_;
    complete_ = true;
  }
  more_.notify_one();
  worker_.join();
  return sha256_.hex();
}

void ReceivedObject::digest(const std::stop_token& stop) {
  std::size_t hashed = 0;
  std::unique_lock lock(mutex_);
  while (more_.wait(lock, stop, [&] { return published_ > hashed || complete_; })) {
    const std::size_t ready = published_;
    const bool last = complete_;
    // Hashing runs unlocked so that append need not wait for it. The bytes below ready are already
    // written and the buffer never moves.
    lock.unlock();
    sha256_.update({data_.get() + hashed, ready - hashed});
    hashed = ready;
    if (last) return;
    lock.lock();
  }
}

}  // namespace references::remote::transfer
