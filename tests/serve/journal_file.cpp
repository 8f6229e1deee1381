/*
 * Works on the journal's SQLite file through short-lived connections of its own. It runs
 * statements, reads one number, or swaps two indexes' root pages so the jobs key index reads as
 * empty.
 */
#include "journal_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace korund::test {

void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

int64_t SqlNumber(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  // -1 when the query yields no row; open and prepare results are not checked.
  const int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

void EmptyKeyIndex(const std::string& path) {
  // A unique index on the same two columns gives an empty b-tree of the same shape to swap in.
  RunSql(path,
         "CREATE TABLE spare (device TEXT, key TEXT); "
         "CREATE UNIQUE INDEX spare_key ON spare (device, key);");
  const auto root = [&](const char* name) {
    return std::to_string(SqlNumber(
        path, std::string("SELECT rootpage FROM sqlite_schema WHERE name = '") + name + "'"));
  };
  const std::string keys = root("sqlite_autoindex_jobs_1"), spare = root("spare_key");
  // writable_schema allows editing sqlite_schema; exchanging rootpage values points the jobs key
  // index at the empty b-tree and leaves the table's rows whole.
  RunSql(path, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = " + spare +
                   " WHERE name = 'sqlite_autoindex_jobs_1'; UPDATE sqlite_schema SET rootpage = " +
                   keys + " WHERE name = 'spare_key';");
}

}  // namespace korund::test
