#include "neural/kit/entry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include "support/libs/bin_folder.h"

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
