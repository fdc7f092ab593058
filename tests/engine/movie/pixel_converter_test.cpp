#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "core/base/strings.h"
#include "core/image/cpu_features.h"
#include "engine/formats/image_rows.h"
#include "engine/movie/ffmpeg.h"

extern "C" {
#include <libavutil/imgutils.h>
}
#include "engine/movie/movie_decoder.h"
#include "engine/movie/qt_reader.h"
#include "engine/movie/yuv_to_bgr.h"
#include "support/core/media_tools.h"
#include "support/core/test_folders.h"

namespace {

/// Noise in every plane, so that neighbouring chroma samples differ as much as they can and colours clip.
ffmpeg::Ptr<AVFrame> NoiseFrame(int width, int height, AVPixelFormat format, AVColorRange range, AVColorSpace matrix,
                                unsigned seed) {
  ffmpeg::Ptr<AVFrame> frame = ffmpeg::NewFrame(width, height, format);
  if (!frame) return nullptr;
  frame->color_range = range;
  frame->colorspace = matrix;
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
  std::mt19937 random(seed);
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    const int rows = chroma ? AV_CEIL_RSHIFT(height, layout->log2_chroma_h) : height;
    const int bytes = av_image_get_linesize(format, width, plane);
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
      if (layout->comp[0].depth > 8) {
        auto* samples = reinterpret_cast<uint16_t*>(row);
        for (int x = 0; x < bytes / 2; ++x) samples[x] = uint16_t(random() % (1u << layout->comp[0].depth));
      } else {
        for (int x = 0; x < bytes; ++x) row[x] = uint8_t(random());
      }
    }
  }
  return frame;
}

/// A source frame's size and kind.
struct ConversionCase {
  int width, height;
  AVPixelFormat format;
  AVColorRange range;
  AVColorSpace matrix;

  std::string Name() const {
    return StringPrintf("%dx%d %s range %d matrix %d", width, height, av_get_pix_fmt_name(format), int(range),
                        int(matrix));
  }
};

/// The case's frame of noise and the scaler's conversion of it to A, R, G, B; null when either can't be made.
std::pair<ffmpeg::Ptr<AVFrame>, ffmpeg::Ptr<AVFrame>> NoiseAndArgb(const ConversionCase& c, unsigned seed) {
  ffmpeg::Ptr<AVFrame> source = NoiseFrame(c.width, c.height, c.format, c.range, c.matrix, seed);
  ffmpeg::Ptr<AVFrame> argb = ffmpeg::NewFrame(c.width, c.height, AV_PIX_FMT_ARGB);
  ffmpeg::PixelConverter converter;
  if (!source || !argb || !converter.Convert(*source, *argb)) return {};
  return {std::move(source), std::move(argb)};
}

// The converter writes 8-bit colour in the same bytes whether the target is A, R, G, B or rows of B, G, R lent by
// the caller, top-down or bottom-up: the frame fetcher converts straight into a cached image on the strength of it.
TEST(PixelConverter, EightBitColourIsTheSameInEveryLayout) {
  const ConversionCase cases[] = {
      {64, 36, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
      {17, 9, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
      {33, 2, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
      {1, 1, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M},
      {1283, 721, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
      {31, 15, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M},
      {45, 23, AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
      {29, 13, AV_PIX_FMT_YUV444P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
      {37, 19, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
      {41, 21, AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL},
      {27, 11, AV_PIX_FMT_YUV444P10LE, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
  };
  unsigned seed = 1;
  for (const ConversionCase& c : cases) {
    const std::string name = c.Name();
    const auto [source, argb] = NoiseAndArgb(c, seed++);
    ASSERT_TRUE(source) << name;

    const ptrdiff_t rowBytes = (c.width * 3 + 3) & ~3;
    for (const bool bottomUp : {false, true}) {
      // A spare byte after each row's pixels, which the conversion must leave alone.
      std::vector<uint8_t> rows(size_t(rowBytes) * c.height, 0xA5);
      uint8_t* first = bottomUp ? rows.data() + rowBytes * (c.height - 1) : rows.data();
      const ffmpeg::Ptr<AVFrame> lent =
          ffmpeg::WrapPixels(first, bottomUp ? -rowBytes : rowBytes, c.width, c.height, AV_PIX_FMT_BGR24);
      ffmpeg::PixelConverter converter;
      ASSERT_TRUE(lent && converter.Convert(*source, *lent)) << name;
      int differences = 0;
      for (int y = 0; y < c.height; ++y) {
        const uint8_t* want = argb->data[0] + ptrdiff_t(y) * argb->linesize[0];
        const uint8_t* got = first + (bottomUp ? -rowBytes : rowBytes) * y;
        for (int x = 0; x < c.width; ++x)
          for (int channel = 0; channel < 3; ++channel)
            differences += got[3 * x + channel] != want[4 * x + 3 - channel];
        for (ptrdiff_t spare = 3 * c.width; spare < rowBytes; ++spare) differences += got[spare] != 0xA5;
      }
      EXPECT_EQ(differences, 0) << name << (bottomUp ? " bottom-up" : " top-down");
    }
  }
}

// The fast route from 8-bit planar Y'CbCr writes the scaler's precise bytes: at sizes whose chroma is odd, tiny or
// one row, at the picture's edges, in both ranges and under each matrix, for 4:2:0, 4:2:2 and 4:4:4, on noise that
// makes every sum and every clip of the matrix reachable.
TEST(PixelConverter, TheFastRouteGivesTheScalersBytes) {
  const ConversionCase cases[] = {
      {1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
      {1280, 720, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
      {1283, 721, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED},
      {720, 480, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M},
      {64, 36, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL},
      {17, 9, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
      {33, 2, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG},
      {1, 1, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M},
      {5, 11, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
      {31, 15, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, AVCOL_SPC_SMPTE170M},
      {45, 23, AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
      {1921, 17, AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
      {29, 13, AV_PIX_FMT_YUV444P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
      {3, 7, AV_PIX_FMT_YUV444P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M},
  };
  unsigned seed = 100;
  for (const ConversionCase& c : cases) {
    const std::string name = c.Name();
    const auto [source, argb] = NoiseAndArgb(c, seed++);
    ASSERT_TRUE(source) << name;

    const AVColorSpace matrix =
        c.matrix == AVCOL_SPC_UNSPECIFIED ? ffmpeg::ConventionalMatrix(c.width, c.height) : c.matrix;
    const std::unique_ptr<ffmpeg::YuvToBgr> fast =
        ffmpeg::YuvToBgr::For(c.width, c.height, c.format, sws_getCoefficients(matrix), c.range == AVCOL_RANGE_JPEG);
    ASSERT_TRUE(fast) << name;
    const ptrdiff_t rowBytes = ptrdiff_t(c.width) * 3;
    // With the wide registers and without them.
    for (const uint32_t hidden : {0u, uint32_t(CpuFeatures::AVX2)}) {
      HideCpuFeatures(hidden);
      std::vector<uint8_t> rows(size_t(rowBytes) * c.height);
      fast->Convert(*source, rows.data(), rowBytes);
      HideCpuFeatures(0);
      int differences = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          for (int channel = 0; channel < 3; ++channel)
            differences += rows[size_t(rowBytes * y + 3 * x + channel)] !=
                           argb->data[0][ptrdiff_t(y) * argb->linesize[0] + 4 * x + 3 - channel];
      EXPECT_EQ(differences, 0) << name << (hidden ? " without AVX2" : "");
    }
  }
}

// A frame read from a movie is the decoded picture converted to A, R, G, B, row for row, as the cache keeps it, also
// when several threads read at once and one frame's conversion runs beside the next one's decode.
TEST(PixelConverter, AMovieFrameIsReadInTheBytesOfTheArgbConversion) {
  constexpr int kFrames = 6, kThreads = 3;
  const TempFolder folder;
  RunTool(folder.Path(),
          StringPrintf("ffmpeg -v error -f lavfi -i testsrc2=size=71x43:rate=25 -vf noise=alls=60:allf=t "
                       "-frames:v %d -pix_fmt yuv420p -c:v libx264 -threads 1 a.mp4",
                       kFrames));
  MovieDecoder decoder;
  ASSERT_TRUE(decoder.Open(folder.File("a.mp4"), false));
  QTReader reader;
  ASSERT_TRUE(reader.Open(folder.File("a.mp4")));
  std::vector<ImgPtr> images(kFrames);
  {
    std::vector<std::jthread> readers;
    for (int first = 0; first < kThreads; ++first)
      readers.emplace_back([&, first] {
        for (int frame = first; frame < kFrames; frame += kThreads) images[frame] = reader.GetFrame(frame, {});
      });
  }
  ffmpeg::PixelConverter converter;
  for (int frame = 0; frame < kFrames; ++frame) {
    const AVFrame* decoded = decoder.DecodeFrame(frame);
    ASSERT_TRUE(decoded);
    const ffmpeg::Ptr<AVFrame> argb = ffmpeg::NewFrame(decoded->width, decoded->height, AV_PIX_FMT_ARGB);
    ASSERT_TRUE(argb && converter.Convert(*decoded, *argb));
    const ImgPtr& image = images[frame];
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Width(), decoded->width);
    ASSERT_EQ(image->Height(), decoded->height);
    int differences = 0;
    for (int y = 0; y < image->Height(); ++y)
      for (int x = 0; x < image->Width(); ++x)
        for (int channel = 0; channel < 3; ++channel)
          differences +=
              image->GetChannel8(channel, x, y) != argb->data[0][y * argb->linesize[0] + 4 * x + 1 + channel];
    EXPECT_EQ(differences, 0) << "frame " << frame;
  }
}

}  // namespace
