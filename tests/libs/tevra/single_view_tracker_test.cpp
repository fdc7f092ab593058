// The single-view GPU tracker over a tracker that records what it is asked: how a request configures the tracker,
// what the output holds after a track or a failure, and how failures reach the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "borrowed_image.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/tracker/gpu_tracker.h"

namespace {

class RecordingTracker final : public GPU::ITracker {
 public:
  std::vector<std::string> calls;
  int motionMode = -1, drift = -1, status = GPU::kTrackOk;
  bool result = true;
  std::function<void()> failure;            ///< thrown from `track` when set
  const Kyr_Image* trackedImage = nullptr;  ///< the reference of the last track, alive only during it
  uint32_t trackedFormat = 0;

  void setTrackModel(int model) override { calls.push_back("model " + std::to_string(model)); }
  void setSearchMargins(int x, int y) override {
    calls.push_back("margins " + std::to_string(x) + " " + std::to_string(y));
  }
  void setMotionMode(int mode) override { calls.push_back("mode " + std::to_string(motionMode = mode)); }
  void setMaxRotation(double) override { calls.push_back("rotation"); }
  void setMaxScale(double) override { calls.push_back("scale"); }
  void setFixedIllumination(int fixed) override { calls.push_back("fixed " + std::to_string(fixed)); }
  void setNoMotionPrior(int none) override { calls.push_back("no prior " + std::to_string(none)); }
  void setNoImageTerm(int none) override { calls.push_back("no image " + std::to_string(none)); }
  void setPixelFraction(double) override { calls.push_back("fraction"); }
  void setMinLevelSize(int size) override { calls.push_back("least " + std::to_string(size)); }
  void clearPriorHomography() override { calls.push_back("clear prior"); }
  void setDriftMode(int on) override { calls.push_back("drift " + std::to_string(drift = on)); }
  void setPriorHomography(const Kyr_Matrix33&) override { calls.push_back("prior"); }
  void setPriorHomographyFromImage(const Kyr_Matrix33&, const Kyr_Camera&) override {
    calls.push_back("prior from image");
  }
  Dlm::HashSHA1 referenceHash, targetHash;  ///< as the last track was given them

  using GPU::ITracker::track;
  bool track(const Kyr_Image& reference, ZT::GarbageMatte&, const Kyr_Image&, const ZT::GarbageMatte&,
             const Kyr_Camera&, int, const Dlm::HashSHA1& referenceDigest, const Dlm::HashSHA1& targetDigest) override {
    calls.push_back("track");
    trackedImage = &reference, trackedFormat = reference.format;
    referenceHash = referenceDigest, targetHash = targetDigest;
    if (failure) failure();
    return result;
  }
  Kyr_Matrix33 getMotion() const override { return {}; }
  Kyr_Matrix33 getImageHomography(const Kyr_Camera&) const override { return {1, 0, 3, 0, 1, -2, 0, 0, 1}; }
  std::array<double, 2> getIllumination() const override { return {1.1, -0.02}; }
  std::array<double, 2> getMotionExtent() const override { return {8, 6}; }
  int getStatus() const override { return status; }
  std::string getDeviceName() const override { return "recording"; }
};

struct Request {
  std::shared_ptr<RecordingTracker> tracker = std::make_shared<RecordingTracker>();
  std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)> image{
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 16, 16, 16, 1, nullptr, 0, nullptr, 0),
      [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); }};
  MVT::SVTrackerParameters parameters;
  MVT::SVTrackerOutput output;
  bool run() {
    output = {};
    output.gain = 7, output.status = -1;
    return MVT::SingleViewTrackerGPU(tracker).track({Borrowed(image.get()), Borrowed(image.get()), {}},
                                                    {Borrowed(image.get()), {}, {}}, parameters, output);
  }
};

TEST(TevraSingleViewTracker, ARequestConfiguresTheTrackerInItsOrder) {
  Request r;
  r.parameters.trackModel = GPU::kTrackProjective;
  r.parameters.horizontalSearchMargin = 12, r.parameters.verticalSearchMargin = 0;
  r.parameters.minLevelSize = 3;
  ASSERT_TRUE(r.run());
  EXPECT_EQ(r.tracker->calls,
            (std::vector<std::string>{"model 1", "margins 12 0", "mode 1", "rotation", "scale", "fixed 0", "no prior 0",
                                      "no image 0", "fraction", "least 3", "clear prior", "drift 0", "track"}));
  // A margin of 1 on either axis searches; none refines only.
  for (const auto& [x, y, mode] : {std::tuple{0, 1, 1}, std::tuple{1, 0, 1}, std::tuple{0, 0, 0}}) {
    r.parameters.horizontalSearchMargin = x, r.parameters.verticalSearchMargin = y;
    r.run();
    EXPECT_EQ(r.tracker->motionMode, mode) << x << " " << y;
  }
  // The prior turns drift mode on and the search off, even with margins given.
  const Kyr_Matrix33 prior{1, 0, 2, 0, 1, 0, 0, 0, 1};
  r.tracker->calls.clear();
  r.parameters.horizontalSearchMargin = 20;
  r.parameters.usePrior = true;
  r.parameters.priorHomography = &prior;
  r.run();
  EXPECT_EQ(std::vector<std::string>(r.tracker->calls.end() - 4, r.tracker->calls.end()),
            (std::vector<std::string>{"prior from image", "mode 0", "drift 1", "track"}));
  EXPECT_EQ(r.tracker->motionMode, 0);
  // A prior that is given but not asked for is not used; one asked for but not given neither.
  for (const auto& [use, given] : {std::pair{false, &prior}, std::pair{true, (const Kyr_Matrix33*)nullptr}}) {
    r.tracker->calls.clear();
    r.parameters.usePrior = use, r.parameters.priorHomography = given;
    r.run();
    EXPECT_EQ(r.tracker->drift, 0);
    EXPECT_EQ(std::count(r.tracker->calls.begin(), r.tracker->calls.end(), "prior from image"), 0);
  }
}

TEST(TevraSingleViewTracker, TheOutputHoldsTheTrackersResultOrTheIdentity) {
  Request r;
  r.parameters.trackModel = GPU::kTrackTranslationScale;
  ASSERT_TRUE(r.run());
  EXPECT_EQ(r.output.status, GPU::kTrackOk);
  EXPECT_EQ(r.output.homography.xz, 3);
  EXPECT_EQ(r.output.gain, 1.1);
  EXPECT_EQ(r.output.offset, -0.02);
  EXPECT_EQ(r.output.motionExtentX, 8);
  EXPECT_EQ(r.output.trackModel, GPU::kTrackTranslationScale);

  // A failed track: the identity, gain 1, offset 0 and the tracker's status (a matte too thin).
  r.tracker->result = false, r.tracker->status = GPU::kMatteTooThin;
  ASSERT_TRUE(r.run());
  EXPECT_EQ(r.output.status, GPU::kMatteTooThin);
  EXPECT_EQ(r.output.homography.xz, 0);
  EXPECT_EQ(r.output.homography.xx, 1);
  EXPECT_EQ(r.output.gain, 1);
  EXPECT_EQ(r.output.offset, 0);
}

TEST(TevraSingleViewTracker, FailuresReachTheEngineAsTheyAreOrAsAnOperationFailure) {
  Request r;
  // An OpenCL failure: status 1 and the same exception.
  r.tracker->failure = [] { throw GPU::CLException("f", 1, -5, "OpenCL error", "Failed to read buffer object"); };
  try {
    r.run();
    ADD_FAILURE() << "nothing was thrown";
  } catch (const GPU::CLException& exception) {
    EXPECT_EQ(exception.code(), -5);
    EXPECT_EQ(r.output.status, GPU::kTrackLost);
  }
  // Other GPU failures and standard exceptions ask for the log.
  const std::function<void()> others[] = {
      [] { throw GPU::Exception("f", 1, "Calculation error", "detail", GPU::kTrackingError); },
      [] { throw std::runtime_error("Calculation error"); }};
  for (const auto& failure : others) {
    r.tracker->failure = failure;
    try {
      r.run();
      ADD_FAILURE() << "nothing was thrown";
    } catch (const ZT_OperationFailed& exception) {
      EXPECT_EQ(exception.context(),
                "GPU Tracking error: Calculation error.\nPlease send the error log to the product support.");
      EXPECT_EQ(exception.message(), "GPU Tracking error.\nPlease send the error log to the product support.");
    }
  }
  // Anything else ends the request with the identity and the tracker's status.
  r.tracker->failure = [] { throw 42; };
  r.tracker->status = GPU::kDriftOutside;
  ASSERT_TRUE(r.run());
  EXPECT_EQ(r.output.status, GPU::kDriftOutside);
  EXPECT_EQ(r.output.gain, 1);
  EXPECT_EQ(r.output.homography.xz, 0);
}

// The engine holds the GPU tracker as a single-view tracker: it tracks through that interface, has no optional
// behaviour, and lets go of the shared device tracker when it is destroyed through it.
TEST(TevraSingleViewTracker, TheGpuTrackerServesThroughTheSingleViewInterface) {
  Request r;
  std::unique_ptr<MVT::ISVTracker> tracker = std::make_unique<MVT::SingleViewTrackerGPU>(r.tracker);
  EXPECT_EQ(r.tracker.use_count(), 2);
  EXPECT_EQ(tracker->flags(), 0);
  ASSERT_TRUE(tracker->track({Borrowed(r.image.get()), Borrowed(r.image.get()), {}}, {Borrowed(r.image.get()), {}, {}},
                             r.parameters, r.output));
  EXPECT_EQ(r.output.status, GPU::kTrackOk);
  EXPECT_EQ(r.output.homography.xz, 3);
  tracker.reset();
  EXPECT_EQ(r.tracker.use_count(), 1);
}

// The operation failure's description is the host's translation in the tracker's own context, with the failure's
// text in Latin-1 characters.
TEST(TevraSingleViewTracker, TheOperationFailureIsDescribedInTheInterfaceLanguage) {
  struct HookGuard {
    ~HookGuard() { Translation::setHook({}); }
  } guard;
  Translation::setHook([](std::string_view context, std::string_view text) {
    return context == "SingleViewTrackerGPU" && text.starts_with("GPU Tracking error: %1.")
               ? std::string("Erreur de suivi GPU : %1.")
               : std::string(text);
  });
  Request r;
  // "é" is Latin-1 and stays; "€" and the Cyrillic letter are not; a stray byte is read as its Latin-1 character.
  r.tracker->failure = [] { throw std::runtime_error("caf\xC3\xA9 \xE2\x82\xAC \xD0\x96 \xB5"); };
  try {
    r.run();
    ADD_FAILURE() << "nothing was thrown";
  } catch (const ZT_OperationFailed& exception) {
    EXPECT_EQ(exception.context(), "Erreur de suivi GPU : caf\xC3\xA9 ? ? \xC2\xB5.");
    EXPECT_EQ(exception.message(), "GPU Tracking error.\nPlease send the error log to the product support.");
  }
}

TEST(TevraSingleViewTracker, TheTrackerGetsTheConvertedImage) {
  Request r;
  std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)> greyAlpha{
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 16, 16, 32, 1, nullptr, 0, nullptr, 0),
      [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); }};
  r.output = {};
  ASSERT_TRUE(MVT::SingleViewTrackerGPU(r.tracker).track({Borrowed(greyAlpha.get()), Borrowed(r.image.get()), {}},
                                                         {Borrowed(r.image.get()), {}, {}}, r.parameters, r.output));
  ASSERT_NE(r.tracker->trackedImage, greyAlpha.get());
  EXPECT_EQ(r.tracker->trackedFormat, KYR_FORMAT_GREY);
  EXPECT_FALSE(r.tracker->referenceHash.hasData());
}

// A view's digest reaches the tracker; a converted image's digest takes in the format it had, so that it no longer
// names the pixels before the conversion.
TEST(TevraSingleViewTracker, TheDigestOfAConvertedImageTakesInItsFormerFormat) {
  Request r;
  std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)> greyAlpha{
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 16, 16, 32, 1, nullptr, 0, nullptr, 0),
      [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); }};
  Dlm::HashSHA1 digest;
  digest.addData("frame 7", 7);
  MVT::ImageTrackingData reference{Borrowed(greyAlpha.get()), Borrowed(r.image.get()), {}},
      target{Borrowed(r.image.get()), {}, {}};
  reference.hash = digest, target.hash = digest;
  ASSERT_TRUE(MVT::SingleViewTrackerGPU(r.tracker).track(reference, target, r.parameters, r.output));
  Dlm::HashSHA1 converted = digest;
  const int32_t format = KYR_FORMAT_GREY_ALPHA;
  converted.addData(&format, sizeof format);
  EXPECT_TRUE(r.tracker->referenceHash == converted);
  EXPECT_TRUE(r.tracker->targetHash == digest);
}

}  // namespace
