// The installed catalogue's record of an official file asked on demand, and
// the quota of the stored search index blobs.
#include "startup/database.hpp"
#include "references/remote/demand.hpp"
#include "references/remote/sync.hpp"
#include "tests/references/installation_fixture.hpp"
#include "tests/refusal.hpp"

#include <gtest/gtest.h>

#include <span>

namespace demand_test {

using namespace references_testing;
using domain::ErrorKind;
using test_refusals::refusal_of;

// Borrows the text's storage, so the string has to outlive the span; the temporary that install()
// passes lives until its execute call has returned.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The text must parse as RFC 3339, since the result is dereferenced unchecked; hours_from_now
// supplies such text.
common::Timestamp at(const std::string& text) { return *common::parse_rfc3339(text); }

class DemandDescriptor : public testing::Test {
 protected:
  // Writes version and payload straight into state row 1, so no installation runs and no
  // reference_files row comes with the catalogue.
  void install(const reference_protocol::Catalog& catalog) {
    db.execute("UPDATE reference_remote_state SET installed_version=?1, installed_payload=?2 WHERE id=1",
               static_cast<std::int64_t>(catalog.library_version), bytes_of(payload_of(catalog)));
  }
  void record(const std::string& id, const std::string& sha256) {
    db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
               "original_name,notes,created_at) VALUES (?1,'N','T','1','','document','',3,?2,'n.pdf','','t')",
               id, sha256);
  }
  sqlite::Connection db = startup::open_database(":memory:");
};

TEST_F(DemandDescriptor, FindsTheSignedRecordOfAnOfficialFileOrSaysWhy) {
  const reference_protocol::Catalog catalog = installable(3);
  // One instant serves the in-date cases. The catalogue's window runs from 24 hours before it to
  // 30 days after it.
  const common::Timestamp now = at(hours_from_now(0));
  const std::string update = "Mettez à jour le catalogue avant de télécharger ce PDF.";
  // Nothing is installed yet, so the refusal is the bare request to update; the out-of-date cases
  // below get the same sentence with a second one about copies at hand.
  EXPECT_EQ(refusal_of([&] { references::remote::demand::descriptor(db, "official-f-1", now); }),
            std::pair(ErrorKind::Validation, update));

  install(catalog);
  // Row f-1 carries the digest the catalogue lists, f-2 carries 'e' where the catalogue has 'b',
  // and local-f repeats f-1's digest to show that matching bytes do not make a file official.
  record("official-f-1", std::string(64, 'a'));
  record("official-f-2", std::string(64, 'e'));
  record("local-f", std::string(64, 'a'));
  EXPECT_EQ(references::remote::demand::descriptor(db, "official-f-1", now), catalog.documents[0].editions[0].files[0]);

  struct Case {
    const char* id;
    common::Timestamp now;
    std::pair<ErrorKind, std::string> refusal;
  };
  // 24 * 31 = 744 hours lies past the expiry at 720, and -48 lies before the publication at -24.
  // The id f-1 has no row either, yet is answered as not official, while official-f-3, listed in
  // the catalogue but not recorded, ends in the storage error.
  const std::vector<Case> cases = {
      {"official-f-1", at(hours_from_now(24 * 31)),
       {ErrorKind::Validation, update + " Les copies déjà disponibles restent consultables."}},
      {"official-f-1", at(hours_from_now(-48)),  // before its publication
       {ErrorKind::Validation, update + " Les copies déjà disponibles restent consultables."}},
      {"local-f", now,
       {ErrorKind::Validation, "Ce fichier n’appartient pas au catalogue officiel installé. Restaurez la copie "
                               "locale ou mettez le catalogue à jour."}},
      {"f-1", now,
       {ErrorKind::Validation, "Ce fichier n’appartient pas au catalogue officiel installé. Restaurez la copie "
                               "locale ou mettez le catalogue à jour."}},
      {"official-f-2", now, {ErrorKind::Validation, "Empreinte différente du catalogue signé. Téléchargement refusé."}},
      {"official-f-3", now, {ErrorKind::Storage, "Impossible d’effectuer cette opération. Réessayez."}},  // no row
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal_of([&] { references::remote::demand::descriptor(db, c.id, c.now); }), c.refusal) << c.id;
}

// The quota counts what is stored before the run and what the run adds;
// a blob already stored adds nothing.
TEST(IndexQuota, AllowsExactlyTheQuotaAndNotOneByteMore) {
  sqlite::Connection db = startup::open_database(":memory:");
  const std::uint64_t kept = references::remote::index_quota_bytes - 10;
  db.execute("INSERT INTO reference_search_blobs VALUES('earlier', zeroblob(?1))", static_cast<std::int64_t>(kept));
  // Built after the 'earlier' row so that its bytes are in the starting count: 10 bytes are left,
  // then 6 after the first "four".
  references::remote::IndexQuota quota(db);
  quota.store(db, "four", "1234");
  quota.store(db, "four", "1234");  // already stored: not counted twice
  const std::string full = "Quota des index locaux atteint (256 Mo).";
  // 7 bytes do not fit in the 6 left, and the refused blob must not be counted, or the 6 bytes
  // stored next would be refused too.
  EXPECT_EQ(refusal_of([&] { quota.store(db, "seven", "1234567"); }), std::pair(ErrorKind::Validation, full));
  quota.store(db, "six", "123456");
  EXPECT_EQ(db.query_int("SELECT sum(length(payload)) FROM reference_search_blobs"),
            static_cast<std::int64_t>(references::remote::index_quota_bytes));
  EXPECT_EQ(refusal_of([&] { quota.store(db, "one", "1"); }), std::pair(ErrorKind::Validation, full));
  EXPECT_EQ(refusal_of([&] { references::remote::IndexQuota(db).store(db, "one", "1"); }),
            std::pair(ErrorKind::Validation, full));
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_search_blobs"), 3);
}

}  // namespace demand_test
