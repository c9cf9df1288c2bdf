// Document: one published revision of a maintenance procedure, with its
// source PDF (Source) and its ordered sections of blocks (Section).
//
// The reader checks form only; every rule on values is the document
// validation's. The array form of a document holds exactly fourteen values,
// of a source or a section exactly three. The compact text, which the
// procedure cache stores and the validation measures, writes the members in
// declaration order with no white space; `publicationMode` is left out when
// absent, `effectiveAt` and `source` are written as null.
//
//   Document d = common::from_text<Document>(text);  // or from_value, from_content
//   append_compact(out, d);                           // common::to_text(d), appended
//
// The procedure cache finds the source PDFs in use by the paths
// `$.source.sha256` of stored documents.
#pragma once

#include "reference_protocol/procedures/block.hpp"

#include "common/record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reference_protocol::procedures {

struct Source {
  std::string sha256;
  std::uint32_t pages = 0;
  std::string name;

  static const common::Record<Source>& record();
  friend bool operator==(const Source& a, const Source& b) { return common::record_equal(a, b); }
};

struct Section {
  std::string id;
  std::string title;
  std::vector<Block> blocks;

  static const common::Record<Section>& record();
  friend bool operator==(const Section& a, const Section& b) { return common::record_equal(a, b); }
};

struct Document {
  std::optional<std::string> publication_mode;  // absent, or "editorial"
  std::uint32_t schema_version = 0;
  std::string procedure_id;
  std::string revision_id;
  std::string reference;
  std::string title;
  std::string version;
  std::string owner;
  bool rights_verified = false;
  std::string distribution;
  std::string family;
  std::optional<std::string> effective_at;
  std::optional<Source> source;
  std::vector<Section> sections;

  static const common::Record<Document>& record();
  friend bool operator==(const Document& a, const Document& b) { return common::record_equal(a, b); }
};

/// Appends the compact text of the document to `out`.
void append_compact(std::string& out, const Document& document);

}  // namespace reference_protocol::procedures
