/*
 * Exercises the Windows-style kernel calls on top of POSIX files, locks, threads and system facts,
 * pinning down where they keep to Win32 and where they do not. File tests work in a temporary
 * folder made for each test, and handles are either closed explicitly, where the result of closing
 * matters, or held by UniqueHandle. Some tests look through a handle at the object behind it, to
 * check a descriptor or to poll without blocking. Uses that end in a fatal check are tested by
 * swapping the assert handler for one that throws.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/os/assertion.h"
#include "core/os/file_system.h"
#include "core/os/kernel_files.h"
#include "core/os/runtime_helpers.h"
#include "core/os/sync.h"
#include "core/os/system_info.h"
#include "support/core/test_folders.h"

namespace {

/// Turns a fatal check into an exception for the length of a scope.
class FatalChecksThrow {
 public:
  // SetAssertHandler hands back the handler it replaces, and the destructor reinstates that one,
  // so later tests stop on a fatal check as before. The exception travels out through the checked
  // call to EXPECT_THROW.
  FatalChecksThrow() : previous_(SetAssertHandler([](const std::string& text) { throw std::logic_error(text); })) {}
  ~FatalChecksThrow() { SetAssertHandler(previous_); }

 private:
  AssertHandler previous_;
};

// Gives the names a pattern matches, without their order. A search that cannot open also gives an
// empty set, so tests that must tell the two apart call FindFirstFile themselves.
std::set<std::string> SearchAll(const std::string& path) {
  std::set<std::string> names;
  WIN32_FIND_DATA data;
  const HANDLE search = FindFirstFile(path, &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  // The first entry is already in data when the search opens, so it is stored before the next one
  // is asked for.
  do names.insert(data.cFileName);
  while (FindNextFile(search, &data));
  EXPECT_EQ(data.cFileName[0], '\0');  // cleared when none is left
  EXPECT_TRUE(FindClose(search));
  return names;
}

}  // namespace

// An existing file holds four bytes, so a size of 4 means its content was kept and 0 means it was
// emptied or newly created. Two rows differ from Win32: CREATE_NEW opens an existing file with its
// content, and OPEN_ALWAYS does not create a missing one. An unknown disposition, 99, opens an
// existing file unchanged.
TEST(KernelFiles, CreateFileFollowsTheDisposition) {
  const TempFolder folder;
  struct Case {
    uint32_t disposition;
    bool existing;
    bool opens;
    uintmax_t sizeAfter;  // of a four-byte file, or of a missing one that gets created
  };
  const Case cases[] = {{CREATE_NEW, false, true, 0},       {CREATE_NEW, true, true, 4},
                        {CREATE_ALWAYS, true, true, 0},     {OPEN_EXISTING, false, false, 0},
                        {OPEN_EXISTING, true, true, 4},     {OPEN_ALWAYS, false, false, 0},
                        {TRUNCATE_EXISTING, true, true, 0}, {99, true, true, 4}};
  int index = 0;
  for (const Case& c : cases) {
    // Each case has its own file name, so what one case creates cannot count as existing for the
    // next.
    const std::string path = folder.File("file" + std::to_string(index++));
    // Write takes a name inside the folder, so the folder and the slash after it are cut from the
    // path.
    if (c.existing) folder.Write(path.substr(folder.Path().size() + 1), "data");
    const HANDLE file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0);
    ASSERT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.disposition;
    // A refused open must not leave a new file behind either.
    if (!c.opens) {
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    // The size is read while the handle is still open, so emptying has to happen on opening and
    // not on closing.
    EXPECT_EQ(std::filesystem::file_size(path), c.sizeAfter) << c.disposition;
    EXPECT_EQ(CloseHandle(file), 1);  // a file closes with 1, unlike the other kernel objects
  }
}

// An access of 0 opens for reading, as GENERIC_READ does. Every pass opens the file anew at offset
// 0, and a write replaces one byte at offset 0, or at 1 after a read, so the file stays three
// bytes long and a permitted read finds a byte.
TEST(KernelFiles, AccessDecidesHowTheFileOpens) {
  const TempFolder folder;
  const std::string path = folder.Write("a", "abc");
  for (const auto& [access, canRead, canWrite] :
       {std::tuple{GENERIC_READ, true, false}, std::tuple{GENERIC_WRITE, false, true},
        std::tuple{GENERIC_READ | GENERIC_WRITE, true, true}, std::tuple{0u, true, false}}) {
    const UniqueHandle file(CreateFile(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
    // Plain read and write on the descriptor show the mode the file was really opened with.
    const int descriptor = static_cast<MacFile*>(file->object)->descriptor;
    char byte;
    EXPECT_EQ(read(descriptor, &byte, 1) == 1, canRead) << access;
    EXPECT_EQ(write(descriptor, "x", 1) == 1, canWrite) << access;
  }
}

TEST(KernelFiles, GetFileTimeGivesTheStatusTimes) {
  const TempFolder folder;
  const std::string path = folder.Write("a", "abc");
  // The time is set back before the file is opened. Setting it is itself a status change, which is
  // why the creation field ends up near the present.
  const auto written = std::filesystem::last_write_time(path) - std::chrono::hours(50);
  std::filesystem::last_write_time(path, written);
  const HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  FILETIME creation, access, write;
  ASSERT_TRUE(GetFileTime(file, &creation, &access, &write));
  EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, nullptr));
  // The modification time went back 50 hours; the status change happened just now.
  constexpr int64_t kHour = 36'000'000'000;
  // Ticks are 100 nanoseconds, so an hour is 3600 times 10,000,000 of them. The gap should be
  // 1.8e12 ticks, and an hour of slack covers the time the test takes.
  EXPECT_NEAR(double(creation.Ticks() - write.Ticks()), 50.0 * kHour, double(kHour));
  EXPECT_EQ(CloseHandle(file), 1);
  EXPECT_FALSE(GetFileTime(nullptr, &creation, nullptr, nullptr));
  EXPECT_FALSE(GetFileTime(INVALID_HANDLE_VALUE, &creation, nullptr, nullptr));

  FILETIME changed, modified;
  // Asking by path gives the same modification time as asking by handle, to the tick, since
  // nothing has written to the file in between.
  ASSERT_TRUE(GetFileTimes(path, &changed, &modified));
  EXPECT_EQ(modified, write);
  EXPECT_FALSE(GetFileTimes(folder.File("missing"), &changed, &modified));
}

TEST(KernelFiles, FolderSearchesMatchNamesAndListEveryEntry) {
  const TempFolder folder;
  folder.Write("Shot_0001.DPX", "12345");
  folder.Write("shot_0002.dpx", "");
  folder.Write("notes.txt", "");
  std::filesystem::create_directory(folder.File("sub.dpx"));

  EXPECT_EQ(SearchAll(folder.Path() + "/*"),
            (std::set<std::string>{".", "..", "Shot_0001.DPX", "shot_0002.dpx", "notes.txt", "sub.dpx"}));
  // Matching ignores case in both the stem and the extension. The folder sub.dpx drops out because
  // of its stem.
  EXPECT_EQ(SearchAll(folder.Path() + "/shot*.dpx"), (std::set<std::string>{"Shot_0001.DPX", "shot_0002.dpx"}));
  EXPECT_TRUE(SearchAll(folder.Path() + "/*.exr").empty());

  WIN32_FIND_DATA data;
  // A pattern without wildcards finds its one file, again whatever the case, and the next step
  // finds nothing more. A plain file has no attribute bits set, not even FILE_ATTRIBUTE_NORMAL.
  const HANDLE search = FindFirstFile(folder.Path() + "/Shot_0001.dpx", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, 0u);
  EXPECT_FALSE(FindNextFile(search, &data));
  EXPECT_EQ(CloseHandle(search), 1);  // closing the handle ends the search too

  ASSERT_NE(FindFirstFile(folder.Path() + "/sub.*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);

  EXPECT_EQ(FindFirstFile("*.dpx", &data), INVALID_HANDLE_VALUE);  // a bare pattern searches nowhere
  EXPECT_EQ(FindFirstFile(folder.File("missing/*"), &data), INVALID_HANDLE_VALUE);
  // Repeated slashes all name the root, so only the length differs between these two searches: a
  // folder part of 1023 characters is refused and one of 1022 is still listed.
  EXPECT_EQ(FindFirstFile(std::string(1023, '/') + "/*", &data), INVALID_HANDLE_VALUE);
  EXPECT_NE(SearchAll(std::string(1022, '/') + "/*").count("."), 0u);
  EXPECT_NE(SearchAll("/*").count(".."), 0u);  // an empty folder part is the root
  EXPECT_FALSE(FindClose(nullptr));
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(FindNextFile(INVALID_HANDLE_VALUE, &data));

  // The listing of the program leaves out "." and "..", sorts by name and keeps to one folder.
  std::vector<std::string> listed;
  for (const FolderEntry& entry : ListFolder(folder.Path(), "*.dpx")) listed.push_back(entry.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"Shot_0001.DPX", "shot_0002.dpx", "sub.dpx"}));
  EXPECT_TRUE(ListFolder(folder.Path(), "sub.dpx/*").empty());
}

TEST(KernelSync, SemaphoresAndEventsThroughHandles) {
  // A negative starting count yields null, not INVALID_HANDLE_VALUE as a failed CreateFile does.
  EXPECT_EQ(CreateSemaphore(nullptr, -1, 10, nullptr), nullptr);
  const HANDLE semaphore = CreateSemaphore(nullptr, 1, 1, nullptr);
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, nullptr));  // the maximum is not held to
  // The count is 1 at the start, plus 0, plus 2, so three waits return and the poll after them
  // finds nothing left.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
  // The poll goes to the object itself, because WaitForSingleObject is used with INFINITE here and
  // treats a timeout such as 100 as a fatal error.
  EXPECT_EQ(static_cast<MacSema*>(semaphore->object)->Wait(0), WAIT_TIMEOUT);
  EXPECT_EQ(CloseHandle(semaphore), 0);

  // The event starts signalled, and the wait uses the signal up, so the poll that follows times
  // out.
  const UniqueHandle signalled(CreateEvent(nullptr, false, true, nullptr));
  EXPECT_EQ(WaitForSingleObject(signalled.get(), INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(signalled->object->Wait(0), WAIT_TIMEOUT);

  const UniqueHandle event(CreateEvent(nullptr, false, false, nullptr));
  EXPECT_EQ(event->object->Kind(), MacObject::kEvent);
  // Signals are counted, not merged: both may arrive before the first wait, and the second wait
  // still returns. A Win32 auto-reset event could merge them and leave that wait hanging.
  std::thread setter([&] {
    EXPECT_TRUE(SetEvent(event.get()));
    EXPECT_TRUE(SetEvent(event.get()));
  });
  EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
  // A std::thread that is still joinable when destroyed ends the process.
  setter.join();
}

TEST(KernelSync, UnsupportedUsesStopTheProcess) {
  const UniqueHandle semaphore(CreateSemaphore(nullptr, 0, 1, nullptr));
  // Declared after the semaphore and so destroyed before it: the handle is closed with the usual
  // handler back in place.
  const FatalChecksThrow fatal;
  int32_t previous = 0;
  // The refused uses are a finite wait, asking for the previous count, setting something that is
  // not an event, and creating a manual-reset event.
  EXPECT_THROW(WaitForSingleObject(semaphore.get(), 100), std::logic_error);
  EXPECT_THROW(ReleaseSemaphore(semaphore.get(), 1, &previous), std::logic_error);
  EXPECT_THROW(SetEvent(semaphore.get()), std::logic_error);
  EXPECT_THROW(CreateEvent(nullptr, true, false, nullptr), std::logic_error);
}

TEST(KernelSync, CriticalSectionsAreRecursiveLocks) {
  CRITICAL_SECTION section;
  EXPECT_EQ(section.mutex, nullptr);
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  bool entered = true;
  // The attempt has to come from another thread, since a recursive lock would let its owner in
  // again.
  std::thread([&] { entered = section.mutex->try_lock(); }).join();
  EXPECT_FALSE(entered);
  LeaveCriticalSection(&section);
  std::thread([&] { entered = section.mutex->try_lock(); }).join();
  EXPECT_FALSE(entered);  // entered twice, left once
  LeaveCriticalSection(&section);
  // The section also works with std::lock_guard, which releases it before the thread ends, so it
  // is free when it is deleted below.
  std::thread([&] {
    const std::lock_guard lock(section);
    entered = true;
  }).join();
  EXPECT_TRUE(entered);
  DeleteCriticalSection(&section);
  EXPECT_EQ(section.mutex, nullptr);
  // Deleting clears the pointer, so a second delete finds nothing to do. Null sections are
  // accepted by both calls.
  DeleteCriticalSection(&section);
  DeleteCriticalSection(nullptr);
  InitializeCriticalSection(nullptr);
}

TEST(KernelSync, CountersThreadsAndTheirIdentities) {
  std::atomic<int32_t> counter = 0;
  // Both calls return the value after the change, and the counter may go below zero. It stands at
  // -1 when the threads start.
  EXPECT_EQ(InterlockedIncrement(&counter), 1);
  EXPECT_EQ(InterlockedDecrement(&counter), 0);
  EXPECT_EQ(InterlockedDecrement(&counter), -1);

  // Lives on the test's stack and is shared by both threads, so the test must not return before
  // both have reported through done.
  struct Run {
    std::atomic<int32_t>* counter;
    ourThreadID starter, runner;
    MacEvent done;
  } run{&counter, GetCurrentThreadId(), {}, MacEvent()};
  // Captures nothing, so it converts to the plain function pointer _beginthread takes. Everything
  // it needs comes through the argument.
  const auto routine = [](void* argument) {
    auto* given = static_cast<Run*>(argument);
    for (int i = 0; i < 1000; ++i) InterlockedIncrement(given->counter);
    given->runner = GetCurrentThreadId();
    // Comes last, so that a wait that returns knows this thread's counting is finished.
    given->done.Set();
  };
  // The second argument is the stack size, once the default and once 1 MiB. The result is 0 and no
  // handle to wait on, hence the event.
  EXPECT_EQ(_beginthread(routine, 0, &run), 0u);
  EXPECT_EQ(_beginthread(routine, 1 << 20, &run), 0u);
  for (int i = 0; i < 1000; ++i) InterlockedDecrement(&counter);
  // One wait for each thread. This relies on the event counting its signals.
  run.done.Wait();
  run.done.Wait();
  // From -1, two threads add 1000 each and this one takes 1000 away, which gives 999 only if no
  // update is lost.
  EXPECT_EQ(counter.load(), 999);
  const ourThreadID here = GetCurrentThreadId();
  EXPECT_TRUE(ThreadIdEqual(&here, &run.starter));
  EXPECT_TRUE(ThreadIdDiffers(&here, &run.runner));
  EXPECT_FALSE(ThreadIdDiffers(&here, &run.starter));
}

TEST(SystemInfo, MachineFactsInTheirRecords) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, uint32_t(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(int(info.dwNumberOfProcessors), GetProcessorCount());
  // The mask has one bit for each processor and room for 64, so larger machines show 64 bits.
  EXPECT_EQ(std::popcount(info.dwActiveProcessorMask), int(std::min(info.dwNumberOfProcessors, 64u)));

  char host[256] = {};
  gethostname(host, sizeof host);
  // The computer name is the host name up to its first dot, or the whole of it when there is none.
  const std::string name = std::string(host).substr(0, std::string(host).find('.'));
  uint32_t size = 0;
  // The return value is the length cut to eight bits, while size receives the full length even
  // when there is no buffer.
  EXPECT_EQ(GetComputerName(nullptr, &size), uint8_t(name.size()));
  EXPECT_EQ(size, name.size());
  // Three bytes hold two characters and the terminator. The x filling shows that the terminator is
  // really written, and size still reports the full length.
  char cut[3] = {'x', 'x', 'x'};
  size = sizeof cut;
  GetComputerName(cut, &size);
  EXPECT_EQ(std::string(cut), name.substr(0, 2));
  EXPECT_EQ(size, name.size());
  EXPECT_EQ(GetComputerName(), name);

  const std::string user = GetUserName();
  ASSERT_FALSE(user.empty());
  // One byte too short for the terminator: unlike the computer name, the user name is not cut. The
  // call returns 0 and clears the whole buffer.
  std::vector<char> small(user.size(), 'x');
  EXPECT_EQ(GetUserName(small.data(), uint32_t(small.size())), 0);
  EXPECT_EQ(std::string(small.data(), small.size()), std::string(user.size(), '\0'));
  std::vector<char> fits(user.size() + 1, 'x');
  EXPECT_EQ(GetUserName(fits.data(), uint32_t(fits.size())), uint8_t(user.size()));
  EXPECT_EQ(std::string(fits.data()), user);

  OSVERSIONINFO version;
  ASSERT_TRUE(GetVersionEx(&version));
  utsname system;
  uname(&system);
  // These values stay for any part of the release that sscanf cannot read.
  unsigned major = 10, minor = 0, patch = 0;
  std::sscanf(system.release, "%u.%u.%u", &major, &minor, &patch);
  EXPECT_EQ(std::tuple(version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber, version.dwPlatformId),
            std::tuple(major & 0xFF, minor & 0xFF, patch & 0xFFFF, 2u));
  EXPECT_STREQ(version.szCSDVersion, system.sysname);

  EXPECT_EQ(GetModuleHandle(nullptr), nullptr);
  char path[4096];
  const uint32_t length = GetModuleFileName(reinterpret_cast<HMODULE>(intptr_t(-1)), path, sizeof path);
  // Tied to the name of the test program, so renaming that target means changing this line.
  EXPECT_TRUE(std::string(path).ends_with("/core_os_test"));
  EXPECT_EQ(length, std::string(path).size());
  // Five bytes take four characters and the terminator, and the length returned is that of the cut
  // text.
  EXPECT_EQ(GetModuleFileName(nullptr, path, 5), 4u);  // not inside a bundle: the executable, cut to the buffer
  EXPECT_EQ(std::string(path), "/" + GetExecutablePath().substr(1, 3));
}

TEST(RuntimeHelpers, JoinsAndSplitsPaths) {
  // The drive is dropped and the old content of path replaced. A backslash at the end of the
  // folder becomes a slash but one inside it stays, an extension gets a dot only if it lacks one,
  // and an empty folder or name adds no slash.
  const std::tuple<const char*, const char*, const char*, const char*> joins[] = {
      {"a\\", "b", "", "a/b"}, {"a", "b", "txt", "a/b.txt"}, {"a/", "b", ".txt", "a/b.txt"},
      {"", "b", "", "b"},      {"a", "", "txt", "a.txt"},    {"a\\b", "c", "", "a\\b/c"},
  };
  for (const auto& [folder, name, extension, expected] : joins) {
    std::string path = "old";
    _makepath(&path, "C:", folder, name, extension);
    EXPECT_EQ(path, expected) << folder << "|" << name << "|" << extension;
  }

  // The extension starts at the last dot after the last slash, so the dot in x.d/ stays with the
  // folder and .hidden is all extension. In each row the four parts joined together give the path
  // again.
  const std::tuple<std::string, std::string, std::string, std::string, std::string> splits[] = {
      {"D:/x/y.tar.gz", "D:", "/x/", "y.tar", ".gz"}, {"a\\b/c", "", "a\\b/", "c", ""},
      {"x.d/name", "", "x.d/", "name", ""},           {"/f/.hidden", "", "/f/", "", ".hidden"},
      {"shot.0001", "", "", "shot", ".0001"},
  };
  for (const auto& [path, drive, folder, name, extension] : splits) {
    std::string d, f, n, e;
    _splitpath(path, &d, &f, &n, &e);
    EXPECT_EQ(std::tie(d, f, n, e), std::tie(drive, folder, name, extension)) << path;
  }
  // Long pieces stay whole, and outputs may be left out.
  const std::string deep = std::string(300, 'a') + "/" + std::string(300, 'b') + ".exr";
  std::string folder, name;
  _splitpath(deep, nullptr, &folder, &name, nullptr);
  // The folder keeps its closing slash, hence 301.
  EXPECT_EQ(folder.size(), 301u);
  EXPECT_EQ(name.size(), 300u);
}

TEST(RuntimeHelpers, ComparesUpperCaseForms) {
  // Upper case puts '_' after the letters, where a lower-case comparison would put it before them.
  const std::tuple<const char*, const char*, int> cases[] = {{"Edit", "EDIT", 0}, {"abc", "ABD", -1}, {"b", "A", 1},
                                                             {"_x", "ax", 1},     {"ab", "ABC", -1},  {"abc", "AB", 1},
                                                             {"", "", 0},         {"\x80", "a", -1}};
  // The result is exactly -1, 0 or 1, and a text that is the beginning of the other comes first.
  // The byte 0x80 sorts before letters, as it does when characters are signed.
  for (const auto& [a, b, order] : cases) EXPECT_EQ(_stricmp(a, b), order) << a << " " << b;
}

// A movable block never moves: locking answers the block, unlocking 0, freeing null; the zero-initialising flag clears
// it.
TEST(RuntimeHelpers, MovableBlocksAreTheirOwnHandles) {
  auto* zeroed = static_cast<unsigned char*>(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(GlobalLock(zeroed), zeroed);
  EXPECT_TRUE(std::all_of(zeroed, zeroed + 64, [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(GlobalUnlock(zeroed), 0);
  EXPECT_EQ(GlobalFree(zeroed), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

// The block lies a whole alignment or less above the allocation, which keeps room below it for the allocation's own
// address.
TEST(RuntimeHelpers, AlignedBlocksStartAtTheirAlignment) {
  for (const size_t alignment : {size_t(8), size_t(64), size_t(4096)}) {
    auto* block = static_cast<unsigned char*>(_aligned_malloc(100, alignment));
    ASSERT_NE(block, nullptr) << alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
    // Writing up to the last byte before freeing also shows that the address kept for
    // _aligned_free lies outside the caller's 100 bytes.
    std::fill(block, block + 100, 0xA5);  // all of it is the caller's
    _aligned_free(block);
  }
  _aligned_free(nullptr);
}
