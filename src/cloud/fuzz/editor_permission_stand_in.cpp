// The fuzz targets reach the project access rules, whose administrator test
// asks the central account for its rights; account/rights.cpp is not linked
// in, and reaching this is a fault of the harness. A target that plays the
// local mode gives its own (ns1/fuzz/change_fuzz.cpp), in its executable,
// which the product library's calls then reach instead of this one.
#include "account/rights.hpp"

namespace account {
void require_editor_permission(const std::string&) { __builtin_trap(); }
}  // namespace account
