/*
 * Runs the file, folder, file search and log helpers against a real file system, mostly inside a
 * temporary folder made anew for each test. The file tests cover whole reads and writes, safe
 * replacement, and questions that must answer without blocking. The folder tests steer the
 * program's paths through environment variables, and the log test reads back what an installed
 * logger wrote. Logger, status sink and environment are shared by the whole process, so a test
 * that changes them must leave them usable for the next.
 */
#include "core/base/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "core/base/file_replace.h"
#include "core/base/file_search.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "support/core/test_folders.h"
#include "support/libs/scoped_env.h"

namespace fs = std::filesystem;

TEST(Files, AFailedWriteLeavesTheOldFile) {
  const TempFolder folder;
  const std::string path = folder.Write("scene.txt", "old");
  // The callback does write "half" to the path it is given and then reports failure, since the
  // success of WriteWholeFile is negated. The old text must survive a partly done write.
  EXPECT_FALSE(WriteFileSafely(path, [](const std::string& to) { return !WriteWholeFile(to, "half"); }));
  EXPECT_EQ(ReadWholeFile(path), "old");
  // One entry means that the abandoned write left no second file beside the old one.
  EXPECT_EQ(ListFolder(folder.Path()).size(), 1u);
  EXPECT_FALSE(WriteWholeFile(folder.File("no/folder"), "x"));
  EXPECT_FALSE(ReadWholeFile(folder.Path()));
}

TEST(Files, AFailedWriteSaysWhyItFailed) {
  // Not even the superuser may make a file at the top of the kernel's object tree, and no file there can be taken away
  // either: the reason left must be the write's, not the clean-up's.
  if (!IsDirectory("/sys/kernel")) GTEST_SKIP() << "no kernel object tree";
  // Cleared first, so that a value found afterwards comes from this write. ENOENT would be the
  // answer to removing a file that was never made.
  errno = 0;
  EXPECT_FALSE(WriteWholeFile("/sys/moravelle-write-test", "x"));
  EXPECT_NE(errno, 0);
  EXPECT_NE(errno, ENOENT) << std::strerror(errno);
}

TEST(Files, LengthOfWhatCanBeOpened) {
  const TempFolder folder;
  EXPECT_EQ(FileLength(folder.Write("five", "12345")), 5);
  EXPECT_EQ(FileLength(folder.Write("empty", "")), 0);
  EXPECT_EQ(FileLength(folder.File("missing")), 0);
  // A named pipe without a writer answers at once rather than waiting for one.
  const std::string pipe = folder.File("pipe");
  // Opening a pipe for reading normally blocks until a writer comes, so a plain open would hang
  // the test here.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(FileLength(pipe), 0);
  EXPECT_TRUE(CanOpenForReading(folder.File("five")));
  for (const std::string& path : {folder.File("missing"), folder.Path()}) EXPECT_FALSE(CanOpenForReading(path)) << path;
}

// The time a source file was last written, which the readers compare to tell whether it changed.
TEST(Files, ModificationTimeOfWhatCanBeOpened) {
  const TempFolder folder;
  const std::string path = folder.Write("frame.dpx", "x");
  // Three hours back, so that a time taken from the clock now can't pass for the file's own.
  const auto written = std::filesystem::last_write_time(path) - std::chrono::hours(3);
  std::filesystem::last_write_time(path, written);
  FILETIME time{1, 1};
  ASSERT_TRUE(GetFileModTime(path, &time));
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(time, FILETIME::FromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec));
  // Starts from a value other than zero to show that a failed call clears the time rather than
  // leaving it as it was.
  time = {1, 1};
  EXPECT_FALSE(GetFileModTime(folder.File("missing.dpx"), &time));
  EXPECT_EQ(time, FILETIME{});
  // A named pipe without a writer answers at once.
  const std::string pipe = folder.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_TRUE(GetFileModTime(pipe, &time));
}

TEST(Files, ReplacingKeepsLinksAndPermissions) {
  const TempFolder folder;
  const std::string path = folder.Write("private", "old");
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(path, ownerOnly);
  fs::create_symlink(path, folder.File("link"));
  // Writing through the link must reach its target: were the link itself replaced by a file, the
  // target would still hold "old".
  EXPECT_TRUE(WriteWholeFile(folder.File("link"), ""));
  EXPECT_EQ(ReadWholeFile(path), "");
  EXPECT_EQ(fs::status(path).permissions(), ownerOnly);
}

// Asked before the work of a file: a name that a write could take, and those it couldn't.
TEST(Files, WhatCanBeReplacedIsToldBeforeWriting) {
  const TempFolder folder;
  folder.Write("old.txt", "old");
  std::filesystem::create_directory(folder.File("taken"));
  EXPECT_TRUE(CanReplaceFile(folder.File("new.txt")));
  EXPECT_TRUE(CanReplaceFile(folder.File("old.txt")));
  EXPECT_FALSE(CanReplaceFile(""));
  EXPECT_FALSE(CanReplaceFile(folder.File("taken")));
  EXPECT_FALSE(CanReplaceFile(folder.File("nowhere/new.txt")));
  EXPECT_FALSE(CanReplaceFile(folder.File("old.txt/new.txt")));
  EXPECT_FALSE(FileExists(folder.File("new.txt")));
}

TEST(Folders, OneVariableMovesThemAll) {
  const TempFolder folder;
  // Neither a nor b exists yet, so the parents must be made too; the slash at the end must not be
  // doubled in the log's path.
  const ScopedEnv userFolder("MORAVELLE_USER_FOLDER", folder.File("a/b/"));
  SetUpAppFolders();
  EXPECT_TRUE(IsDirectory(folder.File("a/b/LUTs")));
  EXPECT_EQ(GetLogFilePath(), folder.File("a/b/Moravelle.log"));
  // The variable now names a plain file, in which no folder can be made.
  setenv("MORAVELLE_USER_FOLDER", folder.Write("file", "").c_str(), 1);
  EXPECT_THROW(SetUpAppFolders(), std::runtime_error);
}

TEST(Folders, TheDocumentsFolderIsFoundOnceForTheRun) {
  const std::string first = GetDocumentsFolder();
  EXPECT_TRUE(first.ends_with("/Documents/Quillon/Moravelle")) << first;
  const TempFolder home;
  // HOME moves after the first call, so an equal answer shows that the folder is remembered, not
  // worked out again.
  const ScopedEnv movedHome("HOME", home.Path());
  EXPECT_EQ(GetDocumentsFolder(), first);
  EXPECT_FALSE(IsDirectory(home.File("Documents")));
}

TEST(FileSearch, TakesTheFirstVisibleFolder) {
  const TempFolder folder;
  // The top "a" wins over sub/a. Files directly in .hidden are passed over, which leaves "b"
  // without a result, but the folder below it is searched, so "c" comes from .hidden/deep.
  for (const char* name : {"a", "sub/a", ".hidden/b", ".hidden/c", ".hidden/deep/c"}) folder.Write(name, "x");
  FileSearch search(folder.Path(), {"a", "", "b", "c"});
  while (!search.Done()) Sleep(1);
  EXPECT_EQ(search.Results(), (std::vector<std::string>{folder.File("a"), "", "", folder.File(".hidden/deep/c")}));
  EXPECT_EQ(search.Found(), 2);
  // A callback that returns false ends the search, and a name not found by then stays empty.
  EXPECT_EQ(FileSearch::Search(folder.Path(), {"c"}, [](auto&, int) { return false; })[0], "");
}

TEST(Log, FoldsRepeatsUntilAFlush) {
  const TempFolder folder;
  std::vector<std::string> shown;
  SetStatusLineSink([&](const std::string& text) { shown.push_back(text); });
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  ShowStatus("idle");
  for (int i = 0; i < 3; ++i) LogQuietText("same\n");
  LogError("bad");
  // Read while the logger is still installed: an error must be in the file at once, after the
  // pending count of repeats.
  EXPECT_TRUE(folder.Read("log").ends_with("[ERROR] bad\n"));
  LogErrorf("%s", "bad");
  LogInfo("last");
  LogQuietText("last");
  ShowStatus("too soon");
  // Removing the logger writes the last pending count, so this has to come before the file is
  // read.
  Loggia::Install(nullptr);
  SetStatusLineSink(nullptr);

  std::string lines;
  // sizeof counts the literal's closing null: 19 characters of time plus 1 cuts off the separator
  // as well.
  for (const std::string& line : SplitLines(folder.Read("log"))) lines += line.substr(sizeof "2000-01-01 00:00:00");
  EXPECT_EQ(lines,
            "[INFO] same[INFO] (repeated 2 more times)[ERROR] bad[ERROR] bad[INFO] last[INFO] (repeated 1 more times)");
  EXPECT_EQ(Join(shown, ","), "idle,bad,bad,last");
  EXPECT_THROW(Loggia(folder.File("no/log")), std::runtime_error);
}
