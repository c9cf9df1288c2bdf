// The project access page and its decisions as read from the central
// service, and the request as written.
#include "sync_protocol/project_access.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

namespace project_access_test {

using sync_protocol::ProjectAccessDecision;
using sync_protocol::ProjectAccessPage;

// The id in lower case, the form in which ids are written back. The page test splices it into text
// that must come back byte for byte, so an upper-case letter here would break that comparison.
constexpr const char* p = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(ProjectAccessDecision, RoleIsOptionalInObjectAndArrayForms) {
  // Each row pairs an input with the text it is written back as, or with its error. The first row
  // has its members out of order and an upper-case id, and comes back in fixed order, in lower
  // case and with a null role. An array may stop after two elements because only the role is
  // optional. The expected text `?` stands for an error whose wording is left open.
  const roads::Case cases[] = {
      {R"({"allowed":true,"projectId":"0F8FAD5B-D9CB-469F-A165-70867728950E"})",
       R"({"projectId":"0f8fad5b-d9cb-469f-a165-70867728950e","allowed":true,"role":null})"},
      {R"({"projectId":"0f8fad5b-d9cb-469f-a165-70867728950e","allowed":false,"role":null})",
       R"({"projectId":"0f8fad5b-d9cb-469f-a165-70867728950e","allowed":false,"role":null})"},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e",true])",
       R"({"projectId":"0f8fad5b-d9cb-469f-a165-70867728950e","allowed":true,"role":null})"},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e",true,"agent"])",
       R"({"projectId":"0f8fad5b-d9cb-469f-a165-70867728950e","allowed":true,"role":"agent"})"},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e"])",
       "error: invalid length 1, expected struct ProjectAccessDecision with 3 elements"},
      {R"({"projectId":"0f8fad5b-d9cb-469f-a165-70867728950e"})", "error: missing field `allowed`"},
      {R"({"projectId":"0f8fad5b-d9cb-469f-a165-70867728950e","allowed":true,"role":1})",
       "error: invalid type: integer `1`, expected a string"},
      {R"({"projectId":"0f8fad5b-d9cb-469f-a165-70867728950e","allowed":true,"x":1})",
       "error: unknown field `x`, expected one of `projectId`, `allowed`, `role`"},
      {R"({"projectId":"p","allowed":true})", "?"},
      {"true", "error: invalid type: boolean `true`, expected struct ProjectAccessDecision"},
  };
  for (const roads::Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The expected errors name no position, so the answer goes through `without_place` before the
    // comparison.
    const std::string read = roads::without_place(roads::from_text<ProjectAccessDecision>(c.input));
    if (c.expected == "?") {
      EXPECT_NE(read.find("error: "), std::string::npos);
    } else {
      EXPECT_EQ(read, c.expected);
    }
  }
  // Four elements are one more than the struct has. Only the presence of an error is checked, not
  // its wording.
  EXPECT_NE(roads::from_text<ProjectAccessDecision>(
                R"(["0f8fad5b-d9cb-469f-a165-70867728950e",true,"agent",1])").find("error: "),
            std::string::npos);
}

TEST(ProjectAccessPage, EverySevenMembersAreRequiredAndTimesAreIntegers) {
  // Holds the first three of the seven members and ends in a comma, so each case supplies the
  // remaining members and the closing brace.
  const std::string head = R"({"organizationId":")" + std::string(p) + R"(","accountId":")" + p +
                           R"(","authorizationRevision":3,)";
  const std::string good = head + R"("issuedAt":10,"expiresAt":20,"canCreateProjects":true,"decisions":[]})";
  // Input and output are compared as they stand, so `good` has to list its members in the order in
  // which they are written.
  EXPECT_EQ(roads::from_text<ProjectAccessPage>(good), good);
  // The order matters, since entries 0 and 7 are picked out by index below. 9223372036854775808 is
  // 2^63, one more than a signed 64-bit integer can hold. The last entry is the array form with
  // six of its seven elements.
  const std::string refused[] = {
      head + R"("issuedAt":10,"expiresAt":20,"decisions":[]})",
      head + R"("issuedAt":10,"expiresAt":20,"canCreateProjects":true,"decisions":[],"more":1})",
      head + R"("issuedAt":1.5,"expiresAt":20,"canCreateProjects":true,"decisions":[]})",
      head + R"("issuedAt":"10","expiresAt":20,"canCreateProjects":true,"decisions":[]})",
      head + R"("issuedAt":9223372036854775808,"expiresAt":20,"canCreateProjects":true,"decisions":[]})",
      head + R"("issuedAt":10,"expiresAt":20,"canCreateProjects":true,"decisions":[{"projectId":"x"}]})",
      good + " x",
      R"([")" + std::string(p) + R"(",")" + p + R"(",3,10,20,true])",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    // With a start position of 0, `rfind` can match only at the beginning, which makes this a
    // prefix test.
    EXPECT_EQ(roads::from_text<ProjectAccessPage>(text).rfind("error: ", 0), 0u);
  }
  EXPECT_EQ(roads::without_place(roads::from_text<ProjectAccessPage>(refused[0])),
            "error: missing field `canCreateProjects`");
  EXPECT_EQ(roads::without_place(roads::from_text<ProjectAccessPage>(refused[7])),
            "error: invalid length 6, expected struct ProjectAccessPage with 7 elements");
}

}  // namespace project_access_test
