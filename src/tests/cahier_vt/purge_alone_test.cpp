// The definitive deletion of a notebook on a workstation working alone: no
// exchange, the notebook and the anomaly sheets drawn from it erased at
// once behind their purge tombstones, and the refusals that erase nothing.
#include "tests/cahier_vt/fixture.hpp"

#include <gtest/gtest.h>

namespace cahier_vt_purge_alone_test {

using namespace cahier_vt_testing;

// Drives cahier_vt_purge on a workstation that no test here binds, so the rows are gone as soon as
// the command returns. Notebooks are seeded with number VT-7 and indice c, which makes VT-7-c the
// confirmation to type. The tests then count the notebooks, sheets and purge rows that remain.
class NotebookPurgeAlone : public NotebookDesk {
 protected:
  std::string seed(const std::string& state) {
    auto record = notebook(admin_);
    record.header.number = "VT-7";
    record.header.indice = "c";
    record.state = state;
    return seed_notebook(record);
  }
  projects_testing::Reply purge(const std::string& id, const std::string& typed) {
    return invoke("cahier_vt_purge", {{"id", id}, {"confirmation", typed}});
  }
  std::int64_t notebooks() { return scalar("SELECT count(*) FROM cahiers_vt"); }
};

TEST_F(NotebookPurgeAlone, TheTypedNumberErasesTheNotebookAndItsSheetsAtOnce) {
  const std::string id = seed("execution");
  execute("INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES('f-1','" + project_ +
          "',1,1,'{\"reserve\":{\"cahierId\":\"" + id + "\"}}','2025-06-01T08:00:00+00:00')");
  // Blanks and tabs around the typed number are ignored: this still matches VT-7-c.
  const auto reply = purge(id, "\t VT-7-c  ");
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_EQ(notebooks(), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM fiches_anomalie"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM cahier_vt_purges WHERE id='" + id + "'"), 1);
  // The sheet was not named in the request; it is found through the notebook id in its payload and
  // gets a purge row of its own.
  EXPECT_EQ(scalar("SELECT count(*) FROM fiche_anomalie_purges WHERE id='f-1'"), 1);
}

TEST_F(NotebookPurgeAlone, RefusalsEraseNothing) {
  const std::string mismatch =
      "Session: Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.";
  const std::string closed =
      "Session: Un cahier clôturé ne peut pas être supprimé : exportez-le pour en garder une trace.";
  const std::string open = seed("preparation");
  struct Case {
    std::string what;
    std::string id;
    std::string typed;
    std::string refusal;
  };
  // The number must match in letter case, with its indice and without inner blanks. The closed and
  // archived notebooks get the right number, so only their state can refuse them. Building the
  // table seeds those two.
  const std::vector<Case> cases = {
      {"another case", open, "VT-7-C", mismatch},
      {"without its indice", open, "VT-7", mismatch},
      {"an inner space", open, "VT-7 -c", mismatch},
      {"closed", seed("closed"), "VT-7-c", closed},
      {"archived", seed("archived"), "VT-7-c", closed},
      {"unknown", "9a4e2f6c-0000-4000-8000-0000000000ff", "VT-7-c", "Validation: Cahier VT introuvable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(purge(c.id, c.typed).refusal(), c.refusal);
  }
  // The open, closed and archived notebooks are all still there.
  EXPECT_EQ(notebooks(), 3);
}

}  // namespace cahier_vt_purge_alone_test
