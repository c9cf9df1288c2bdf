#include "cloud/companies/shared_company.hpp"

namespace cloud::companies {

const common::Record<SharedCompany>& SharedCompany::record() {
  static const common::Record<SharedCompany> record{"SharedCompany", {
      common::required("id", &SharedCompany::id),
      common::required("name", &SharedCompany::name),
      common::required("owner", &SharedCompany::owner),
      common::required("revision", &SharedCompany::revision),
      common::required("deleted", &SharedCompany::deleted),
      common::optional("logoHash", &SharedCompany::logo_hash),
      common::optional("logo", &SharedCompany::logo),
  }, common::UnknownFields::ignored};
  return record;
}

}  // namespace cloud::companies
