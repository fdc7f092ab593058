// The backend context's one work thread and the system version it reads.
#include "neural/backend/backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <istream>
#include <stdexcept>

namespace {

using ML::Util::WorkThread;
using neural::backend::MLBackendContext;

TEST(BackendWorkThread, JobsOfSeveralCallersRunOneAtATimeOnOneThread) {
  WorkThread worker;
  std::mutex mutex;
  std::vector<std::thread::id> ranOn;
  int running = 0, mostAtOnce = 0;
  const auto job = [&] {
    {
      std::lock_guard lock(mutex);
      mostAtOnce = std::max(mostAtOnce, ++running);
      ranOn.push_back(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(mutex);
    --running;
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      for (int j = 0; j < 5; ++j) worker.runInThread(job);
    });
  for (auto& caller : callers) caller.join();
  ASSERT_EQ(ranOn.size(), 20u);
  EXPECT_EQ(mostAtOnce, 1);
  for (const auto& id : ranOn) EXPECT_EQ(id, ranOn.front());
  EXPECT_NE(ranOn.front(), std::this_thread::get_id());
  // A job's failure reaches its own caller, and the thread goes on serving.
  EXPECT_THROW(worker.runInThread([] { throw std::runtime_error("job failed"); }), std::runtime_error);
  bool ran = false;
  worker.runInThread([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(BackendContext, TheMajorVersionIsTheNumberBeforeTheFirstDot) {
  const char* const name = "QLN_ML_OVERRIDE_OSX_VERSION";
  struct Case {
    const char* version;
    int major;
  };
  for (const Case& c : {Case{"15", 15}, Case{"11.7.10", 11}, Case{" 14.5", 14}, Case{"13.", 13}}) {
    setenv(name, c.version, 1);
    ML::Ptr<MLBackendContext> context(new MLBackendContext(0, ML::MakeString(""), ML::MakeString("")));
    ASSERT_TRUE(context->macosMajor().has_value()) << c.version;
    EXPECT_EQ(*context->macosMajor(), c.major) << c.version;
    EXPECT_EQ(context->osVersion(), c.version);
    EXPECT_FALSE(context->releaseSharedMemory().status);
  }
  // A first piece without a number fails with the parse's own error.
  setenv(name, "x.1", 1);
  EXPECT_THROW(MLBackendContext(0, ML::MakeString(""), ML::MakeString("")), std::invalid_argument);
  unsetenv(name);
  ML::Ptr<MLBackendContext> plain(new MLBackendContext(3, ML::MakeString(""), ML::MakeString("")));
  EXPECT_FALSE(plain->macosMajor().has_value());
  EXPECT_EQ(plain->deviceId(), 0);
}

TEST(BackendProbes, TextsSplitAtEachSeparator) {
  using neural::backend::splitStr;
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(splitStr("14.5", "."), (Pieces{"14", "5"}));
  EXPECT_EQ(splitStr("15", "."), (Pieces{"15"}));
  EXPECT_EQ(splitStr("14.", "."), (Pieces{"14", ""}));
  EXPECT_EQ(splitStr("", "."), (Pieces{""}));
  EXPECT_EQ(splitStr("..1", "."), (Pieces{"", "", "1"}));
}

// The commands' output as the system gives it, without newlines; a program that isn't there gives none.
TEST(BackendProbes, CommandsGiveTheirOutputWithoutNewlines) {
  using neural::backend::runCmd;
  EXPECT_EQ(runCmd("printf a\\nb\\n"), "ab");
  EXPECT_EQ(runCmd("echo one two"), "one two");
  EXPECT_EQ(runCmd("no-such-program-of-the-backend"), "");
  EXPECT_EQ(runCmd("head -c 600 /dev/zero"), "");
  EXPECT_EQ(runCmd("printf %0600d 0"), std::string(512, '0'));
  EXPECT_THROW(runCmd(""), ML::Exception);
  // The context's architecture is the one `uname -m` names.
  const std::string machine = runCmd("uname -m");
  ML::Ptr<MLBackendContext> context(new MLBackendContext(0, ML::MakeString(""), ML::MakeString("")));
  if (machine == "arm64" || machine == "aarch64") {
    EXPECT_TRUE(context->isArm());
  } else if (machine == "x86_64") {
    EXPECT_EQ(context->isArm(), neural::backend::detectTranslated());
  }
}

// What a shell line prints, without what trails it; inner blanks stay.
TEST(BackendSystemInfo, ACommandsOutputLosesItsTrailingLineEndsAndBlanks) {
  EXPECT_EQ(neural::backend::execCommand("printf 'a  b\\r\\n  \\n'"), "a  b");
  EXPECT_EQ(neural::backend::execCommand("printf 'one\\ntwo\\n\\n'"), "one\ntwo");
  EXPECT_EQ(neural::backend::execCommand("true"), "");
  EXPECT_EQ(neural::backend::execCommand("exit 3"), "") << "the exit status is not looked at";
}

TEST(BackendSystemInfo, TheDeviceLineFallsBackFromTheGraphicsChipToTheBrandToCpu) {
  const struct {
    const char* brand;
    const char* graphics;
    bool neuralEngine;
    const char* line;
  } cases[] = {
      {"Apple M1", "", true, "Apple M1 + (Apple Neural Engine)"},
      {"Apple M2 Pro", "Apple M2 Pro", false, "Apple M2 Pro"},
      {"Intel(R) Xeon(R) CPU", "AMD Radeon Pro 560", false, "AMD Radeon Pro 560"},
      {"Intel(R) Xeon(R) CPU", "", false, "Intel(R) Xeon(R) CPU"},
      {"", "", false, "CPU"},
      {"", "", true, "CPU (ANE)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(neural::backend::describeDevice(c.brand, c.graphics, c.neuralEngine), c.line) << c.brand;
  // This system names a device, and its version is dot-separated numbers unless overridden.
  EXPECT_FALSE(neural::backend::CoreML::getDeviceInfo().empty());
  unsetenv("QLN_ML_OVERRIDE_OSX_VERSION");
  const std::string version = neural::backend::CoreML::getOsxVersion();
  EXPECT_NE(version.find('.'), std::string::npos) << version;
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
  setenv("QLN_ML_OVERRIDE_OSX_VERSION", "", 1);
  EXPECT_EQ(neural::backend::CoreML::getOsxVersion(), "");
  unsetenv("QLN_ML_OVERRIDE_OSX_VERSION");
}

TEST(BackendMemoryStream, SeeksWithinItsBytesOnly) {
  const char bytes[] = "0123456789";
  neural::backend::ReadOnlyMemoryBuf buffer(bytes, 10);
  std::istream stream(&buffer);
  using std::ios_base;
  EXPECT_EQ(buffer.pubseekoff(10, ios_base::beg, ios_base::in), 10);
  EXPECT_EQ(buffer.pubseekoff(11, ios_base::beg, ios_base::in), -1);
  EXPECT_EQ(buffer.pubseekoff(-1, ios_base::beg, ios_base::in), -1);
  EXPECT_EQ(buffer.pubseekoff(3, ios_base::beg, ios_base::out), -1);
  EXPECT_EQ(buffer.pubseekpos(0, ios_base::in), 0);
  char read[4];
  stream.read(read, 4);
  EXPECT_EQ(std::string(read, 4), "0123");
  EXPECT_EQ(buffer.pubseekoff(2, ios_base::cur, ios_base::in), 6);
  EXPECT_EQ(stream.get(), '6');
  EXPECT_EQ(buffer.pubseekoff(0, ios_base::end, ios_base::in), 10);
  EXPECT_EQ(buffer.pubseekoff(-3, ios_base::end, ios_base::in), 7);
  EXPECT_EQ(stream.get(), '7');
  // A failed seek leaves the read position where it was.
  EXPECT_EQ(buffer.pubseekoff(5, ios_base::cur, ios_base::in), -1);
  EXPECT_EQ(stream.get(), '8');
}

}  // namespace
