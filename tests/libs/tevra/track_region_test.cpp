#include <gtest/gtest.h>

#include <cmath>

#include "../kyrrel/trace_capture.h"
#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/track/image_track.h"

namespace {

using namespace tevra_test;

Image SmallImage(int width, int height) {
  Image image(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, height, width,
                                 kyr_image_min_stride(KYR_FORMAT_GREY, KYR_UCHAR, width, 4), 1, nullptr, 0, nullptr, 0),
              [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  kyr_image_fill_zero(image.get());
  return image;
}

// Bad arguments are refused with code 32, a search window that misses the target with code 23, each as the newest
// record of the trace.
TEST(TevraTrackRegion, BadArgumentsAndAMissedTargetAreRefusedWithTheirCodes) {
  KyrTraceCapture trace;
  Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(200, 150, 260, 200);
  Kyr_Camera camera{}, other{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  other = camera;
  other.zh = camera.zh + 1;
  EXPECT_EQ(pTrackNew(from.get(), &camera, from.get(), &other, 2, nullptr), nullptr);
  EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_ARG);

  HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  const Image small = SmallImage(40, 30);
  struct Case {
    const char* name;
    double rotationRange, scaleRange, smoothing;
    const Kyr_Image* target;
    int code;  // 0: accepted
  } cases[] = {
      {"rotation pi", M_PI, 0, 0, from.get(), 0},
      {"rotation above pi", std::nextafter(M_PI, 4.0), 0, 0, from.get(), KYR_ERR_ILLEGAL_ARG},
      {"negative rotation", -0.01, 0, 0, from.get(), KYR_ERR_ILLEGAL_ARG},
      {"negative scale", 0, -0.1, 0, from.get(), KYR_ERR_ILLEGAL_ARG},
      {"negative smoothing", 0, 0, -1, from.get(), KYR_ERR_ILLEGAL_ARG},
      {"window outside the target", 0, 0, 0, small.get(), KYR_ERR_NO_SUBIMAGE},
  };
  for (const Case& c : cases) {
    ImageTrack* track = pTrackNew(from.get(), &camera, c.target, &camera, 2, nullptr);
    ASSERT_TRUE(track);
    TrackRegionParams params;
    params.rotationRange = c.rotationRange, params.scaleRange = c.scaleRange, params.smoothingSigma = c.smoothing;
    params.borderRows = params.borderColumns = 4;
    trace.clear();
    ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
    EXPECT_EQ(region != nullptr, c.code == 0) << c.name;
    if (c.code) {
      EXPECT_EQ(trace.last().func, "pTrackRegion") << c.name;
      EXPECT_EQ(trace.last_code(), c.code) << c.name;
    }
    vTrackFree(track);
  }
}

}  // namespace
