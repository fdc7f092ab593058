#include "core/base/repeated_records.h"

#include <gtest/gtest.h>

namespace {

// Two equal runs and a different one: the first two are written once, with their count, when the third differs;
// the third when the records are flushed; a flush with nothing new writes nothing.
TEST(RepeatedRecords, EqualRunsAreWrittenOnceWithTheirCountWhenARunDiffers) {
  RepeatedRecords records;
  std::vector<std::pair<std::string, RepeatedRecords::Record>> written;
  const RepeatedRecords::Writer write = [&](std::string_view name, const RepeatedRecords::Record& record) {
    written.emplace_back(std::string(name), record);
  };
  const auto run = [&](const std::vector<std::string>& items) {
    records.ClearBatch();
    for (const std::string& item : items) records.Add({{"Item", item}});
    records.Fold("Track", write);
  };
  run({"a", "b"});
  run({"a", "b"});
  EXPECT_TRUE(written.empty());
  run({"c"});
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].first, "Track");
  EXPECT_EQ(written[0].second, (RepeatedRecords::Record{{"Item", "a"}, {"Repeated", "2"}}));
  EXPECT_EQ(written[1].second, (RepeatedRecords::Record{{"Item", "b"}, {"Repeated", "2"}}));
  written.clear();
  records.Fold("Track", write);  // a flush
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].second, (RepeatedRecords::Record{{"Item", "c"}, {"Repeated", "1"}}));
  written.clear();
  records.Fold("Track", write);
  EXPECT_TRUE(written.empty());
}

}  // namespace
