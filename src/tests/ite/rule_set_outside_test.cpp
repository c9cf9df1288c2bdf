// The program's side of the rule set's outside check (outside/check_rule_set.py):
// skipped unless CORVANTILE_ITE_RULE_SET_OUT names a file, into which the
// document compiled into the program is written as it is.
#include "ite/rule_set.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace rule_set_outside_test {

TEST(IteRuleSetOutside, WritesTheEmbeddedDocument) {
  const char* path = std::getenv("CORVANTILE_ITE_RULE_SET_OUT");
  if (path == nullptr) GTEST_SKIP() << "run by check_rule_set.py";
  std::ofstream out(path, std::ios::binary);
  const std::string_view document = ite::rule_set_document();
  out.write(document.data(), static_cast<std::streamsize>(document.size()));
  ASSERT_TRUE(out.good());
}

}  // namespace rule_set_outside_test
