// The record tables of the mesh imports: records keep their place while the table grows past a chunk, and an emptied
// table fills its old chunks again.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/interchange/chunked_records.h"

namespace {

struct Quad {
  int32_t a, b, c, d;
};

TEST(ChunkedRecords, RecordsStayPutAsTheTableGrowsAndAnEmptiedTableReusesItsChunks) {
  ChunkedRecords<Quad> table;
  ChunkedRecords<Quad>::Append(table, {0, 0, 0, 0});
  const Quad* first = &table[0];
  // Past two chunk boundaries, and past the first growth of the chunk list.
  const int count = 3 * ChunkedRecords<Quad>::kChunkRecords + 5;
  for (int i = 1; i < count; ++i) ChunkedRecords<Quad>::Append(table, {i, -i, 2 * i, 7});
  EXPECT_EQ(table.Count(), count);
  EXPECT_EQ(&table[0], first);
  for (const int i : {1, 16383, 16384, 32768, count - 1}) {
    EXPECT_EQ(table[i].a, i);
    EXPECT_EQ(table[i].b, -i);
    EXPECT_EQ(table[i].c, 2 * i);
  }

  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  ChunkedRecords<Quad>::Append(table, {9, 9, 9, 9});
  EXPECT_EQ(&table[0], first);
  EXPECT_EQ(table[0].a, 9);
  EXPECT_EQ(table.Count(), 1);
}

}  // namespace
