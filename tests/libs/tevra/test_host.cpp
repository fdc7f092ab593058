#include "test_host.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "tevra/base/logger.h"
#include "tevra/base/logger_config.h"
#include "tevra/base/settings.h"
#include "tevra/common/threaded_worker.h"

namespace {

/// The engine's folders in the test home: they come from the password database's home, which HOME can't move.
void UseTestHomeFolders(const std::string& home) {
  Settings::setHostFolders("", home + "/data", home + "/caches", home + "/logs");
}

// The process's home, settings file and engine folders live in a fresh folder (also in a process started for one
// case, which sees no test events).
const std::string testHome = [] {
  std::string pattern = (std::filesystem::temp_directory_path() / "tevra-test-XXXXXX").string();
  const char* folder = mkdtemp(pattern.data());
  const std::string home = folder ? folder : "";
  if (folder) {
    setenv("HOME", folder, 1);
    setenv("TEVRA_SETTINGS_FILE", (home + "/tevra.conf").c_str(), 1);
    UseTestHomeFolders(home);
  }
  return home;
}();

/// ctest runs each case in a process of its own; run one after another in one process, each still starts where a
/// fresh process would: the test home, an empty settings file read afresh, host folders in the test home, no logger
/// rules or logger.conf, no worker pool, and the log manager configured as the engine configured it (or not at all, as
/// before the engine started).
class FreshCase : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    if (testHome.empty()) return;
    setenv("HOME", testHome.c_str(), 1);
    setenv("TEVRA_SETTINGS_FILE", (testHome + "/tevra.conf").c_str(), 1);
    UseTestHomeFolders(testHome);
    std::remove((testHome + "/tevra.conf").c_str());
    Settings::reload();
    std::remove(Dlm::loggerConfigPath().c_str());
    for (const Dlm::LogSink sink : {Dlm::WriteSink, Dlm::ReportSink, Dlm::ExceptionSink})
      Dlm::configRules(sink).clear();
    vThreadedWorkerPoolFree();
    Dlm::LogManager& log = Dlm::LogManager::instance();
    if (engineLog)
      log.initialise(*engineLog);
    else
      log.restart();
  }

  // The home goes with the run that made it, so that runs leave no folders in the temporary folder.
  void OnTestProgramEnd(const testing::UnitTest&) override {
    std::error_code ignored;
    if (!testHome.empty()) std::filesystem::remove_all(testHome, ignored);
  }

 public:
  static inline std::optional<Dlm::LogSettings> engineLog;
};

const bool freshCases = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshCase);
  return true;
}();

std::atomic<int> started{0};

struct Semaphore {
  std::mutex mutex;
  std::condition_variable wake;
  int64_t count, maximum;
};

bool startThread(void** handle, void (*entry)(void*), void* argument) {
  if (!handle || !entry) return false;
  *handle = new std::thread(entry, argument);
  ++started;
  return true;
}
bool joinThread(void* handle) {
  auto* thread = static_cast<std::thread*>(handle);
  if (!thread || !thread->joinable()) return false;
  thread->join();
  delete thread;
  return true;
}
int32_t processorCount() { return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())); }
bool createSemaphore(void** handle, int64_t initial, int64_t maximum) {
  if (!handle || initial < 0 || maximum <= 0 || maximum < initial) return false;
  *handle = new Semaphore{{}, {}, initial, maximum};
  return true;
}
bool waitSemaphore(void* handle) {
  auto* s = static_cast<Semaphore*>(handle);
  if (!s) return false;
  std::unique_lock lock(s->mutex);
  s->wake.wait(lock, [s] { return s->count > 0; });
  --s->count;
  return true;
}
bool signalSemaphore(void* handle) {
  auto* s = static_cast<Semaphore*>(handle);
  if (!s) return false;
  {
    std::lock_guard lock(s->mutex);
    if (s->count >= s->maximum) return false;
    ++s->count;
  }
  s->wake.notify_one();
  return true;
}
bool destroySemaphore(void* handle) {
  delete static_cast<Semaphore*>(handle);
  return handle != nullptr;
}

const PtsdkHostCallbacks table{startThread,   joinThread,      processorCount,  createSemaphore,
                               waitSemaphore, signalSemaphore, destroySemaphore};

// The CPU functions' form of the same services, with thread ids of their own.
std::mutex idsLock;
std::vector<void*>& handles = *new std::vector<void*>;  // kept to the end, as the pool's threads are
uint32_t pieceCount = 1;

bool haldenStart(void*, int32_t* id, int (*entry)(void*), void* argument) {
  if (!id || !entry) return false;
  void* handle = new std::thread(entry, argument);
  ++started;
  std::lock_guard lock(idsLock);
  *id = static_cast<int32_t>(handles.size());
  handles.push_back(handle);
  return true;
}
bool haldenJoin(void*, int32_t id) {
  void* handle;
  {
    std::lock_guard lock(idsLock);
    if (id < 0 || id >= static_cast<int32_t>(handles.size()) || !handles[id]) return false;
    handle = std::exchange(handles[id], nullptr);
  }
  return joinThread(handle);
}
bool haldenCreate(void*, void** handle, int64_t initial, int64_t maximum) {
  return createSemaphore(handle, initial, maximum);
}
bool haldenWait(void*, void* handle) { return waitSemaphore(handle); }
bool haldenSignal(void*, void* handle) { return signalSemaphore(handle); }
bool haldenDestroy(void*, void* handle) { return destroySemaphore(handle); }
uint32_t haldenPieces(void*) { return pieceCount; }

}  // namespace

namespace tevra_test {

const PtsdkHostCallbacks& HostCallbacks() { return table; }
int ThreadsStarted() { return started.load(); }

HaldenCallbackStruct HaldenCallbacks(uint32_t pieces) {
  pieceCount = pieces;
  HaldenCallbackStruct c;
  c.startThread = haldenStart;
  c.joinThread = haldenJoin;
  c.createSemaphore = haldenCreate;
  c.waitSemaphore = haldenWait;
  c.signalSemaphore = haldenSignal;
  c.destroySemaphore = haldenDestroy;
  c.processorCount = haldenPieces;
  return c;
}

void InitialiseEngine() {
  static const PtsdkResult once = [] {
    const PtsdkResult result = ptsdk_initialise(&table);
    FreshCase::engineLog = Dlm::LogManager::instance().settings();
    return result;
  }();
  (void)once;
}

}  // namespace tevra_test
