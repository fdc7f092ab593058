/*
 * Checks how registry text becomes records and how a record is found again by key and name. Parse
 * works on a string alone, so the first two tests need no files. The last test writes files and
 * calls LoadRegistry, which fills the store that Registry() returns; its two loads share that
 * store, so their order matters.
 */
#include "programs/lumessa/windows/registry_store.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace lumessa {
namespace {

using testing::ScratchFolder;
using testing::WriteText;

TEST(RegistryStore, ReadsRecordsWithEscapedBytesAndBlanksBetweenItems) {
  // Counts and types are hexadecimal, and `#` with two hex digits stands for one byte that counts
  // once: `000003a#41b` is the three bytes a, A, b. A count of 0 gives an empty item.
  const auto records = RegistryStore::Parse(
      "1 000003a#41b 000004name 000008ABCDEFGH 000002#00z\n"
      "  1f\t0 000005lines 000008abcdefgh 0\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].type, 1u);
  EXPECT_EQ(records[0].key, "aAb");
  EXPECT_EQ(records[0].name, "name");
  EXPECT_EQ(std::string(records[0].stamp.begin(), records[0].stamp.end()), "ABCDEFGH");
  EXPECT_EQ(records[0].data, (std::vector<uint8_t>{0, 'z'}));
  EXPECT_EQ(records[1].type, 0x1fu);
  EXPECT_EQ(records[1].key, "");
  EXPECT_EQ(records[1].name, "lines");
  EXPECT_TRUE(records[1].data.empty());
}

TEST(RegistryStore, OddFilesGiveWhatTheyHold) {
  // A count ends after six hex digits or at the first other character. So in `000003da` the d and
  // a are data, though they are hex digits too, and `0000Cstamp...` counts 12.
  struct Case {
    const char* text;
    size_t records;
    const char* firstData;
  } cases[] = {
      {"", 0, ""},
      {" \n\t \n", 0, ""},
      {"zz 1a", 0, ""},                                        // no type: reading ends
      {"2 000001k 000001n 000008stampxyz 000003da", 1, "da"},  // cut short by the end of the file
      {"2 000001k 000001n 000003abc 000002xy", 1, "xy"},       // a short stamp
      {"2 00001k 00001n 0000Cstampstamp12 00002xy", 1, "xy"},  // a stamp over 8 bytes keeps its first 8
      {"2 000001k 000001n 000003abc 000002 x", 1, " x"},       // blanks inside the counted characters are data
      {"2 k", 1, ""},                                          // no counts: empty items
  };
  for (const Case& c : cases) {
    const auto records = RegistryStore::Parse(c.text);
    ASSERT_EQ(records.size(), c.records) << c.text;
    if (c.records) {
      EXPECT_EQ(std::string(records[0].data.begin(), records[0].data.end()), c.firstData) << c.text;
    }
  }
  const auto longStamp = RegistryStore::Parse("2 00001k 00001n 0000Cstampstamp12 00002xy");
  EXPECT_EQ(std::string(longStamp[0].stamp.begin(), longStamp[0].stamp.end()), "stampsta");
}

TEST(RegistryStore, LoadsTheProgramsFileElseTheUsersAndFindsByKeyAndName) {
  ScratchFolder program, user;
  RegistryStore store;
  // A failed load is reported by the result and leaves the store unloaded.
  EXPECT_FALSE(store.Load(program.File("registry")));
  EXPECT_FALSE(store.Loaded());

  WriteText(user.File("registry"), "4 000005Voice 000004Rate 000008........ 000003175\n");
  LoadRegistry(program.path(), user.path());
  ASSERT_TRUE(Registry().Loaded());
  const auto rate = Registry().Find("Voice", "Rate");
  ASSERT_TRUE(rate);
  EXPECT_EQ(std::string(rate->data.begin(), rate->data.end()), "175");
  EXPECT_FALSE(Registry().Find("Voice", "Pitch"));

  // With a file in both folders the program's is used alone: Rate, found a moment ago, is gone
  // after the second load because the two are not merged.
  WriteText(program.File("registry"), "4 000005Voice 000005Pitch 0 000003150\n");
  LoadRegistry(program.path(), user.path());
  EXPECT_EQ(Registry().Path(), program.File("registry"));
  EXPECT_TRUE(Registry().Find("Voice", "Pitch"));
  EXPECT_FALSE(Registry().Find("Voice", "Rate"));
}

}  // namespace
}  // namespace lumessa
