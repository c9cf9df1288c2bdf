// The printable form of a material request, template "ns1-a4-6": on every
// page a header (title, kind, revision, local date, reference) and a footer
// "Corvantile Studio | Révision r | p/N"; the request's header fields in
// boxes, its comment, the table of requested materials, and a traceability
// section naming each catalogue version used, on pages of its own.
//
//   const std::string pdf = ns1::pdf::render(request, snapshots, /*draft=*/false);
//
// Refusals: Validation "Choisissez au moins une colonne PDF" and "Caractère
// absent de la police locale : …"; Storage "Police PDF locale indisponible",
// "Police PDF absente" and "Génération PDF impossible". Nothing is stored.
#pragma once

#include "ns1/pdf/text.hpp"
#include "ns1/records.hpp"

#include <string>
#include <vector>

namespace ns1::pdf {

/// The PDF file of `request`, one snapshot per line in line order.
std::string render(const Request& request, const std::vector<Snapshot>& snapshots, bool draft);

/// The drawn pages joined into a file on the embedded template; each page
/// gets its footer here.
std::string assemble(std::vector<Page> pages, double width, double height, std::int64_t revision);

}  // namespace ns1::pdf
