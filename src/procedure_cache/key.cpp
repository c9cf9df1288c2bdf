// The documentary key setting of the procedure cache.
#include "procedure_cache/key.hpp"

#include "references/remote/documentary_key.hpp"

namespace procedure_cache {

common::VerifyingKey key() {
  auto parsed = common::public_key(references::remote::documentary_key_text());
  if (!parsed) throw invalid_copy();
  return *parsed;
}

}  // namespace procedure_cache
