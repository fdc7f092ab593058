#include "ui/perspective/perspect_stereo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vector>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect.h"

bool RendersStereo(const Perspect& view) {
  if (!view.showStereo) return false;
  const MrvI& scene = view.scene;
  if (view.lockedObject < 0 || view.lockedObject >= Db(scene).Count(OBJECT)) return true;
  return Objects(scene).GetObjOpposite(view.lockedObject) >= 0;
}

StereoEyes StereoEyesOf(const MrvI& scene, int lockedObject) {
  if (lockedObject < 0 || lockedObject >= Db(scene).Count(OBJECT) || Objects(scene).GetObjOpposite(lockedObject) < 0)
    return {};
  return {Objects(scene).GetObjStereoLeft(lockedObject), Objects(scene).GetObjStereoRight(lockedObject)};
}

Transform FreeLeftEye(const Transform& viewTransform, double interOcular, double verge) {
  // Turned in toward the point `verge` ahead of the right eye, so that both eyes meet there.
  const double angle = verge != 0 ? -std::atan(interOcular / verge) : 0;
  Transform eye = viewTransform * RotationY(angle);
  eye.t = viewTransform.t - viewTransform.row[0] * interOcular;
  return eye;
}

namespace {

using Pixel = uint32_t;

void CopyRow(std::span<const uint8_t> from, std::span<uint8_t> to, int fromRow, int toRow, int width) {
  const size_t bytes = size_t(width) * 4;
  std::memmove(to.data() + size_t(toRow) * bytes, from.data() + size_t(fromRow) * bytes, bytes);
}

/// The bytes of a pixel that the mask keeps: alpha always, red, green and blue by three mode bits from `lowest`.
uint64_t ChannelMask(int mode, int lowest) {
  uint8_t bytes[8] = {};
  for (int half = 0; half < 2; ++half) {
    for (int channel = 0; channel < 3; ++channel)
      if (mode & (lowest << channel)) bytes[half * 4 + channel] = 0xff;
    bytes[half * 4 + 3] = 0xff;
  }
  uint64_t mask;
  std::memcpy(&mask, bytes, sizeof mask);
  return mask;
}

void CombineMasks(int mode, std::span<const uint8_t> left, std::span<uint8_t> right, size_t pixels) {
  const uint64_t leftMask = ChannelMask(mode, stereo_mode::kLeftRed);
  const uint64_t rightMask = ChannelMask(mode, stereo_mode::kRightRed);
  // Two pixels at a time.
  size_t i = 0;
  for (; i + 2 <= pixels; i += 2) {
    uint64_t l, r;
    std::memcpy(&l, left.data() + i * 4, 8);
    std::memcpy(&r, right.data() + i * 4, 8);
    r = (r & rightMask) | (l & leftMask);
    std::memcpy(right.data() + i * 4, &r, 8);
  }
  for (; i < pixels; ++i)
    for (int byte = 0; byte < 4; ++byte) {
      const uint8_t keepLeft = uint8_t(leftMask >> (8 * byte)), keepRight = uint8_t(rightMask >> (8 * byte));
      uint8_t& out = right[i * 4 + byte];
      out = uint8_t((out & keepRight) | (left[i * 4 + byte] & keepLeft));
    }
}

}  // namespace

void LumaCombineTask::Run(int first, int count, int) {
  for (size_t i = size_t(first) * width_, end = size_t(first + count) * width_; i < end; ++i) {
    const uint8_t* l = left_ + i * 4;
    uint8_t* r = right_ + i * 4;
    const uint8_t leftLuma = uint8_t((l[0] + l[1] + l[2]) >> 2), rightLuma = uint8_t((r[0] + r[1] + r[2]) >> 2);
    for (int channel = 0; channel < 3; ++channel)
      r[channel] = mode_ & (stereo_mode::kLeftRed << channel) ? leftLuma : rightLuma;
  }
}

void CombineStereo(int mode, std::span<const uint8_t> left, std::span<uint8_t> right, int width, int height) {
  using namespace stereo_mode;
  const size_t pixels = size_t(width) * height;
  if (width < 1 || height < 1 || left.size() < pixels * 4 || right.size() < pixels * 4) return;
  if (mode & (kInterlaceEven | kInterlaceOdd)) {
    for (int row = mode & kInterlaceOdd ? 1 : 0; row < height; row += 2) CopyRow(left, right, row, row, width);
  } else if (mode & kOverUnder) {
    // The top half of the picture shows the middle half of the right eye, the bottom half that of the left eye.
    const int top = (height + 1) / 2;
    // (A picture of one row has no middle half above its first row: it stays as it is.)
    for (int i = 0; i < top && 3 * height / 4 - 1 - i >= 0; ++i)
      CopyRow(right, right, 3 * height / 4 - 1 - i, height - 1 - i, width);
    if (height >= 2)
      for (int j = 0; j < height / 2; ++j) CopyRow(left, right, height / 4 + j, j, width);
  } else if (mode & kLuma) {
    LumaCombineTask task(left.data(), right.data(), width, mode);
    const int threads = GetParallelThreadCount();
    if (threads > 0)
      RunParallel(task, height, std::max(1, (height + 4 * threads - 1) / (4 * threads)));
    else
      task.Run(0, height, 0);
  } else {
    CombineMasks(mode, left, right, pixels);
  }
}

bool Perspect::RenderStereo(ViewCanvas& canvas) {
  const int mode = PrefInt(Pref::perStereoMode);
  // The eyes are drawn at the window's own pixels, with its backing scale, and combined at that size.
  const IPoint size = canvas.Size();
  const IPoint pixels{std::max(1, int(std::lround(size.x * canvas.Scale()))),
                      std::max(1, int(std::lround(size.y * canvas.Scale())))};
  const Transform savedView = viewTransform;
  const int savedLocked = lockedObject;
  const Ruid savedId = lockedObjectId;
  const bool savedHost = lockToHost, savedOrthographic = display.orthographic;
  const bool locked = IsLocked();
  const StereoEyes eyes = StereoEyesOf(scene, lockedObject);
  // The eyes have a target of their own: a stereo view may itself be drawn offscreen, into a preview's frame.
  static OffscreenPainter& painter = *new OffscreenPainter;
  const Color background = Color::FromPacked(PrefColor(UiColor::PerspAnaglyphBackground), 0);
  std::vector<uint8_t>(&pictures)[2] = stereoEyes;
  bool drawn = true;
  // A locked view looks through each eye's camera in turn, without following the active object meanwhile.
  lockToHost = false;
  for (int pass = 1; pass <= 2 && drawn; ++pass) {
    const int camera = pass == 1 ? eyes.left : eyes.right;
    if (locked) {
      lockedObject = camera;
      lockedObjectId = camera >= 0 ? Objects(scene).GetObjUniqueId(camera) : 0;
      display.orthographic = false;
    }
    eyePass = pass;
    viewTransform = savedView;
    drawn = painter.Paint(
        size, pixels, background, [this](ViewCanvas& eye) { Render(eye); }, pictures[pass - 1]);
  }
  eyePass = 0;
  if (savedLocked >= 0 && savedLocked < Db(scene).Count(OBJECT))
    lockedObject = savedLocked, lockedObjectId = savedId;
  else
    lockedObject = -1, lockedObjectId = 0;
  // The view's own orthographic setting comes back: left off, it would be lost once the view is freed.
  lockToHost = savedHost, display.orthographic = savedOrthographic;
  viewTransform = savedView;
  canvas.Resume();
  // Picking and the tools go on from the view's own eye.
  SetupView(Frame());
  if (!drawn) return false;
  CombineStereo(mode, pictures[0], pictures[1], pixels.x, pixels.y);
  // Written over the frame as it stands, alpha included (the eyes' alpha combined), without blending: a preview keeps
  // it, and the window shows its picture opaque.
  const PixelView picture{pictures[1].data(), pixels.x, pixels.y, pixels.x * 4, PixelOrder::Rgba, true};
  canvas.ImagePart(picture, {0, 0, pixels.x, pixels.y}, {0, 0, size.x, size.y});
  return true;
}
