// The host's side of the plug-in interface without a plug-in: parameters, prompts, the compute cache and the cache
// folder.
#include <gtest/gtest.h>

#include <source_location>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "core/base/log.h"
#include "engine/ml/backend_bridge.h"
#include "engine/ml/feature_hosts.h"
#include "engine/ml/ml_operators.h"
#include "engine/ml/plugin_adapters.h"
#include "engine/ml/plugin_host.h"
#include "support/core/test_folders.h"

namespace {

// The library name loads nothing, which the first test confirms through HasPlugin. The callbacks a
// plug-in would make, for parameters, images, buffers and the cache, can still be called on the
// host directly.
struct NoPlugin : VOZiviziHost {
  NoPlugin() : VOZiviziHost(ML::Plugin::INTERACTIVE_SEGMENTATION, "no-such-plugin.so") {}
};

TEST(PluginHost, WithoutALibraryEveryCallFailsAsInternal) {
  NoPlugin host;
  MLHostRequest request;
  EXPECT_FALSE(host.HasPlugin());
  EXPECT_EQ(host.CallPlugin(request), ML::INTERNAL_ERROR);
  // A number outside the known statuses, above or below, still gets a text rather than a null or a
  // read past a table.
  EXPECT_STREQ(MLStatusText(7), "unrecognised status");
  EXPECT_STREQ(MLStatusText(-1), "unrecognised status");
  EXPECT_STREQ(MLStatusText(ML::MODEL_FILES_MISSING), "model files missing");
}

TEST(PluginHost, ParametersComeFromTheRequest) {
  NoPlugin host;
  MLHostRequest request;
  // The frames go in as 12 and then 3 but are answered in ascending order: index 0 gives 3, and
  // index 2, past the two entries, gives -1. The masks may be null here because these queries read
  // just the frame numbers.
  request.keyframeMasks[12] = nullptr;
  request.keyframeMasks[3] = nullptr;
  request.headFloatSetting = 2.75f;
  request.frame = 4;
  request.secondFrame = 9;
  EXPECT_EQ(host.getIntParam(&request, 302, 0), 3);
  EXPECT_EQ(host.getIntParam(&request, 302, 2), -1);
  EXPECT_EQ(host.getIntParam(&request, 301, 0), 2);
  EXPECT_FLOAT_EQ(host.getFloatParam(&request, 1402, 0), 2.75f);
  // The same parameter read as an integer drops the fraction: 2.75 gives 2. An unknown parameter
  // number answers -1 in both forms.
  EXPECT_EQ(host.getIntParam(&request, 1402, 0), 2);
  // 5 is the distance from frame 4 to the second frame 9.
  EXPECT_EQ(host.getIntParam(&request, 700, 0), 5);
  EXPECT_EQ(host.getIntParam(&request, 4242, 0), -1);
  EXPECT_FLOAT_EQ(host.getFloatParam(&request, 4242, 0), -1.0f);
  // Values set on the machine running the test would replace the defaults expected below, -1 for
  // the device and an empty backend name.
  unsetenv("SHF_ML_DEVICE_ID");
  unsetenv("SHF_ML_BACKEND");
  EXPECT_EQ(host.getDeviceId(&request), -1);
  EXPECT_EQ(ML::Text(host.getBackendName(&request)), "");
}

// A mask layer's index names the object: output masks are kept per object (-1 the first), while a key-frame mask is
// the frame's whatever object asks for it.
TEST(PluginHost, MaskLayersAreNamedByKindAndIndex) {
  NoPlugin host;
  MLHostRequest request;
  MLOperatorOutputs outputs;
  request.outputs = &outputs;
  request.width = 8;
  request.height = 4;
  request.outputRect = {0, 0, 8, 4};
  // Index 1 is asked for first, so the list grows to two slots and slot 0 stays empty until a
  // later request fills it.
  EXPECT_TRUE(host.getOutputImage(&request, 0, {2, 1}).value);
  ASSERT_EQ(outputs.indexed.size(), 2u);
  EXPECT_FALSE(outputs.indexed[0]);
  ASSERT_TRUE(outputs.indexed[1]);
  EXPECT_TRUE(outputs.indexed[1]->IsMono());
  // Index -1 lands in slot 0: the empty slot is filled and the list does not grow.
  EXPECT_TRUE(host.getOutputImage(&request, 0, {2, -1}).value);
  EXPECT_EQ(outputs.indexed.size(), 2u);
  EXPECT_TRUE(outputs.indexed[0]);
  EXPECT_FALSE(host.getOutputImage(&request, 0, {7, 0}).value);

  // The mask belongs to frame 3, so the indices -1, 0 and 1 all get an image there, while frame 4,
  // which has no mask, gets none.
  request.keyframeMasks[3] = ImgBuffer::CreateMono(8, 4, kDepth8);
  for (const int index : {-1, 0, 1}) EXPECT_TRUE(host.getInputImage(&request, 3, {0, 0, 8, 4}, {2, index}).value);
  EXPECT_FALSE(host.getInputImage(&request, 4, {0, 0, 8, 4}, {2, 0}).value);
}

TEST(PluginHost, PromptsReachThePlugInInPixelsByName) {
  NoPlugin host;
  MLHostRequest request;
  request.width = 100;
  request.height = 50;
  // Prompts are stored from -1 to 1 and handed over in pixels measured from pixel centres: (x + 1)
  // / 2 * width - 0.5. At width 100, -1 becomes -0.5 and 1 becomes 99.5; at height 50, 1 becomes
  // 49.5. "b" is added first, yet "a" leads the buffer.
  request.prompts[0].positivePoints["b"] = {1, 1};
  request.prompts[0].positivePoints["a"] = {-1, -1};
  request.prompts[0].positiveRects["r"] = {0, 0, 1, 1};
  const ML::Ptr<ML::Buffer> points = host.getInputBuffer(&request, 0, 900).value;
  ASSERT_TRUE(points);
  // Two points of two 4-byte floats each.
  ASSERT_EQ(points->size(), 16u);
  const float* p = static_cast<const float*>(points->getData());
  EXPECT_FLOAT_EQ(p[0], -0.5f);
  EXPECT_FLOAT_EQ(p[1], -0.5f);
  EXPECT_FLOAT_EQ(p[2], 99.5f);
  EXPECT_FLOAT_EQ(p[3], 49.5f);
  const ML::Ptr<ML::Buffer> box = host.getInputBuffer(&request, 0, 902).value;
  ASSERT_TRUE(box);
  // The rectangle's first coordinate is 0, the middle of the picture: 100 / 2 - 0.5 = 49.5.
  EXPECT_FLOAT_EQ(static_cast<const float*>(box->getData())[0], 49.5f);
  EXPECT_FALSE(host.getInputBuffer(&request, 0, 901).value) << "no negative points";
  EXPECT_FALSE(host.getInputBuffer(&request, 1, 900).value) << "not a key frame";
  EXPECT_FALSE(host.getInputBuffer(&request, 0, 903).value) << "no such buffer";

  // Names order by signed bytes: 0xC3 is negative, so it precedes 'a'; a prefix precedes its extensions.
  request.prompts[2].negativePoints["ab"] = {1, 1};
  // The usual comparison of std::string takes bytes as unsigned and would put 0xC3 last. The x
  // values read at n[0], n[2] and n[4] tell the three names apart: -1, 0 and 1 become -0.5, 49.5
  // and 99.5.
  request.prompts[2].negativePoints["a"] = {0, 0};
  request.prompts[2].negativePoints["\xC3\xA9"] = {-1, -1};
  const ML::Ptr<ML::Buffer> negative = host.getInputBuffer(&request, 2, 901).value;
  ASSERT_TRUE(negative);
  ASSERT_EQ(negative->size(), 24u);
  const float* n = static_cast<const float*>(negative->getData());
  EXPECT_FLOAT_EQ(n[0], -0.5f);
  EXPECT_FLOAT_EQ(n[2], 49.5f);
  EXPECT_FLOAT_EQ(n[4], 99.5f);
}

TEST(PluginHost, OperatorsEditPromptsByName) {
  MLObjectSegmentationOperator op("shot", 0);
  EXPECT_EQ(op.outputs.pool->entries.size(), 1u) << "a pool of 0 still has one entry";
  op.AddPositivePoint("p", 10, 0.1, 0.2);
  // A second point of the same name on the same frame replaces the first, so one entry remains,
  // with the later position.
  op.AddPositivePoint("p", 10, 0.3, 0.4);
  ASSERT_EQ(op.prompts[10].positivePoints.size(), 1u);
  EXPECT_DOUBLE_EQ(op.prompts[10].positivePoints["p"].x, 0.3);
  op.AddNegativePoint("n", 3, 0, 0);
  op.AddPositiveRect("n", 3, 0, 0, 1, 1);
  // A point and a rectangle may share a name on one frame. One call removes the negative point and
  // leaves the rectangle.
  op.DeletePointOrRect("n", 3);
  EXPECT_TRUE(op.prompts[3].negativePoints.empty());
  EXPECT_EQ(op.prompts[3].positiveRects.size(), 1u);
  // Deleting on a frame without prompts must not create an entry for it, as a plain operator[]
  // lookup would, because an entry makes the frame a key frame. The check uses count for the same
  // reason.
  op.DeletePointOrRect("n", 99);
  EXPECT_FALSE(op.prompts.count(99));
  op.DeleteAllPointsAndRects(3);
  EXPECT_TRUE(op.prompts.count(3)) << "an emptied frame stays a key frame";
}

ML::Ptr<ML::Buffer> Bytes(size_t size) { return ML::Ptr<ML::Buffer>(new MrvBufferImp(size)); }

TEST(ComputeCache, EvictsTheLeastRecentlyUsedOnlyPastBothLimits) {
  MLComputeCache cache;
  // The caller holds the cache's lock around Insert, Find, Contains, Trim and the idle calls; the
  // tests below do the same.
  std::lock_guard lock(cache.Lock());
  for (int i = 0; i < 10; ++i) cache.Insert("small" + std::to_string(i), Bytes(1000));
  EXPECT_EQ(cache.Count(), 10u) << "the byte limit is never exceeded";
  cache.Trim(0);
  // Five of 1,000,000,000 bytes: a sixth evicts nothing, a seventh the oldest.
  struct Big : ML::Buffer, ML::ReferenceImp {
    // The cache counts the size a buffer reports, so this one can fill the byte budget without
    // allocating anything.
    uint64_t size() const override { return 1'000'000'000; }
    void resize(size_t) override {}
    void* getData() override { return nullptr; }
  };
  // Six entries report 6,000,000,000 bytes, over the budget, but six is still within the entry
  // limit, so all stay.
  for (int i = 0; i < 6; ++i) cache.Insert("big" + std::to_string(i), ML::Ptr<ML::Buffer>(new Big));
  EXPECT_EQ(cache.Count(), 6u);
  EXPECT_TRUE(cache.Find("big0")) << "a hit moves big0 to the front";
  // Seven entries over the budget pass both limits, and the least recently used goes. Without the
  // hit above that would be big0; now it is big1.
  cache.Insert("big6", ML::Ptr<ML::Buffer>(new Big));
  EXPECT_EQ(cache.Count(), 6u);
  EXPECT_TRUE(cache.Contains("big0"));
  EXPECT_FALSE(cache.Contains("big1"));
  // Inserting a key that was evicted earlier counts as a recomputation, a sign that the cache was
  // too small for the work.
  cache.Insert("big1", ML::Ptr<ML::Buffer>(new Big));
  EXPECT_EQ(cache.Recomputations(), 1u);

  // Six entries of exactly 4,000,000,000 bytes are not over the budget: a seventh evicts nothing.
  cache.Trim(0);
  EXPECT_EQ(cache.BytesInUse(), 0u);
  for (int i = 0; i < 4; ++i) cache.Insert("even" + std::to_string(i), ML::Ptr<ML::Buffer>(new Big));
  // Empty buffers raise the count to seven without adding bytes, which leaves the total exactly on
  // the budget and tests that the comparison is strict.
  for (int i = 4; i < 7; ++i) cache.Insert("even" + std::to_string(i), Bytes(0));
  EXPECT_EQ(cache.Count(), 7u);
  EXPECT_EQ(cache.BytesInUse(), 4'000'000'000u);
}

TEST(ComputeCache, AnIdleCacheKeepsItsTwoNewestOnce) {
  MLComputeCache cache;
  std::lock_guard lock(cache.Lock());
  for (const char* key : {"a", "b", "c"}) cache.Insert(key, Bytes(8));
  // Moves the last use back by 61, so that the cache counts as idle without the test having to
  // wait.
  cache.AgeLastAccess(61);
  ASSERT_TRUE(cache.TakeIdle());
  // kIdleKeep is two, so "a", the oldest of the three, is dropped.
  cache.Trim(MLComputeCache::kIdleKeep);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_FALSE(cache.Contains("a"));
  EXPECT_FALSE(cache.TakeIdle()) << "quiet until the next use";
}

TEST(ComputeCache, AMissWithoutComputeStartsNoThreadAndAFailedComputeKeepsNothing) {
  NoPlugin host;
  MLHostRequest request;
  // A miss is not an error: the status is OK and the value is null, so a caller has to test the
  // value.
  const auto miss = host.getCached(&request, ML::MakeString("k"));
  EXPECT_EQ(miss.status, ML::OK);
  EXPECT_FALSE(miss.value);
  EXPECT_FALSE(host.Cache().HasIdleThread());
  const auto failing = [](void*, void*, ML::Ptr<ML::Buffer>) {
    return ML::Result<ML::Void>::Failure(ML::BACKEND_ERROR, "no device");
  };
  // The compute function's status and text come back unchanged, and its buffer is not stored, so
  // the next request for the key computes again.
  const auto failed = host.getCachedOrCompute(&request, nullptr, ML::MakeString("k"), 16, failing);
  EXPECT_EQ(failed.status, ML::BACKEND_ERROR);
  EXPECT_EQ(ML::Text(failed.errorMessage), "no device");
  EXPECT_EQ(host.Cache().Count(), 0u);
  // The function fills a buffer that the host has already allocated at the requested size, here 16
  // bytes.
  const auto filling = [](void*, void*, ML::Ptr<ML::Buffer> buffer) {
    static_cast<uint8_t*>(buffer->getData())[0] = 7;
    return ML::Result<ML::Void>{};
  };
  // The entry is made under model index 1. The same key misses under index 0 and, back under index
  // 1, finds the very same buffer.
  request.modelIndex = 1;
  const auto made = host.getCachedOrCompute(&request, nullptr, ML::MakeString("k"), 16, filling);
  ASSERT_TRUE(made.value);
  request.modelIndex = 0;
  EXPECT_FALSE(host.getCached(&request, ML::MakeString("k")).value) << "keys carry the model index";
  request.modelIndex = 1;
  EXPECT_EQ(host.getCached(&request, ML::MakeString("k")).value, made.value);
  EXPECT_TRUE(host.Cache().HasIdleThread());
}

// A failed computation is a use of the cache too: its clock is set and its idle thread runs. A compute function that
// throws answers the internal status alone, and its text reaches the log once.
TEST(ComputeCache, AFailedComputeIsAUseAndAThrownTextIsLoggedOnce) {
  NoPlugin host;
  MLHostRequest request;
  request.cacheNamespace = "thrown";
  {
    std::lock_guard cacheLock(host.Cache().Lock());
    // The cache is made to look idle before the failing call. TakeIdle can then answer false
    // afterwards only if that call set the last use anew.
    host.Cache().AgeLastAccess(61);
  }
  // Lines logged earlier are written out first, so that the sink set below collects just those of
  // this test.
  FlushLog();
  std::mutex lock;
  std::vector<std::string> shown;
  // The sink guards the list with a mutex because log lines may arrive on another thread.
  SetStatusLineSink([&](const std::string& line) {
    std::lock_guard guard(lock);
    shown.push_back(line);
  });
  const auto throwing = [](void*, void*, ML::Ptr<ML::Buffer>) -> ML::Result<ML::Void> {
    throw std::runtime_error("tensor too small");
  };
  const auto failed = host.getCachedOrCompute(&request, nullptr, ML::MakeString("k"), 16, throwing);
  // The flush comes before the sink is removed, or lines still waiting would miss it. The sink
  // must be removed before the test ends, since it refers to local variables.
  FlushLog();
  SetStatusLineSink(nullptr);
  EXPECT_EQ(failed.status, ML::INTERNAL_ERROR);
  EXPECT_EQ(ML::Text(failed.errorMessage), "");
  EXPECT_FALSE(failed.value);
  EXPECT_TRUE(host.Cache().HasIdleThread()) << "a failed computation starts the idle flush";
  {
    std::lock_guard cacheLock(host.Cache().Lock());
    EXPECT_FALSE(host.Cache().TakeIdle()) << "and sets the last use";
  }
  std::lock_guard guard(lock);
  // The entry is named by namespace, key and model index: "thrown", "k" and 0 give thrown_k_0. The
  // exact list also shows that the second line does not repeat the exception's text.
  EXPECT_EQ(shown, (std::vector<std::string>{"Mask ML: compute failed for 'thrown_k_0': tensor too small",
                                             "Mask ML: compute - internal ML plugin error"}));
}

// Each feature's host is shared; a new source key (another shot) empties that host's cache and no other's.
TEST(FeatureHosts, AnotherShotEmptiesOnlyThatFeaturesCache) {
  // Both helpers hold the lock just for their own call, so no host is asked for, which may trim
  // its cache, while the test holds it.
  const auto fill = [](VOZiviziHost& host, const char* key) {
    std::lock_guard lock(host.Cache().Lock());
    host.Cache().Insert(key, Bytes(8));
  };
  const auto holds = [](VOZiviziHost& host, const char* key) {
    std::lock_guard lock(host.Cache().Lock());
    return host.Cache().Contains(key);
  };
  VOZiviziHost& flow = GetOpticalFlowHost("feature-hosts shot A");
  EXPECT_EQ(&GetOpticalFlowHost("feature-hosts shot A"), &flow) << "one host a feature";
  VOZiviziHost& segmentation = GetObjectSegmentationHost("feature-hosts shot S");
  EXPECT_NE(&segmentation, &flow);
  fill(flow, "a1");
  fill(segmentation, "s1");
  GetOpticalFlowHost("feature-hosts shot A");
  EXPECT_TRUE(holds(flow, "a1")) << "the same key trims nothing";
  // A new key for optical flow empties that host's cache at once, during the call that fetches the
  // host.
  GetOpticalFlowHost("feature-hosts shot B");
  EXPECT_FALSE(holds(flow, "a1"));
  EXPECT_TRUE(holds(segmentation, "s1")) << "the other features keep their caches";
  fill(flow, "b1");
  GetOpticalFlowHost("feature-hosts shot A");
  EXPECT_FALSE(holds(flow, "b1")) << "returning to an earlier shot is a change too";
  // The hosts outlive this test, so the entry left in the segmentation cache is removed; the flow
  // cache was emptied by the last change of key.
  std::lock_guard lock(segmentation.Cache().Lock());
  segmentation.Cache().Trim(0);
}

// The cache folder also holds what the plug-in installed; quitting empties only its compute cache.
TEST(MLCacheFolder, QuittingKeepsInstalledModels) {
  TempFolder folder;
  // Set before Path() is asked, so that the cache folder lies inside the temporary folder and the
  // deletion below touches no real user data.
  setenv("MORAVELLE_USER_FOLDER", folder.Path().c_str(), 1);
  const std::string cache = MLCacheDirectory::Path();
  for (const char* file :
       {"artifacts/model.zip", "2026_models/model.pt", "2026_models/model.json", "cache/a/b.bin", "cache/c.bin"}) {
    std::filesystem::create_directories(std::filesystem::path(cache + "/" + file).parent_path());
    std::ofstream(cache + "/" + file) << "x";
  }
  MLCacheDirectory::deleteTempFiles();
  EXPECT_TRUE(std::filesystem::exists(cache + "/artifacts/model.zip"));
  EXPECT_TRUE(std::filesystem::exists(cache + "/2026_models/model.pt"));
  // The folder itself has to survive: is_empty throws when the path does not exist.
  EXPECT_TRUE(std::filesystem::is_empty(cache + "/cache"));
  // Otherwise later tests would look for their cache in a temporary folder that is gone.
  unsetenv("MORAVELLE_USER_FOLDER");
}

}  // namespace

namespace {

// The plug-in's lines reach the log by the level tag they carry: errors and warnings also show in the status line.
// The plug-in writes texts of any length straight into a request's own bytes; the wrapper never frees them.
TEST(PluginBuffers, AWrapperGrowsTheCallersBytesWithZeros) {
  std::vector<uint8_t> bytes = {7, 8, 9};
  {
    // The wrapper keeps a pointer to the vector and does not own it, so the vector has to outlive
    // it. The inner block drops the last reference before the bytes are checked.
    ML::Ptr<ML::Buffer> wrapper(new MrvVectorWrapperImp<uint8_t>(&bytes));
    EXPECT_EQ(wrapper->size(), 3u);
    // Growing from 3 to 5 bytes may move the vector's storage, so a data pointer taken before a
    // resize must be fetched again.
    wrapper->resize(5);
    EXPECT_EQ(wrapper->size(), 5u);
    EXPECT_EQ(wrapper->getData(), bytes.data());
  }
  EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 8, 9, 0, 0})) << "kept after the last reference";
  ML::Ptr<ML::Buffer> owned(new MrvBufferImp(8));
  owned->resize(16);
  EXPECT_EQ(owned->size(), 16u);
  owned->resize(0);
  EXPECT_EQ(owned->size(), 0u);
}

TEST(PluginLogger, RoutesByTheTagInTheText) {
  std::mutex lock;
  std::vector<std::string> shown;
  SetStatusLineSink([&](const std::string& line) {
    std::lock_guard guard(lock);
    shown.push_back(line);
  });
  LoggerImp logger;
  logger.log(ML::MakeString("[W] low memory"));
  // An error tag anywhere in the text is enough, even after an information tag. The [V] line is
  // not shown, and with enabled at 0 even an error is dropped.
  logger.log(ML::MakeString("[I] loaded [E] failed"));
  logger.log(ML::MakeString("[V] detail"));
  logger.enabled = 0;
  logger.log(ML::MakeString("[E] dropped"));
  FlushLog();
  SetStatusLineSink(nullptr);
  std::lock_guard guard(lock);
  EXPECT_EQ(shown, (std::vector<std::string>{"[W] low memory", "[I] loaded [E] failed"}));
}

}  // namespace

namespace {

TEST(PluginHost, ExceptionsBecomeTheBridgesErrorTexts) {
  struct Case {
    // Each case throws a different type: the cancellation, a standard exception, a std::string, a
    // C string, and an int, which has no text to give and so yields "Unknown Error".
    std::function<void()> raise;
    const char* text;
  };
  const Case cases[] = {
      {[] { throw ML::CancellationException(); }, "Error: Render Cancelled"},
      {[] { throw std::runtime_error("no device"); }, "Error: no device"},
      {[] { throw std::string("bad shape"); }, "Error: bad shape"},
      {[] { throw "no model"; }, "Error: no model"},
      {[] { throw 7; }, "Unknown Error"},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
    } catch (...) {
      // current_exception gives the exception only while it is being handled, so the call belongs
      // inside the catch block.
      EXPECT_EQ(DescribeException(std::current_exception()), c.text);
    }
  }
}

TEST(PluginHost, AResultsStatusBecomesCancellationOrALocatedError) {
  EXPECT_THROW(CheckBackendResult(ML::Result<ML::Void>::Failure(ML::CANCELLED, "")), ML::CancellationException);
  try {
    // A failure other than cancellation arrives as a std::runtime_error whose text is the place of
    // the check followed by the result's own message.
    CheckBackendResult(ML::Result<ML::Void>::Failure(ML::BACKEND_ERROR, "out of memory"));
    ADD_FAILURE() << "a failed result returned";
  } catch (const ML::CancellationException&) {
    ADD_FAILURE() << "a failure is not a cancellation";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(".cpp:"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(": out of memory")) << text;
  }
  EXPECT_NO_THROW(CheckBackendResult(ML::Result<ML::Void>::Success({})));
}

// Checks that fail, each answering the line it is on.
void FailPlainCheck(int& line) {
  // __LINE__ + 1 names the line directly below, so the check must stay there: anything put between
  // the two lines, even a comment, makes the expected number wrong.
  line = __LINE__ + 1;
  CheckBackendResult(ML::Result<ML::Void>::Failure(ML::BACKEND_ERROR, "bind"));
}
void FailValuedCheck(int& line) {
  // The same rule holds here, for the form whose result carries a value.
  line = __LINE__ + 1;
  CheckBackendResult(ML::Result<int>::Failure(ML::BACKEND_ERROR, "count"));
}

// Each failed check names its own file and line, for both forms: a place shared by every check would not say which
// of a model's bindings or runs failed.
TEST(PluginHost, AFailedCheckNamesTheLineOfTheCheck) {
  const std::string here = std::source_location::current().file_name();
  // Both forms run through one loop. The line number comes back through the reference, which is
  // set before the check throws.
  for (void (*fail)(int&) : {FailPlainCheck, FailValuedCheck}) {
    int line = 0;
    std::string text;
    try {
      fail(line);
    } catch (const std::runtime_error& error) {
      text = error.what();
    }
    // The whole text is compared, file, line and message, so a location inside the checking
    // function itself would fail here.
    EXPECT_EQ(text, here + ":" + std::to_string(line) + (fail == FailPlainCheck ? ": bind" : ": count"));
  }
  // On success the valued form hands back the value, so a check can wrap an expression in place.
  EXPECT_EQ(CheckBackendResult(ML::Result<int>::Success(3)), 3);
}

}  // namespace
