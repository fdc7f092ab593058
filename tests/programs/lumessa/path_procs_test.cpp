// Files and folders through the house rules' phrases: paths taken apart and built, numbered sequences, listings and
// matches in a scratch folder, sizes and times, new folders, and the refusal to delete.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine_fixture.h"

namespace lumessa::testing {
namespace {

// Keeps the current folder from leaking between tests, since a sentence such as "change lumessa 's
// folder" moves it for the whole process.
class PathProcsTest : public HouseRulesTest {
 protected:
  void SetUp() override {
    HouseRulesTest::SetUp();
    // Taken before a test says its first sentence; a path read later could already be the scratch
    // folder.
    startFolder = std::filesystem::current_path();
  }
  // The assistant's folder is the process's: the next test starts where this one did.
  void TearDown() override { std::filesystem::current_path(startFolder); }
  // As a member it outlives TearDown, so the process has already left this folder when the object
  // is destroyed.
  ScratchFolder scratch;
  std::filesystem::path startFolder;
};

TEST_F(PathProcsTest, PathsAreTakenApartAndBuiltOnTheTextAlone) {
  // Digits at the end of a name count as a frame number, not an extension: `shot.0001` has none.
  // Stepping keeps the width of the number, so 0009 gives 0010, and widens it only when needed, so
  // 9 gives 10. A name with no number gets a 1, and stepping back from 0000 stays there. A
  // folder's text ends in a slash, while the folder said as a value has none.
  struct Case {
    const char* sentence;
    const char* reply;
  } cases[] = {
      {"what is the extension of the file `/x/shot.0001`", "``"},
      {"what is the name of the file `/x/shot.0001`", "`shot.0001`"},
      {"what is the extension of the file `/a/b.c/d`", "``"},
      {"what is the extension of the file `/a/b.JPG`", "`JPG`"},
      {"what is the text of the folder of the file `/a/b/c.txt`", "`/a/b/`"},
      {"what is the parent of the folder `/a/b/`", "folder `/a`"},
      {"what is the text of the parent of the folder `/a`", "``"},
      {"what is the name of the folder `/a/b/`", "`b`"},
      {"what is the file `/x/shot.jpg` with extension `png`", "file `/x/shot.png`"},
      {"what is the file `/x/shot.jpg` with extension `.png`", "file `/x/shot.png`"},
      {"what is the file `/x/shot.jpg` in the folder `/y/`", "file `/y/shot.jpg`"},
      {"what is the file `/x/shot.jpg` in the folder `/y`", "file `/y/shot.jpg`"},
      {"what is the file after the file `/s/img0009.png`", "file `/s/img0010.png`"},
      {"what is the file before the file `/s/img0009.png`", "file `/s/img0008.png`"},
      {"what is the file after the file `/s/img9.png`", "file `/s/img10.png`"},
      {"what is the file after the file `/s/name.txt`", "file `/s/name1.txt`"},
      {"what is the file before the file `/s/img0000.png`", "file `/s/img0000.png`"},
      {"what is the file `d/a.txt`", "file `d/a.txt`"},
      {"what is `c` inside the folder `/a/b/`", "folder `/a/b/c`"},
      {"what is the folder `/a/b` 's subfolder `c`", "folder `/a/b/c`"},
      {"what is the text of the file `/x/y.z`", "`/x/y.z`"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.sentence), c.reply) << c.sentence;
  // A bare name lies in the assistant's own current folder.
  EXPECT_EQ(Reply("change lumessa 's folder to the folder `" + scratch.path() + "`"), "ok.");
  // Only a name without a slash is completed this way; `d/a.txt` in the table above stays
  // relative.
  EXPECT_EQ(Reply("what is the file `a.txt`"), "file `" + scratch.path() + "/a.txt`");
  // There are no drives: a leading "C:" is part of a bare name.
  EXPECT_EQ(Reply("what is the file `C:a.txt`"), "file `" + scratch.path() + "/C:a.txt`");
}

TEST_F(PathProcsTest, ANamedPipeIsAFileThatExistsWithoutWaitingForAWriter) {
  const std::string pipe = scratch.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for reading blocks until something opens it for writing, so an existence check
  // that opened the file would hang here.
  EXPECT_EQ(Reply("tell me whether the file `" + pipe + "` exists"), "yes");
}

TEST_F(PathProcsTest, FoldersAreListedAndMatchedWithoutHiddenEntries) {
  // The names mix the case of one extension, add the near miss `.jpeg` and one hidden file. The
  // five characters in each are the size asked for further down.
  for (const char* name : {"a.jpg", "B.Jpg", "c.jpeg", ".DS_Store", "img0001.png"})
    WriteText(scratch.File(name), "12345");
  for (const char* name : {"sub", ".git"}) std::filesystem::create_directory(scratch.File(name));
  const std::string folder = "the folder `" + scratch.path() + "/`";
  // Each element is said on its own; the reply joins them in the order the folder gave them, here put in name order.
  auto listed = [&](const std::string& sentence) {
    // Splits the reply after each closing backquote that a space follows. The element keeps its
    // quote (end + 1) and the next one starts past the space (end + 2). The last element has no
    // such space and runs to the end, as does a reply without elements, such as "none".
    const std::string reply = Reply(sentence);
    std::vector<std::string> elements;
    for (size_t at = 0; at < reply.size();) {
      const size_t end = reply.find("` ", at);
      elements.push_back(reply.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
      at = end == std::string::npos ? reply.size() : end + 2;
    }
    // The sort compares bytes, so capitals come first and `B.Jpg` stands before `a.jpg` in the
    // expected texts.
    std::sort(elements.begin(), elements.end());
    std::string sorted;
    for (const std::string& element : elements) sorted += (sorted.empty() ? "" : " ") + element;
    return sorted;
  };
  const std::string root = scratch.path() + "/";
  EXPECT_EQ(listed("what are the files in " + folder), "file `" + root + "B.Jpg` file `" + root + "a.jpg` file `" +
                                                           root + "c.jpeg` file `" + root + "img0001.png`");
  // Matching ignores case but wants the whole extension: `*.JPG` takes `a.jpg` and `B.Jpg` and
  // leaves `c.jpeg`.
  EXPECT_EQ(listed("what are the files in " + folder + " matching `*.JPG`"),
            "file `" + root + "B.Jpg` file `" + root + "a.jpg`");
  EXPECT_EQ(listed("what are the files in " + folder + " matching `img*`"), "file `" + root + "img0001.png`");
  EXPECT_EQ(listed("what are the files in " + folder + " matching `*.tif`"), "none");
  EXPECT_EQ(listed("what are the folders in " + folder), "folder `" + root + "sub`");
  // An empty folder answers "none", while a missing one, next, is told apart by its own reply.
  EXPECT_EQ(listed("what are the files in the folder `" + root + "sub`"), "none");
  EXPECT_EQ(listed("what are the files in the folder `" + root + "missing`"), "folder did not exist");
  EXPECT_EQ(Reply("what is the size of the file `" + root + "a.jpg`"), "5");
  // A missing file has size 0 rather than an error, so the size alone can't tell it from an empty
  // file.
  EXPECT_EQ(Reply("what is the size of the file `" + root + "missing`"), "0");
  EXPECT_EQ(Reply("tell me whether the file `" + root + "a.jpg` exists"), "yes");
  // Existence depends on the kind asked for: a folder is not a file that exists, nor a file a
  // folder.
  EXPECT_EQ(Reply("tell me whether the file `" + root + "sub` exists"), "no");
  EXPECT_EQ(Reply("tell me whether the folder `" + root + "sub/` exists"), "yes");
  EXPECT_EQ(Reply("tell me whether the folder `" + root + "a.jpg` exists"), "no");
  // Deleting is refused and leaves the file.
  EXPECT_EQ(Reply("delete the file `" + root + "a.jpg`"), "deleting a file is not currently permitted");
  EXPECT_EQ(Reply("delete the files in " + folder), "deleting some files is not currently permitted");
  EXPECT_TRUE(std::filesystem::exists(scratch.File("a.jpg")));
}

TEST_F(PathProcsTest, FoldersAreMadeAndFileTimesRead) {
  const std::string parent = "the folder `" + scratch.path() + "`";
  EXPECT_EQ(Reply("create the folder called `new` in " + parent), "ok.");
  EXPECT_TRUE(std::filesystem::is_directory(scratch.File("new")));
  // The same sentence succeeded just before, so an existing folder is reported as a failure and
  // not as done.
  EXPECT_EQ(Reply("create the folder called `new` in " + parent), "couldn't create the directory");
  // The name is joined to the parent as it is: a folder that exists already is refused, one below a new one is made.
  for (const std::string& name : {std::string("."), std::string(".."), std::string(), std::string("new/x/y")})
    EXPECT_EQ(Reply("create the folder called `" + name + "` in " + parent), "couldn't create the directory") << name;
  // Only the last folder of the name is made: `new/x/y` was refused because `new/x` is missing,
  // while `new` exists from the first sentence of this test.
  EXPECT_EQ(Reply("create the folder called `new/below` in " + parent), "ok.");
  EXPECT_TRUE(std::filesystem::is_directory(scratch.File("new/below")));
  EXPECT_EQ(Reply("change lumessa 's folder to the folder `" + scratch.path() + "/missing`"),
            "couldn't change directory");
  WriteText(scratch.File("t.txt"), "x");
  // The hour depends on when the test runs, so only the ending of the reply can be checked.
  const std::string time = Reply("when was the time of the file `" + scratch.path() + "/t.txt` 's modification");
  // Said as a time of day: the file was written today.
  EXPECT_TRUE(time.ends_with(" am") || time.ends_with(" pm")) << time;
  EXPECT_EQ(Reply("when was the time of the file `" + scratch.path() + "/none.txt` 's modification"),
            "couldn't determine file time");
}

TEST_F(PathProcsTest, AFileIsSaidWithItsPathAndSpokenByItsName) {
  ConsoleLines speech([] {});
  // The queue is a local object; it is unset again below, before it goes out of scope.
  SetSpeechQueue(&speech);
  world->speechOn = 1;
  EXPECT_EQ(Reply("say the file `/x/shot.0001.png`"), "file `/x/shot.0001.png`");
  EXPECT_EQ(Reply("say the folder `/x/shots/`"), "folder `/x/shots`");
  SetSpeechQueue(nullptr);
  std::vector<std::string> spoken;
  // Entries without text are skipped, so that only spoken words are compared.
  for (const ConsoleLine& line : speech.TakeAll())
    if (line.text) spoken.push_back(*line.text);
  // The written reply has the full path; speech drops the folder and the extension, and says the
  // quotes as words. `/x/shot.0001.png` loses only `.png`, so the frame number is still heard.
  EXPECT_EQ(spoken, (std::vector<std::string>{"the file quote shot.0001 unquote", "the folder quote shots unquote"}));
}

}  // namespace
}  // namespace lumessa::testing
