/*
 * Extracts mesh textures from synthetic footage whose geometry is known, then compares the texels
 * with the footage they came from. The fixture supplies the scene and the footage, and Extract
 * runs the computation inside a transaction of its own, so a test accepts its own edits before
 * calling it. Around that run the tests cover masking, disabled frames, cancelling, texture files
 * and FBX export. The later tests drive the parts directly: filter sampling, accumulation, texel
 * orientation, and the span and depth lists.
 */
#include "engine/texture/texture_extraction.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/os/assertion.h"

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "core/base/files.h"
#include "core/os/assertion.h"
#include "engine/interchange/fbx_export.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/roto/splines.h"
#include "engine/texture/texture_files.h"
#include "engine/texture/texture_job.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/spline.h"
#include "scene/project/project_hooks.h"
#include "support/scene/textured_courtyard.h"

namespace {

// The front face of the box fills the left half of the texture, columns 0 to 63, and the back face
// the right half, so the loops below split at kXres / 2.
constexpr int kXres = 128, kYres = 64;

class TextureExtraction : public TexturedCourtyard {
 protected:
  TextureExtraction() : TexturedCourtyard({.width = 320, .height = 180, .frames = 30}) {}

  TextureRunReport Extract(int mesh, Progress& progress = NoProgress()) {
    scene.Begin();
    // Mesh -1 runs over every mesh. The transaction is accepted whatever the report says, so a
    // cancelled run keeps the textures that were stored before the cancel.
    TextureRunReport report = ComputeTextures(scene, mesh, progress);
    scene.Accept("Compute textures");
    return report;
  }

  /// The footage's colour at a pixel position, bilinear between pixel centres.
  std::array<double, 3> FootageAt(int frame, synth::Pixel at) {
    // Each frame is rendered once and then kept for the rest of the test, since the callers ask
    // for thousands of positions on a few frames.
    auto [entry, made] = renders.try_emplace(frame);
    if (made) entry->second = footage.Render(frame);
    const std::vector<uint8_t>& image = entry->second;
    const int width = footage.Options().width, height = footage.Options().height;
    // Pixel centres lie at half positions, hence the 0.5. The upper limit keeps the right and
    // lower neighbours inside the image: at width 320, x is at most 318.999, so ix is 318 and ix +
    // 1 is 319, the last column.
    const double x = std::clamp(at.x - 0.5, 0.0, width - 1.001), y = std::clamp(at.y - 0.5, 0.0, height - 1.001);
    const int ix = int(x), iy = int(y);
    const double fx = x - ix, fy = y - iy;
    std::array<double, 3> colour{};
    for (int c = 0; c < 3; ++c) {
      const auto p = [&](int px, int py) { return double(image[(size_t(py) * width + px) * 3 + c]); };
      colour[c] = (p(ix, iy) * (1 - fx) + p(ix + 1, iy) * fx) * (1 - fy) +
                  (p(ix, iy + 1) * (1 - fx) + p(ix + 1, iy + 1) * fx) * fy;
    }
    return colour;
  }

  std::map<int, std::vector<uint8_t>> renders;
};

TEST_F(TextureExtraction, AFrontFaceReprojectsOntoTheFootageAndItsHiddenBackStaysTransparent) {
  const int chosen = BestFrontBox();
  const int mesh = AddCourtyard(chosen, kXres, kYres);
  const TextureRunReport report = Extract(mesh);
  ASSERT_TRUE(report.Finished()) << (report.problems.empty() ? "" : report.problems[0]);
  ASSERT_EQ(scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).size(), size_t(kXres) * kYres * 4);

  const synth::Shot::Box& box = footage.Boxes()[chosen];
  double difference = 0;
  int compared = 0;
  for (int frame = 0; frame < 30; frame += 3) {
    // Away from the face's border, where the footage blends in its neighbours.
    for (int j = 3; j < kYres - 3; ++j) {
      for (int i = 3; i < kXres / 2 - 3; ++i) {
        const synth::SurfacePoint point{TexelPoint(box, i, j, kXres, kYres)};
        // A texel hidden or out of view on this frame has no footage colour to compare with. Past
        // this check the projection below can be dereferenced.
        if (!footage.Visible(frame, point)) continue;
        const std::array<float, 4> texel = Texel(mesh, i, j);
        ASSERT_EQ(texel[3], 1) << i << "," << j;
        const std::array<double, 3> seen = FootageAt(frame, *footage.Project(frame, point));
        for (int c = 0; c < 3; ++c) difference += std::abs(texel[c] - seen[c]);
        compared += 3;
      }
    }
  }
  // Without enough compared values the mean below would prove nothing. The mean is an absolute
  // difference per colour channel, in the footage's units of 0 to 255.
  ASSERT_GT(compared, 3000);
  EXPECT_LT(difference / compared, 2.0);

  // The back face is never seen past the front: beyond the one texel that edge growth adds, nothing.
  int opaque = 0;
  // The back face starts at column 64. The count starts at 66, which leaves out the texel that
  // edge growth may fill and one more as a margin.
  for (int j = 0; j < kYres; ++j) {
    for (int i = kXres / 2 + 2; i < kXres; ++i) opaque += Texel(mesh, i, j)[3] != 0;
  }
  EXPECT_EQ(opaque, 0);
}

TEST_F(TextureExtraction, AGarbageSplineKeepsItsTexelsOut) {
  const int chosen = BestFrontBox();
  const int mesh = AddCourtyard(chosen, kXres, kYres);
  const synth::Shot::Box& box = footage.Boxes()[chosen];
  // Over the image to the left of the face's centre, on every frame.
  const synth::Vec3 centre{(box.low.x + box.high.x) / 2, (box.low.y + box.high.y) / 2, box.high.z};
  const int width = footage.Options().width;
  scene.Begin();
  scene.Put(1, MESH, mesh, MESH_TXTR_GARMASK);
  const double aspect = scene.GetShotAspect(0);
  // The pixel position becomes a coordinate from -1 at the left border to 1 at the right: x = 160
  // in an image 320 wide gives 0.
  const double cut = footage.Project(0, {centre})->x / width * 2 - 1;
  // Spline x coordinates are scaled by the image aspect, so the cut is multiplied by it. The other
  // three sides lie at 1.1, past the image border, so the rectangle covers the image everywhere
  // left of the cut.
  const int spline = NewSpline(
      scene, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {-aspect * 1.1, -1.1}, .p1 = {cut * aspect, 1.1}});
  // Object -1 ties the spline to no object, which is what makes it a garbage spline here; the
  // assertion after the transaction checks that the negative value was stored.
  SetSplineObject(scene, spline, -1);
  scene.Accept("Garbage");
  ASSERT_LT(scene.Get<int>(SPLINE, spline, SPLINE_OBJ), 0);

  // Only frame 0 is enabled, so each texel's fate is decided there.
  scene.Begin();
  scene.Clear(MESH, mesh, MESH_TXTR_ENA);
  scene.Put(EnableKey::Make(0, true), MESH, mesh, MESH_TXTR_ENA, 0);
  // A key holds until the next one, so this single key turns off frame 1 and the frames after it.
  scene.Put(EnableKey::Make(1, false), MESH, mesh, MESH_TXTR_ENA, 1);
  scene.Accept("Frame 0 only");
  ASSERT_TRUE(Extract(mesh).Finished());

  int left = 0, leftOpaque = 0, right = 0, rightOpaque = 0;
  for (int j = 3; j < kYres - 3; ++j) {
    for (int i = 3; i < kXres / 2 - 3; ++i) {
      const synth::SurfacePoint point{TexelPoint(box, i, j, kXres, kYres)};
      if (!footage.Visible(0, point)) continue;
      const double x = footage.Project(0, point)->x;
      const bool opaque = Texel(mesh, i, j)[3] > 0;
      // (cut + 1) / 2 * width turns the cut back into pixels. Texels within 3 pixels of it on
      // either side are not counted, because filtering at the mask's edge can decide them either
      // way. With the cut at pixel 160, left means below 157 and right above 163.
      if (x < (cut + 1) / 2 * width - 3) ++left, leftOpaque += opaque;
      if (x > (cut + 1) / 2 * width + 3) ++right, rightOpaque += opaque;
    }
  }
  // Both sides need visible texels; with none, the two checks below would pass on 0 == 0.
  ASSERT_GT(left, 20);
  ASSERT_GT(right, 20);
  EXPECT_EQ(leftOpaque, 0);
  EXPECT_EQ(rightOpaque, right);
}

TEST_F(TextureExtraction, WithoutAnEnabledFrameTheTextureThatIsThereStays) {
  const int mesh = AddCourtyard(BestFrontBox(), 8, 4);
  const std::vector<float> good(8 * 4 * 4, 0.5f);
  scene.Begin();
  scene.PutArray(DT_TEXTURE, good, MESH, mesh, MESH_TXTR_DATA);
  // The only key set here turns the texture off from frame 0, so the run has no frame to read and
  // must refuse before it touches the stored texture.
  scene.Put(EnableKey::Make(0, false), MESH, mesh, MESH_TXTR_ENA, 0);
  scene.PutS(folder.File("kept.png"), MESH, mesh, MESH_TXTR_FNAME);
  scene.Accept("Disabled");

  const TextureRunReport report = Extract(mesh);
  EXPECT_EQ(report.status, TextureRunStatus::Refused);
  ASSERT_EQ(report.problems.size(), 1u);
  const std::span<const float> kept = scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), good.begin(), good.end()));
}

TEST_F(TextureExtraction, ACancelReturnsAtOnceAndKeepsTheShotsFinishedBefore) {
  const int chosen = BestFrontBox();
  const int first = AddCourtyard(chosen, 32, 16);
  const synth::Shot other({.width = 320, .height = 180, .frames = 10, .move = synth::Move::Orbit});
  scene.Begin();
  scene.NewCamera();
  scene.Accept("Second camera");
  OpenTruth(1, other, folder.Path() + "/shot1");
  scene.Begin();
  const int second = AddBoxMesh(footage.Boxes()[chosen], true);
  for (const int attribute : {MESH_TXTR_XRES, MESH_TXTR_YRES}) scene.Put(16, MESH, second, attribute);
  scene.Put(1, MESH, second, MESH_TXTR_CREATE);
  // The second mesh takes its texture from shot 1, so its work starts only after shot 0 has
  // finished and the first mesh has its texture.
  scene.Put(1, MESH, second, MESH_TXTR_SHOT);
  scene.Put(0, MESH, second, MESH_TXTR_WANTALPHA);
  scene.Accept("Second target");

  // Shot 0 reports 30 fractions; the cancel comes three frames into shot 1.
  CancelAfter progress(33);
  const TextureRunReport report = Extract(-1, progress);
  EXPECT_EQ(report.status, TextureRunStatus::Cancelled);
  EXPECT_EQ(progress.Seen(), 33);
  // 32 by 16 texels of four floats, the full texture of the finished shot. The second mesh gets no
  // partial texture from its three frames.
  EXPECT_EQ(scene.Array<float>(DT_TEXTURE, MESH, first, MESH_TXTR_DATA).size(), 32u * 16 * 4);
  EXPECT_TRUE(scene.Array<float>(DT_TEXTURE, MESH, second, MESH_TXTR_DATA).empty());
}

TEST_F(TextureExtraction, TheTextureFileIsWrittenAndReadsBackAndAFailedWriteIsReported) {
  const int mesh = AddCourtyard(BestFrontBox(), 32, 16);
  scene.Begin();
  scene.PutS(folder.File("front.tga"), MESH, mesh, MESH_TXTR_FNAME);
  // Orientation 3 is odd, so it swaps the axes: the 32 by 16 texture is written as a file 16 wide
  // and 32 high. Reading has to undo this, which the checks on the record's width and on the
  // mesh's width cover together.
  scene.Put(3, MESH, mesh, MESH_TXTR_FLIP);
  // Another mesh that holds a texture and names a file: only a run over every mesh writes it again.
  const int other = AddBoxMesh(footage.Boxes()[0], true);
  for (const int attribute : {MESH_TXTR_XRES, MESH_TXTR_YRES}) scene.Put(2, MESH, other, attribute);
  scene.PutArray(DT_TEXTURE, std::vector<float>(2 * 2 * 4, 0.25f), MESH, other, MESH_TXTR_DATA);
  scene.PutS(folder.File("other.tga"), MESH, other, MESH_TXTR_FNAME);
  scene.Accept("File");
  std::vector<std::pair<std::string, ProjectHooks::Properties>> records;
  // The hook refers to the local list of records, so it is cleared again once the two reads are
  // done. The second extraction further down is therefore not recorded.
  GetProjectHooks().writeUsageRecord = [&](const std::string& name, const ProjectHooks::Properties& properties) {
    records.emplace_back(name, properties);
  };
  const TextureRunReport report = Extract(mesh);
  ASSERT_EQ(report.writtenFiles, std::vector<std::string>{folder.File("front.tga")});
  EXPECT_TRUE(FileExists(folder.File("front.tga")));
  EXPECT_FALSE(FileExists(folder.File("other.tga")));

  // Reading the file empties the float texture, so the extracted values are copied first to
  // compare the bytes with them.
  const std::vector<float> made(scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).begin(),
                                scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).end());
  scene.Begin();
  // Both calls read the same file. The last argument decides whether a usage record is written, so
  // the two reads add one record between them.
  ASSERT_TRUE(ReadMeshTexture(scene, mesh, false));
  ASSERT_TRUE(ReadMeshTexture(scene, mesh, true));
  scene.Accept("Read");
  GetProjectHooks().writeUsageRecord = nullptr;
  // One record of the extraction and one of the reported read.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].first, "TextureGen");
  const ProjectHooks::Properties& generated = records[0].second;
  ASSERT_EQ(generated.size(), 18u);
  EXPECT_EQ(generated[0].first, "SrcWidth");
  EXPECT_EQ(generated[2], (std::pair<std::string, std::string>("TxWidth", "32")));
  EXPECT_EQ(generated[5],
            (std::pair<std::string, std::string>("NTriangles", std::to_string(scene.Count(MESH, mesh, MESH_FACE)))));
  EXPECT_EQ(generated[16],
            (std::pair<std::string, std::string>("TotalMeshes", std::to_string(scene.CountOrZero(MESH)))));
  EXPECT_EQ(generated[17].first, "RuntimeSec");
  EXPECT_GE(std::stod(generated[17].second), 0.0);
  // The run time has to be written with a decimal point, not as whole seconds.
  EXPECT_NE(generated[17].second.find('.'), std::string::npos);
  EXPECT_EQ(records[1].first, "ReadTexture");
  EXPECT_EQ(records[1].second[0], (std::pair<std::string, std::string>("TxWidth", "16")));  // turned by the flip

  EXPECT_EQ(scene.Get<int>(MESH, mesh, MESH_TXTR_XRES), 32);
  // An 8-bit file comes back as the byte texture, and the float texture is emptied.
  const std::span<const uint8_t> bytes = GetCompactBlob(scene, mesh);
  ASSERT_EQ(bytes.size(), 32u * 16 * 4);
  EXPECT_TRUE(scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).empty());
  // Rounding to 8 bits moves a value by at most half a step, 0.5 / 255; the extra 0.01 leaves room
  // for float error. Extracted values outside 0 to 1 are clamped first, since a byte can't hold
  // them.
  for (size_t value = 0; value < 32 * 16 * 4; ++value)
    ASSERT_NEAR(bytes[value] / 255.0, std::clamp(made[value], 0.0f, 1.0f), 0.51 / 255) << value;
  EXPECT_EQ(records[1].second[3], (std::pair<std::string, std::string>("Format", "8-bit int")));

  scene.Begin();
  // The folder does not exist, so the write fails while the extraction itself still runs. The
  // failure must show up as a problem, and the file must not be listed as written.
  scene.PutS(folder.File("missing/folder/front.png"), MESH, mesh, MESH_TXTR_FNAME);
  scene.Accept("Unwritable");
  const TextureRunReport failed = Extract(mesh);
  EXPECT_TRUE(failed.writtenFiles.empty());
  ASSERT_EQ(failed.problems.size(), 1u);
  EXPECT_NE(failed.problems[0].find("could not be written"), std::string::npos);
}

TEST_F(TextureExtraction, AnFbxExportCarriesTheExtractedTexture) {
  const int mesh = AddCourtyard(BestFrontBox(), 32, 16);
  scene.Begin();
  scene.PutS(folder.File("front.png"), MESH, mesh, MESH_TXTR_FNAME);
  scene.PutS("Front", MESH, mesh, MESH_NAME);
  scene.Accept("File");
  ASSERT_TRUE(Extract(mesh).Finished());
  // The ASCII variant is chosen so that the texture's path and the name built from the mesh's name
  // can be found as plain text in the file.
  ASSERT_TRUE(ExportFbx(scene, folder.File("scene.fbx"), "$FBX ascii (*.fbx);F"));
  const std::string fbx = folder.Read("scene.fbx");
  EXPECT_NE(fbx.find(folder.File("front.png")), std::string::npos);
  EXPECT_NE(fbx.find("Front_UVDiff"), std::string::npos);
}

TEST_F(TextureExtraction, EveryFilterSamplesTheFrameAlikeInsideAndAtItsEdges) {
  const int mesh = AddCourtyard(BestFrontBox(), kXres, kYres);
  // Red is the column, green the row, blue a step from 0 to 1 halfway across.
  constexpr int kWidth = 24, kHeight = 20;
  // A float image keeps the ramp values, which run up to 23, and lets a filter's overshoot above 1
  // show without being rounded or clipped by the image.
  const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepthFloat);
  for (int y = 0; y < kHeight; ++y) {
    std::vector<float> row;
    for (int x = 0; x < kWidth; ++x) row.insert(row.end(), {float(x), float(y), x < kWidth / 2 ? 0.0f : 1.0f});
    image->PutRowFloat(0, y, kWidth, row.data());
  }
  struct Case {
    TextureFilter filter;
    // firstTap is how many taps lie before the pixel that x falls in, and taps is their total.
    // Lanczos2 at x = 10.5 reads columns 9 to 12. At -1.5 it reads -3 to 0, so one tap still
    // touches the frame; at -2.1 it reads -4 to -1 and there is no sample.
    int firstTap, taps;
    double beyondLeft, clampedLeft, clampedRight, beyondRight;  ///< no sample, every tap on the edge column, none
  };
  const Case cases[] = {
      {TextureFilter::Bilinear, 0, 2, -1.2, -0.7, kWidth - 0.5, kWidth},
      {TextureFilter::Lanczos2, 1, 4, -2.1, -1.5, kWidth + 0.9, kWidth + 1.1},
      {TextureFilter::Mitchell2, 1, 4, -2.1, -1.5, kWidth + 0.9, kWidth + 1.1},
      {TextureFilter::Lanczos3, 2, 6, -3.1, -2.9, kWidth + 1.9, kWidth + 2.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.filter));
    scene.Begin();
    scene.Put(int(c.filter), MESH, mesh, MESH_TXTR_FILTER);
    scene.Accept("Filter");
    // The job is made after the filter is stored and anew for each case, so that it works with
    // that case's filter.
    MTGJob job(scene, 0, NoProgress());
    job.CreateMeshes(mesh);
    MTGMesh& pass = *job.contexts[mesh];
    // The ramp image stands in for the footage of frame 15, so the samples below depend on the
    // ramp alone.
    ASSERT_TRUE(pass.MTGFrameSetup(15, image));
    const auto red = [&](double x) { return pass.Sample(x, 9.6)->r; };

    // Wherever every tap lies in the frame, whether read a row at a time or tap by tap, a step of one pixel along
    // the ramp adds one.
    for (int ix = c.firstTap; ix + 1 <= kWidth - c.taps + c.firstTap; ++ix)
      EXPECT_NEAR(red(ix + 1.3) - red(ix + 0.3), 1, 1e-4) << ix;
    // The bounds keep all taps inside the frame. For six taps with two before the base pixel, iy +
    // 1 ends at 20 - 6 + 2 = 16, which reads rows 14 to 19, the last row.
    for (int iy = c.firstTap; iy + 1 <= kHeight - c.taps + c.firstTap; ++iy)
      EXPECT_NEAR(pass.Sample(7.4, iy + 1.3)->g - pass.Sample(7.4, iy + 0.3)->g, 1, 1e-4) << iy;

    // Outside, the edge pixels repeat until no tap reaches the frame.
    EXPECT_FLOAT_EQ(red(c.clampedLeft), 0);
    EXPECT_FALSE(pass.Sample(c.beyondLeft, 9.6));
    EXPECT_FALSE(pass.Sample(c.beyondRight, 9.6));
    EXPECT_FLOAT_EQ(red(c.clampedRight), kWidth - 1);
    EXPECT_FALSE(pass.Sample(std::nan(""), 9.6));

    // Across the step a Lanczos kernel overshoots: above 1 it stays, below 0 it is cut.
    if (c.filter == TextureFilter::Lanczos2 || c.filter == TextureFilter::Lanczos3) {
      // At 10.5 the first bright column, 12, is 1.5 pixels away, where a Lanczos kernel is
      // negative, so the sum falls below 0 and is cut. At 12.5 the dark column 11 takes that
      // negative weight, and the remaining weights add up to more than 1.
      EXPECT_EQ(pass.Sample(kWidth / 2 - 1.5, 9.6)->b, 0);
      EXPECT_GT(pass.Sample(kWidth / 2 + 0.5, 9.6)->b, 1.01);
    }
  }
}

TEST(TextureAccum, ATexelOutsideTheTextureIsAFatalError) {
  MTGAccum accum(3, 2, false, TextureMode::Average);
  accum.AddSample(2, 1, 1, 1, 1, 255, 1);
  EXPECT_EQ(accum.Resolve(2, 1), (std::array<float, 4>{1, 1, 1, 1}));
  // The handler throws so that a fatal error can be caught and the test can go on. It is global,
  // so the previous one is put back at the end.
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  // The texture is 3 by 2, so each pair lies one step outside: past the last column, past the last
  // row and before the first column.
  for (const auto& [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}}) {
    EXPECT_THROW(accum.AddSample(x, y, 1, 1, 1, 255, 1), std::runtime_error) << x << "," << y;
    EXPECT_THROW(accum.Resolve(x, y), std::runtime_error) << x << "," << y;
  }
  SetAssertHandler(previous);
}

TEST(TextureOrientation, EveryOrientationReadsBackTheTextureItWrote) {
  for (int orientation = 0; orientation < 8; ++orientation) {
    std::set<std::pair<int, int>> places;
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 3; ++i) {
        const TexelPlace at = OrientTexel(orientation, i, j, 3, 2);
        // An odd orientation swaps the sides, so a 3 by 2 texture lands in an image 2 wide and 3
        // high.
        EXPECT_LT(at.x, orientation & 1 ? 2 : 3);
        EXPECT_LT(at.y, orientation & 1 ? 3 : 2);
        places.insert({at.x, at.y});
      }
    }
    // Six texels landing on six different places inside a six-texel image means that none is lost
    // or overwritten, so the texture can be read back whole.
    EXPECT_EQ(places.size(), 6u) << orientation;
  }
  // "None" puts texture row 0 at the bottom of the image.
  EXPECT_EQ(OrientTexel(0, 0, 0, 3, 2).y, 1);
}

TEST(TextureSpans, SpansAreCutAtBlocksAndDepthListsKeepArrivalOrder) {
  MTGSpanRow row;
  // Blocks are 64 pixels wide and a span's end is exclusive, so 60 to 130 becomes 60 to 64, 64 to
  // 128 and 128 to 130.
  row.AddSpan(60, 130, 7);
  ASSERT_EQ(row.spans.size(), 3u);
  EXPECT_EQ(std::pair(int(row.spans[1].start), int(row.spans[1].end)), std::pair(64, 128));
  EXPECT_EQ(row.spans[2].end, 130);
  row.BuildBlockIndex();
  EXPECT_EQ(row.blocks, (std::vector<int>{0, 1, 2}));

  std::vector<MTGPixelEntry> list;
  // The entries are ordered by their last value, smallest first. Facets 1 and 3 tie at 2 and stay
  // in the order in which they came, behind facet 2 at 1.
  for (const MTGPixelEntry& entry : {MTGPixelEntry{0, 1, 2}, {0, 2, 1}, {0, 3, 2}}) MTGInsertSorted(list, entry);
  std::vector<int> order;
  for (const MTGPixelEntry& entry : list) order.push_back(entry.facet);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
  MTGPixelLists lists(1, 1);
  // A pixel outside the lists is a fatal error, not another pixel's list.
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  for (const auto& [x, y] : {std::pair{1, 0}, {0, 1}, {-1, 0}}) {
    try {
      lists.At(x, y);
      ADD_FAILURE() << x << "," << y << " was read";
    } catch (const std::runtime_error& error) {
      // The cast to unsigned turns -1 into a huge number, so the one comparison catches a negative
      // x as well as one past the width.
      EXPECT_NE(std::string(error.what()).find("(unsigned int)x < (unsigned int)wid"), std::string::npos);
    }
  }
  SetAssertHandler(previous);

  // A sliver narrower than a pixel still covers the rows its enlarged corners reach.
  float sliver[3][2] = {{10, 10}, {10.2f, 10}, {10.1f, 13}};
  // The triangle is enlarged in place, so this has to come before the scan. It is at most 0.2
  // pixels wide and reaches from row 10 to row 13.
  MTGExpandTriangle(sliver);
  std::vector<int> rows;
  MTGScanTriangle(sliver, [&](int y, double, double) { rows.push_back(y); });
  EXPECT_EQ(rows.front(), 10);
  EXPECT_GE(rows.back(), 13);
}

}  // namespace
