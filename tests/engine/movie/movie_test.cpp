/*
 * Makes movies with the ffmpeg tool or the program's own writer, reads them back through QTReader
 * or a bare fetcher, and compares pixels, times, labels and the files left on disk. Numbered
 * movies carry the frame number in the picture, so a wrong frame can be told from a failed read. A
 * written movie is configured, given its frames and finished before anything opens it. Tests that
 * touch files each work in their own TempFolder, because opening a movie can leave an index file
 * beside it. The last tests check time arithmetic, option texts and the index format without
 * decoding any picture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <tuple>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/prefs/apply_preferences.h"
#include "engine/formats/media_report.h"
#include "engine/movie/movie_options.h"
#include "engine/movie/movie_timing.h"
#include "engine/movie/movie_writer.h"
#include "engine/movie/qt_movie_output.h"
#include "engine/movie/qt_reader.h"
#include "support/core/media_tools.h"
#include "support/core/test_folders.h"

namespace {

// The picture is 8 bars of 16 pixels, so 128 wide and 64 high; 8 bits are ample for frame numbers
// up to 59.
constexpr int kFrames = 60, kBits = 8, kBar = 16, kHeight = 64;

/// Each frame shows its number as black and white bars.
void MakeNumberedMovie(const TempFolder& folder, const std::string& output, const char* rate = "25") {
  std::string raw;
  // Bar b shows bit b, lowest at the left: frame 5 (binary 101) has bars 0 and 2 at 230 and the
  // others at 20.
  for (int frame = 0; frame < kFrames; ++frame)
    for (int i = 0; i < kBits * kBar * kHeight; ++i) raw += char(frame >> (i / kBar % kBits) & 1 ? 230 : 20);
  folder.Write("bars.raw", raw);
  // `output` goes unquoted to the end of the command, so callers can put encoder arguments in
  // front of the file name.
  RunTool(folder.Path(),
          StringPrintf("ffmpeg -v error -f rawvideo -pix_fmt gray -s %dx%d -r %s -i bars.raw -threads 1 %s",
                       kBits * kBar, kHeight, rate, output.c_str()));
}

// Rebuilds the number from one green sample in the middle of each bar, away from the edges that
// compression blurs. The threshold of 128 lies about halfway between the two greys, so lossy
// codecs don't upset it. Gives -1 when the reader returns no image, which no real frame number can
// equal.
int NumberShown(Reader& reader, int frame) {
  const ImgPtr image = reader.GetFrame(frame, {.depth = kDepthOfSource});
  if (!image) return -1;
  int number = 0;
  for (int bit = 0; bit < kBits; ++bit)
    number |= (image->GetChannel8(1, bit * kBar + kBar / 2, kHeight / 2) > 128) << bit;
  return number;
}

using Encoding = std::pair<const char*, std::string>;
// The parameter is the file name, whose extension picks the container, and the ffmpeg arguments
// that encode the picture.
class Numbered : public testing::TestWithParam<Encoding> {};

TEST_P(Numbered, FramesComeBackRightInAnyOrder) {
  const auto& [name, arguments] = GetParam();
  const TempFolder folder;
  MakeNumberedMovie(folder, arguments + " " + name);
  std::vector<int> order(3 * kFrames);
  // The first 60 entries run forwards, the next 60 backwards from 59 to 0, and the last 60 are
  // shuffled below with a fixed seed, so a failure repeats.
  for (int i = 0; i < kFrames; ++i) order[i] = order[2 * kFrames - 1 - i] = order[2 * kFrames + i] = i;
  std::shuffle(order.begin() + 2 * kFrames, order.end(), std::mt19937(1));
  // The second pass opens the same file with a new reader, after the first has had the chance to
  // leave its index beside the movie. Both must give the same count, rate and pictures.
  for (const char* pass : {"scanned", "indexed"}) {
    QTReader reader;
    ASSERT_TRUE(reader.Open(folder.File(name))) << LastMediaError();
    ASSERT_EQ(reader.FrameCount(), kFrames) << pass;
    EXPECT_EQ(reader.FrameRate(), 25);
    for (int frame : order) ASSERT_EQ(NumberShown(reader, frame), frame) << pass << " " << LastMediaError();
    EXPECT_FALSE(reader.GetFrame(kFrames, {}));
    // Reversed, the order begins with the shuffled part, so the second pass starts with random
    // jumps instead of a forward run.
    std::ranges::reverse(order);
  }
}

// A key frame every 16 frames and three B-frames between references, with adaptive placement and
// scene cuts off, give a fixed structure in which decoding order differs from display order. Other
// tests here count on the key frame at 16.
const std::string kH264 = "-c:v libx264 -g 16 -bf 3 -b_strategy 0 -sc_threshold 0 ";
const std::string kHevc = "-c:v libx265 -x265-params log-level=none:pools=1:keyint=16:bframes=4:b-adapt=0 ";
// Beside the codecs, the list varies the structure: open groups of pictures, a fragmented file,
// intra-only streams, and containers other than MP4 and MOV. Names may repeat because each case
// gets its own folder.
const Encoding kEncodings[] = {{"a.mp4", kH264 + "-pix_fmt yuv420p"},
                               {"a.mov", kH264 + "-pix_fmt yuv422p10le -x264-params open-gop=1"},
                               {"a.mp4", kH264 + "-pix_fmt yuv420p -movflags frag_keyframe+empty_moov"},
                               {"a.mp4", kHevc + "-pix_fmt yuv420p"},
                               {"a.mov", kHevc + "-pix_fmt yuv420p10le"},
                               {"a.mov", "-c:v prores_ks -pix_fmt yuv422p10le"},
                               {"a.mov", "-c:v mjpeg -pix_fmt yuvj420p"},
                               {"a.mp4", "-c:v mjpeg -pix_fmt yuvj422p"},
                               {"a.ts", kH264 + "-pix_fmt yuv420p"},
                               {"a.avi", kH264 + "-pix_fmt yuv420p"},
                               {"a.avi", "-c:v mjpeg -pix_fmt yuvj420p"},
                               {"a.mpg", "-c:v mpeg2video -bf 2"},
                               {"a.mxf", "-c:v mpeg2video -bf 2"}};
INSTANTIATE_TEST_SUITE_P(Movie, Numbered, testing::ValuesIn(kEncodings));

// Samples without presentation times can't be walked: such a movie is read through the image generator, which keeps
// its own index file.
TEST(Movie, AMovieThatTheSampleWalkCantServeIsReadFromGeneratedImages) {
  const TempFolder folder;
  MakeNumberedMovie(folder, kH264 + "-pix_fmt yuv420p a.avi");
  for (const char* pass : {"scanned", "indexed"}) {
    QTReader reader;
    ASSERT_TRUE(reader.Open(folder.File("a.avi"))) << LastMediaError();
    // The kind of fetcher shows which path served the movie; without this check the frames could
    // be right for the wrong reason.
    EXPECT_TRUE(dynamic_cast<const AVfetch*>(reader.Fetcher())) << pass;
    EXPECT_FALSE(FileExists(folder.File("a.bvtimes")));
    // A header of 12 bytes and 12 for each frame: 732 bytes for 60 frames.
    EXPECT_EQ(FileLength(folder.File("a.avtimes")), 12 + 12 * kFrames);
    EXPECT_EQ(reader.FrameRate(), 25);
    // Forwards in batches, then a step back, a jump, and the frame just served.
    for (int frame : {0, 1, 2, 30, 29, 28, 59, 3, 3, 40}) ASSERT_EQ(NumberShown(reader, frame), frame) << pass;
  }
  // The fetcher is now used without a reader, to see the raw response and its time: frame 10 at 25
  // frames a second is due at 0.4 s.
  AVfetch fetcher;
  ASSERT_TRUE(fetcher.Open(folder.File("a.avi")));
  std::unique_ptr<ABResp> response;
  ASSERT_TRUE(fetcher.GetFrame(10, false, response));
  EXPECT_EQ(std::tuple(response->bitsPerSample, response->bitsPerPixel, response->channels), std::tuple(8, 32, 0));
  EXPECT_DOUBLE_EQ(response->seconds, 10 / 25.0);
  // A flush with nothing in progress must succeed and must not stop the next request.
  EXPECT_TRUE(fetcher.Flush());
  EXPECT_TRUE(fetcher.GetFrame(11, false, response));
  EXPECT_FALSE(fetcher.GetFrame(kFrames, false, response));
}

TEST(Movie, AFlushDuringADecodeLeavesTheFetcherServing) {
  const TempFolder folder;
  MakeNumberedMovie(folder, kH264 + "-pix_fmt yuv420p a.mp4");
  for (const bool walk : {true, false}) {
    // The two branches make unrelated pointer types, so the first is spelled as a pointer to the
    // base for the second to convert to.
    std::unique_ptr<ABfetch> fetcher = walk ? std::unique_ptr<ABfetch>(new BVfetch) : std::make_unique<AVfetch>();
    ASSERT_TRUE(fetcher->Open(folder.File("a.mp4"))) << walk;
    std::unique_ptr<ABResp> far, near;
    // The flush may land before, during or after this decode, so the thread's result is
    // deliberately not checked. What matters is that the request returns and that the fetcher
    // still works.
    std::thread reading([&] { fetcher->GetFrame(kFrames - 1, false, far); });
    fetcher->Flush();
    // The thread uses `fetcher` and `far` by reference, so it must end before the next request and
    // before they go out of scope.
    reading.join();
    ASSERT_TRUE(fetcher->GetFrame(kFrames - 2, false, near)) << walk;
    EXPECT_DOUBLE_EQ(near->seconds, (kFrames - 2) / 25.0);
  }
}

// ProRes 4444 with alpha, through each 16-bit layout that the decode modes choose.
TEST(Movie, DeepFramesComeInTheLayoutTheDecodeModesChoose) {
  const TempFolder folder;
  const ImgPtr image = RampImage(320, 96, kDepth16, true);
  const auto writer = NewMovieOutput("mov");
  ASSERT_TRUE(writer->Configure({.path = folder.File("a.mov"),
                                 .width = 320,
                                 .height = 96,
                                 .frameRate = 25,
                                 .alphaIncluded = true,
                                 .options = "qtmov: <prores4444>,95,16000,-1"}));
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(writer->WriteFrame("", *image));
  ASSERT_TRUE(writer->Finish());
  // What one value of the decode modes should lead to: the fetcher's depth code and the bits per
  // sample and per pixel of its response.
  struct Layout {
    int modes, depth, samples, bitsPerPixel;
  };
  // Both deep layouts fill 64 bits a pixel; the big-endian one is told apart by reporting 17 bits
  // per sample where the little-endian one reports 16.
  for (const Layout& layout : {Layout{23, ABfetch::kDepth16BigEndian, 17, 64},
                               {22, ABfetch::kDepth16LittleEndian, 16, 64},
                               {21, ABfetch::kDepth8, 8, 32},
                               {20, ABfetch::kDepth8, 8, 32}}) {
    BVfetch fetcher(layout.modes);
    ASSERT_TRUE(fetcher.Open(folder.File("a.mov")));
    EXPECT_EQ(fetcher.IsProRes(), ABfetch::kProRes4444);
    EXPECT_TRUE(fetcher.HasAlpha());
    EXPECT_EQ(fetcher.DepthCode(), layout.depth) << layout.modes;
    std::unique_ptr<ABResp> response;
    ASSERT_TRUE(fetcher.GetFrame(1, false, response));
    EXPECT_EQ(std::tuple(response->bitsPerSample, response->bitsPerPixel, response->channels),
              std::tuple(layout.samples, layout.bitsPerPixel, layout.depth == ABfetch::kDepth8 ? 3 : 4))
        << layout.modes;

    // The override outlives the reader, so it is put back to -1 before the result is asserted: a
    // failed ASSERT leaves the test at once and would pass the setting on to later tests.
    SetDecodeModesOverride(layout.modes);
    QTReader reader;
    const bool opened = reader.Open(folder.File("a.mov"));
    SetDecodeModesOverride(-1);
    ASSERT_TRUE(opened);
    const ImgPtr read = reader.GetFrame(2, {1, kDepthOfSource});
    EXPECT_EQ(read->Depth(), layout.depth == ABfetch::kDepth8 ? kDepth8 : kDepth16) << layout.modes;
    EXPECT_EQ(read->HasAlpha(), layout.depth != ABfetch::kDepth8) << layout.modes;
    // The 8-bit layouts drop the alpha and get the looser limit; the 16-bit ones must come back
    // closer to the ramp.
    EXPECT_LT(ImageDifference(*read, *image), layout.depth == ABfetch::kDepth8 ? 0.01 : 0.0045) << layout.modes;
  }
}

TEST(Movie, EditListHidesTheTrimmedStart) {
  const TempFolder folder;
  MakeNumberedMovie(folder, kH264 + "-pix_fmt yuv420p whole.mp4");
  // 0.8 s is frame 20, but a stream copy can only start at a key frame, here 16. Frames 16 to 19
  // stay in the file as samples needed for decoding, and the edit list hides them. The reader must
  // therefore count 40 frames, and its frame 0 must show number 20.
  RunTool(folder.Path(), "ffmpeg -v error -ss 0.8 -i whole.mp4 -c copy cut.mp4");
  QTReader reader;
  ASSERT_TRUE(reader.Open(folder.File("cut.mp4")));
  EXPECT_EQ(reader.FrameCount(), kFrames - 20);
  for (int frame : {0, 39, 1, 20, 0}) EXPECT_EQ(NumberShown(reader, frame), frame + 20);
}

TEST(Movie, ReadsRateAspectTimecodeAndRotation) {
  const TempFolder folder;
  // The filter and timecode options travel inside the output argument. Pixels of 3:2 make the 128
  // × 64 picture 192 to 64, hence the aspect of 3 below.
  MakeNumberedMovie(folder, kH264 + "-pix_fmt yuv420p -vf setsar=3/2 -timecode 00:00:59;28 a.mov", "30000/1001");
  RunTool(folder.Path(), "ffmpeg -v error -i a.mov -c copy -metadata:s:v rotate=-90 turned.mov");
  QTReader plain, turned;
  ASSERT_TRUE(plain.Open(folder.File("a.mov")) && turned.Open(folder.File("turned.mov")));
  // 30000/1001 is 29.97003, yet the reader reports the customary rounded rate exactly.
  EXPECT_EQ(plain.FrameRate(), 29.97);
  EXPECT_EQ(plain.ImageAspect(), 3);
  // Frame 0 is 59;28 and frame 1 is 59;29; drop-frame counting then skips ;00 and ;01 of the new
  // minute, so frame 2 is labelled ;02.
  EXPECT_EQ(plain.GetFrame(2, {})->FindMeta("timecode"), "0:01:00;02");
  EXPECT_EQ(FileLength(folder.File("a.bvtimes")), 12 + 12 * kFrames);

  // ffmpeg applies the rotation itself when it decodes, so its output serves as the reference for
  // an upright picture.
  const std::string upright =
      RunTool(folder.Path(), "ffmpeg -v error -i turned.mov -frames 2 -f rawvideo -pix_fmt gray -");
  const ImgPtr image = turned.GetFrame(1, {});
  ASSERT_EQ(image->Width(), kHeight);
  EXPECT_DOUBLE_EQ(turned.ImageAspect(), 1.0 / 3);
  // A turned frame is 64 wide and 128 high, so adding 128 rows reaches the second frame, the one
  // that was read. Rows 4 and 124 lie in the two end bars; in frame 1 only the bar for bit 0 is
  // white, so a turn the wrong way would swap the two values.
  for (int y : {4, 124}) EXPECT_NEAR(image->GetChannel8(1, 9, y), uint8_t(upright.at((128 + y) * kHeight + 9)), 8);
}

TEST(Movie, HonoursMatrixAndRange) {
  const TempFolder folder;
  const uint8_t color[] = {200, 60, 120};
  std::string raw;
  for (int i = 0; i < 320 * 288; ++i) raw.append(std::begin(color), std::end(color));
  folder.Write("flat.raw", raw);
  // Each case gives the scaler's matrix, the tag written to the stream, the range and the pixel
  // format. The same colour is encoded each time, so it comes back only if the reader follows the
  // tags: a wrong matrix or range shifts it by more than the tolerance of 3.
  const char* cases[][4] = {{"bt709", "bt709", "tv", "yuv420p"},
                            {"bt601", "smpte170m", "tv", "yuv420p"},
                            {"bt709", "bt709", "pc", "yuv420p"},
                            {"bt2020", "bt2020nc", "tv", "yuv420p10le"},
                            {"bt709", "bt709", "pc", "yuv444p10le"}};
  for (const auto& [matrix, tag, range, pixels] : cases) {
    RunTool(
        folder.Path(),
        StringPrintf("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 320x288 -i flat.raw -vf "
                     "scale=out_color_matrix=%s:out_range=%s -colorspace %s -color_range %s -pix_fmt %s -qp 0 a.mp4",
                     matrix, range, tag, range, pixels));
    QTReader reader;
    ASSERT_TRUE(reader.Open(folder.File("a.mp4")));
    for (int depth : {kDepth8, kDepth16}) {
      const ImgPtr image = reader.GetFrame(0, {.depth = depth});
      // Samples are taken in the last column, at the top and bottom rows, where a mistake in row
      // length or plane size would show first.
      for (int c = 0; c < 3; ++c)
        for (int y : {0, 287})
          EXPECT_NEAR(image->GetChannel8(c, 319, y), color[c], 3) << tag << range << pixels << depth;
    }
  }
}

TEST(Movie, DamageIsReportedByName) {
  const TempFolder folder;
  // faststart puts the movie's tables ahead of the picture data, so a file that loses its tail can
  // still be opened.
  MakeNumberedMovie(folder, kH264 + "-pix_fmt yuv420p -movflags faststart a.mp4");
  const std::string good = folder.Read("a.mp4");
  // No file at all, a file of no bytes, and one that ends after 300 bytes: each must fail to open,
  // with its own path in the message.
  for (const std::string& path :
       {folder.File("missing.mov"), folder.Write("empty.mov", ""), folder.Write("head.mp4", good.substr(0, 300))}) {
    EXPECT_FALSE(QTReader().Open(path));
    EXPECT_NE(LastMediaError().find(path), std::string::npos);
  }
  QTReader cut;
  // Losing the last 500 bytes takes samples from the end of the movie, so the reader must offer
  // fewer than 60 frames.
  ASSERT_TRUE(cut.Open(folder.Write("cut.mp4", good.substr(0, good.size() - 500))));
  EXPECT_LT(cut.FrameCount(), kFrames);
  for (int frame = cut.FrameCount() - 1; frame >= 0; --frame) {
    const int shown = NumberShown(cut, frame);
    // A frame after 16 may fail to decode, but none may show another frame's picture; frames up to
    // 16 must all be right.
    EXPECT_TRUE(shown == frame || (shown == -1 && frame > 16)) << frame << " shows " << shown;
  }
}

// `codec` is what the options ask for and `decoder` what ffprobe should then find. They can
// differ: ProRes 422 asked for in an .mp4 comes out as H.264. `tolerance` bounds the difference
// between the picture written and the one read back.
struct WriteCase {
  const char *name, *codec, *decoder;
  int width;
  double tolerance;
};
class WrittenMovie : public testing::TestWithParam<WriteCase> {};

TEST_P(WrittenMovie, PlaysInFfmpegAndReadsBack) {
  const WriteCase& c = GetParam();
  const TempFolder folder;
  const bool alpha = std::string_view(c.codec) == "prores4444";
  const ImgPtr image = RampImage(c.width, 288, kDepth16, alpha);
  image->SetMeta("take", "seven");
  image->SetMeta("timecode", alpha ? "1:00:00:00" : "0:01:00;02");  // the second can't be, at this rate
  // Skipping the first letter of the name passes the extension with its dot, \".mp4\"; other tests
  // pass it bare or in capitals.
  const auto writer = NewMovieOutput(c.name + 1);
  ASSERT_TRUE(writer->Configure({.path = folder.File(c.name),
                                 .width = c.width,
                                 .height = 288,
                                 .pixelAspect = 2,
                                 .frameRate = 23.976,
                                 .alphaIncluded = alpha,
                                 .options = StringPrintf("qtmov: <%s>,95,16000,0", c.codec)}));
  for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(writer->WriteFrame("", *image));
  ASSERT_TRUE(writer->Finish());
  // ffprobe decodes and counts the frames independently of the reader. The rate of 23.976 must be
  // stored as the exact fraction 24000/1001, and the pixel aspect of 2 as 2:1.
  EXPECT_EQ(
      RunTool(folder.Path(), std::string("ffprobe -v error -select_streams v -count_frames -of csv=p=0 -show_entries "
                                         "stream=codec_name,sample_aspect_ratio,r_frame_rate,nb_read_frames ") +
                                 c.name),
      std::string(c.decoder) + ",2:1,24000/1001,5\n");
  const std::string raw =
      RunTool(folder.Path(), StringPrintf("ffmpeg -v error -i %s -frames 1 -f rawvideo -pix_fmt rgb24 -", c.name));
  // With three bytes a pixel, column 250 of row 30 starts at (30 × width + 250) × 3, which is
  // 29550 for a width of 320.
  for (int channel = 0; channel < 3; ++channel)
    EXPECT_NEAR(uint8_t(raw.at((30 * c.width + 250) * 3 + channel)), image->GetChannel8(channel, 250, 30), 5);

  QTReader reader;
  ASSERT_TRUE(reader.Open(folder.File(c.name)));
  EXPECT_EQ(reader.FrameRate(), 23.976);
  const ImgPtr read = reader.GetFrame(4, {1, kDepthOfSource});
  EXPECT_LT(ImageDifference(*image, *read), c.tolerance);
  if (alpha) {
    EXPECT_EQ(read->FindMeta("colorimetry") + read->FindMeta("take"), "R.709seven");
    // The label set on the image belongs to the first frame, so the fifth reads four frames later.
    EXPECT_EQ(read->FindMeta("timecode"), "1:00:00:04");
  }
}

// The widths 321 and 322 test rows that don't divide evenly into blocks; 321 is odd too, which
// halved chroma can't match exactly.
constexpr WriteCase kWriteCases[] = {
    {"a.mp4", "h264", "h264", 320, 0.05},          {"a.mp4", "prores422", "h264", 321, 0.05},
    {"a.mov", "hevc", "hevc", 322, 0.05},          {"a.mp4", "jpeg", "mjpeg", 322, 0.05},
    {"a.mov", "none", "rawvideo", 321, 0.005},     {"a.mov", "prores422hq", "prores", 320, 0.01},
    {"a.mov", "prores4444", "prores", 320, 0.0045}};
INSTANTIATE_TEST_SUITE_P(Movie, WrittenMovie, testing::ValuesIn(kWriteCases));

// A shot that moves a little each frame, as a stabilised one does: smooth shapes with a fine grain. The camera's
// file of it is made by the ffmpeg tool at its own settings; the program's movie of the same frames should come near
// it in size and keep the shot's slightly wide pixels.
TEST(Movie, AMovieOfACalmShotStaysNearItsSourcesSizeAndKeepsItsPixelShape) {
  constexpr int kWidth = 426, kShotHeight = 320, kCalmFrames = 45;
  const TempFolder folder;
  std::mt19937 grain(5);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  const auto writer = NewMovieOutput("mp4");
  // No options are given, so this measures the size that the writer's default settings produce.
  ASSERT_TRUE(writer->Configure({.path = folder.File("stabilised.mp4"),
                                 .width = kWidth,
                                 .height = kShotHeight,
                                 .pixelAspect = 640.0 / 639,
                                 .frameRate = 30}));
  std::string raw;
  for (int frame = 0; frame < kCalmFrames; ++frame) {
    const ImgPtr image = ImgBuffer::Create(kWidth, kShotHeight, kDepth8);
    for (int y = 0; y < kShotHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // The pattern drifts by 0.37 pixels across and 0.21 down each frame, while the grain is
        // drawn anew for every pixel and doesn't follow the motion.
        const float u = (x + 0.37f * frame) / 40, v = (y - 0.21f * frame) / 33;
        const float shade = 0.5f + 0.2f * std::sin(u) * std::cos(v) + 0.1f * std::sin(2.3f * u + v) + noise(grain);
        const float color[] = {shade, 0.8f * shade + 0.1f, 0.6f * shade};
        image->PutRowFloat(x, y, 1, color);
        // The raw copy takes the 8-bit values read back from the image, not the floats, so both
        // encoders get the same rounded picture.
        for (int c = 0; c < 3; ++c) raw += char(image->GetChannel8(c, x, y));
      }
    ASSERT_TRUE(writer->WriteFrame("", *image));
  }
  ASSERT_TRUE(writer->Finish());
  folder.Write("frames.rgb", raw);
  RunTool(folder.Path(), StringPrintf("ffmpeg -v error -f rawvideo -pix_fmt rgb24 -s %dx%d -r 30 -i frames.rgb "
                                      "-pix_fmt yuv420p source.mp4",
                                      kWidth, kShotHeight));
  const double source = double(folder.Read("source.mp4").size()),
               written = double(folder.Read("stabilised.mp4").size());
  ASSERT_GT(source, 0);
  EXPECT_LT(written, 3 * source) << written << " bytes against the source's " << source;
  EXPECT_EQ(RunTool(folder.Path(),
                    "ffprobe -v error -select_streams v -of csv=p=0 -show_entries "
                    "stream=sample_aspect_ratio stabilised.mp4"),
            "640:639\n");
}

TEST(Movie, WriterWithoutFramesLeavesTheOldFile) {
  const TempFolder folder;
  const auto writer = NewMovieOutput("MOV");
  // The folder \"no\" doesn't exist, so this call must fail, and the same writer must still accept
  // a good path afterwards.
  EXPECT_FALSE(writer->Configure({.path = folder.File("no/a.mov"), .width = 16, .height = 16, .frameRate = 24}));
  ASSERT_TRUE(writer->Configure({.path = folder.Write("a.mov", "old"), .width = 16, .height = 16, .frameRate = 24}));
  // Finishing without a frame counts as success and must neither replace the existing movie nor
  // leave a temporary file, hence the single entry in the folder.
  EXPECT_TRUE(writer->Finish());
  EXPECT_EQ(folder.Read("a.mov"), "old");
  EXPECT_EQ(ListFolder(folder.Path()).size(), 1u);
}

// The first layout that the writer accepts holds for the movie; 16-bit samples come big-endian, A first.
TEST(Movie, TheWriterTakesFramesInTheLayoutThatItsFirstCallFixes) {
  constexpr int kSide = 16;
  const TempFolder folder;
  MovieOptions options = QTMovieDefaults();
  options.codec = "prores4444";
  AVMovieWriter writer;
  ASSERT_TRUE(writer.Configure(folder.File("a.mov"), kSide, kSide, 1, 24, options));
  // Two or five channels and 12 or 32 bits are refused, and a refusal must not fix the layout: the
  // valid call below still has to work.
  for (const auto& [channels, bits] : {std::pair(2, 8), {5, 16}, {3, 12}, {4, 32}})
    EXPECT_FALSE(writer.SetPixelLayout(channels, bits, 8 * kSide)) << channels << " " << bits;
  // 16 pixels of 8 bytes need 128 bytes a row; 127 is one short.
  EXPECT_FALSE(writer.SetPixelLayout(3, 16, 8 * kSide - 1));
  ASSERT_TRUE(writer.SetPixelLayout(3, 16, 8 * kSide));
  // This call reports success but doesn't change the layout. The block below has 1024 bytes, right
  // for 8-bit samples, and is refused because the layout in force needs 128 × 16 = 2048.
  EXPECT_TRUE(writer.SetPixelLayout(4, 8, 4 * kSide));
  EXPECT_FALSE(writer.WriteFrame(std::vector<uint8_t>(4 * kSide * kSide)));
  // In the order A, R, G, B this is opaque with red 0x1234, green 0x8000 and blue 0xF000. Bytes
  // swapped within a sample would turn red into 0x3412, far outside the tolerance of 0x100 that
  // allows for the lossy codec.
  const uint8_t pixel[8] = {0xFF, 0xFF, 0x12, 0x34, 0x80, 0x00, 0xF0, 0x00};
  std::vector<uint8_t> block;
  for (int i = 0; i < kSide * kSide; ++i) block.insert(block.end(), std::begin(pixel), std::end(pixel));
  ASSERT_TRUE(writer.WriteFrame(block));
  ASSERT_TRUE(writer.Finish());

  QTReader reader;
  ASSERT_TRUE(reader.Open(folder.File("a.mov")));
  const ImgPtr read = reader.GetFrame(0, {0, kDepthOfSource});
  ASSERT_TRUE(read);
  uint16_t rgb[4];
  read->GetRow16(kSide / 2, kSide / 2, 1, rgb);
  EXPECT_NEAR(rgb[0], 0x1234, 0x100);
  EXPECT_NEAR(rgb[1], 0x8000, 0x100);
  EXPECT_NEAR(rgb[2], 0xF000, 0x100);
}

// A rendered frame comes bottom row first, as OpenGL reads it back; the movie shows it upright.
TEST(Movie, ARenderedFrameIsWrittenUpright) {
  constexpr int kSide = 32;
  const TempFolder folder;
  const auto writer = NewMovieOutput("mov");
  ASSERT_TRUE(writer->Configure({.path = folder.File("preview.mov"),
                                 .width = kSide,
                                 .height = kSide,
                                 .frameRate = 24,
                                 .options = "qtmov: <prores422hq>,75,16000,-1"}));
  // Starts as opaque white. The loop clears green and blue in the first half of the buffer, which
  // holds the lower rows, so a movie written upside down would have red at the top.
  std::vector<uint8_t> pixels(4 * kSide * kSide, 255);
  for (int i = 0; i < kSide * kSide / 2; ++i) pixels[4 * i + 1] = pixels[4 * i + 2] = 0;  // the lower half red
  ASSERT_TRUE(writer->WriteRGBA8(pixels.data()));
  ASSERT_TRUE(writer->Finish());
  QTReader reader;
  ASSERT_TRUE(reader.Open(folder.File("preview.mov")));
  const ImgPtr read = reader.GetFrame(0, {0, kDepth8});
  ASSERT_TRUE(read);
  EXPECT_GT(read->GetChannel8(1, kSide / 2, 2), 200);         // white at the top
  EXPECT_LT(read->GetChannel8(1, kSide / 2, kSide - 3), 50);  // red at the bottom
  EXPECT_GT(read->GetChannel8(0, kSide / 2, kSide - 3), 200);
}

TEST(MovieTiming, TimeBasesSpacingsAndLabels) {
  // 24/600 and 100/1250 are exactly 1/25 and 1/12.5 of a second.
  EXPECT_EQ(MovieFrameDuration(25), (MediaTime{24, 600}));
  EXPECT_EQ(MovieFrameDuration(12.5), (MediaTime{100, 1250}));
  EXPECT_DOUBLE_EQ(MovieFrameDuration(48).Seconds(), 1.0 / 48);
  EXPECT_EQ(MoviePixelSpacing(1.0925, 720, 576), (PixelSpacing{59, 54}));
  EXPECT_EQ(MoviePixelSpacing(0.9, 720, 480), (PixelSpacing{9, 10}));
  // Near square, the shape is kept to a millionth; only a square pixel is 1:1.
  for (const double aspect : {1.0015, 640.0 / 639, 0.9985}) {
    const PixelSpacing spacing = MoviePixelSpacing(aspect, 426, 320);
    EXPECT_NEAR(double(spacing.horizontal) / spacing.vertical, aspect, 1e-6) << aspect;
  }
  EXPECT_EQ(MoviePixelSpacing(640.0 / 639, 426, 320), (PixelSpacing{640, 639}));
  EXPECT_EQ(MoviePixelSpacing(1 + 1e-9, 640, 480), (PixelSpacing{1, 1}));
  // Ten minutes at 30 labels a second are 18000 labels, of which nine minutes skip two each: 18000
  // - 18 = 17982 frames.
  EXPECT_EQ(FormatTimecode(17982, kTimecodeDropFrame, 30), "0:10:00;00");
  // 25 frames at 24 a second are one second and one frame; the sign goes in front of the whole
  // label.
  EXPECT_EQ(FormatTimecode(-25, 0, 24), "-0:00:01:01");
  // Drop-frame labels skip two at each minute but the tenth; a 24-hour clock without negative times wraps the hours.
  EXPECT_EQ(FormatTimecode(1800, kTimecodeDropFrame, 30), "0:01:00;02");
  EXPECT_EQ(FormatTimecode(25 * 3600 * 24 + 5, kTimecode24HourMax, 24), "1:00:00:05");
  EXPECT_EQ(FormatTimecode(-30, kTimecode24HourMax, 30), "23:00:01:00");
  EXPECT_EQ(FormatTimecode(-30, kTimecode24HourMax | kTimecodeNegativeOk, 30), "-0:00:01:00");
}

TEST(MovieOptions, ATextNeedsItsCodecAndQualityAndTheRestComesFromTheDefaults) {
  MovieOptions options;
  options.codec = "jpeg";
  // Without a quality the text is not taken at all, so even its codec is ignored and \"jpeg\"
  // stays.
  options.Parse("qtmov: <hevc>");
  EXPECT_EQ(options.codec, "jpeg");
  options.Parse("qtmov: <hevc>,50");
  EXPECT_EQ(options.codec, "hevc");
  EXPECT_EQ(options.quality, 50);
  EXPECT_EQ(options.bitRate, QTMovieDefaults().bitRate);
  EXPECT_EQ(options.colorChoice, QTMovieDefaults().colorChoice);
  options.Parse("qtmov: <prores4444>,75,16000,-1");
  EXPECT_EQ(options.Text(), "qtmov: <prores4444>,75,16000,-1");

  // Alpha goes only beside colour, and only into ProRes 4444.
  const QTMovieOutput mov(false);
  for (const auto& [codec, accepted] : {std::pair{"prores4444", true}, std::pair{"prores4444xq", true},
                                        std::pair{"prores422hq", false}, std::pair{"hevcalpha", false}}) {
    MovieOutputSettings settings{.alphaIncluded = true, .options = std::string("qtmov: <") + codec + ">,75,16000,-1"};
    EXPECT_EQ(mov.AcceptsSequence(settings), accepted) << codec;
    settings.rgbIncluded = false;
    EXPECT_FALSE(mov.AcceptsSequence(settings)) << codec;
  }
}

TEST(MovieTiming, AFrameIndexServesOnlyTheMovieFileItWasWrittenFor) {
  const TempFolder folder;
  const std::string movie = folder.Write("take.mov", "frames");
  const MediaTime times[] = {{0, 600}, {25, 600}, {50, 600}};
  // The index is named after the movie, with the extension replaced by .bvtimes.
  WriteFrameTimeIndex(movie, times);
  // File time (8 bytes), count (4), then value (8) and scale (4) for each frame.
  const std::string bytes = folder.Read("take.bvtimes");
  ASSERT_EQ(bytes.size(), 12u + 3 * 12);
  int32_t count = 0, scale = 0;
  int64_t value = 0;
  std::memcpy(&count, &bytes[8], 4);
  // The second frame's entry starts at byte 12 + 12 = 24, with its value there and its scale 8
  // bytes on, at 32.
  std::memcpy(&value, &bytes[12 + 12], 8);
  std::memcpy(&scale, &bytes[20 + 12], 4);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(value, 25);
  EXPECT_EQ(scale, 600);
  ASSERT_TRUE(ReadFrameTimeIndex(movie));
  EXPECT_EQ(ReadFrameTimeIndex(movie)->size(), 3u);
  // Cut short, or written for an older version of the movie: ignored.
  folder.Write("take.bvtimes", bytes.substr(0, bytes.size() - 4));
  EXPECT_FALSE(ReadFrameTimeIndex(movie));
  std::string older = bytes;
  // The index starts with the movie's file time, so flipping one bit of it makes the index belong
  // to another version of the file.
  older[0] ^= 1;
  folder.Write("take.bvtimes", older);
  EXPECT_FALSE(ReadFrameTimeIndex(movie));
}

}  // namespace
