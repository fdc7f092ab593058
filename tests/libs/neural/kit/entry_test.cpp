#include "neural/kit/entry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include "kit_fixture.h"
#include "support/libs/bin_folder.h"
#include "test_host.h"

// The library is opened as the program opens it: from the program's folder, at run time.
TEST(NeuralKitEntry, OpensAtRunTimeAndAnswersItsInterface) {
  const std::string path = MLSdkFolder() + "/libNeuralKit.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Interface = int (*)();
  auto interface = reinterpret_cast<Interface>(dlsym(library, "NeuralKitInterface"));
  ASSERT_NE(interface, nullptr) << dlerror();
  EXPECT_EQ(interface(), kNeuralKitInterface);
  // What the header doesn't export stays inside.
  EXPECT_EQ(dlsym(library, "_Z18NeuralKitInterfacev"), nullptr);
  dlclose(library);
}

// A loader may look the entry points' names up in the library itself; the backend library exports the same two.
TEST(NeuralKitEntry, ExportsTheNamesOfItsEntryPoints) {
  for (const char* file : {"/libNeuralKit.so", "/libNeuralBackend_coreml.so"}) {
    void* library = dlopen((MLSdkFolder() + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto main = static_cast<const char* const*>(dlsym(library, "_ZN10EntryPoint4mainE"));
    auto shutdown = static_cast<const char* const*>(dlsym(library, "_ZN10EntryPoint8shutdownE"));
    ASSERT_NE(main, nullptr) << file;
    ASSERT_NE(shutdown, nullptr) << file;
    EXPECT_STREQ(*main, "mlMain");
    EXPECT_STREQ(*shutdown, "mlShutdown");
    EXPECT_EQ(dlsym(library, *main), dlsym(library, "mlMain"));
    dlclose(library);
  }
}

// The library's process-wide state is visible under its own names, and is what the entry points keep: the host's
// logger and the context are there after the first request and gone after shutdown; the kit's logger stays.
class NeuralKitState : public kit_fixture::KitTest {};

TEST_F(NeuralKitState, IsExportedUnderItsOwnNames) {
  void* library = dlopen((MLSdkFolder() + "/libNeuralKit.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* lock = static_cast<std::mutex*>(dlsym(library, "ctxCreateLock"));
  auto* hostLogger = static_cast<std::atomic<ML::Logger*>*>(dlsym(library, "g_hostLogger"));
  auto* pluginLogger = static_cast<std::unique_ptr<ML::Logger>*>(dlsym(library, "g_pluginLogger"));
  auto* context = static_cast<std::shared_ptr<void>*>(dlsym(library, "pluginCtx"));
  ASSERT_TRUE(lock && hostLogger && pluginLogger && context);
  auto main = reinterpret_cast<decltype(&mlMain)>(dlsym(library, "mlMain"));
  auto shutdown = reinterpret_cast<decltype(&mlShutdown)>(dlsym(library, "mlShutdown"));
  ASSERT_TRUE(main && shutdown);
  EXPECT_EQ(hostLogger->load(), nullptr);
  EXPECT_EQ(*context, nullptr);

  test_host::Request request;
  request.mode = ML::Plugin::INITIALIZE;
  ASSERT_EQ(main(&host, &request), ML::OK) << request.error;
  EXPECT_EQ(hostLogger->load(), &host.logger);
  ASSERT_NE(*pluginLogger, nullptr);
  EXPECT_EQ((*pluginLogger)->getLogLevel(), ML::Logger::VERBOSE);
  EXPECT_NE(*context, nullptr);
  // Free between requests: a request that is over holds no lock.
  ASSERT_TRUE(lock->try_lock());
  lock->unlock();

  const ML::Logger* kept = pluginLogger->get();
  shutdown();
  EXPECT_EQ(hostLogger->load(), nullptr);
  EXPECT_EQ(*context, nullptr);
  EXPECT_EQ(pluginLogger->get(), kept);
  dlclose(library);
}
