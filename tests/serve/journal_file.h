// Test helper: the journal's file worked on directly, as another program (or a damaged disk)
// would leave it.
#pragma once

#include <cstdint>
#include <string>

namespace korund::test {

// Runs SQL on the file with a connection of its own; fails the test when SQLite refuses.
void RunSql(const std::string& path, const std::string& sql);
// The first column of the first row of a query (-1 without a row).
int64_t SqlNumber(const std::string& path, const std::string& sql);
// Leaves the index of (device, key) without entries, the table whole: its pages are swapped
// with those of an empty index of the same shape.
void EmptyKeyIndex(const std::string& path);

}  // namespace korund::test
