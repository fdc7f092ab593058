// The GPU tracker's correlation search against C versions of itself: the cosine of the reference points and the
// moved frame for every displacement, each a work group's strided sums and halving tree, and the best of them.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu_fixture.h"
#include "tevra/opencl/kernel_family.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace {

using GPU::LevelSize;
using tevra_test::ProcessorContext;
using tevra_test::ProcessorLimits;
using tevra_test::RandomFloats;
using tevra_test::SameBits;
using tevra_test::UploadBuffer;

// Every buffer in this file holds 40 x 30 = 1200 pixels, stored row by row, so pixel (x, y) is at
// y * 40 + x.
constexpr LevelSize kFrame{40, 30};

// Returns one score per displacement, row by row over the search window. The argument w is the
// work-group size to imitate. It has to match the kernel's, because float sums taken in another
// order round differently and the tests compare bits.
template <typename T>
std::vector<float> Correlations(const std::vector<T>& reference, const std::vector<cl_float2>& points,
                                const std::vector<T>& frame, const std::vector<uint8_t>& mask,
                                const Kyr_ImageWindow& search, float usage, size_t w) {
  std::vector<float> out;
  for (uint32_t k = 0; k < search.width * search.height; ++k) {
    // In an 11 x 11 window starting at (-5, -5), k = 16 is column 5 of row 1, which gives the
    // displacement (0, -4).
    const int dx = search.c0 + int(k % search.width), dy = search.r0 + int(k / search.width);
    std::vector<std::array<float, 4>> acc(w, {0, 0, 0, 0});
    // Work item t sums points t, t + w, t + 2w and so on, in that order. With more items than
    // points, the surplus items keep their zeros and change nothing in the tree.
    for (size_t t = 0; t < w; ++t)
      for (size_t i = t; i < points.size(); i += w) {
        // The cast truncates towards zero, so a coordinate of -0.4 belongs to pixel 0 and is not
        // rejected as negative.
        const int px = int(points[i].s[0]), py = int(points[i].s[1]), qx = px + dx, qy = py + dy;
        // The bounds come first because the mask may only be indexed with a position inside the
        // frame. The mask is read at the moved position, not at the reference point. A skipped
        // point adds nothing, not even to the count that the usage test reads.
        if (px < 0 || py < 0 || px >= kFrame.width || py >= kFrame.height || qx < 0 || qy < 0 || qx >= kFrame.width ||
            qy >= kFrame.height || mask[qy * kFrame.width + qx] < 1)
          continue;
        const float r = float(reference[py * kFrame.width + px]), v = float(frame[qy * kFrame.width + qx]);
        // The four sums are the reference energy, the cross product, the frame energy and the
        // number of points that took part.
        acc[t][0] += r * r, acc[t][1] += r * v, acc[t][2] += v * v, acc[t][3] += 1.0f;
      }
    // The upper half is folded onto the lower until item 0 holds everything: for w = 8 the offsets
    // are 4, 2 and 1. This needs a power of two. With w = 6 the offsets would be 3 and 1, and item
    // 2 would never reach item 0.
    for (size_t offset = w / 2; offset > 0; offset /= 2)
      for (size_t t = 0; t < offset; ++t)
        for (int c = 0; c < 4; ++c) acc[t][c] += acc[t + offset][c];
    const auto& s = acc[0];
    // A sum without energy scores 0 instead of dividing by zero, which also covers a displacement
    // that leaves no point. The usage limit is inclusive: of 300 points at usage 0.5, exactly 150
    // still score and 149 give 0.
    out.push_back(s[2] == 0 || s[0] == 0 || s[3] < float(points.size()) * usage ? 0.0f : s[1] / std::sqrt(s[0] * s[2]));
  }
  return out;
}

/// The same over the masked pixels of a rectangle of the reference; the usage counts the mask's pixels.
template <typename T>
std::vector<float> MaskedCorrelations(const std::vector<T>& reference, const std::vector<uint8_t>& referenceMask,
                                      const Kyr_ImageWindow& rectangle, const std::vector<T>& frame,
                                      const std::vector<uint8_t>& mask, const Kyr_ImageWindow& search, float usage,
                                      size_t w) {
  // The count runs over the whole mask, not only the part inside the rectangle, so a rectangle
  // that cuts the mask can miss the usage limit even at displacements that lose no pixel.
  const float counted = float(std::count_if(referenceMask.begin(), referenceMask.end(), [](uint8_t b) { return b; }));
  const uint32_t n = rectangle.width * rectangle.height;
  std::vector<float> out;
  for (uint32_t k = 0; k < search.width * search.height; ++k) {
    const int dx = search.c0 + int(k % search.width), dy = search.r0 + int(k / search.width);
    std::vector<std::array<float, 4>> acc(w, {0, 0, 0, 0});
    // The stride runs over all pixels of the rectangle, masked or not. Leaving the masked ones out
    // beforehand would hand the others to different work items and change the rounding.
    for (size_t t = 0; t < w; ++t)
      for (size_t i = t; i < n; i += w) {
        // The index walks the rectangle row by row: at a width of 14, i = 15 is column 1 of row 1,
        // counted from the rectangle's corner.
        const int px = rectangle.c0 + int(i % rectangle.width), py = rectangle.r0 + int(i / rectangle.width);
        const int qx = px + dx, qy = py + dy;
        // Two masks decide here: the frame's at the moved pixel and the reference's at the unmoved
        // one. Both lookups come after the bounds checks that protect them.
        if (px < 0 || py < 0 || px >= kFrame.width || py >= kFrame.height || qx < 0 || qy < 0 || qx >= kFrame.width ||
            qy >= kFrame.height || mask[qy * kFrame.width + qx] < 1 || referenceMask[py * kFrame.width + px] < 1)
          continue;
        const float r = float(reference[py * kFrame.width + px]), v = float(frame[qy * kFrame.width + qx]);
        acc[t][0] += r * r, acc[t][1] += r * v, acc[t][2] += v * v, acc[t][3] += 1.0f;
      }
    for (size_t offset = w / 2; offset > 0; offset /= 2)
      for (size_t t = 0; t < offset; ++t)
        for (int c = 0; c < 4; ++c) acc[t][c] += acc[t + offset][c];
    const auto& s = acc[0];
    out.push_back(s[2] == 0 || s[0] == 0 || s[3] < counted * usage ? 0.0f : s[1] / std::sqrt(s[0] * s[2]));
  }
  return out;
}

TEST(TevraGpuCorrelation, ScoresAndTheBestDisplacementAgreeWithTheirCVersion) {
  const GPU::CorrelationKernels kernels(ProcessorLimits(), ProcessorContext());
  // Values start at 1, so any point that takes part gives the reference sum a positive energy.
  const std::vector<float> reference = RandomFloats(kFrame.pixels(), 1, 255, 41);
  // The frame is the reference moved by (3, -2), with a masked-out band.
  std::vector<float> frame(kFrame.pixels(), 7.0f);
  std::vector<uint8_t> mask(kFrame.pixels(), 255);
  for (int y = 0; y < kFrame.height; ++y)
    for (int x = 0; x < kFrame.width; ++x) {
      // A reference pixel p turns up in the frame at p + (3, -2): (10, 10) is found again at (13,
      // 8). The three left columns and two bottom rows have no source and keep the filler 7.
      const int sx = x - 3, sy = y + 2;
      if (sx >= 0 && sy >= 0 && sx < kFrame.width && sy < kFrame.height)
        frame[y * kFrame.width + x] = reference[sy * kFrame.width + sx];
      if (x == 20) mask[y * kFrame.width + x] = 0;
    }
  std::vector<cl_float2> points;
  const std::vector<float> xy = RandomFloats(2 * 300, 0, 1, 42);
  for (size_t i = 0; i < 300; ++i) {
    cl_float2 p;
    // x lies between -0.5 and 39.5 and y between -0.5 and 29.5, so after truncation every point is
    // inside the reference. Only the displacement or the mask can drop one.
    p.s[0] = -0.5f + xy[2 * i] * 40.0f, p.s[1] = -0.5f + xy[2 * i + 1] * 30.0f;  // some truncate to 0
    points.push_back(p);
  }
  const Kyr_ImageWindow search{-5, -5, 11, 11};
  // The C version must sum in groups of the size the kernel uses, so the size is worked out here
  // from the device's local memory, at 20 bytes an item, and the kernel's own limit.
  const size_t local =
      std::min<size_t>(GPU::floorPow2Items(GPU::readDeviceKernelInfo(*ProcessorContext()).localMemSize / 20, 1),
                       kernels.kernel("xCorrelateImageXY_WG_1D").workGroupSize());
  auto pointBuffer = UploadBuffer(points, GPU::CL_TYPE_FLOAT2);
  auto maskBuffer = UploadBuffer(mask, GPU::CL_TYPE_UCHAR);
  GPU::CLBuffer scores(121, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  kernels.correlateAtPoints(*UploadBuffer(reference, GPU::CL_TYPE_FLOAT), *pointBuffer,
                            *UploadBuffer(frame, GPU::CL_TYPE_FLOAT), *maskBuffer, kFrame, search, 0.5f, scores);
  const std::vector<float> expected = Correlations(reference, points, frame, mask, search, 0.5f, local);
  EXPECT_TRUE(SameBits(scores.read<float>(), expected));
  // A family sizes its groups from the limits it was handed, not from the device: a record with room for four
  // items of 20 bytes sums in groups of four.
  {
    // If the device's size were already four, the narrow record would change nothing and the
    // checks below would prove nothing.
    ASSERT_NE(local, 4u);
    GPU::DeviceKernelInfo narrow = ProcessorLimits();
    // 99 bytes divide to four whole items of 20, with the remainder dropped. The record is a copy,
    // so the shared limits stay as they are for other tests.
    narrow.localMemSize = 4 * 20 + 19;
    const GPU::CorrelationKernels narrowKernels(narrow, ProcessorContext());
    GPU::CLBuffer narrowScores(121, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
    narrowKernels.correlateAtPoints(*UploadBuffer(reference, GPU::CL_TYPE_FLOAT), *pointBuffer,
                                    *UploadBuffer(frame, GPU::CL_TYPE_FLOAT), *maskBuffer, kFrame, search, 0.5f,
                                    narrowScores);
    const std::vector<float> inFours = Correlations(reference, points, frame, mask, search, 0.5f, 4);
    EXPECT_TRUE(SameBits(narrowScores.read<float>(), inFours));
    // Shows that the grouping is visible in the bits. Without this, the match above could also
    // come from a kernel that ignored the narrow limits.
    EXPECT_FALSE(SameBits(inFours, expected));
  }
  std::array<double, 2> at{};
  // This has to run before the 8-bit pass below overwrites the scores. The narrow family wrote to
  // a buffer of its own, so these are still the first results. At (3, -2) each counted pair is
  // equal and the cosine peaks.
  const float best = kernels.getBestCorrelation(at, scores, search);
  EXPECT_EQ(at, (std::array<double, 2>{3, -2}));
  EXPECT_EQ(best, *std::max_element(expected.begin(), expected.end()));

  // The same with 8-bit frames; the usage test zeroes displacements that push too many points off the frame.
  std::vector<uint8_t> reference8(reference.begin(), reference.end()), frame8(frame.begin(), frame.end());
  // At usage 0.95 about 285 of the 300 points must survive, so losing a few edge columns or rows
  // is enough for a zero.
  kernels.correlateAtPoints(*UploadBuffer(reference8, GPU::CL_TYPE_UCHAR), *pointBuffer,
                            *UploadBuffer(frame8, GPU::CL_TYPE_UCHAR), *maskBuffer, kFrame, search, 0.95f, scores);
  const std::vector<float> expected8 = Correlations(reference8, points, frame8, mask, search, 0.95f, local);
  EXPECT_TRUE(SameBits(scores.read<float>(), expected8));
  // Makes sure the usage branch was really taken, so that the match above covers it.
  EXPECT_GT(std::count(expected8.begin(), expected8.end(), 0.0f), 10);

  // No positive value: 0 at the search window's first displacement.
  GPU::CLBuffer zeros(121, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  zeros.fill(0);
  // The array still holds (3, -2) from the earlier search, so the next check also shows that the
  // position is written when nothing scores.
  EXPECT_EQ(kernels.getBestCorrelation(at, zeros, search), 0.0f);
  EXPECT_EQ(at, (std::array<double, 2>{-5, -5}));
}

TEST(TevraGpuCorrelation, AMaskedReferenceRectangleAgreesWithItsCVersion) {
  // The backend is a static object that the fixture owns. The empty deleter keeps this pointer
  // from destroying it when the kernels go.
  const GPU::CorrelationKernels kernels(ProcessorLimits(), ProcessorContext(),
                                        GPU::ICommonBackendPtr(&tevra_test::Backend(), [](GPU::ICommonBackend*) {}));
  const std::vector<float> reference = RandomFloats(kFrame.pixels(), 1, 255, 43);
  std::vector<float> frame(kFrame.pixels(), 3.0f);
  for (int y = 0; y < kFrame.height; ++y)
    for (int x = 0; x < kFrame.width; ++x)
      if (x + 2 < kFrame.width && y + 1 < kFrame.height)
        frame[(y + 1) * kFrame.width + x + 2] = reference[y * kFrame.width + x];
  // A disc of the reference, some of it outside the visited rectangle: the usage still counts all of it.
  std::vector<uint8_t> referenceMask(kFrame.pixels(), 0), mask(kFrame.pixels(), 255);
  // The comparison stores 1 inside the disc, not 255. That is enough, since the C version only
  // rejects values below 1.
  for (int y = 0; y < kFrame.height; ++y)
    for (int x = 0; x < kFrame.width; ++x) referenceMask[y * kFrame.width + x] = std::hypot(x - 18, y - 14) < 10;
  const Kyr_ImageWindow rectangle{8, 4, 14, 21}, search{-4, -4, 9, 9};
  const size_t local =
      std::min<size_t>(GPU::floorPow2Items(GPU::readDeviceKernelInfo(*ProcessorContext()).localMemSize / 20, 1),
                       kernels.kernel("xCorrelateImageXY_WG_1D").workGroupSize());
  GPU::CLBuffer scores(81, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  // The two limits lie on either side of what the rectangle holds of the disc: at 0.5 the true
  // displacement scores, at 0.9 nothing does.
  for (float usage : {0.5f, 0.9f}) {
    kernels.correlateWithMask(*UploadBuffer(reference, GPU::CL_TYPE_FLOAT),
                              *UploadBuffer(referenceMask, GPU::CL_TYPE_UCHAR), rectangle, search,
                              *UploadBuffer(frame, GPU::CL_TYPE_FLOAT), usage, *UploadBuffer(mask, GPU::CL_TYPE_UCHAR),
                              kFrame, scores);
    const std::vector<float> expected =
        MaskedCorrelations(reference, referenceMask, rectangle, frame, mask, search, usage, local);
    EXPECT_TRUE(SameBits(scores.read<float>(), expected)) << usage;
    std::array<double, 2> at{};
    if (usage == 0.5f) {
      // Each frame pixel was copied two columns right and one row down from the reference, hence
      // the peak at (2, 1).
      kernels.getBestCorrelation(at, scores, search);
      EXPECT_EQ(at, (std::array<double, 2>{2, 1}));
    } else {
      EXPECT_EQ(std::count(expected.begin(), expected.end(), 0.0f), 81);  // the rectangle holds too little of the disc
    }
  }
  // 8-bit frames, as the tracker's 8-bit levels give them.
  const std::vector<uint8_t> reference8(reference.begin(), reference.end()), frame8(frame.begin(), frame.end());
  // Converting to bytes cuts off the fractions, so the sums differ from the float pass and the
  // expected scores are computed anew.
  kernels.correlateWithMask(
      *UploadBuffer(reference8, GPU::CL_TYPE_UCHAR), *UploadBuffer(referenceMask, GPU::CL_TYPE_UCHAR), rectangle,
      search, *UploadBuffer(frame8, GPU::CL_TYPE_UCHAR), 0.5f, *UploadBuffer(mask, GPU::CL_TYPE_UCHAR), kFrame, scores);
  EXPECT_TRUE(SameBits(scores.read<float>(),
                       MaskedCorrelations(reference8, referenceMask, rectangle, frame8, mask, search, 0.5f, local)));
  // Frames of different pixel types are refused before anything is read.
  EXPECT_THROW(kernels.correlateWithMask(*UploadBuffer(reference, GPU::CL_TYPE_FLOAT),
                                         *UploadBuffer(referenceMask, GPU::CL_TYPE_UCHAR), rectangle, search,
                                         *UploadBuffer(mask, GPU::CL_TYPE_UCHAR), 0.5f,
                                         *UploadBuffer(mask, GPU::CL_TYPE_UCHAR), kFrame, scores),
               GPU::Exception);
}

}  // namespace
