// The user's JSON form and the reading of roles.
#include "domain/user.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace user_test {

using domain::Role;
using domain::User;

TEST(User, WritesAbsentLibraryRightsAsNull) {
  const User local{"u1", "Jean", "DUPONT", "jdupont", Role::technician, std::nullopt};
  EXPECT_EQ(common::to_text(local),
            R"({"id":"u1","firstName":"Jean","lastName":"DUPONT","username":"jdupont","role":"technician","libraryRights":null})");
  User central = local;
  // A present but default DocumentaryRights writes four false flags, not null, so an absent value
  // and an all-false one stay distinct in the text and in comparison.
  central.library_rights = identity_protocol::DocumentaryRights{};
  EXPECT_EQ(common::to_text(central),
            R"({"id":"u1","firstName":"Jean","lastName":"DUPONT","username":"jdupont","role":"technician","libraryRights":{"procedures":false,"ns1":false,"references":false,"knowledge":false}})");
  EXPECT_NE(local, central);
  // Going through to_value yields the keys in alphabetical order, firstName before id, while
  // to_text keeps id first. The same user therefore has two texts, which must not be compared with
  // each other.
  EXPECT_EQ(common::write_json(common::to_value(local)),
            R"({"firstName":"Jean","id":"u1","lastName":"DUPONT","libraryRights":null,"role":"technician","username":"jdupont"})");
}

TEST(Role, ReadsItsTextOrASingleMemberObject) {
  EXPECT_EQ(common::from_text<Role>(R"("admin")"), Role::admin);
  EXPECT_EQ(common::from_text<Role>(R"({"reader":null})"), Role::reader);
  EXPECT_EQ(common::from_value<Role>(nlohmann::json("technician")), Role::technician);
  // A try block rather than EXPECT_THROW, because the message is checked too. Matching is
  // case-sensitive: "Admin" is no variant.
  try {
    common::from_value<Role>(nlohmann::json("Admin"));
    ADD_FAILURE() << "a capitalised role was read";
  } catch (const common::ReadError& error) {
    EXPECT_STREQ(error.what(), "unknown variant `Admin`, expected one of `admin`, `technician`, `reader`");
  }
  EXPECT_EQ(common::spelling(Role::technician), "technician");
}

// role_from_column never refuses these texts: "Admin", which from_value rejects with a ReadError,
// is read here as reader, and so is the empty text.
TEST(Role, StoredTextsOtherThanTheTwoWritingRolesAreReaders) {
  EXPECT_EQ(domain::role_from_column("admin"), Role::admin);
  EXPECT_EQ(domain::role_from_column("technician"), Role::technician);
  for (const char* other : {"reader", "Admin", "superuser", ""}) EXPECT_EQ(domain::role_from_column(other), Role::reader) << other;
}

}  // namespace user_test
