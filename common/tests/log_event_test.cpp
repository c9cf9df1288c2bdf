// Structured log events: one compact object, members in byte order.
#include "common/log_event.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace log_event_test {

TEST(LogEvent, WritesOneCompactObjectInByteOrder) {
  const nlohmann::json fields = {{"openMs", 12},
                                 {"fileBytes", 4096},
                                 {"geoDuplicatesCleanedAt", nullptr},
                                 {"bytes", nlohmann::json::array({{{"name", "t"}, {"bytes", 10}}})},
                                 {"Zeta", "z"}};
  EXPECT_EQ(common::log_event("storage_open", fields),
            R"({"Zeta":"z","bytes":[{"bytes":10,"name":"t"}],"event":"storage_open","fileBytes":4096,"geoDuplicatesCleanedAt":null,"openMs":12})");
  EXPECT_EQ(common::log_event("storage_cleaned", nlohmann::json::object()), R"({"event":"storage_cleaned"})");
}

TEST(LogEvent, RefusesFieldsOutsideTheConvention) {
  EXPECT_THROW(common::log_event("e", nlohmann::json::array()), std::invalid_argument);
  EXPECT_THROW(common::log_event("e", {{"event", "x"}}), std::invalid_argument);
  EXPECT_THROW(common::log_event("e", {{"ms", 1.5}}), std::invalid_argument);
}

}  // namespace log_event_test
