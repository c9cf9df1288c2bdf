// The codec of a fixed-length list, std::array<M, N>: a JSON array of exactly
// N values. A shorter array is refused with "invalid length K, expected an
// array of N elements" (K the elements given); a longer one as any array
// that goes on past its last expected element (see common/record.hpp).
// Written as a JSON array; equal when the elements are equal in order.
#pragma once

#include "common/record.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace common {

template <class M, std::size_t N>
struct Codec<std::array<M, N>> {
  static void read(Source& source, std::array<M, N>& out) {
    const std::string expected = "an array of " + std::to_string(N) + " elements";
    source.begin_array(expected);
    for (std::size_t i = 0; i < N; ++i) {
      if (!source.next_element())
        source.fail(ReadErrorKind::invalid_length, "invalid length " + std::to_string(i) + ", expected " + expected);
      Codec<M>::read(source, out[i]);
    }
    source.finish_array(N);
  }
  static void write(Sink& sink, const std::array<M, N>& value) {
    sink.begin_array();
    for (const M& element : value) Codec<M>::write(sink, element);
    sink.end_array();
  }
  static bool equal(const std::array<M, N>& a, const std::array<M, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
      if (!Codec<M>::equal(a[i], b[i])) return false;
    return true;
  }
};

}  // namespace common
