// The peak resident memory of this process, from the kernel's own count
// (VmHWM), which a test can set back to what the process holds now:
//
//   peak::reset();
//   run_what_is_measured();
//   const std::size_t peak = peak::memory();  // bytes, 0 when unknown
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace peak {

/// The peak becomes the resident memory of now; false when the kernel
/// cannot be told.
inline bool reset() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  return static_cast<bool>(refs.flush());
}

/// A line "Name:   N kB" of /proc/self/status, in bytes; 0 when missing.
inline std::size_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  while (status >> name) {
    if (name == field) {
      std::size_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    std::getline(status, name);
  }
  return 0;
}

/// The peak resident memory since the start or the last reset, in bytes.
inline std::size_t memory() { return status_bytes("VmHWM:"); }

/// The resident memory of now, in bytes.
inline std::size_t resident() { return status_bytes("VmRSS:"); }

/// The peak of `run` over what the process held before it, in bytes.
template <class Run>
std::size_t growth_of(Run&& run) {
  reset();
  const std::size_t before = resident();
  run();
  // Read once: the reading itself may raise the peak by a page.
  const std::size_t peak = memory();
  return peak - (peak < before ? peak : before);
}

}  // namespace peak
