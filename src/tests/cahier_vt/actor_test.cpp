// Who acts on a notebook: the bound central account or the local user, and
// the display name written beside it.
#include "cahier_vt/cahier_vt.hpp"
#include "tests/projects/fixture.hpp"
#include "doors/actor.hpp"

#include <vector>

namespace cahier_vt_actor_test {

using projects_testing::Workstation;

// The Workstation fixture supplies the store and the binding; actor_of asks the question the way
// the application does, on an open store connection.
class NotebookActor : public Workstation {
 protected:
  std::string actor_of(const domain::User& user) {
    return state_->with_store("", [&](shell::Store& store) {
      return doors::actor(store.connection, user);
    });
  }
};

TEST_F(NotebookActor, LocalUserUntilBoundThenCentralAccount) {
  // Only the id is set, so the first answer can come from nothing else. The same user is asked
  // again after binding, which alone changes the answer.
  domain::User user;
  user.id = technician_;
  EXPECT_EQ(actor_of(user), technician_);
  bind();
  EXPECT_EQ(actor_of(user), projects_testing::account);
}

TEST(NotebookDisplayName, NamesTrimmedAndJoinedByOneSpace) {
  struct Case {
    std::string first, last, expected;
  };
  // Trimming covers Unicode spaces such as U+00A0 and U+2003, while the U+3000 inside a name is
  // kept. An empty part brings no joining space.
  const std::vector<Case> cases = {
      {"Anne", "Martin", "Anne Martin"},
      {"  Anne \t", " Martin  ", "Anne Martin"},
      {"", "Martin", "Martin"},
      {"Anne", "   ", "Anne"},
      {" ", "", ""},
      {"\u00A0Éloïse\u2003", "de la\u3000Tour", "Éloïse de la\u3000Tour"},
  };
  for (const Case& c : cases) {
    domain::User user;
    user.first_name = c.first;
    user.last_name = c.last;
    EXPECT_EQ(cahier_vt::display_name(user), c.expected) << '[' << c.first << "][" << c.last << ']';
  }
}

}  // namespace cahier_vt_actor_test
