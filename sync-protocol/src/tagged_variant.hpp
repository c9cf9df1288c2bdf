// Reading the alternatives of a tagged variant (the payload, the action of
// an act): the tag's name among the variant's names, and the alternative of
// a given index read from a source or from content kept while the tag was
// still unknown.
#pragma once

#include <common/record.hpp>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sync_protocol::tagged {

/// The index of the tag's name, a string compared exactly with `names`;
/// else the unknown-variant refusal.
inline std::size_t read_name(common::Source& source, std::span<const std::string_view> names) {
  const std::string name = source.read_string("variant identifier");
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  source.fail(common::ReadErrorKind::unknown_variant,
              "unknown variant `" + name + "`, " + common::expected_one_of(names, "variants"));
}

template <class Variant>
class Alternatives {
 public:
  /// Reads alternative `index` of `out` from the source.
  static void read(common::Source& source, std::size_t index, Variant& out) { readers[index](source, out); }

  /// Reads alternative `index` from `kept`; a refusal keeps its own message
  /// and kind, with the place where `source` stands.
  static void read_kept(common::Source& source, std::size_t index, const common::Content& kept, Variant& out) {
    try {
      kept_readers[index](kept, out);
    } catch (const common::ReadError& error) {
      source.fail(error.kind(), error.what());
    }
  }

 private:
  using ReadFn = void (*)(common::Source&, Variant&);
  using KeptReadFn = void (*)(const common::Content&, Variant&);

  template <std::size_t I>
  static void read_one(common::Source& source, Variant& out) {
    common::Codec<std::variant_alternative_t<I, Variant>>::read(source, out.template emplace<I>());
  }
  template <std::size_t I>
  static void read_one_kept(const common::Content& content, Variant& out) {
    out.template emplace<I>(common::from_content<std::variant_alternative_t<I, Variant>>(content));
  }
  template <std::size_t... I>
  static constexpr std::array<ReadFn, sizeof...(I)> all_readers(std::index_sequence<I...>) {
    return {&read_one<I>...};
  }
  template <std::size_t... I>
  static constexpr std::array<KeptReadFn, sizeof...(I)> all_kept_readers(std::index_sequence<I...>) {
    return {&read_one_kept<I>...};
  }

  static constexpr auto readers = all_readers(std::make_index_sequence<std::variant_size_v<Variant>>{});
  static constexpr auto kept_readers = all_kept_readers(std::make_index_sequence<std::variant_size_v<Variant>>{});
};

}  // namespace sync_protocol::tagged
