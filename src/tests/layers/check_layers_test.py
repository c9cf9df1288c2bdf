"""scripts/check-layers on small trees: what it refuses and what it lets pass."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1)

LAYERS = """
layer 1 foundation
layer 2 areas areas
layer 3 top
base 1
alpha 2
beta 2
top 3
"""


def run(files, layers=LAYERS, *options):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as file:
                file.write(text)
        with open(os.path.join(root, "src", "LAYERS"), "w", encoding="utf-8") as file:
            file.write(layers)
        done = subprocess.run([sys.executable, CHECK, "--root", root, *options], capture_output=True, text=True)
        return done.returncode, done.stdout


BASE = {"base/b.hpp": "", "alpha/a.hpp": "", "beta/b.hpp": "", "beta/fuzz/f.hpp": "", "top/t.cpp": ""}


class CheckLayers(unittest.TestCase):
    def test_includes(self):
        cases = [
            # (file, its text, extra LAYERS lines, the fault expected or None)
            ("top/t.cpp", '#include "alpha/a.hpp"\n#include "base/b.hpp"\n', "", None),
            ("alpha/a.cpp", '#include "base/b.hpp"\n#include <vector>\n', "", None),
            ("base/b.cpp", '#include "alpha/a.hpp"\n', "", "base (layer 1) climbs to alpha (layer 2)"),
            ("base/b.cpp", '  #  include <top/t.cpp>\n', "", "base (layer 1) climbs to top (layer 3)"),
            ("alpha/a.cpp", '#include "beta/b.hpp"\n', "", "LAYERS names no edge alpha -> beta"),
            ("alpha/a.cpp", '#include "beta/b.hpp"\n', "edge alpha -> beta\n", None),
            ("base/b.cpp", '#include "alpha/a.hpp"\n', "allow base -> alpha\n", None),
            ("base/b.cpp", "", "allow base -> alpha\n", "allows base -> alpha, which no include takes any more"),
            # Beside the including file first, as the compiler looks.
            ("base/sub/c.cpp", '#include "../../alpha/a.hpp"\n', "", "climbs to alpha"),
            ("top/d.cpp", '#include "t.cpp"\n', "", None),
            ("other/o.cpp", "", "", "src/other/o.cpp: in no folder that LAYERS names"),
            ("alpha/a.cpp", '#include "beta/fuzz/f.hpp"\n', "", "includes beta/fuzz/f.hpp, a test or fuzz file"),
            # Tests and fuzz targets are outside the layers.
            ("base/tests/x.cpp", '#include "top/t.cpp"\n', "", None),
            ("base/fuzz/x.cpp", '#include "top/t.cpp"\n', "", None),
        ]
        for path, text, extra, fault in cases:
            with self.subTest(path=path, text=text, extra=extra):
                code, output = run({**BASE, path: text}, LAYERS + extra)
                if fault is None:
                    self.assertEqual((code, output), (0, ""))
                else:
                    self.assertEqual(code, 1)
                    self.assertIn(fault, output)

    def test_a_folder_without_sql_refuses_statements_and_transactions(self):
        cases = [
            ('auto done = db.exec("SELECT id FROM t");\n', "top/t.cpp:1: holds SQL (SELECT)"),
            ('int x;\nsqlite::Transaction transaction(db);\n', "top/t.cpp:2: holds SQL (Transaction)"),
            ("sqlite3_step(statement);\n", "holds SQL (sqlite3_)"),
            ('db.exec("select id "\n        "from t");\n', "top/t.cpp:1: holds SQL (select)"),
            ('db.exec(R"(delete from t)");\n', "holds SQL (delete)"),
            ('db.exec("Update t Set a = 1");\n', "holds SQL (Update)"),
            ("store::save(db, sheet);  // selects nothing itself\n", None),
            ("// select the sheet from the list, then update the store\n", None),
            ('log("the update pause is over");\n', None),
        ]
        for text, fault in cases:
            with self.subTest(text=text):
                code, output = run({**BASE, "top/t.cpp": text}, LAYERS + "no_sql top\n")
                if fault is None:
                    self.assertEqual((code, output), (0, ""))
                else:
                    self.assertEqual(code, 1)
                    self.assertIn(fault, output)
        # Only the folders named: the same text elsewhere passes.
        self.assertEqual(run({**BASE, "alpha/a.cpp": 'db.exec("DELETE FROM t");\n'}, LAYERS + "no_sql top\n"), (0, ""))

    def test_a_table_is_written_by_its_owner_only(self):
        owners = LAYERS + "owns alpha t u\nowns beta v\nowns top w\nmigrations base/schema.cpp\n"
        cases = [
            # (file, its text, extra LAYERS lines, the fault expected or None)
            ("alpha/a.cpp", 'db.exec("INSERT INTO t(a) VALUES(1)");\n', "", None),
            ("alpha/sub/a.cpp", 'db.exec("delete from u where a = 1");\n', "", None),
            ("beta/b.cpp", 'db.exec("SELECT a FROM t");\n', "", None),
            ("beta/b.cpp", 'db.exec("INSERT INTO v(a) VALUES(1) ON CONFLICT(a) DO UPDATE SET a = 2");\n', "", None),
            ("beta/b.cpp", '// the store will delete from t what it holds\n', "", None),
            ("base/schema.cpp", 'db.exec("UPDATE t SET a = 1");\n', "", None),
            ("beta/tests/b.cpp", 'db.exec("DELETE FROM t");\n', "", None),
            ("beta/b.cpp", 'db.exec("INSERT INTO t(a) VALUES(1)");\n', "", "src/beta/b.cpp:1: writes t, which alpha owns"),
            ("beta/b.cpp", 'int x;\ndb.exec("insert or replace into main.t(a) "\n  "values(1)");\n', "",
             "src/beta/b.cpp:2: writes t, which alpha owns"),
            ("beta/b.cpp", 'db.exec("Replace Into u(a) VALUES(1)");\n', "", "writes u, which alpha owns"),
            ("beta/b.cpp", 'db.exec(R"sql(update  t\n set a = 1)sql");\n', "", "writes t, which alpha owns"),
            ("beta/b.cpp", 'db.exec("DELETE " /* all */ "FROM u");\n', "", "writes u, which alpha owns"),
            ("base/b.cpp", 'db.exec("UPDATE OR IGNORE w SET a = 1");\n', "", "writes w, which top owns"),
            # What SQLite lets stand between an UPDATE's table and its SET.
            ("beta/b.cpp", 'db.exec("UPDATE t NOT INDEXED SET a = 1");\n', "", "writes t, which alpha owns"),
            ("beta/b.cpp", 'db.exec("update u indexed by u_a set a = 1");\n', "", "writes u, which alpha owns"),
            ("beta/b.cpp", 'db.exec("UPDATE t AS old SET a = old.a + 1");\n', "", "writes t, which alpha owns"),
            ("beta/b.cpp", 'db.exec("UPDATE u x NOT INDEXED SET a = 1");\n', "", "writes u, which alpha owns"),
            ("top/t.cpp", 'db.exec("DELETE FROM x");\n', "", "writes x, which no 'owns' line of LAYERS names"),
            ("beta/b.cpp", 'db.exec("DELETE FROM t");\n', "allow_write beta t\n", None),
            ("beta/b.cpp", "", "allow_write beta t\n", "allows beta to write t, which it no longer writes"),
            ("beta/b.cpp", 'db.exec("DELETE FROM t");\ndb.exec("delete from u");\n', "allow_write beta t u\n", None),
            ("beta/b.cpp", 'db.exec("DELETE FROM t");\n', "allow_write beta t u\n",
             "allows beta to write u, which it no longer writes"),
            # A table name the code appends: the tables its lists name are written.
            ("beta/b.cpp", 'Rows rows[] = {{"v", "a=?1"},\n  {"t",\n   "a=?1"}};\nfor (Row r : rows)\n'
             '  db.exec("DELETE FROM " + r.name + " WHERE " + r.rows);\n', "", "src/beta/b.cpp:2: writes t, which alpha owns"),
            ("beta/b.cpp", 'Rows rows[] = {{"v", "a=?1"}, {"x", "a"}};\ndb.exec("Insert Or Ignore Into " + rows[0].name);\n',
             "", None),
            ("beta/b.cpp", 'Rows rows[] = {{"t", "a=?1"}};\ndb.exec("SELECT a FROM " + rows[0].name);\n', "", None),
            ("beta/b.cpp", 'Rows rows[] = {{"t", "a=?1"}};\nsend({"action", "update"});\n', "", None),
            # The name bare, quoted, bracketed, built by the code: a write whose table cannot be read fails.
            ("beta/b.cpp", 'db.exec("DELETE FROM \\"t\\" WHERE a = 1");\n', "", "writes t, which alpha owns"),
            ("beta/b.cpp", 'db.exec(R"(UPDATE main."u" AS x SET a = 1)");\n', "", "writes u, which alpha owns"),
            ("beta/b.cpp", 'db.exec("INSERT INTO [t](a) VALUES(1)");\n', "", "writes t, which alpha owns"),
            ("beta/b.cpp", 'db.exec("delete from `T`");\n', "", "writes t, which alpha owns"),
            ("beta/b.cpp", 'db.exec(fmt::format("DELETE FROM {} WHERE a = ?1", "t"));\n', "",
             "src/beta/b.cpp:1: writes t, which alpha owns"),
            ("beta/b.cpp", 'void set(Db& db, std::string_view name) {\n'
             '  db.exec(std::format("UPDATE {0} SET a = ?1", name));\n}\n', "",
             "src/beta/b.cpp:2: writes a table whose name the code builds (UPDATE {0} SET ...)"),
            ("beta/b.cpp", 'void add(Db& db, std::string_view name) {\n'
             '  db.exec("INSERT INTO " + std::string(name) + "(a) VALUES(1)");\n}\n', "",
             "src/beta/b.cpp:2: writes a table whose name the code builds (INSERT INTO ...)"),
            ("beta/b.cpp", 'db.exec("DELETE FROM main." + name);\n', "", "writes a table whose name the code builds"),
            ("beta/b.cpp", 'db.exec(fmt::format("DELETE FROM {} WHERE a = ?1", "v"));\n', "", None),
            ("beta/b.cpp", 'log(fmt::format("the {} update is over", name));\n', "", None),
            # A copy into an attached database builds the copy's table names.
            ("beta/b.cpp", 'db.exec("INSERT INTO copy." + name + " SELECT * FROM main." + name);\n',
             "copies beta/b.cpp\n", None),
            ("beta/b.cpp", "", "copies beta/gone.cpp\n", "names the copy beta/gone.cpp"),
            ("beta/b.cpp", "", "migrations beta/gone.cpp\n", "names the migrations beta/gone.cpp"),
        ]
        for path, text, extra, fault in cases:
            with self.subTest(path=path, text=text, extra=extra):
                code, output = run({**BASE, "base/schema.cpp": "", path: text}, owners + extra)
                if fault is None:
                    self.assertEqual((code, output), (0, ""))
                else:
                    self.assertEqual(code, 1)
                    self.assertIn(fault, output)

    def test_a_helper_writes_for_the_owners_layers_names(self):
        # base/rows writes the tables handed to it: alpha's t and beta's v.
        helper = {"base/rows.hpp": "namespace base::rows { struct Table { const char* name; const char* key; }; }\n",
                  "base/rows.cpp": '#include "base/rows.hpp"\n'
                                   'void erase(Db& db, const Table& table) {\n'
                                   '  db.exec("DELETE FROM " + std::string(table.name) + " WHERE id=?1");\n}\n'}
        owners = (LAYERS + "owns alpha t u\nowns beta v\n"
                  "writes_for base/rows alpha t\nwrites_for base/rows beta v\n")
        hands_t = '#include "base/rows.hpp"\nconstexpr base::rows::Table table{"t", "id"};\n'
        hands_v = 'base::rows::erase(db, {.name = "v", .key = "id"});\n'
        cases = [
            # (files, extra LAYERS lines, the fault expected or None)
            ({"alpha/a.cpp": hands_t, "beta/b.cpp": hands_v}, "", None),
            ({"alpha/a.cpp": hands_t, "beta/b.cpp": hands_v + 'send({"u", count});\n'}, "", None),
            # Another area's table, or an owner's table no line names.
            ({"alpha/a.cpp": hands_t, "beta/b.cpp": hands_v + 'base::rows::erase(db, {"t", "id"});\n'}, "",
             "src/beta/b.cpp:2: hands t to base/rows"),
            ({"alpha/a.cpp": hands_t + 'base::rows::erase(db, {"u", "id"});\n', "beta/b.cpp": hands_v}, "",
             "src/alpha/a.cpp:3: hands u to base/rows"),
            ({"alpha/a.cpp": '#include "base/rows.hpp"\nconst Table table{"u", "id"};\n', "beta/b.cpp": hands_v}, "",
             "src/alpha/a.cpp:2: hands u to base/rows"),
            # A line that nothing uses any more, a helper that is gone.
            ({"alpha/a.cpp": "", "beta/b.cpp": hands_v}, "", "lets base/rows write t for alpha, which hands it no t"),
            ({"alpha/a.cpp": hands_t, "beta/b.cpp": hands_v}, "writes_for base/gone beta v\n",
             "names the helper base/gone"),
        ]
        for files, extra, fault in cases:
            with self.subTest(files=files, extra=extra):
                code, output = run({**BASE, **helper, **files}, owners + extra)
                if fault is None:
                    self.assertEqual((code, output), (0, ""))
                else:
                    self.assertEqual(code, 1)
                    self.assertIn(fault, output)
        # Without its lines, the helper's own write fails: the table it writes cannot be read.
        code, output = run({**BASE, **helper}, LAYERS + "owns alpha t u\nowns beta v\n")
        self.assertEqual(code, 1)
        self.assertIn("src/base/rows.cpp:3: writes a table whose name the code builds (DELETE FROM ...)", output)

    def test_a_loop_within_a_layer_fails(self):
        files = {**BASE, "base/x.cpp": '#include "more/m.hpp"\n', "more/m.hpp": '#include "base/b.hpp"\n'}
        code, output = run(files, LAYERS + "more 1\n")
        self.assertEqual(code, 1)
        self.assertIn("folders in a loop: base, more", output)

    def test_a_longer_folder_takes_its_own_layer(self):
        files = {**BASE, "alpha/run/r.cpp": '#include "beta/b.hpp"\n', "base/b.cpp": '#include "alpha/a.hpp"\n'}
        code, output = run(files, LAYERS + "alpha/run 3\n")
        self.assertEqual(code, 1)
        self.assertNotIn("alpha/run", output)
        self.assertIn("base (layer 1) climbs to alpha (layer 2)", output)

    def test_unreadable_layers_are_refused(self):
        for extra, message in [("alpha 1\n", "alpha is named twice"), ("gamma 7\n", "layer 7, which no 'layer' line"),
                               ("edge alpha -> gamma\n", "names gamma, which has no layer"),
                               ("alpha beta gamma\n", "cannot read"),
                               ("no_sql gamma\n", "no_sql names gamma, which has no layer"),
                               ("owns alpha t\nowns beta t\n", "t is owned twice"),
                               ("owns gamma t\n", "gamma owns t, and has no layer"),
                               ("owns alpha t\nallow_write beta s\n", "a table nobody owns"),
                               ("owns alpha t\nwrites_for base beta t\n", "beta owns no table t")]:
            with self.subTest(extra=extra):
                code, output = run(BASE, LAYERS + extra)
                self.assertNotEqual(code, 0)

    def test_the_graph_counts_loops_and_arrows_back_up(self):
        files = {"a/a.hpp": '#include "b/b.hpp"\n', "b/b.hpp": '#include "c/c.hpp"\n', "c/c.hpp": '#include "a/a.hpp"\n',
                 "d/d.cpp": '#include "a/a.hpp"\n', "root.hpp": '#include "d/d.cpp"\n'}
        code, output = run(files, "", "--graph")
        self.assertEqual(code, 0)
        self.assertIn("5 folders on 5 levels, 5 arrows, 1 back up", output)
        self.assertIn("loop of 3 folders (3 arrows): a, b, c", output)
        self.assertIn("folders in a loop: 3", output)


if __name__ == "__main__":
    unittest.main()
