/*
 * Runs the operating-system layer against the real system: files, child processes, threads, memory
 * and sockets, with each test comparing the answers to fixed expectations. Several tests change
 * state that belongs to the whole process, namely the assert handler, the build date, the
 * new-handler and the descriptor limit, and put it back or clear it so that later tests aren't
 * affected. The breadcrumb list is shared too and is not emptied between tests, so its checks look
 * at the newest entries.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "core/os/allocation_retry.h"
#include "core/os/assertion.h"
#include "core/os/check_build_date.h"
#include "core/os/file_system.h"
#include "core/os/large_block.h"
#include "core/os/local_socket.h"
#include "core/os/process.h"
#include "core/os/sync.h"
#include "core/os/system_info.h"
#include "support/core/test_folders.h"

TEST(Assertion, HandlerGetsTheExpressionAndPlace) {
  // The handler throws so that control leaves the failed assertion and comes back to the test with
  // the text. The previous handler is kept to be put back afterwards.
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  std::string text;
  try {
    MV_ASSERT(1 > 2);
  } catch (const std::runtime_error& error) {
    text = error.what();
  }
  SetAssertHandler(previous);
  EXPECT_TRUE(text.starts_with("1 > 2 \rFile "));
  EXPECT_NE(text.find("os_test.cpp Line "), text.npos);
  // Then the source's date, where it is at hand, and the build's.
  SetCheckBuildDate("Dec  2 2026 16:59:03");
  SetAssertHandler([](const std::string& failed) { throw std::runtime_error(failed); });
  try {
    MV_ASSERT(2 > 3);
  } catch (const std::runtime_error& error) {
    text = error.what();
  }
  SetAssertHandler(previous);
  SetCheckBuildDate("");
  const size_t modified = text.find(" \rModified ");
  // This has to stop the test: npos is the largest size_t, so a missing part would pass the order
  // check below.
  ASSERT_NE(modified, text.npos) << text;
  EXPECT_GT(modified, text.find(" Line "));
  EXPECT_TRUE(text.ends_with(" Compiled Dec  2 2026 16:59:03")) << text;
}

TEST(Assertion, KeepsTheNewestBreadcrumbs) {
  for (int i = 0; i < 250; ++i) AddCrashBreadcrumb(std::to_string(i));
  // Of the numbers 0 to 249 the list keeps 150 to 249, the newest 100, with the oldest in front.
  EXPECT_EQ(CrashBreadcrumbs().front(), "150");
  EXPECT_EQ(CrashBreadcrumbs().back(), "249");
}

// Every breadcrumb is filed under a kind kept apart from its text: a plain one as a log line, a failed check's as an
// error, one given its kind as given. The report writes the kind after the text.
TEST(Assertion, FiledBreadcrumbsCarryTheirKindIntoTheReport) {
  AddCrashBreadcrumb("plain one");
  AddCrashBreadcrumb("x > 0 File f.cpp Line 3", true);
  AddCrashBreadcrumb("Begin() at ", std::source_location::current());
  AddCrashBreadcrumb("WM_LBUTTONDOWN status: Idle", CrashBreadcrumbKind{"user", "click", "info"});
  const std::vector<CrashBreadcrumbRecord> records = CrashBreadcrumbRecords();
  // Taking the last four below needs at least four records. Earlier tests may have left more in
  // front of them.
  ASSERT_GE(records.size(), 4u);
  const auto filed = [](const CrashBreadcrumbRecord& c) {
    return c.type + "|" + c.category + "|" + c.level + "|" + (c.error ? "error" : "plain");
  };
  const std::vector<CrashBreadcrumbRecord> last(records.end() - 4, records.end());
  EXPECT_EQ(last[0].text, "plain one");
  EXPECT_EQ(filed(last[0]), "default|log|info|plain");
  EXPECT_EQ(last[1].text, "x > 0 File f.cpp Line 3");
  EXPECT_EQ(filed(last[1]), "error|error|error|error");
  // Only the start is compared, as the rest depends on where the source lies and on the calling
  // line.
  EXPECT_TRUE(last[2].text.starts_with("Begin() at ")) << last[2].text;
  EXPECT_EQ(filed(last[2]), "default|log|info|plain");
  EXPECT_EQ(last[3].text, "WM_LBUTTONDOWN status: Idle");
  EXPECT_EQ(filed(last[3]), "user|click|info|plain");
  EXPECT_EQ(CrashBreadcrumbs().back(), "WM_LBUTTONDOWN status: Idle");

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Nothing reads until this returns, so the whole report has to fit in the pipe's buffer.
  WriteCrashBreadcrumbs(ends[1]);
  // The write end must be closed before reading: read answers 0 only when no writer is left, and
  // the loop below would otherwise wait forever.
  close(ends[1]);
  std::string written;
  char buffer[16384];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) written.append(buffer, size_t(got));
  close(ends[0]);
  EXPECT_NE(written.find("plain one [type default, category log, level info]\n"
                         "[error] x > 0 File f.cpp Line 3 [type error, category error, level error]\n"
                         "Begin() at "),
            std::string::npos)
      << written;
  EXPECT_TRUE(written.ends_with("WM_LBUTTONDOWN status: Idle [type user, category click, level info]\n")) << written;
}

TEST(Clock, ConvertsCalendarDates) {
  EXPECT_EQ(DateToJulianDay(1970, 1, 1), 2440588);
  EXPECT_EQ(DateToJulianDay(-4714, 11, 25), 1);
  EXPECT_EQ(DateToJulianDay(-4714, 11, 24), 0);
  // There is no year 0 between 1 BC and AD 1, so a date in it gives 0, the same number as the
  // first day above.
  EXPECT_EQ(DateToJulianDay(0, 1, 1), 0);
  for (int number = 1, year, month, day; number < 2500000; number += 997) {
    JulianDayToDate(number, &year, &month, &day);
    ASSERT_EQ(DateToJulianDay(year, month, day), number);
  }
  FILETIME before, converted, after;
  SYSTEMTIME now;
  GetSystemTimeAsFileTime(&before);
  GetSystemTime(&now);
  GetSystemTimeAsFileTime(&after);
  SystemTimeToFileTime(&now, &converted);
  // SYSTEMTIME holds whole milliseconds and FILETIME ticks of 100 ns, so the converted time can
  // lie up to 9999 ticks before the first reading. If that was 50007, the conversion may give
  // 50000, and adding 10000 makes up for it.
  EXPECT_GT(converted.Ticks() + 10000, before.Ticks());
  EXPECT_LE(CompareFileTime(&converted, &after), 0);
}

TEST(FileSystem, MatchesNamePatterns) {
  // Case is ignored, and "*.*" takes a name without a dot. In "a*b*c" only the last star is a
  // wildcard, the first standing for itself. The parts around a star may not overlap: "aba" is too
  // short for "ab" and "ba".
  const std::tuple<const char*, const char*, bool> cases[] = {{"shot_0001.dpx", "Shot*.DPX", true},
                                                              {"plain", "*.*", true},
                                                              {"dpx", "*.dpx", false},
                                                              {"frame.dpx", "frame", true},
                                                              {"a*bxc", "a*b*c", true},
                                                              {"axbxc", "a*b*c", false},
                                                              {"aba", "ab*ba", false},
                                                              {".hidden", "*", true}};
  for (const auto& [name, pattern, matches] : cases) EXPECT_EQ(MatchesNamePattern(name, pattern), matches) << name;
}

TEST(FileSystem, CopiesAndLists) {
  const TempFolder folder;
  const std::string source = folder.Write("b.txt", "data"), copy = folder.File("a.txt");
  EXPECT_TRUE(CopyFile(source, copy, true));
  EXPECT_FALSE(CopyFile(source, copy, true));
  // A file is not copied onto itself, even where overwriting is allowed.
  EXPECT_FALSE(CopyFile(source, source, false));
  std::filesystem::permissions(copy, std::filesystem::perms::owner_read);
  EXPECT_EQ(GetFileAttributes(copy), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(CopyFile(source, copy, false));
  const auto entries = ListFolder(folder.Path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[0].size, 4);
  EXPECT_EQ(entries[1].size, 4);
}

TEST(Process, PassesArgumentsUntouched) {
  // The argument after the script becomes $0. It arrives whole, so no shell on the way has split
  // it at the space or run $(c).
  const auto result = RunProgram({"sh", "-c", "printf '%s|%s' \"$0\" \"$EXTRA\"; exit 3", "a b;$(c)"},
                                 {.environment = {{"EXTRA", "x"}}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "a b;$(c)|x");
  EXPECT_EQ(result->status, 3);
  EXPECT_FALSE(StartProgram({"/no/such/program"}));

  auto sleeper = ChildProcess::Start({"sleep", "100"});
  EXPECT_TRUE(sleeper->IsRunning());
  sleeper->Terminate();
  // 143 is 128 plus 15, the number of SIGTERM, as a shell reports a program ended by a signal.
  EXPECT_EQ(sleeper->Wait(), 143);
}

TEST(Sync, EventSignalsAddUp) {
  MacEvent event;
  BeginThread("test", [&] {
    event.Set();
    event.Set();
  });
  // Each Set lets one Wait through, even if both came before the first Wait; the third finds
  // nothing left and times out.
  EXPECT_EQ(event.Wait(), WAIT_OBJECT_0);
  EXPECT_EQ(event.Wait(), WAIT_OBJECT_0);
  EXPECT_EQ(event.Wait(1), WAIT_TIMEOUT);
}

TEST(Sync, HandlesWaitOnKernelObjectsAndCloseThemWithTheLastHandle) {
  struct Counted : MacSema {
    explicit Counted(bool* deleted) : MacSema(1), deleted(deleted) {}
    ~Counted() override { *deleted = true; }
    bool* deleted;
  };
  bool deleted = false;
  auto* semaphore = new Counted(&deleted);
  const HANDLE handle = NewHandle(semaphore);
  EXPECT_EQ(semaphore->handleCount, 1);
  EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  // The semaphore started at 1 and the wait through the handle took that, so waiting on the object
  // itself times out.
  EXPECT_EQ(semaphore->Wait(1), WAIT_TIMEOUT);
  // Closing a semaphore answers 0, though it is gone afterwards.
  EXPECT_EQ(CloseHandle(handle), 0);
  EXPECT_TRUE(deleted);

  EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_OBJECT_0);
  for (const intptr_t pseudo : {0, -1, -2}) EXPECT_EQ(CloseHandle(reinterpret_cast<HANDLE>(pseudo)), 0);
  // Objects that are not kernel objects can't be waited for.
  struct Plain : MacObject {
    int Kind() const override { return kBrush; }
  } plain;
  // The record is made by hand on the stack, so that the wait meets an object whose kind is a
  // brush.
  HandleRecord record{&plain};
  EXPECT_EQ(WaitForSingleObject(&record, INFINITE), 0xFFFFFFFFu);
  EXPECT_EQ(plain.Close(), 0);
}

TEST(SystemInfo, DescribesTheMachine) {
  MEMORYSTATUSEX memory;
  GlobalMemoryStatusEx(&memory);
  EXPECT_EQ(memory.dwLength, 64u);
  EXPECT_GT(memory.ullAvailPhys, 0u);
  EXPECT_GE(memory.ullTotalPhys, memory.ullAvailPhys);
  EXPECT_TRUE(GetExecutablePath().ends_with("/core_os_test"));
}

// A frame's block starts on a huge page's boundary, so that its whole 2 MiB stretches can be huge pages, and every
// byte of it, up to one past a page boundary, is there and zero.
TEST(LargeBlock, IsAlignedZeroAndWholeForEverySize) {
  // The sizes lie on and just past the edges of a page and of a large block. The last is 6,220,800
  // bytes, a little short of three 2 MiB stretches.
  for (const size_t size : {size_t(1), size_t(4097), kLargeBlockBytes, kLargeBlockBytes + 1, size_t(1920 * 1080 * 3)}) {
    auto* block = static_cast<unsigned char*>(AllocateLargeBlock(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargeBlockBytes, 0u) << size;
    size_t nonzero = 0;
    // One byte in each page is enough to touch them all. The last byte is read separately, since
    // the steps of 4096 may pass it by.
    for (size_t i = 0; i < size; i += 4096) nonzero += block[i] != 0;
    EXPECT_EQ(nonzero + block[size - 1], 0u) << size;
    for (size_t i = 0; i < size; i += 4096) block[i] = 1;
    block[size - 1] = 2;
    FreeLargeBlock(block, size);
  }
  EXPECT_EQ(AllocateLargeBlock(0), nullptr);
}

// A failed allocation is tried again each time the new-handler has freed something, and given up when there is none or
// it gives up itself.
namespace {
// A new-handler is a plain function pointer, so its lambda can't capture a local counter.
int g_relieved = 0;
}  // namespace
TEST(AllocationRetry, AsksTheNewHandlerToFreeMemoryBeforeEachNewTry) {
  static int block;
  int failures = 3;
  // With failures at 3 the first three calls give null and the fourth gives the block, so the
  // handler runs three times.
  const auto allocate = [&]() -> void* { return failures-- > 0 ? nullptr : &block; };
  const std::new_handler previous = std::set_new_handler([] { ++g_relieved; });
  g_relieved = 0;
  EXPECT_EQ(AllocateWithRetry(allocate), &block);
  EXPECT_EQ(g_relieved, 3);

  std::set_new_handler([] { throw std::bad_alloc(); });
  // A second try would succeed, so the null below shows that none was made once the handler threw,
  // and that the exception went no further.
  failures = 1;
  EXPECT_EQ(AllocateWithRetry(allocate), nullptr);
  std::set_new_handler(nullptr);
  failures = 1;
  EXPECT_EQ(AllocateWithRetry(allocate), nullptr);
  std::set_new_handler(previous);
}

TEST(LocalSocket, TellsAPortThatIsTakenFromNoSocketAtAll) {
  // Port 0 lets the system pick a free one, which SocketPort then tells for the second attempt.
  const int first = ListenOnLoopback(0, 1);
  ASSERT_GE(first, 0);
  int error = 0;
  EXPECT_EQ(ListenOnLoopback(SocketPort(first), 1, &error), kNotBound);
  EXPECT_EQ(error, EADDRINUSE);
  // With no descriptor left to make a socket with.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Only the soft limit drops to 0. The hard limit stays, because an unprivileged process could
  // not raise it again. Descriptors already open keep working.
  const rlimit none{0, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const int refused = ListenOnLoopback(0, 1, &error);
  // The limit goes back before anything is checked, so that a failing check can't leave the
  // process unable to open files.
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(refused, kNoSocket);
  EXPECT_EQ(error, EMFILE);
  CloseSocket(first);
}
