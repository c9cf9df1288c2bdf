// Drawing a published document's PDF from its data. IteRenderer serves the
// one template, ITE_MAINTENANCE 1.0.5, on the ITE maintenance PDF writer;
// publishing, draft exports and the preview cache call it directly.
//
//   const std::string pdf = documents::IteRenderer().render(data);
//
// Only the inputs and the calculation reach the PDF; a renderer keeps no
// state and may run on any thread.
#pragma once

#include "documents/document_data.hpp"

#include <string>

namespace documents {

class DocumentRenderer {
 public:
  virtual ~DocumentRenderer() = default;
  /// The whole PDF, or an AppError.
  virtual std::string render(const IteDocumentData& data) const = 0;
};

class IteRenderer final : public DocumentRenderer {
 public:
  /// Another template or version: the document failure ("Unknown template");
  /// the writer's own failures unchanged.
  std::string render(const IteDocumentData& data) const override;
};

}  // namespace documents
