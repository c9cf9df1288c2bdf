// The counted length of a compact text against the text the writer makes.
#include "common/record_length.hpp"

#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace record_length_test {

struct Leaf {
  std::string text;
  std::optional<double> number;
  std::vector<std::int64_t> integers;
  static const common::Record<Leaf>& record();
};

const common::Record<Leaf>& Leaf::record() {
  static const common::Record<Leaf> record{"Leaf", {
      common::required("te\"xt", &Leaf::text),
      common::optional("number", &Leaf::number),
      common::defaulted("integers", &Leaf::integers).omit_when_empty(),
  }};
  return record;
}

struct Tree {
  std::vector<Leaf> leaves;
  std::map<std::string, std::vector<std::string>> flags;
  bool done = false;
  nlohmann::json extra;
  std::optional<std::uint64_t> size;
  static const common::Record<Tree>& record();
};

const common::Record<Tree>& Tree::record() {
  static const common::Record<Tree> record{"Tree", {
      common::required("leaves", &Tree::leaves),
      common::defaulted("flags", &Tree::flags),
      common::defaulted("extra", &Tree::extra),
      common::optional("size", &Tree::size).omit_when_empty(),
      common::required("done", &Tree::done),
  }};
  return record;
}

TEST(RecordLength, CountsWhatTheWriterWrites) {
  const std::string every_byte = [] {
    std::string text;
    for (int byte = 0; byte < 256; ++byte) text.push_back(static_cast<char>(byte));
    return text;
  }();
  std::vector<Tree> trees(3);
  trees[1].leaves.push_back({"", std::nullopt, {}});
  trees[1].extra = nullptr;
  Tree& full = trees[2];
  full.leaves = {{every_byte, 0.0, {0, -1, 9, 10, std::numeric_limits<std::int64_t>::min()}},
                 {"é\u2028/", -0.0, {}},
                 {"x", 1e16, {}},
                 {"y", 1.5e-7, {}},
                 {"z", std::numeric_limits<double>::quiet_NaN(), {}},
                 {"w", 123456.789, {}}};
  full.flags["a\nb"] = {"\t", ""};
  full.flags[""] = {};
  full.extra = nlohmann::json::parse(R"({"b":[1,-2,2.5,"s\u0001"],"a":{"c":null,"d":true}})");
  full.size = std::numeric_limits<std::uint64_t>::max();
  full.done = true;
  for (const Tree& tree : trees) EXPECT_EQ(common::text_length(tree), common::to_text(tree).size()) << common::to_text(tree);
  EXPECT_EQ(common::quoted_length(every_byte), common::write_json(every_byte).size());
  EXPECT_EQ(common::text_length(std::string("\"")), 4u);
}

}  // namespace record_length_test
