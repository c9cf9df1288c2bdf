#include "documents/renderer.hpp"

#include "documents/failure.hpp"
#include "ite/maintenance_pdf.hpp"

namespace documents {

std::string IteRenderer::render(const IteDocumentData& data) const {
  if (data.template_id != template_id || data.template_version != template_version) throw fail("Unknown template");
  return ite::maintenance_pdf::render_collection({{data.inputs, data.calculation}});
}

}  // namespace documents
