/*
 * Moves pixels between frame buffers, ZPImage windows and PlanarImages, and filters them with
 * symmetric separable kernels. A ZPImage keeps float samples with its channels side by side in
 * each row; with two or four channels, channel 0 is a weight, and `scale` is the sample value of
 * full intensity. ExtractPlanarImage cuts such a window out of a frame, ZPImageAddMask puts a
 * weight in front, PlanarImageFromZP rescales it for planar work, and ZPImageToImgBuffer leads
 * back to an 8-bit buffer. Filtering shrinks a window by the kernel half-widths and moves its
 * offsets to match. A window that cannot be made comes back null, so results need a check.
 */
#include "engine/planar/zp_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/image/sample_rows.h"
#include "core/os/allocation_retry.h"
#include "core/os/assertion.h"
#include "core/os/runtime_helpers.h"

namespace {

// Sample bound for half and float frames, whose values may exceed full intensity 1; the integer
// depths use their full-scale value as both scale and bound.
constexpr float kFloatMaxValue = 1e10f;

bool Floating(int depth) { return depth == kDepthHalf || depth == kDepthFloat; }

/// The frame's rectangle copied into a colour buffer of its own kind, for a frame that exposes no pixel block. Null
/// when the copy cannot be made.
ImgPtr CopyOfRectangle(const ImgBuffer& frame, const ImgRect& rect) {
  // Half is widened to float here, so the copy has one of three depths and one of the three row
  // formats below serves it.
  const int depth = Floating(frame.Depth()) ? kDepthFloat : frame.Depth() == kDepth16 ? kDepth16 : kDepth8;
  ImgPtr copy = ImgBuffer::Create(frame.Width(), frame.Height(), depth);
  // The copy has the full frame's size, not the rectangle's, so the same rectangle coordinates
  // address both buffers; pixels outside the rectangle are not filled in.
  if (!copy || !copy->GetDescriptor(nullptr) || copy->Width() != frame.Width()) return nullptr;
  if (depth == kDepthFloat) copy->SetFloatScale(frame.FloatScale());
  if (frame.HasAlpha()) copy->AllocateAlpha();
  const int n = rect.right - rect.left;
  // One row of scratch per format, and only the one for the chosen depth has any length. The
  // 16-bit row format takes four words a pixel, the other two take three samples.
  std::vector<float> floats(depth == kDepthFloat ? 3 * size_t(n) : 0);
  std::vector<uint16_t> words(depth == kDepth16 ? 4 * size_t(n) : 0);
  std::vector<uint8_t> bytes(depth == kDepth8 ? 3 * size_t(n) : 0), alpha(frame.HasAlpha() ? size_t(n) : 0);
  for (int y = rect.top; y < rect.bottom; ++y) {
    if (depth == kDepthFloat) {
      frame.GetRowFloat(rect.left, y, n, floats.data());
      copy->PutRowFloat(rect.left, y, n, floats.data());
    } else if (depth == kDepth16) {
      frame.GetRow16(rect.left, y, n, words.data());
      copy->PutRow16(rect.left, y, n, words.data());
    } else {
      frame.GetRow8(rect.left, y, n, bytes.data());
      copy->PutRow8(rect.left, y, n, bytes.data());
    }
  }
  if (frame.HasAlpha()) {
    for (int y = rect.top; y < rect.bottom; ++y) {
      frame.ReadAlphaSpan(rect.left, y, n, alpha.data());
      copy->WriteAlphaSpan(rect.left, y, n, alpha.data());
    }
  }
  return copy;
}

}  // namespace

// The block comes from _aligned_malloc, which must be paired with _aligned_free; plain delete or
// free would corrupt the heap.
void ZPImage::Free::operator()(float* block) const { _aligned_free(block); }

// Allocates a window without initialising its samples, so the caller fills them, and also the
// padding where later code runs over the full stride. Null for a size below 1, a channel count
// outside 1 .. 4 or a failed allocation.
ZPImagePtr NewZPImage(int wid, int hei, int nchan) {
  if (wid <= 0 || hei <= 0 || nchan < 1 || nchan > 4) return nullptr;
  ZPImagePtr image(AllocateWithRetry([] { return new (std::nothrow) ZPImage; }));
  if (!image) return nullptr;
  image->wid = wid, image->hei = hei, image->nchan = nchan;
  // Strides count floats. Rounding to 16 floats (64 bytes) together with the 64-byte block
  // alignment starts each channel of each row on a 64-byte boundary. A 100-wide image of 3
  // channels gets cstride 112 and lstride 336.
  image->cstride = (wid + 15) / 16 * 16;
  image->lstride = nchan * image->cstride;
  // Widened to size_t before multiplying, so a large image does not overflow int.
  const size_t bytes = size_t(hei) * size_t(image->lstride) * sizeof(float);
  image->pix.reset(static_cast<float*>(AllocateWithRetry([&] { return _aligned_malloc(bytes, 64); })));
  if (!image->pix) return nullptr;
  return image;
}

// Clips `rect` in place, so the caller learns which part of the frame the window covers; null when
// nothing is left. Selection 0 asks for three colour planes, 5 for the alpha plane, and anything
// but 0 yields one plane.
ZPImagePtr ExtractPlanarImage(const ImgBuffer& frame, int selection, ImgRect& rect) {
  const int width = frame.Width(), height = frame.Height();
  rect.left = std::max(rect.left, 0), rect.top = std::max(rect.top, 0);
  rect.right = std::min(rect.right, width), rect.bottom = std::min(rect.bottom, height);
  if (rect.left >= rect.right || rect.top >= rect.bottom) return nullptr;

  // A frame that exposes no pixel block is read through a copy of the rectangle.
  const ImgBuffer* source = &frame;
  // Declared at function level because `source` and `pixels` may point into the copy until the
  // rows have been converted.
  ImgPtr copy;
  ImgDescriptor d;
  void* pixels = nullptr;
  uint8_t* alpha = nullptr;
  if (!frame.GetDescriptor(&d, &pixels, &alpha) || !pixels) {
    copy = CopyOfRectangle(frame, rect);
    if (!copy || !copy->GetDescriptor(&d, &pixels, &alpha) || !pixels) return nullptr;
    source = copy.get();
  }
  // A one-channel frame has no three planes to give, so the colour request turns into a one-plane
  // selection before the channel count of the window is chosen.
  if (d.channels == 1 && selection == 0) selection = 4;
  if (selection < 0 || selection > 5) return nullptr;
  const bool alphaPlane = selection == 5;

  ZPImagePtr image = NewZPImage(rect.right - rect.left, rect.bottom - rect.top, selection == 0 ? 3 : 1);
  if (!image) return nullptr;
  image->xoff = rect.left, image->yoff = rect.top, image->fwid = width, image->fhei = height;
  // Alpha is stored as bytes whatever the depth of the colours, so its scale is 255 even for a
  // float frame.
  if (alphaPlane || d.depth == kDepth8) {
    image->scale = image->maxval = 255;
  } else if (d.depth == kDepth16) {
    image->scale = image->maxval = 65535;
  } else {
    image->scale = 1, image->maxval = kFloatMaxValue;
  }

  ZSampleTask task;
  task.destination = image->pix.get();
  task.count = image->wid;
  task.planeOffset = image->cstride;
  task.destinationStride = image->lstride;
  if (alphaPlane) {
    // A frame without alpha yields a plane of zeros rather than a failure.
    task.convert = alpha ? ZSampleByteRow : ZSampleZeroRow;
    task.source = alpha ? alpha + rect.left + ptrdiff_t(rect.top) * width : nullptr;
    task.sourceStride = width;
  } else {
    task.convert = ZSampleRowConverter(d.depth, d.channels, selection);
    // Null when there is no converter for this depth, channel count and selection.
    if (!task.convert || d.bytesPerChannel <= 0) return nullptr;
    // The source stride is counted in samples, not bytes, as the destination stride is counted in
    // floats.
    const ptrdiff_t rowSamples = d.rowBytes / d.bytesPerChannel;
    // 8-bit colour rows are stored bottom up: the rectangle's first row is stored last.
    const bool bottomUp = d.depth == kDepth8 && d.channels == 3 && source->DibBits();
    // With height 100 and rect.top 10, a bottom-up frame starts at stored row 89; the negative
    // stride then leads to 88, 87 and so on, so the window still comes out top row first.
    const int storedRow = bottomUp ? height - 1 - rect.top : rect.top;
    task.source = static_cast<const uint8_t*>(pixels) + ptrdiff_t(storedRow) * d.rowBytes +
                  ptrdiff_t(rect.left) * d.channels * d.bytesPerChannel;
    task.sourceStride = int32_t(bottomUp ? -rowSamples : rowSamples);
  }
  const int workers = GetParallelThreadCount();
  if (workers > 0) {
    // About four chunks for each worker, to even out the load: 1080 rows on 8 workers give chunks
    // of 33. Small images fall back to single rows, since a chunk of 0 would make no progress.
    const int chunk = image->hei / (4 * workers);
    RunParallel(task, image->hei, chunk >= 2 ? chunk : 1);
  } else {
    task.Run(0, image->hei, 0);
  }
  return image;
}

// Returns a new image with the mask as channel 0 and the samples moved up by one, so 1 channel
// becomes 2 and 3 become 4. The mask must be one channel of the same size, and the image must not
// carry a weight already.
ZPImagePtr ZPImageAddMask(const ZPImage& image, const ZPImage& mask) {
  const int w = image.wid, h = image.hei, nc = image.nchan;
  const ZPImage* zmsk = &mask;
  if (!(w == zmsk->wid && h == zmsk->hei)) AssertFailed("w == zmsk->wid && h == zmsk->hei");
  if (!(nc == 1 || nc == 3)) AssertFailed("nc == 1 || nc == 3");
  if (!(zmsk->nchan == 1)) AssertFailed("zmsk->nchan == 1");
  ZPImagePtr out = NewZPImage(w, h, nc + 1);
  if (!out) return nullptr;
  out->maxval = image.maxval, out->scale = image.scale;
  out->xoff = image.xoff, out->yoff = image.yoff, out->fwid = image.fwid, out->fhei = image.fhei;
  for (int y = 0; y < h; ++y) {
    float* weight = out->Row(0, y);
    std::copy_n(mask.Row(0, y), w, weight);
    // MultiplyZPWeight later runs over the whole stride of channel 0, so its padding must hold
    // defined values.
    std::fill(weight + w, weight + out->cstride, 0.f);
    for (int c = 0; c < nc; ++c) std::copy_n(image.Row(c, y), w, out->Row(c + 1, y));
  }
  return out;
}

namespace {

/// A weight of 0 .. 1 as an alpha byte: to 16 bits, rounded half to even, then the high byte.
uint8_t AlphaOfWeight(float m) {
  // NaN is caught first because clamp would let it through and converting it to int is undefined.
  // A weight of 0.5 gives 32767.5, rounds to the even 32768, and its high byte is 128; a weight of
  // 1 gives 65535 and 255.
  const double wide = std::isnan(m) ? 0.0 : std::clamp(double(m) * 65535, 0.0, 65535.0);
  return uint8_t(int(std::nearbyint(wide)) >> 8);
}

}  // namespace

// Writes window rows first .. first + count - 1. Each call has its own alpha scratch and touches
// only the output rows belonging to its window rows, so chunks can run at the same time.
void ZPImageToImgBufferTask::Run(int first, int count, int) {
  const ZPImage& z = *source;
  ImgBuffer& out = *destination;
  const bool weighted = z.nchan == 2 || z.nchan == 4;
  const int width = out.Width();
  std::vector<uint8_t> alpha(weighted ? size_t(width) : 0, 0);
  for (int i = first; i < first + count; ++i) {
    // In a 100-row buffer with 80 window rows, lineoff is 20 when reversed: window row 0 goes to
    // row 99 and row 79 to row 20. Unreversed, row i goes to lineoff + i.
    const int d = reverse ? lineoff + (nlines - 1 - i) : lineoff + i;
    if (z.nchan <= 2) {
      // Channel 0 of a plain grey image, channel 1 when a weight stands in front.
      const float* grey = z.Row(z.nchan - 1, i);
      for (int x = 0; x < ncols; ++x) {
        const float v = grey[x] / z.scale;
        out.PutMonoRowFloat(x, d, 1, &v);
      }
    } else {
      // The first colour channel: 0 with three channels, 1 with four, which skips the weight.
      const int c0 = z.nchan - 3;
      const float *r = z.Row(c0, i), *g = z.Row(c0 + 1, i), *b = z.Row(c0 + 2, i);
      for (int x = 0; x < ncols; ++x) {
        // The writer stores the triple's last element in byte 0: window channel k lands in byte k.
        const float triple[3] = {b[x] / z.scale, g[x] / z.scale, r[x] / z.scale};
        out.PutRowFloat(x, d, 1, triple);
      }
    }
    if (weighted) {
      const float* m = z.Row(0, i);
      for (int x = 0; x < ncols; ++x) alpha[x] = AlphaOfWeight(m[x]);
      // The alpha row is written at full buffer width, so columns to the right of the window need
      // an explicit 0.
      std::fill(alpha.begin() + ncols, alpha.end(), uint8_t(0));
      out.WriteAlphaSpan(0, i, width, alpha.data());
    }
  }
}

// Makes an 8-bit buffer of the requested size, mono for one or two channels and colour for three
// or four. A window larger than the buffer is cut at its right and bottom, a smaller one leaves a
// black border, transparent if there is a weight.
ImgPtr ZPImageToImgBuffer(const ZPImage& image, int width, int height) {
  if (image.nchan < 1 || image.nchan > 4 || width <= 0 || height <= 0) return nullptr;
  ImgPtr buffer =
      image.nchan <= 2 ? ImgBuffer::CreateMono(width, height, kDepth8) : ImgBuffer::Create(width, height, kDepth8);
  if (!buffer || !buffer->GetDescriptor(nullptr) || buffer->Width() != width || buffer->Height() != height)
    return nullptr;
  // Pixels beyond a smaller window are never written: they read as black.
  if (image.wid < width || image.hei < height) {
    ImgDescriptor layout;
    void* pixels = nullptr;
    if (buffer->GetDescriptor(&layout, &pixels) && pixels) std::memset(pixels, 0, size_t(layout.rowBytes) * height);
  }
  const bool weighted = image.nchan == 2 || image.nchan == 4;
  if (weighted) {
    buffer->AllocateAlpha();
    // A weighted image whose alpha plane cannot be had fails as a whole instead of silently losing
    // its weights.
    if (!buffer->HasAlpha() || !buffer->AlphaData()) return nullptr;
  }
  ZPImageToImgBufferTask task;
  task.source = &image, task.destination = buffer.get();
  // Only colour rows are reversed. The offset below then puts the uncovered rows at the low row
  // numbers, which is the lower edge when rows count from the bottom.
  task.reverse = image.nchan >= 3;
  task.ncols = std::min(image.wid, width);
  task.nlines = std::min(image.hei, height);
  task.lineoff = image.nchan >= 3 ? height - task.nlines : 0;
  const int workers = GetParallelThreadCount();
  if (workers == 0)
    task.Run(0, task.nlines, 0);
  else
    RunParallel(task, task.nlines, std::max(1, task.nlines / (4 * workers)));
  // The task writes alpha only for the rows of the window, so the remaining rows are cleared here.
  if (image.hei < height && buffer->HasAlpha()) {
    const std::vector<uint8_t> zeros(size_t(width), 0);
    for (int y = task.nlines; y < height; ++y) buffer->WriteAlphaSpan(0, y, width, zeros.data());
  }
  return buffer;
}

// Scales channel 0 of `into` by channel 0 of `by` and leaves the other channels alone. For a
// one-channel image channel 0 is the samples themselves.
void MultiplyZPWeight(ZPImage& into, const ZPImage& by) {
  const int wid = into.wid, hei = into.hei;
  const ZPImage *zdst = &into, *zsrc = &by;
  if (!(wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride))
    AssertFailed("wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride");
  for (int y = 0; y < hei; ++y) {
    float* row = into.Row(0, y);
    const float* m = by.Row(0, y);
    // Runs in whole groups of 16 with no remainder loop, which relies on NewZPImage making cstride
    // a multiple of 16. The padding is multiplied along with the samples.
    for (int x = 0; x < zdst->cstride; x += 16)
      for (int k = 0; k < 16; ++k) row[x + k] *= m[x + k];
  }
}

// Takes only channel 0 of the image, which in a result of PlanarImageFromZP is the weight, and
// gives a one-channel window with zeroed padding. Such a window fits as the mask of ZPImageAddMask
// or MultiplyZPWeight if the sizes agree.
ZPImagePtr ZPImageFromPlane(const PlanarImage& image) {
  ZPImagePtr out = NewZPImage(image.wid, image.hei, 1);
  if (!out) return nullptr;
  out->xoff = image.xoff, out->yoff = image.yoff, out->fwid = image.fwid, out->fhei = image.fhei;
  for (int y = 0; y < image.hei; ++y) {
    float* row = out->Row(0, y);
    std::copy_n(image.Row(0, y), image.wid, row);
    std::fill(row + image.wid, row + out->cstride, 0.f);
  }
  return out;
}

// The result has a weight in channel 0 in every case: the window's own, or 1 throughout when it
// has none. So 1 or 2 channels become 2, and 3 or 4 become 4.
PlanarImage PlanarImageFromZP(const ZPImage& zp, float white) {
  // Two and four channels carry a weight plane in front of their samples.
  const int weighted = zp.nchan == 2 || zp.nchan == 4 ? 1 : 0;
  PlanarImage image(zp.wid, zp.hei, zp.nchan + 1 - weighted);
  image.xoff = zp.xoff, image.yoff = zp.yoff, image.fwid = zp.fwid, image.fhei = zp.fhei;
  // With scale 255 and white 1 a sample of 51 becomes 0.2 and the bound 255 becomes 1. Weights are
  // not multiplied, as they do not depend on the intensity scale.
  const float factor = (1.f / zp.scale) * white;
  // The samples are brought to full intensity `white`, and their bound with them.
  image.maxval = zp.maxval * factor;
  for (int y = 0; y < zp.hei; ++y) {
    if (weighted)
      std::copy_n(zp.Row(0, y), zp.wid, image.Row(0, y));
    else
      std::fill_n(image.Row(0, y), zp.wid, 1.f);
    // Samples land from channel 1 upward: without a weight input channel 0 goes to 1, with a
    // weight input channel 1 stays at 1.
    for (int c = weighted; c < zp.nchan; ++c) {
      const float* in = zp.Row(c, y);
      float* out = image.Row(c + 1 - weighted, y);
      if (factor == 1) {
        std::copy_n(in, zp.wid, out);
      } else {
        for (int x = 0; x < zp.wid; ++x) out[x] = in[x] * factor;
      }
    }
  }
  return image;
}

namespace {

/// One row across: out[x] = k[n] (a[x] + a[x + 2n]) + .. + k[1] (a[x + n - 1] + a[x + n + 1]) + k[0] a[x + n], the
/// outer pairs first, in single precision.
void FilterRowAcross(const float* in, int width, const float* k, int n, float* out) {
  // `in` must hold width + 2n samples. `k` is half of a symmetric kernel, k[0] at the centre and
  // k[n] at both ends. With n = 1, k = {0.5, 0.25} and samples 1, 2, 5 the result is 0.25 * (1 +
  // 5) + 0.5 * 2 = 2.5. Float sums depend on their order, so changing it changes the low bits of
  // the results.
  for (int x = 0; x < width; ++x) {
    const float* a = in + x + n;
    float sum = k[n] * (a[-n] + a[n]);
    for (int j = n - 1; j >= 1; --j) sum = sum + k[j] * (a[-j] + a[j]);
    out[x] = sum + k[0] * a[0];
  }
}

/// One row down from the 2n + 1 rows `rows` (rows[n] the centre), in the order of `FilterRowAcross`.
void FilterRowDown(const float* const* rows, int width, const float* k, int n, float* out) {
  for (int x = 0; x < width; ++x) {
    float sum = k[n] * (rows[0][x] + rows[2 * n][x]);
    for (int j = n - 1; j >= 1; --j) sum = sum + k[j] * (rows[n - j][x] + rows[n + j][x]);
    out[x] = sum + k[0] * rows[n][x];
  }
}

/// One pass over `rows` rows on the server, four rows a chunk.
template <typename Pass>
void RunFilterPass(const ZPImage& input, ZPImage& output, const float* kernel, int hwid, int rows) {
  Pass task;
  task.input = &input, task.output = &output, task.kernel = kernel, task.hwid = hwid;
  task.icstride = input.cstride, task.ilstride = input.lstride;
  task.ocstride = output.cstride, task.olstride = output.lstride, task.nchan = input.nchan;
  RunParallel(task, rows, 4);
}

// Output sample 0 is centred on input sample n, so the offset grows by the half-width. With xoff
// 100 and a half-width of 2, output column 0 is computed from input columns 0 .. 4 and belongs to
// frame column 102.
void CopyFilteredFields(const ZPImage& from, ZPImage& to, int movedX, int movedY) {
  to.scale = from.scale, to.maxval = from.maxval, to.fwid = from.fwid, to.fhei = from.fhei;
  to.xoff = from.xoff + movedX, to.yoff = from.yoff + movedY;
}

}  // namespace

// An output row depends on the same input row alone, so rows may be split among workers in any
// way. The output is 2 hwid columns narrower, which keeps the reads within the input row.
void ZHI2IFiltTask::Run(int first, int count, int) {
  const int width = output->wid;
  for (int y = first; y < first + count; ++y) {
    for (int c = 0; c < nchan; ++c) {
      float* out = output->pix.get() + ptrdiff_t(y) * olstride + ptrdiff_t(c) * ocstride;
      FilterRowAcross(input->pix.get() + ptrdiff_t(y) * ilstride + ptrdiff_t(c) * icstride, width, kernel, hwid, out);
      std::fill(out + width, out + ocstride, 0.f);
    }
  }
}

// Output row y reads input rows y .. y + 2 hwid. Neighbouring chunks share input rows but write
// separate output rows, and the row pointers are local to the call.
void ZVI2IFiltTask::Run(int first, int count, int) {
  const int width = output->wid;
  std::vector<const float*> rows(size_t(2 * hwid + 1));
  for (int y = first; y < first + count; ++y) {
    for (int c = 0; c < nchan; ++c) {
      for (int i = 0; i <= 2 * hwid; ++i)
        rows[i] = input->pix.get() + ptrdiff_t(y + i) * ilstride + ptrdiff_t(c) * icstride;
      float* out = output->pix.get() + ptrdiff_t(y) * olstride + ptrdiff_t(c) * ocstride;
      FilterRowDown(rows.data(), width, kernel, hwid, out);
      std::fill(out + width, out + ocstride, 0.f);
    }
  }
}

// Picks the route by size: parallel passes once either side reaches 32, the serial ring below
// that. The small route asserts that both half-widths are at least 1, so a filter in one direction
// must go to the parallel function directly.
ZPImagePtr FilterPlanarImage(const ZPImage* image, const float* hKernel, int nH, const float* vKernel, int nV) {
  if (!image) return nullptr;
  if (image->wid >= 32 || image->hei >= 32) return FilterPlanarImageParallel(image, hKernel, nH, vKernel, nV);
  return FilterPlanarImageSmall(image, hKernel, nH, vKernel, nV);
}

ZPImagePtr FilterPlanarImageParallel(const ZPImage* image, const float* hKernel, int nH, const float* vKernel, int nV) {
  // Filtering in neither direction counts as failure and gives null, not a copy. So does an image
  // with no sample left once the half-widths are taken off both sides.
  if (!image || (nH == 0 && nV == 0) || image->wid - 2 * nH <= 0 || image->hei - 2 * nV <= 0) return nullptr;
  const bool across = hKernel && nH > 0, down = vKernel && nV > 0;
  if (!across && !down) return nullptr;
  ZPImagePtr first;
  if (across) {
    // The intermediate keeps its full height, because the pass down still needs the 2 nV extra
    // rows.
    first = NewZPImage(image->wid - 2 * nH, image->hei, image->nchan);
    if (!first) return nullptr;
    RunFilterPass<ZHI2IFiltTask>(*image, *first, hKernel, nH, image->hei);
  }
  ZPImagePtr result;
  if (down) {
    const ZPImage* source = across ? first.get() : image;
    result = NewZPImage(source->wid, source->hei - 2 * nV, source->nchan);
    if (!result) return nullptr;
    RunFilterPass<ZVI2IFiltTask>(*source, *result, vKernel, nV, result->hei);
    first.reset();
  } else {
    result = std::move(first);
  }
  // The fields come from the original image, since the intermediate never received its scale or
  // offsets.
  CopyFilteredFields(*image, *result, across ? nH : 0, down ? nV : 0);
  return result;
}

// Both passes in one sweep on the calling thread: rows are filtered across into a ring, and each
// output row is summed down from the last 2 nV + 1 of them. Each input row is thus filtered across
// once, without an intermediate image.
ZPImagePtr FilterPlanarImageSmall(const ZPImage* image, const float* hKernel, int nH, const float* vKernel, int nV) {
  const int hwidH = nH, hwidV = nV;
  if (!(hwidH >= 1 && hwidV >= 1)) AssertFailed("hwidH >= 1 && hwidV >= 1");
  if (!image || 2 * nH >= image->wid || image->hei - 2 * nV <= 0) return nullptr;
  const int width = image->wid - 2 * nH, height = image->hei - 2 * nV;
  ZPImagePtr result = NewZPImage(width, height, image->nchan);
  if (!result) return nullptr;
  // The ring: a power of two of rows, at least 8 and more than the 2 nV + 1 that one output row reads.
  int slots = 8;
  while (slots <= 2 * nV + 1) slots *= 2;
  // For nV = 3 the 7 rows needed fit into 8 slots; for nV = 4 the 9 rows need 16. Each slot is
  // rounded up to a multiple of 8 floats, so width 13 takes 16.
  const size_t slotFloats = size_t(width + 7) / 8 * 8;
  std::unique_ptr<float[]> ring(
      AllocateWithRetry([&] { return new (std::nothrow) float[slotFloats * size_t(slots)]; }));
  if (!ring) return nullptr;
  // A row overwrites the one `slots` rows before it, which no output row still to come reads.
  auto slot = [&](int row) { return ring.get() + size_t(row % slots) * slotFloats; };
  std::vector<const float*> rows(size_t(2 * nV + 1));
  for (int c = 0; c < image->nchan; ++c) {
    // Primes the ring with all but the last of the rows that output row 0 needs. This is repeated
    // for each channel, as the ring still holds rows of the previous one.
    for (int r = 0; r < 2 * nV; ++r) FilterRowAcross(image->Row(c, r), width, hKernel, nH, slot(r));
    for (int y = 0; y < height; ++y) {
      FilterRowAcross(image->Row(c, y + 2 * nV), width, hKernel, nH, slot(y + 2 * nV));
      // The pointers are looked up again for each output row, because the oldest row moves around
      // the ring.
      for (int i = 0; i <= 2 * nV; ++i) rows[i] = slot(y + i);
      float* out = result->Row(c, y);
      FilterRowDown(rows.data(), width, vKernel, nV, out);
      std::fill(out + width, out + result->cstride, 0.f);
    }
  }
  CopyFilteredFields(*image, *result, nH, nV);
  return result;
}

// Runs the ZPImage filters on a PlanarImage by copying it in and out. An empty image, one of more
// than 4 channels or a failed filter gives an empty result.
PlanarImage FilterPlanarImage(const PlanarImage& image, std::span<const double> hKernel,
                              std::span<const double> vKernel) {
  if (image.Empty() || image.nchan > 4) return {};
  // A span holds the centre and one side, so 3 coefficients mean a half-width of 2. An empty span
  // and a single coefficient both give 0, which leaves that direction unfiltered: a lone centre
  // value is not applied as a gain.
  const int nH = std::max(0, int(hKernel.size()) - 1), nV = std::max(0, int(vKernel.size()) - 1);
  ZPImagePtr window = NewZPImage(image.wid, image.hei, image.nchan);
  if (!window) return {};
  window->scale = image.scale;
  window->xoff = image.xoff, window->yoff = image.yoff;
  window->fwid = image.FrameWidth(), window->fhei = image.FrameHeight();
  // All channels are copied and filtered alike, a weight in channel 0 included.
  for (int c = 0; c < image.nchan; ++c)
    for (int y = 0; y < image.hei; ++y) {
      float* row = window->Row(c, y);
      std::copy_n(image.Row(c, y), image.wid, row);
      std::fill(row + image.wid, row + window->cstride, 0.f);
    }
  // The passes work in single precision, so the coefficients are rounded to float once here.
  const std::vector<float> kh(hKernel.begin(), hKernel.end()), kv(vKernel.begin(), vKernel.end());
  // The ring of rows needs both half-widths; a direction left unfiltered goes through the passes on the server.
  const ZPImagePtr filtered = nH == 0 || nV == 0
                                  ? FilterPlanarImageParallel(window.get(), kh.empty() ? nullptr : kh.data(), nH,
                                                              kv.empty() ? nullptr : kv.data(), nV)
                                  : FilterPlanarImage(window.get(), kh.data(), nH, kv.data(), nV);
  if (!filtered) return {};
  PlanarImage out(filtered->wid, filtered->hei, filtered->nchan);
  out.scale = filtered->scale;
  out.xoff = filtered->xoff, out.yoff = filtered->yoff, out.fwid = filtered->fwid, out.fhei = filtered->fhei;
  for (int c = 0; c < out.nchan; ++c)
    for (int y = 0; y < out.hei; ++y) std::copy_n(filtered->Row(c, y), out.wid, out.Row(c, y));
  return out;
}
