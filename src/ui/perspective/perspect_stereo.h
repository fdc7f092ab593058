// Stereo display in the perspective view: the view renders a left and a right eye and combines them into one picture,
// as a colour-mask or luma anaglyph, by interlaced rows, or over and under.
//
// Pictures are R, G, B, A bytes, rows from the bottom, as OpenGL reads them back.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/parallel.h"
#include "core/math/transform.h"

class MrvI;
class Perspect;

/// The bits of the "perStereoMode" preference.
namespace stereo_mode {
/// Colour masks: the right eye gives red, green, blue.
inline constexpr int kRightRed = 0x001, kRightGreen = 0x002, kRightBlue = 0x004;
/// Colour masks: the left eye gives red, green, blue; in a luma anaglyph the channel takes the left eye's luma.
inline constexpr int kLeftRed = 0x008, kLeftGreen = 0x010, kLeftBlue = 0x020;
inline constexpr int kLuma = 0x040;
/// Row interlace, the left eye on the even rows (counted from the bottom), or on the odd rows.
inline constexpr int kInterlaceEven = 0x100, kInterlaceOdd = 0x200;
inline constexpr int kOverUnder = 0x400;
}  // namespace stereo_mode

/// The two cameras a locked view renders its eyes through; -1 for an eye rendered from the free view.
struct StereoEyes {
  int left = -1, right = -1;
};

/// Whether the view renders two eyes: its stereo display is on and it is free, or locked to an object that has a stereo
/// partner.
bool RendersStereo(const Perspect& view);
/// The left eye is the locked object when its shot is the left one, else its partner; the right one likewise.
StereoEyes StereoEyesOf(const MrvI& scene, int lockedObject);

/// A free view's left eye: turned about its up axis by -atan(interOcular / verge) (not at all for verge 0) and moved
/// by -interOcular along its right axis. The right eye is the view itself.
Transform FreeLeftEye(const Transform& viewTransform, double interOcular, double verge);

/// Combines the left eye's picture into the right one's, by the mode bits: interlace first, then over/under, then luma,
/// else colour masks. Both pictures are `width` x `height`.
void CombineStereo(int mode, std::span<const uint8_t> left, std::span<uint8_t> right, int width, int height);

/// Rows of a luma anaglyph: each channel of the right picture becomes the left eye's luma when the mode has its left
/// bit, else the right eye's; luma is the three channels' sum divided by four. Alpha stays the right eye's.
class LumaCombineTask : public ParallelTask {
 public:
  LumaCombineTask(const uint8_t* left, uint8_t* right, int width, int mode)
      : left_(left), right_(right), width_(width), mode_(mode & 0x3f) {}
  void Run(int first, int count, int thread) override;

 private:
  const uint8_t* left_;
  uint8_t* right_;
  int width_, mode_;
};
