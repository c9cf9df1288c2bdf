// The documents of a collection as its title-block pages give them: a
// `Garde` per document with the `Line`s it lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace collection {

/// One item a document lists.
struct Line {
  std::string designation;
  std::string code;     // a document code, or a folio number for a "document"
  std::string marque;   // "+", "=", "" (not marked) or "?" (mark not read)
  friend bool operator==(const Line&, const Line&) = default;
};

/// One document of the collection, from its title-block pages.
struct Garde {
  std::vector<std::uint32_t> pages;  // never empty; the first is where it was first seen
  std::string nature;
  std::string code;  // never empty
  std::string titre;
  std::string indice;
  std::string date;
  std::vector<Line> lignes;
  friend bool operator==(const Garde&, const Garde&) = default;
};

}  // namespace collection
