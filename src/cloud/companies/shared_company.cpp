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

const common::Record<CompanyRevision>& CompanyRevision::record() {
  static const common::Record<CompanyRevision> record{"CompanyRevision", {
      common::required("id", &CompanyRevision::id),
      common::required("revision", &CompanyRevision::revision),
  }, common::UnknownFields::ignored};
  return record;
}

const common::Record<Conflict>& Conflict::record() {
  static const common::Record<Conflict> record{"Conflict", {
      common::required("id", &Conflict::id),
      common::required("name", &Conflict::name),
      common::required("remoteName", &Conflict::remote_name),
      common::required("remoteDeleted", &Conflict::remote_deleted),
  }};
  return record;
}

}  // namespace cloud::companies
