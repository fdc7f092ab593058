/*
 * The tests build a small scene in memory, save it, and load bytes into a second scene, `loaded`,
 * whose snapshot or single values are then checked. `Saved` returns the bytes of a real save,
 * while `Records` composes bytes by hand for layouts and damage that a save would not produce.
 * Both kinds go through `LoadBytes`, which reuses the same `loaded`, so what an earlier load left
 * there can matter to a later check.
 */
#include "scene/project/scene_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <random>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "scene/db/node.h"
#include "scene/db/scene.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/scene_snapshot.h"

namespace {

using Result = Scene::LoadResult;

// Writes bare records by hand.
struct Records {
  bool swapped = false;
  std::string bytes = {};

  // The argument's C++ type decides how many bytes are written: 1 takes four, 1.0 takes eight,
  // int16_t(1) takes two. Changing a literal's type therefore shifts every field after it.
  template <class... T>
  Records& Add(T... values) {
    const auto add = [&](auto value) {
      bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
      // Just the value added last is reversed, so the fields keep their order and each one alone
      // changes its byte order.
      if (swapped) std::reverse(bytes.end() - sizeof value, bytes.end());
    };
    (add(values), ...);
    return *this;
  }
};

class SceneFileTest : public testing::Test {
 protected:
  // The slots cover the awkward cases: slot 0 stays empty, 4 has a type number with a made-up
  // payload, 5 has a type but no bytes, and the list in 6 is filled at index 3 with nothing put
  // before it. Later tests rely on these slots and on the text "a text".
  SceneFileTest() {
    scene.NewNodeTab(SCENE);
    scene.PutS("a text", SCENE, 1);
    scene.Put(Vector(1, 2, 3), SCENE, 3);
    scene.PutRaw(DataType{77}, "future", 6, {SCENE, 4});
    scene.PutRaw(DT_TEXTURE, nullptr, 0, {SCENE, 5});
    scene.NewList(TrackerHist{}, SCENE, 6);
    scene.Put(TrackerHist{7, 0.5f, -0.5f, 0.1f}, SCENE, 6, 3);
    scene.NewNodeTab(20);
  }

  std::string Saved(bool compress) {
    EXPECT_EQ(scene.Save(path, compress), std::nullopt);
    return folder.Read("shot.mvi");
  }
  Result LoadBytes(const std::string& bytes) { return loaded.Load(folder.Write("other.mvi", bytes)); }

  ScopedPref stored{Pref::compress, 0};
  TempFolder folder;
  // Declaration order matters here: `path` is computed from `folder`, and `unrecorded` below
  // refers to `scene`, so each must follow the member it uses.
  std::string path = folder.File("shot.mvi");
  Scene scene, loaded;
  Scene::Unrecorded unrecorded{scene};
};

TEST_F(SceneFileTest, EverythingSurvivesSavingAndLoading) {
  scene.NewList(0.5, SCENE, 7);
  // Writing at index 100,000 makes a long list out of one value, and the array below adds 200,000
  // ints, or 800,000 bytes, so large payloads are covered with and without compression.
  scene.Put(1.5, SCENE, 7, 100'000);
  scene.PutArray(DT_INTARR, std::vector(200'000, 3), SCENE, 8);
  for (const bool compress : {false, true}) {
    ASSERT_EQ(LoadBytes(Saved(compress)), Result::Loaded);
    EXPECT_TRUE(Snapshot(loaded) == Snapshot(scene));
  }
}

TEST_F(SceneFileTest, BothByteOrdersAndOlderLengthsLoad) {
  for (const bool swapped : {false, true}) {
    Records file{swapped};
    // The file starts with the item count, 5; each item is then a type, a length in bytes and the
    // data. Here 12 is a double and an int, 8 + 4, with no padding between fields.
    file.Add(5, DT_FOVKEY, 12, 0.75, 2);
    // A list holds its element type, element length and count, then the default element, then the
    // elements. The zeros are the default and (1, 2) is element 0.
    file.Add(DT_LIS, DT_VEC, 16, 1, 0.0, 0.0, 1.0, 2.0);
    file.Add(DT_BLIP, 32, Ruid{99}, 0.5f, 0.25f, 3, 4, int16_t{1}, int16_t{7}, int16_t{300}, int16_t{-1});
    // The count is 0, so the values are the list's default alone, and reading element 0 below has
    // to fall back on it.
    file.Add(DT_LIS, DT_HEXKEY, 56, 0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 2, 63);
    // The length is one int and twenty doubles, 4 + 160. The doubles run from 1 to 20, so `b[0]`
    // reading 7 shows that six of them come before it.
    file.Add(DT_MOTEST, 164, 1);
    for (int i = 0; i < 20; ++i) file.Add(i + 1.0);
    ASSERT_EQ(LoadBytes(file.bytes), Result::Loaded);
    EXPECT_EQ(loaded.Get<FOVKey>(0).fov, 0.75);
    EXPECT_EQ(loaded.Get<FOVKey>(0).status, KEY_KEYED);
    EXPECT_EQ(loaded.Get<MvPoint>(1, 0), (MvPoint{1, 2}));
    EXPECT_EQ(loaded.Get<Blip>(2).trk, 99);
    EXPECT_EQ(loaded.Get<Blip>(2).following, 4);
    EXPECT_EQ(loaded.Get<Blip>(2).type, 1);
    EXPECT_EQ(loaded.Get<Blip>(2).size, 7);
    EXPECT_EQ(loaded.Get<Blip>(2).amplitude, 300);
    EXPECT_EQ(loaded.Get<Blip>(2).obj, -1);
    EXPECT_EQ(loaded.Get<HexKey>(3, 0).roll, 6);
    EXPECT_EQ(loaded.Get<HexKey>(3, 0).keyTypes, 63);
    EXPECT_EQ(loaded.Get<CoarseCoef>(4).b[0], 7);
  }
}

TEST_F(SceneFileTest, DamageNeverChangesWhatIsLoaded) {
  constexpr size_t kTrailer = 8;
  std::mt19937 random(3);
  const std::string expected = Snapshot(scene);
  for (const bool compress : {false, true}) {
    const std::string bytes = Saved(compress);
    // This load fills `loaded` with the expected scene. The loop over damaged bytes depends on
    // that, because a refused load must leave those contents in place.
    ASSERT_EQ(LoadBytes(bytes), Result::Loaded);
    for (size_t size = 0; size < bytes.size(); ++size) {
      // Without exactly its trailer, the file is a recovery copy.
      EXPECT_EQ(LoadBytes(bytes.substr(0, size)) == Result::Loaded, size == bytes.size() - kTrailer) << size;
    }
    for (int i = 0; i < 500; ++i) {
      std::string damaged = bytes;
      // The mask lies between 1 and 255, so the XOR always alters the byte. The load's result is
      // ignored, since what counts is that no altered value reaches `loaded`.
      damaged[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
      LoadBytes(damaged);
      ASSERT_EQ(Snapshot(loaded), expected);
    }
  }
}

TEST_F(SceneFileTest, ImpossibleRecordsAreRefused) {
  Records deep;
  // Each pair opens a table inside the previous one, 100,000 levels deep, which would exhaust the
  // stack of a reader that recursed without a limit.
  for (int i = 0; i < 100'000; ++i) deep.Add(1, DT_NOD);
  // The sizes aim at the arithmetic as well as at missing data: INT32_MAX elements of 4 bytes
  // overflow 32 bits, and elements of 0 bytes need no data at all, so comparing with the bytes
  // left would not stop them. The last record is an empty table followed by four stray bytes.
  for (const Records& file :
       {deep, Records().Add(-1), Records().Add(1, DT_NOD, INT32_MAX), Records().Add(1, DT_STR, INT32_MAX),
        Records().Add(1, DT_STR, -4), Records().Add(1, DT_LIS, DT_INT, 4, INT32_MAX, 0),
        Records().Add(1, DT_LIS, DT_INT, 0, INT32_MAX), Records().Add(1, DT_VEC, 8, 1.0), Records().Add(0, 0)}) {
    EXPECT_EQ(LoadBytes(file.bytes), Result::Failed);
  }
}

// A file cut short says where and in which record, innermost first; a file of the other byte order stays silent.
TEST_F(SceneFileTest, ACutFileLogsWhereItFailed) {
  struct Case {
    bool swapped;
    Records file;
    std::vector<std::string> lines;
  };
  // Positions count the bytes consumed when reading stopped. In the list case seven ints make 28
  // bytes: six are header and default, leaving 4 of the 12 that three elements need.
  const Case cases[] = {
      {false, Records().Add(int16_t(0)), {"[Position 2]: NodeTab: failed to read item count"}},
      {false, Records().Add(2, DT_NUL), {"[Position 8]: NodeTab[i=1/2]: failed to read node type"}},
      {false,
       Records().Add(1, DT_NOD),
       {"[Position 8]: NodeTab: failed to read item count",
        "[Position 8]: NodeTab[i=0/1]: failed to populate node (type DT_NOD)"}},
      {false,
       Records().Add(1, DT_STR),
       {"[Position 8]: Datum: failed to read length",
        "[Position 8]: NodeTab[i=0/1]: failed to populate node (type DT_STR)"}},
      {false,
       Records().Add(1, DT_LIS, DT_INT, 4, 3, 0, 7),
       {"[Position 28]: ListHdr[size=3, type=DT_INT]: expected 12 bytes; read 4",
        "[Position 28]: NodeTab[i=0/1]: failed to populate node (type DT_LIS)"}},
      {true, Records{.swapped = true}.Add(1, DT_LIS, DT_INT, 4, 3, 0, 7), {}},
  };
  for (const Case& c : cases) {
    const TempFolder logs;
    Loggia::Install(std::make_unique<Loggia>(logs.File("log")));
    EXPECT_EQ(LoadBytes(c.file.bytes), Result::Failed);
    // The log is taken out before its file is read, and before `logs` goes out of scope at the end
    // of the iteration.
    Loggia::Install(nullptr);
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(logs.Read("log"))) {
      if (line.find("]: ") != std::string::npos && line.find("Position") != std::string::npos)
        lines.push_back(line.substr(line.find("[Position")));
    }
    EXPECT_EQ(lines, c.lines) << c.file.bytes.size();
  }
}

TEST_F(SceneFileTest, ARecoveryCopyLoadsWithoutTheCheck) {
  std::string bytes = Saved(false);
  // The search needs an uncompressed save, where the text stands in the file as it is. Replacing
  // one letter keeps all lengths valid, so the checksum alone can notice.
  bytes[bytes.find("a text")] = 'A';
  EXPECT_EQ(LoadBytes(bytes), Result::FailedCrc);
  // With the first name already taken, the copy has to move on to a numbered one instead of
  // overwriting it.
  folder.Write("other.recovery.mvi", "taken");
  const RecoveryCopy copy = MakeRecoveryCopy(folder.File("other.mvi"));
  EXPECT_EQ(copy.path, folder.File("other.recovery1.mvi"));
  ASSERT_EQ(loaded.Load(copy.path), Result::Loaded);
  EXPECT_EQ(loaded.GetS(SCENE, 1), "A text");
}

TEST_F(SceneFileTest, AFailedOrKilledSaveLeavesThePreviousFile) {
  const std::string previous = Saved(false);
  scene.PutArray(DT_INTARR, std::vector(500'000, 3), SCENE, 8);
  // Past the limit on file size a write kills the process, or fails when the signal is ignored.
  const auto saveOntoFullDisk = [&](sighandler_t onLimit) {
    const rlimit size = {4096, 4096}, noCore = {0, 0};
    setrlimit(RLIMIT_FSIZE, &size);
    setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGXFSZ, onLimit);
    std::_Exit(scene.Save(path).value_or("").starts_with("couldn't write output file: ") ? 0 : 1);
  };
  EXPECT_EXIT(saveOntoFullDisk(SIG_IGN), testing::ExitedWithCode(0), "");
  // The failed save must remove its temporary file. There is no such check after the kill, because
  // a killed process cannot clean up.
  EXPECT_FALSE(FileExists(path + ".savetmp"));
  EXPECT_EXIT(saveOntoFullDisk(SIG_DFL), testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(folder.Read("shot.mvi"), previous);
  EXPECT_EQ(scene.Save(folder.File("missing/shot.mvi")), "couldn't open output file");
}

TEST_F(SceneFileTest, TheDumpShowsEveryNodeByItsAddress) {
  // The temporary file handle lives until the end of this statement, so the file is closed before
  // it is read back.
  DumpNode(scene.Root(), OpenFile(path, "w").get());
  const std::string text = folder.Read("shot.mvi");
  for (const char* line : {"0\t0\t null node ptr\n", "0\t1\tstring a text\n", "0\t4\tdatum type 77 len 6\n",
                           "0\t6\t3\tsns hist 7 0.5,-0.5 fom 0.1\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace
