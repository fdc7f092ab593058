// The kit's pure parts: tiling, model descriptions, memory accounts, image slices, enciphered files.
#include <algorithm>
#include <array>
#include <fstream>
#include <functional>

#include "libs/neural/kit/kit_fixture.h"
#include "neural/backend/api/model_files.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/memory_ledger.h"
#include "neural/kit/model_context.h"
#include "neural/kit/model_info.h"
#include "neural/kit/plugin_context.h"
#include "neural/kit/tiled_execution.h"
#include "neural/kit/util.h"
#include "support/libs/bin_folder.h"
#include "support/libs/scoped_env.h"

namespace {

using TiledExecution::TileSingleDimension;

TEST(Tiling, AxesAreCutIntoTilesWhoseOutputsMeet) {
  // Each tile is four begin/end pairs: the input span on the axis, where that span lies in the
  // tile, the output span on the axis, and where that lies in the tile.
  struct Case {
    int end, size;
    std::vector<TileSingleDimension> tiles;
  };
  // Length 300 with tiles of 128 and overlap 16 moves on by 128 - 2 * 16 = 96, giving 0 and 96. A
  // third tile at 192 would end at 320, so it slides back to 172. Outputs give up 16 at each inner
  // edge: 0-112, 112-208, 208-300. The last therefore starts at 208 - 172 = 36 inside its tile.
  const std::vector<Case> cases = {
      {100, 128, {{0, 100, 0, 100, 0, 100, 0, 100}}},
      {300,
       128,
       {{0, 128, 0, 128, 0, 112, 0, 112}, {96, 224, 0, 128, 112, 208, 16, 112}, {172, 300, 0, 128, 208, 300, 36, 128}}},
      {200, 128, {{0, 128, 0, 128, 0, 112, 0, 112}, {72, 200, 0, 128, 112, 200, 40, 128}}},
  };
  for (const auto& c : cases) EXPECT_EQ(TiledExecution::solveDimension(0, c.end, c.size, 16), c.tiles) << c.end;
  // A tile of 32 with 16 lost on both sides would move on by 0 and never reach the end of the
  // axis, so it is refused.
  EXPECT_THROW(TiledExecution::solveDimension(0, 300, 32, 16), ML::Exception);
}

// A tile padded from its source: the source's last column, last row and corner pixel fill the right and bottom;
// the columns left of the copy and the rows above it stay as they were, with a warning for each side.
TEST(Tiling, BorderPaddingFillsOnlyTheRightAndBottom) {
  test_host::Logger logger;
  // The logger is attached for this scope so that the two warnings checked at the end can be found
  // in it.
  kit_fixture::KitLogging logging(&logger);
  const int sw = 3, sh = 3, tw = 6, th = 5;
  auto source = ML::makeOwnedImage({0, 0, sw, sh}, ML::Image::R, ML::Image::HWC, ML::DataType::F32);
  auto* in = static_cast<float*>(source->getData());
  for (int i = 0; i < sw * sh; ++i) in[i] = float(i + 1);
  auto tile = ML::makeOwnedImage({0, 0, tw, th}, ML::Image::R, ML::Image::HWC, ML::DataType::F32);
  auto* out = static_cast<float*>(tile->getData());
  // -1 does not occur in the source's 1 to 9, so it marks the tile's pixels that the copy did not
  // write.
  std::fill(out, out + tw * th, -1.0f);
  TiledExecution::Tile placement;
  placement.inputRect = {0, 0, sw, sh};
  // Rectangles are left, top, right, bottom with the right and bottom exclusive. The 3 x 3 source
  // lands on columns 2 to 4 and rows 1 to 3, which leaves one column on the right and one row at
  // the bottom to fill.
  placement.tileInputRect = {2, 1, 5, 4};
  placement.copySrcToTileWithBorderPadding(source, tile);
  // Rows of the tile: x = 0, 1 untouched, 2..4 the copy, 5 the right border; row 0 untouched, row 4 the bottom.
  const std::vector<float> expected = {
      -1, -1, -1, -1, -1, -1,  //
      -1, -1, 1,  2,  3,  3,   //
      -1, -1, 4,  5,  6,  6,   //
      -1, -1, 7,  8,  9,  9,   //
      -1, -1, 7,  8,  9,  9,
  };
  // The padded row repeats the source's last row, 7 8 9, and the corner at column 5, row 4 takes
  // the source's corner pixel 9.
  EXPECT_EQ(std::vector<float>(out, out + tw * th), expected);
  EXPECT_TRUE(logger.contains("TODO: pad left in copySrcToTileWithBorderPadding"));
  EXPECT_TRUE(logger.contains("TODO: pad top in copySrcToTileWithBorderPadding"));
}

TEST(Tiling, TheCheapestTileSizeWins) {
  // One tile of 512 x 512 covers the image with 262144 pixels of work. Tiles of 256 need nine, or
  // 589824 pixels, so the larger size is the cheaper one.
  const auto plan = TiledExecution::pickExecutionPlan({0, 0, 500, 500}, {{256, 256}, {512, 512}}, 16);
  EXPECT_EQ(plan.tileWidth, 512);
  EXPECT_EQ(plan.numTiles, 1);
  const auto nine = TiledExecution::makePlanGivenTileSize({0, 0, 500, 500}, 256, 256, 16);
  // Each axis moves on by 256 - 32 = 224: tiles at 0, 224 and, slid back to end at 500, at 244.
  // Three by three gives nine.
  EXPECT_EQ(nine.numTiles, 9);
  // The second tile lies below the first, not to its right, so the list runs down a column before
  // going to the next.
  EXPECT_EQ(nine.tiles[1].inputRect, (ML::Image::Rect{0, 224, 256, 480}));
  // Without a single size to choose from there is no plan to return, and an exception is thrown.
  EXPECT_THROW(TiledExecution::pickExecutionPlan({0, 0, 5, 5}, {}, 0), ML::Exception);
  EXPECT_THROW(TiledExecution::convertTileForUpres2({}, 0, 10, 130, 4, 0), ML::Exception);
  // A middle tile whose input span does not fit inside the execution size.
  TileSingleDimension wide{};
  wide.inputBegin = 40;
  wide.inputEnd = 80;
  try {
    TiledExecution::convertTileForUpres(wide, 0, 200, 40, 1.0f, 0);
    FAIL();
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("???\n"), std::string::npos) << error.what();
  }
}

TEST(Tiling, BlendingRampsOfNeighboursAddUpToOne) {
  // Two tiles of 20 over [0, 30) with overlap 4: the first writes [0, 16), the second [16, 30) from 10 on.
  std::vector<float> first(20), second(20);
  // The arguments after the overlap are the tile's span on the axis, its output span there, and
  // the same output span inside the tile. For the second tile 16 to 30 becomes 6 to 20, since it
  // begins at 10.
  TiledExecution::makeTileBlendingMask(first.data(), 20, 4, 0, 20, 0, 16, 0, 16);
  TiledExecution::makeTileBlendingMask(second.data(), 20, 4, 10, 30, 16, 30, 6, 20);
  for (int x = 0; x < 30; ++x) {
    // A tile counts as zero outside its own span. Position 12 reads element 12 of the first mask
    // and element 2 of the second, and the two must add up to 1.
    const float a = x < 20 ? first[x] : 0, b = x >= 10 ? second[x - 10] : 0;
    EXPECT_FLOAT_EQ(a + b, 1.0f) << x;
  }
  // At the seam the first tile still weighs one half although its output span ends there, so the
  // ramp runs on both sides of the seam. The second tile's element 6 supplies the other half.
  EXPECT_FLOAT_EQ(first[16], 0.5f);
}

TEST(ModelDescriptions, ReadTileSizesArtifactsAndDefaults) {
  const ModelInfo single(nlohmann::json::parse(
      R"({"modelType":"t","modelId":"i","modelDisplayName":"d","modelDescription":"x","params":{"execH":512,"execW":768}})"));
  // The pair is height first, then width.
  EXPECT_EQ(single.getSingleTileSize(), (std::pair{512, 768}));
  // A description without an input gamma reports -1, which cannot be mistaken for a real gamma.
  EXPECT_FLOAT_EQ(single.inGamma, -1.0f);
  EXPECT_FALSE(single.artifact);
  const ModelInfo several(nlohmann::json::parse(
      R"({"modelType":"t","modelId":"i","modelDisplayName":"d","modelDescription":"x","inGamma":2.2,
          "params":{"availableTileSizes":[{"execH":1,"execW":2},{"execH":3,"execW":4}],"execH":5,"execW":6},
          "artifact":{"filename":"a.zip","totalSize":1048576}})"));
  // The list wins over execH and execW given beside it: there are two sizes, not three.
  EXPECT_EQ(several.availableTileSizes.size(), 2u);
  // With several sizes there is no single one to name, so a caller has to look at the list
  // instead.
  EXPECT_THROW(several.getSingleTileSize(), ML::Exception);
  ASSERT_TRUE(several.artifact);
  // A missing digest is read as an empty string, while the missing model keys below are an error.
  EXPECT_EQ(several.artifact->sha256, "");
  EXPECT_FLOAT_EQ(several.inGamma, 2.2f);
  EXPECT_THROW(ModelInfo(nlohmann::json::parse(R"({"modelType":"t"})")), nlohmann::json::exception);
}

TEST(MemoryLedger, ChargesGoToTheScopedAccountAndComeBack) {
  ML::MemoryLedger ledger;
  {
    // While this object lives, currentAccount gives the account named "model". The scope sets only
    // which account is picked; the charge objects hold the amounts.
    ML::MemoryScope scope("model");
    ML::TensorCharge tensor(ledger.currentAccount(), 3 << 20);
    ML::BackendCharge weights(ledger.currentAccount(), true);
    // The fields used here are a validity flag, the weight bytes and then scratch figures. Weights
    // of 1 << 20 bytes are printed as 1.0 MB.
    weights.update({true, 1 << 20, 0, 0, 0});
    EXPECT_EQ(ledger.account("model")->totals().tensorBytes, 3u << 20);
    EXPECT_EQ(ledger.total()->totals().weightBytes, 1u << 20);
    // Tensors and weights are added for the headline figure: 3.0 + 1.0 = 4.0 MB. Nothing has been
    // released yet, so the peak is the same.
    EXPECT_EQ(ML::MemoryLedger::describe("model", ledger.account("model")->totals()),
              "model: 4.0 MB (tensors 3.0 MB x1, weights 1.0 MB x1 models, scratch 0.0 MB, scratch peak 0.0 MB), peak "
              "4.0 MB");
  }
  // Both charges ended with the block and gave back what they had taken. The peak is a record and
  // stays at 4 MB.
  const auto totals = ledger.total()->totals();
  EXPECT_EQ(totals.tensorBytes + totals.weightBytes + totals.modelCount + totals.tensorCount, 0u);
  EXPECT_EQ(totals.peakBytes, 4u << 20);
  // With no scope open, a charge goes to an account called "unscoped" and is not lost.
  ML::TensorCharge unscoped(ledger.currentAccount(), 1);
  EXPECT_EQ(ledger.account("unscoped")->totals().tensorCount, 1u);
}

TEST(MemoryLedger, InnerScopesDecideAndStatisticsReplaceWhatTheyLastSaid) {
  ML::MemoryLedger ledger;
  {
    ML::MemoryScope outer("a");
    {
      // Scopes nest. The innermost one names the account, and leaving it brings the outer name
      // back.
      ML::MemoryScope inner("common/imageConverter");
      EXPECT_EQ(ledger.currentAccount()->name(), "common/imageConverter");
    }
    EXPECT_EQ(ledger.currentAccount()->name(), "a");
    ML::BackendCharge model(ledger.currentAccount(), true);
    EXPECT_EQ(ledger.account("a")->totals().modelCount, 1u);  // counted though the backend said nothing yet
    // The fields used are weights 100, scratch 50 and scratch peak 80. Together 150 bytes are in
    // use, which becomes the peak.
    model.update({true, 100, 50, 0, 80});
    // New statistics replace the previous ones and are not added: scratch falls from 50 to 20. The
    // scratch peak stays at 80 though this report says 60, and the overall peak stays at 150.
    model.update({true, 100, 20, 0, 60});
    model.update({false, 999, 999, 0, 999});  // statistics that are not valid change nothing
    // The named account and the ledger's total have to agree, since this model is the only thing
    // charged.
    for (const auto& account : {ledger.account("a"), ledger.total()}) {
      const auto totals = account->totals();
      EXPECT_EQ(totals.weightBytes, 100u);
      EXPECT_EQ(totals.scratchBytes, 20u);
      EXPECT_EQ(totals.scratchPeakBytes, 80u);
      EXPECT_EQ(totals.peakBytes, 150u);
    }
  }
  const auto totals = ledger.total()->totals();
  EXPECT_EQ(totals.weightBytes + totals.scratchBytes + totals.modelCount, 0u);
  // With all scopes closed the current name is empty again, so later tests on this thread start
  // unscoped.
  EXPECT_EQ(ML::MemoryScope::current(), "");
}

TEST(InputFrames, TheKeptFrameLoadsOnceAndLoadsRunWithoutTheBackendLock) {
  ML::BackendMutex mutex;
  ML::BackendLock lock(mutex);
  // The depth is taken while the lock is held, as the mark to compare with during and after a
  // load.
  const int held = ML::BackendMutex::depth();
  // -1 stands for a loader that has not run yet.
  int loads = 0, depthWhileLoading = -1;
  ML::InputFrames frames;
  frames.keptIndex = 3;
  // The frames object is given the address of the caller's lock, so the lock has to outlive it and
  // must be held when a frame is asked for.
  frames.lock = &lock;
  // The loader records the lock depth it sees and fails for a negative index, which lets the test
  // look at both the normal way and the exception's way out.
  frames.loader = [&](int index) -> ML::Ptr<ML::Image> {
    ++loads;
    depthWhileLoading = ML::BackendMutex::depth();
    if (index < 0) throw std::runtime_error("no such frame");
    return ML::makeOwnedImage({0, 0, 2, 2}, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  };
  const auto kept = frames.get(3);
  // The same pointer comes back, so the frame at keptIndex is stored and not merely loaded again
  // with equal contents.
  EXPECT_EQ(frames.get(3).get(), kept.get());
  EXPECT_EQ(loads, 1);
  frames.get(4);
  frames.get(4);
  // Frame 3 was loaded once and frame 4 twice, because frames other than the kept one are not
  // stored.
  EXPECT_EQ(loads, 3);
  EXPECT_EQ(depthWhileLoading, held - 1);
  EXPECT_THROW(frames.get(-1), std::runtime_error);
  // The loader's exception has passed through, and the lock is held again all the same. Callers
  // can rely on owning it after a failure.
  EXPECT_TRUE(lock.owns_lock());
  EXPECT_EQ(ML::BackendMutex::depth(), held);
  lock.unlock();
  // Giving up a lock that is not held is an error, reported before any work could go on under a
  // wrong assumption.
  EXPECT_THROW(ML::withoutBackendLock(lock, [] { return 0; }), std::system_error);
  lock.lock();
  try {
    // The callback takes the lock itself, so the attempt to take it back afterwards finds it
    // already owned. That error must reach the caller. The comma only gives the lambda a value to
    // return.
    ML::withoutBackendLock(lock, [&] { return lock.lock(), 0; });
    ADD_FAILURE() << "a lock taken again inside went untold";
  } catch (const std::system_error& error) {
    EXPECT_NE(std::string(error.what()).find("unique_lock::lock: already locked"), std::string::npos);
  }
  EXPECT_TRUE(lock.owns_lock());
}

TEST(ImageSlices, CopyWithinBoundsAndRefuseInvertedRectangles) {
  auto source = ML::makeOwnedImage({0, 0, 4, 3}, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  // The target lies at (10, 10), so rectangles for it are given in those coordinates and not from
  // zero.
  auto target = ML::makeOwnedImage({10, 10, 14, 13}, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  auto* pixels = static_cast<uint8_t*>(source->getData());
  for (int i = 0; i < 12; ++i) pixels[i] = static_cast<uint8_t>(i + 1);
  ML::Util::copyImageSlice(source, target, {1, 1, 3, 3}, {11, 10, 13, 12});
  const auto* out = static_cast<const uint8_t*>(target->getData());
  // The source's rows 1 and 2 are 5 6 7 8 and 9 10 11 12. Their columns 1 and 2 are 6 7 and 10 11,
  // and they land one column in from the target's left edge. Everything else stays zero.
  EXPECT_EQ(std::vector<int>(out, out + 8), (std::vector<int>{0, 6, 7, 0, 0, 10, 11, 0}));
  // Both rectangles are inverted in the same way, so comparing their sizes with each other would
  // not notice. Each has to be checked on its own.
  EXPECT_THROW(ML::Util::copyImageSlice(source, target, {3, 1, 1, 3}, {13, 10, 11, 12}), ML::Exception);
  // The slice is five pixels wide on images four wide. It is refused, not clipped.
  EXPECT_THROW(ML::Util::copyImageSlice(source, target, {0, 0, 5, 1}, {10, 10, 15, 11}), ML::Exception);
  auto rgb = ML::makeOwnedImage({0, 0, 4, 3}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  // Formats have to match as well: one grey channel is not spread over three.
  EXPECT_THROW(ML::Util::copyImageSlice(source, rgb, {0, 0, 1, 1}, {0, 0, 1, 1}), ML::Exception);
  ML::ImageImp described(ML::ImageImp::kDescription, {0, 0, 100, 1}, ML::Image::RGBA, ML::Image::HWC,
                         ML::DataType::F32);
  EXPECT_THROW(described.getRowBytes(), std::runtime_error);
  EXPECT_EQ(ML::Util::getRectString({0, 0, 1920, 1080}), "(0,0->1920,1080)");
}

TEST(ImageSlices, ViewsStartWhereTheirRectangleLiesAndTheWholeRectangleIsTheSourceItself) {
  std::vector<uint8_t> pixels(400 * 10);
  ML::Ptr<ML::Image> source(
      new ML::ImageImp({0, 0, 100, 10}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8, pixels.data(), 400, 0));
  const auto view = ML::ImageImp::makeNewImageView(source, {5, 2, 20, 8});
  // The offset is 2 rows of 400 bytes plus 5 pixels of 4 bytes, 820 in all. The view points into
  // the source's memory, so that memory must outlive it.
  EXPECT_EQ(static_cast<const uint8_t*>(view->getData()) - pixels.data(), 2 * 400 + 4 * 5);
  // A view keeps the source's row stride although its own rows are just 15 * 4 = 60 bytes wide.
  // Code walking a view must step by this stride.
  EXPECT_EQ(view->getRowBytes(), 400);
  EXPECT_EQ(ML::ImageImp::makeNewImageView(source, {0, 0, 100, 10}).get(), source.get());
  // Leaving the source, and a rectangle turned inside out whose top or left lies past the source's bottom or right
  // (its pixels would start past the source's).
  for (const ML::Image::Rect& rect : {ML::Image::Rect{-1, 0, 20, 8}, ML::Image::Rect{0, 12, 20, 8},
                                      ML::Image::Rect{120, 2, 20, 8}, ML::Image::Rect{5, 2, 4, 8}}) {
    try {
      // For {0, 12, 20, 8} the right and bottom edges do lie inside the source, but row 12 starts
      // at byte 4800 of 4000. Checking only the outer edges would let it through.
      ML::ImageImp::makeNewImageView(source, rect);
      ADD_FAILURE() << "a view of " << ML::Util::getRectString(rect) << " was made";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "new rectangle for image view must be smaller than original rectangle!");
    }
  }
  // A planar source gives itself for its whole rectangle and is refused a rectangle outside it; a view inside it is
  // not made.
  auto planar = ML::makeOwnedImage({0, 0, 4, 4}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32);
  EXPECT_EQ(ML::ImageImp::makeNewImageView(planar, {0, 0, 4, 4}).get(), planar.get());
  // Each rectangle comes with its own message. The first is outside a planar source and gets the
  // bounds message, so the bounds are checked before the layout is refused.
  for (const auto& [rect, message] :
       {std::pair{ML::Image::Rect{0, 0, 5, 4}, "new rectangle for image view must be smaller than original rectangle!"},
        std::pair{ML::Image::Rect{1, 2, 3, 4}, "TODO: implement makeNewImageView for CHW image!"}}) {
    try {
      ML::ImageImp::makeNewImageView(planar, rect);
      ADD_FAILURE() << "a planar view of " << ML::Util::getRectString(rect) << " was made";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
  // The slice copy takes each plane's rectangle.
  auto* values = static_cast<float*>(planar->getData());
  for (int i = 0; i < 3 * 16; ++i) values[i] = float(i);
  auto copied = ML::makeOwnedImage({0, 0, 2, 2}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32);
  ML::Util::copyImageSlice(planar, copied, {1, 2, 3, 4}, {0, 0, 2, 2});
  // Plane p, row y, column x of the source holds 16 p + 4 y + x.
  const auto* got = static_cast<const float*>(copied->getData());
  // Traced for plane 0: rows 2 and 3, columns 1 and 2 hold 8 + 1, 8 + 2, 12 + 1 and 12 + 2. The
  // next planes are the same with 16 and 32 added.
  EXPECT_EQ(std::vector<float>(got, got + 12), (std::vector<float>{9, 10, 13, 14, 25, 26, 29, 30, 41, 42, 45, 46}));
  std::vector<float> floats(10 * 3);
  // A row stride of 0 asks for packed rows: 10 pixels x 3 channels x 4 bytes interleaved, and 10 x
  // 4 for one plane's row below.
  EXPECT_EQ(
      ML::ImageImp({0, 0, 10, 1}, ML::Image::RGB, ML::Image::HWC, ML::DataType::F32, floats.data(), 0, 0).getRowBytes(),
      120);
  EXPECT_EQ(
      ML::ImageImp({0, 0, 10, 1}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32, floats.data(), 0, 0).getRowBytes(),
      40);
  // 32-bit integers are no pixel type. The constructor that allocates and the one that only
  // describes both refuse them.
  EXPECT_THROW(ML::ImageImp({0, 0, 1, 1}, ML::Image::RGB, ML::Image::HWC, ML::DataType::I32), ML::Exception);
  EXPECT_THROW(
      ML::ImageImp(ML::ImageImp::kDescription, {0, 0, 1, 1}, ML::Image::RGB, ML::Image::HWC, ML::DataType::I32),
      ML::Exception);
}

// An image made from its rectangle, format, layout and type alone owns zeroed pixels of that size; its rows follow
// from the width and a planar image's planes lie packed. A description has no pixels and answers no strides.
TEST(ImageSlices, AnImageMadeFromItsShapeOwnsZeroedPixels) {
  // One image shape with the sizes expected of it: all its bytes, one row and, for planar images,
  // one plane.
  struct Case {
    ML::Image::Rect rect;
    ML::Image::ChannelFormat format;
    ML::Image::MemoryLayout layout;
    ML::DataType type;
    size_t bytes;
    int rowBytes;
    int planeBytes;  // 0: an interleaved image, which has no plane stride
  };
  // 5 x 3 RGB floats: 5 x 3 x 4 = 60 bytes a row interleaved; planar 5 x 4 = 20 a row and 20 x 3 = 60 a plane.
  // 4 x 2 RGBA bytes: 16 a row. 3 x 2 grey half floats planar: 6 a row, 12 a plane. An image placed at (2, 7)
  // takes its size from its rectangle.
  for (const Case& c : {Case{{0, 0, 5, 3}, ML::Image::RGB, ML::Image::HWC, ML::DataType::F32, 180, 60, 0},
                        Case{{0, 0, 5, 3}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32, 180, 20, 60},
                        Case{{0, 0, 4, 2}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8, 32, 16, 0},
                        Case{{2, 7, 5, 9}, ML::Image::R, ML::Image::CHW, ML::DataType::F16, 12, 6, 12}}) {
    const ML::ImageImp owned(c.rect, c.format, c.layout, c.type);
    ASSERT_NE(owned.getData(), nullptr);
    EXPECT_EQ(owned.getRowBytes(), c.rowBytes);
    // Asking an interleaved image for its plane stride is an error and not a zero, so the table's
    // 0 selects the check for an exception.
    if (c.planeBytes) {
      EXPECT_EQ(owned.getChannelBytes(), c.planeBytes);
    } else {
      EXPECT_THROW(owned.getChannelBytes(), std::runtime_error);
    }
    const auto* bytes = static_cast<const uint8_t*>(owned.getData());
    // Counting zeros over the whole size covers the last row and plane too, not just the first
    // pixels.
    EXPECT_EQ(std::count(bytes, bytes + c.bytes, uint8_t(0)), std::ptrdiff_t(c.bytes));

    const ML::ImageImp described(ML::ImageImp::kDescription, c.rect, c.format, c.layout, c.type);
    EXPECT_EQ(described.getData(), nullptr);
    // Both stride getters are called through member pointers, so a description has to refuse each
    // of them with the same message.
    for (const auto& stride : {&ML::ImageImp::getRowBytes, &ML::ImageImp::getChannelBytes}) {
      try {
        (described.*stride)();
        ADD_FAILURE() << "a description answered a stride";
      } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("does not have a data pointer"), std::string::npos) << error.what();
      }
    }
  }
  // Two images made alike have pixels of their own, and an owned image's pixels can be written in full.
  ML::ImageImp first({0, 0, 2, 2}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32);
  const ML::ImageImp second({0, 0, 2, 2}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32);
  EXPECT_NE(first.getData(), second.getData());
  // 2 x 2 pixels in 3 planes make 12 floats, so the fill reaches the very last one. Element 11 of
  // the other image is then still zero.
  std::fill_n(static_cast<float*>(first.getData()), 12, 7.0f);
  EXPECT_EQ(static_cast<const float*>(second.getData())[11], 0.0f);
}

// A shape array's element is a reference: written and read in place.
TEST(ImageSlices, ShapeArraysGiveTheirElementsInPlace) {
  const ML::Ptr<ML::ShapeArray> shape(new ML::ShapeArrayImp);
  shape->resize(3);
  // Checked while compiling: an operator returning a copy would stop the build here.
  static_assert(std::is_same_v<decltype((*shape)[0]), int64_t&>);
  // Fills in 10, 20, 30. The addition that follows turns the middle one into 25 in the array
  // itself.
  for (int i = 0; i < 3; ++i) (*shape)[i] = 10 * (i + 1);
  (*shape)[1] += 5;
  EXPECT_EQ(std::vector<int64_t>(shape->data(), shape->data() + 3), (std::vector<int64_t>{10, 25, 30}));
}

TEST(ImageSlices, PlanarImagesKnowTheirPlaneStrideAndUnknownLayoutsAreRefused) {
  // Room for the larger of the two cases below: 3 planes of 3 rows of 32 bytes, which is 8 floats
  // a row.
  std::vector<float> floats(3 * 3 * 8);
  // A planar image wrapped without a plane stride cannot tell how far apart its planes lie; the slice copy and a
  // view would take its planes packed, one after the other.
  for (const auto& [rowBytes, planeBytes] : {std::pair{0, 5 * 4 * 3}, std::pair{32, 32 * 3}}) {
    // The rectangle is 5 wide and 3 high. A row stride of 0 gives 5 * 4 = 20 bytes a row and 60 a
    // plane; a stride of 32 gives 96 a plane.
    const ML::Ptr<ML::Image> wrapped(
        new ML::ImageImp({2, 4, 7, 7}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32, floats.data(), rowBytes, 0));
    try {
      wrapped->getChannelBytes();
      ADD_FAILURE() << "a planar image without a plane stride answered one";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "not implemented! get packed channel bytes for CHW image!\n");
    }
    // Where the image itself refuses to answer, this helper assumes that the planes follow each
    // other directly: row stride times height.
    EXPECT_EQ(ML::Util::getPlaneBytes(wrapped), size_t(planeBytes)) << rowBytes;
  }
  {
    // Three planes of a 2 x 2 float image wrapped without a plane stride; plane p, row y, column x holds
    // 10 p + 2 y + x. Its lower right pixel goes to the upper left of a packed owned image.
    std::vector<float> packed{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
    const ML::Ptr<ML::Image> wrapped(
        new ML::ImageImp({0, 0, 2, 2}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32, packed.data(), 0, 0));
    auto target = ML::makeOwnedImage({0, 0, 2, 2}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32);
    // -1 marks what the copy must leave alone. Afterwards just the first element of each plane has
    // changed, to 10 p + 3.
    std::fill_n(static_cast<float*>(target->getData()), 12, -1.0f);
    ML::Util::copyImageSlice(wrapped, target, {1, 1, 2, 2}, {0, 0, 1, 1});
    const auto* got = static_cast<const float*>(target->getData());
    EXPECT_EQ(std::vector<float>(got, got + 12), (std::vector<float>{3, -1, -1, -1, 13, -1, -1, -1, 23, -1, -1, -1}));
  }
  {
    // A 2 x 2 float image of three planes wrapped with planes 32 bytes apart (16 bytes of pixels, 16 of padding);
    // plane p, row y, column x holds 10 p + 2 y + x, and the padding -9. Its right column goes to a packed image.
    std::vector<float> padded{0, 1, 2, 3, -9, -9, -9, -9, 10, 11, 12, 13, -9, -9, -9, -9, 20, 21, 22, 23};
    const ML::Ptr<ML::Image> wrapped(
        new ML::ImageImp({0, 0, 2, 2}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32, padded.data(), 8, 32));
    auto target = ML::makeOwnedImage({0, 0, 1, 2}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32);
    // Column 1 holds 1 and 3 in plane 0 and 10 more in each following plane. A copy that took the
    // planes as packed would pick up -9 instead.
    ML::Util::copyImageSlice(wrapped, target, {1, 0, 2, 2}, {0, 0, 1, 2});
    const auto* got = static_cast<const float*>(target->getData());
    EXPECT_EQ(std::vector<float>(got, got + 6), (std::vector<float>{1, 3, 11, 13, 21, 23}));
  }
  // A plane stride given by the caller is returned as it is, though packed planes would be 60
  // bytes apart.
  EXPECT_EQ(ML::ImageImp({0, 0, 5, 3}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32, floats.data(), 0, 200)
                .getChannelBytes(),
            200);
  EXPECT_THROW(ML::ImageImp({0, 0, 5, 3}, ML::Image::RGB, ML::Image::HWC, ML::DataType::F32, floats.data(), 0, 0)
                   .getChannelBytes(),
               std::runtime_error);

  // A value that is neither HWC nor CHW, to reach the branch for layouts the copy does not know.
  const auto unknown = static_cast<ML::Image::MemoryLayout>(7);
  auto source = ML::makeOwnedImage({0, 0, 2, 2}, ML::Image::R, unknown, ML::DataType::U8);
  auto target = ML::makeOwnedImage({0, 0, 2, 2}, ML::Image::R, unknown, ML::DataType::U8);
  // An empty slice of an unknown layout is refused too: the layout is checked before anything is copied.
  for (const ML::Image::Rect slice : {ML::Image::Rect{0, 0, 2, 2}, ML::Image::Rect{0, 0, 0, 2}}) {
    try {
      ML::Util::copyImageSlice(source, target, slice, slice);
      ADD_FAILURE() << "an unknown layout was copied";
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what()).find("copySlice not implemented for unknown memoty layout! (not CHW or HWC)"),
                std::string::npos)
          << error.what();
    }
  }
}

TEST(ImageTexts, UnknownTypesAndChannelFormatsFailWithTheirSourceLine) {
  EXPECT_EQ(ML::Util::typeFormatString(ML::DataType::SIZE64), "U64");
  // Returns the text of an INTERNAL error, "wrong type" for another ML::Exception and "nothing
  // thrown" otherwise, so each outcome shows in the failed comparison.
  const auto failure = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const ML::Exception& error) {
      return error.type() == ML::Exception::INTERNAL ? error.what() : "wrong type";
    }
    return "nothing thrown";
  };
  // The text follows the file and line of the check that raised it.
  const std::string type = failure([] { ML::Util::typeFormatString(static_cast<ML::DataType>(11)); });
  EXPECT_NE(type.find("util.cpp:"), std::string::npos) << type;
  EXPECT_NE(type.find(": Unknown data type"), std::string::npos) << type;
  std::vector<float> floats(5 * 3);
  for (const auto layout : {ML::Image::HWC, ML::Image::CHW}) {
    // The channel format is outside the known ones while rows and planes get valid strides, so the
    // wrong format is the only thing left to complain about.
    const ML::Ptr<ML::Image> image(new ML::ImageImp({0, 0, 5, 3}, static_cast<ML::Image::ChannelFormat>(6), layout,
                                                    ML::DataType::F32, floats.data(), 20, 60));
    // Both layouts need the channel format checked, even the planar one, whose row length does not
    // depend on the number of channels.
    const std::string text = failure([&] { ML::Util::getPackedRowBytes(image); });
    EXPECT_NE(text.find("Unexpected channel format!"), std::string::npos) << text;
  }
}

TEST(LibraryPaths, TheFolderAndTheNameMeetAtOneSlash) {
  // The name is given bare; "lib" in front and ".so" behind are added here.
  EXPECT_EQ(ML::Util::getLibraryPath("NeuralBackend_coreml", "/opt/kit"), "/opt/kit/libNeuralBackend_coreml.so");
  EXPECT_EQ(ML::Util::getLibraryPath("x", "/opt/kit/"), "/opt/kit/libx.so");
  // An empty folder adds no slash, so the result is a plain file name and not a path from the
  // root.
  EXPECT_EQ(ML::Util::getLibraryPath("x", ""), "libx.so");
  // A name is always a library's own name, "/" and all.
  EXPECT_EQ(ML::Util::getLibraryPath("/x", "f"), "f/lib/x.so");
  // The backend form only puts "NeuralBackend_" before the short name and then follows the same
  // rule.
  EXPECT_EQ(ML::Util::backendLibraryPath("ort_cpu", "/opt/kit"), "/opt/kit/libNeuralBackend_ort_cpu.so");
}

TEST(NumpyFiles, EveryDataTypeIsWrittenWithItsDescriptor) {
  const auto folder = kit_fixture::makeTempFolder("numpy");
  const struct {
    ML::DataType type;
    const char* code;
  } cases[] = {{ML::DataType::U8, "u1"},
               {ML::DataType::I32, "i4"},
               {ML::DataType::I64, "i8"},
               {ML::DataType::F16, "f2"},
               {ML::DataType::F32, "f4"}};
  // Six elements of the widest type, 8 bytes, need 48 bytes. Narrower types use the front part of
  // the same buffer.
  std::vector<uint8_t> data(6 * 8);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  for (const auto& c : cases) {
    const auto file = folder / (std::string(c.code) + ".npy");
    ML::Util::writeNumpyFile(file, data.data(), {2, 3}, c.type);
    const std::string bytes = kit_fixture::readText(file);
    const size_t element = ML::Util::dataTypeSize(c.type);
    // The header takes 128 bytes whatever the type. For half floats the file is 128 + 6 * 2 = 140
    // bytes long.
    ASSERT_EQ(bytes.size(), 128 + 6 * element) << c.code;
    // The description starts at byte 10, after NumPy's six magic bytes, two for the version and
    // two for the header's length. "<" marks little-endian data.
    EXPECT_EQ(bytes.substr(10, 59),
              std::string("{'descr': '<") + c.code + "', 'fortran_order': False, 'shape': (2, 3, )}")
        << c.code;
    // The header is filled up so that its closing newline is byte 127 and the data starts at byte
    // 128.
    EXPECT_EQ(bytes[127], '\n');
    EXPECT_EQ(bytes.substr(128), std::string(reinterpret_cast<const char*>(data.data()), 6 * element)) << c.code;
  }
  // Only those five have a code; any other type, a signed 16-bit array among them, is refused.
  for (const ML::DataType other : {ML::DataType::I8, ML::DataType::U16, ML::DataType::I16, ML::DataType::U32,
                                   ML::DataType::U64, ML::DataType::SIZE64, static_cast<ML::DataType>(11)}) {
    try {
      ML::Util::writeNumpyFile(folder / "other.npy", data.data(), {1}, other);
      ADD_FAILURE() << "a type without a NumPy code was written: " << int(other);
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what()).find("Numpy export not implemented for dtype yet! (add to dtToNp map above)"),
                std::string::npos)
          << error.what();
    }
    // A refused type must leave no file behind, not even an empty or half-written one.
    EXPECT_FALSE(std::filesystem::exists(folder / "other.npy"));
  }
  std::filesystem::remove_all(folder);
}

// The FIPS-197 example (appendix C.1) block by block; a part of a block is enciphered with zeros after it.
TEST(EncipheredFiles, TheCipherIsAes128ByBlocks) {
  const std::array<unsigned char, 16> key{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                          0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
  const std::array<unsigned char, 16> plain{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                            0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const std::array<unsigned char, 16> expected{0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                               0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  const ML::CryptoUtil::Cipher cipher(key.data(), key.size());
  // Sizes go up to whole blocks of 16: 1 becomes 16, 17 becomes 32, and 0 stays 0.
  for (const auto& [size, blocks] : {std::pair{0, 0}, {1, 16}, {16, 16}, {17, 32}})
    EXPECT_EQ(cipher.getBufferSize(uint64_t(size)), uint64_t(blocks)) << size;
  std::array<unsigned char, 32> twice{}, enciphered{}, back{};
  // The same block is put in twice. Both halves must come out as the expected block, which shows
  // that nothing is carried from one block to the next.
  std::copy(plain.begin(), plain.end(), twice.begin());
  std::copy(plain.begin(), plain.end(), twice.begin() + 16);
  cipher.encrypt(twice.data(), enciphered.data(), twice.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), enciphered.begin()));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), enciphered.begin() + 16));
  cipher.decrypt(enciphered.data(), back.data(), back.size());
  EXPECT_EQ(back, twice);
  // Five bytes are enciphered as one block of those five and eleven zeros.
  std::array<unsigned char, 16> padded{}, short16{}, full16{};
  std::copy(plain.begin(), plain.begin() + 5, padded.begin());
  // Only 5 bytes go in but a full block comes out, so an output buffer has to be getBufferSize
  // long and not as long as the input.
  cipher.encrypt(plain.data(), short16.data(), 5);
  cipher.encrypt(padded.data(), full16.data(), 16);
  EXPECT_EQ(short16, full16);
}

TEST(EncipheredFiles, NeedTheKeySettingAndRoundTrip) {
  const auto folder = kit_fixture::makeTempFolder("cipher");
  // Removes the variable for this test, so that a key set on the machine cannot change the
  // outcome.
  const ScopedEnv noKey("MORAVELLE_ML_MODEL_KEY", std::nullopt);
  EXPECT_THROW(ML::CryptoUtil::writeEncryptedBinaryFile(folder / "a.json", "x"), std::runtime_error);
  // 32 hexadecimal digits make the 16 bytes of an AES-128 key. From here on the variable is set,
  // and writing works.
  const ScopedEnv key("MORAVELLE_ML_MODEL_KEY", "000102030405060708090a0b0c0d0e0f");
  ML::CryptoUtil::writeEncryptedBinaryFile(folder / "a.json", "seventeen bytes!!");
  // 17 bytes fill two blocks, hence 32. The caller names "a.json", and ".bin" is added to the name
  // on disk.
  EXPECT_EQ(std::filesystem::file_size(folder / "a.json.bin"), 32u);
  EXPECT_TRUE(ML::CryptoUtil::fileExistsFallbackEncrypted(folder / "a.json"));
  // Exactly 17 characters come back from the 32 on disk, so the zeros that filled the last block
  // are not handed to the caller.
  EXPECT_EQ(ML::CryptoUtil::readBinaryFileFallbackEncrypted(folder / "a.json"), "seventeen bytes!!");
  kit_fixture::writeText(folder / "a.json", "plain wins");
  // Two rules at once: a folder without the file is passed over, and where both forms lie side by
  // side the plain file is read.
  EXPECT_EQ(ML::CryptoUtil::readBinaryFileFallbackEncrypted({folder / "none", folder}, "a.json"), "plain wins");
  EXPECT_THROW(ML::CryptoUtil::readBinaryFileFallbackEncrypted({folder / "none"}, "a.json"), ML::Exception);
  // Model files are read and written with the kit's own file errors, whichever library does it.
  const auto failsWith = [](const std::function<void()>& call, const std::string& text) {
    try {
      call();
    } catch (const ML::Exception& error) {
      const std::string what = error.what();
      EXPECT_TRUE(what.starts_with("PLUGIN/INTERNAL: ") && what.ends_with(": " + text)) << what;
      return;
    }
    ADD_FAILURE() << "nothing thrown for " << text;
  };
  // The folder itself does not exist, so opening fails for writing as well as for reading.
  const auto missing = folder / "none" / "a.json";
  failsWith([&] { ML::Util::readWholeFile(missing); }, "Could not read file (for reading):" + missing.string());
  failsWith([&] { ML::Util::readBinaryFile(missing); }, "Could not read file (for reading):" + missing.string());
  failsWith([&] { ML::CryptoUtil::writeEncryptedBinaryFile(missing, "x"); },
            "could not open file (for writing): " + missing.string() + ".bin");
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The configuration that ships names no models and no common artifact, and the kit starts with it.
// The roto model needs no model files, so rotoscoping ships with it; every other target waits for installed models.
TEST(ShippedConfiguration, StartsWithEveryTargetEmptyButRotoscoping) {
  const auto folder = std::filesystem::path(BinFolder()) / "support/ml_sdk/models";
  const auto cache = kit_fixture::makeTempFolder("shipped");
  PluginContext context({folder}, cache);
  EXPECT_TRUE(context.commonArtifactName.empty());
  // The table pairs each target with its configuration file. Every file has to be there, even for
  // a target that has no models.
  for (const auto& [target, file] : ML::Plugin::kTargetConfigs) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / file)) << file;
    EXPECT_EQ(context.getNumAvailableModels(target), target == ML::Plugin::ROTOSCOPING ? 1 : 0) << file;
  }
  std::filesystem::remove_all(cache);
}

// The common artifact descriptor is read for its name and digest; any other key, whatever its value, is passed by.
TEST(CommonDescriptor, KeysBesideTheNameAndDigestNeverStopTheContext) {
  const auto folder = kit_fixture::makeTempFolder("descriptor");
  const auto cache = kit_fixture::makeTempFolder("descriptor_cache");
  for (const char* text : {R"({"artifactName": "c.zip", "sha256": "ab", "totalSize": "large", "note": [1]})",
                           R"({"artifactName": "c.zip", "sha256": "ab", "totalSize": -4})",
                           R"({"artifactName": "c.zip", "sha256": "ab", "totalSize": 4096})"}) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the context reads it. Each round overwrites the one before.
    std::ofstream(folder / "common_descriptor.json") << text;
    PluginContext context({folder}, cache);
    EXPECT_EQ(context.commonArtifactName, "c.zip") << text;
    EXPECT_EQ(context.commonArtifactSha256, "ab") << text;
  }
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(cache);
}

// A configuration holding a value of the wrong JSON type is a broken installation and stops the context; one that
// lacks a key leaves only its own target without models.
TEST(TargetConfigurations, AWrongJsonTypeStopsTheContextAndAMissingKeyEmptiesOneTarget) {
  const auto folder = kit_fixture::makeTempFolder("configs");
  const auto cache = kit_fixture::makeTempFolder("configs_cache");
  const auto write = [&](const std::string& file, const std::string& text) { std::ofstream(folder / file) << text; };
  write("common_descriptor.json", R"({"artifactName": "models.zip"})");
  const std::string good =
      R"({"availableModels": [{"modelType": "t", "modelId": "m", "modelDisplayName": "M", "modelDescription": "d"}]})";
  // The entry has no modelId. That is a missing key, which costs this target its model but lets
  // the context start.
  write("denoiser_config.json", R"({"availableModels": [{"modelType": "t", "modelDisplayName": "M",
                                    "modelDescription": "d"}]})");
  write("upres_config.json", good);
  {
    // The context lives in a block of its own, so it is gone before the configuration is replaced
    // below.
    PluginContext context({folder}, cache);
    EXPECT_EQ(context.getNumAvailableModels(ML::Plugin::DENOISER), 0);
    EXPECT_EQ(context.getNumAvailableModels(ML::Plugin::UPRES), 1);
  }
  // Here modelId is present but a number. The JSON library's type_error is passed on to the caller
  // of the constructor.
  write("denoiser_config.json", R"({"availableModels": [{"modelType": "t", "modelId": 5, "modelDisplayName": "M",
                                    "modelDescription": "d"}]})");
  EXPECT_THROW(PluginContext({folder}, cache), nlohmann::json::type_error);
  // The list's element is a string where an object is expected, which counts as a wrong type too.
  write("denoiser_config.json", R"({"availableModels": ["not an entry"]})");
  EXPECT_THROW(PluginContext({folder}, cache), nlohmann::json::type_error);
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(cache);
}

}  // namespace

#include "neural/kit/half.h"
#include "neural/kit/image_draw_util.h"
#include "neural/kit/smoothing.h"
#include "neural/kit/yolo7/detection.h"

namespace {

TEST(Smoothing, KernelsAreNormalisedAndAnglesAverageAcrossPi) {
  EXPECT_EQ(ML::Smoothing::get_gaussian_1d_kernel_size(1), 5);
  EXPECT_EQ(ML::Smoothing::get_gaussian_1d_kernel_size(2), 7);
  EXPECT_EQ(ML::Smoothing::get_gaussian_1d_kernel_size(0.5f), 3);
  // A size of -1 means that the size is worked out from sigma, giving 5 as above. A size of 0,
  // tried below, gives an empty kernel.
  const auto kernel = ML::Smoothing::get_gaussian_1d_kernel(1, -1);
  ASSERT_EQ(kernel.size(), 5u);
  float sum = 0;
  for (float weight : kernel) sum += weight;
  // The weights must add up to 1, otherwise smoothing would make values larger or smaller as a
  // whole.
  EXPECT_NEAR(sum, 1, 1e-6);
  EXPECT_GT(kernel[2], kernel[1]);
  EXPECT_TRUE(ML::Smoothing::get_gaussian_1d_kernel(1, 0).empty());
  // 3.1 and -3.1 are about 0.08 apart across the half turn, yet their plain mean is 0, the
  // opposite direction. The absolute value is taken because pi and -pi are the same angle.
  EXPECT_NEAR(std::fabs(ML::Smoothing::get_smoothed_angle_value({3.1f, -3.1f}, {0.5f, 0.5f})), M_PI, 1e-5);
  try {
    // One value against no weights: the lists must be equally long, as each value needs its own
    // weight.
    ML::Smoothing::get_smoothed_value({1}, {});
    ADD_FAILURE() << "lists of different lengths were smoothed";
  } catch (const ML::Exception& error) {
    const std::string what = error.what();
    EXPECT_TRUE(what.ends_with(": !!") && what.rfind("PLUGIN/INTERNAL: ", 0) == 0) << what;
  }
}

TEST(FaceAlignment, RecoversASimilarityAndInvertsIt) {
  const ReID::Points reference = ReID::getAlignment(112);
  ReID::Affine truth;
  // A scale of 0.5, a turn of 0.3 radians and a shift of (10, -4), written as the 2 x 3 matrix
  // that the fit has to find.
  truth << 0.5f * std::cos(0.3f), -0.5f * std::sin(0.3f), 10, 0.5f * std::sin(0.3f), 0.5f * std::cos(0.3f), -4;
  ReID::Points moved(5, 2);
  // Each reference point is sent through the known transform, so an exact solution exists and the
  // fit can be compared closely.
  for (int i = 0; i < 5; ++i)
    moved.row(i) = (truth.leftCols<2>() * reference.row(i).transpose() + truth.col(2)).transpose();
  const ReID::Affine found = ReID::_umeyama(reference, moved, true);
  EXPECT_TRUE(found.isApprox(truth, 1e-4f)) << found;
  const ReID::Affine back = ReID::invertAffineTransform(found);
  // The inverse must bring the first moved point back to where it started in the reference.
  const Eigen::Vector2f p = back.leftCols<2>() * moved.row(0).transpose() + back.col(2);
  EXPECT_NEAR(p.x(), reference(0, 0), 1e-3);
  // Points are matched row by row, so five against three cannot be paired and are refused.
  EXPECT_THROW(ReID::_umeyama(reference, reference.topRows(3), true), ML::Exception);
}

TEST(FaceAlignment, DegeneratePointsFailAndTheNormFallsBackToTheIdentity) {
  ReID::Points line(5, 2);
  const float steps[5] = {0, 1, 2, 5, 8};
  // The five points lie on one straight line in direction (4, 3), unevenly spaced. The table below
  // adds the worse case, five points in the same place.
  for (int i = 0; i < 5; ++i) line.row(i) << 10 + steps[i] * 4, 20 + steps[i] * 3;
  const struct {
    ReID::Points source;
    std::string text;
  } cases[] = {{ReID::Points::Ones(5, 2), "rank 0! NaN! TODO: handle this??"},
               {line, "rank == dim-1 case found! TODO: check this against python reference implementation!\n"}};
  test_host::Logger logger;
  // The logger is a local object known to the kit by address. It is taken out again at the end of
  // the test, before it is destroyed.
  ML::setPluginLogger(&logger);
  for (const auto& c : cases) {
    try {
      ReID::_umeyama(c.source, ReID::getAlignment(112), true);
      ADD_FAILURE() << "degenerate points were aligned: " << c.text;
    } catch (const ML::Exception& error) {
      // The file and line in the middle of the message are left out of the comparison; the end and
      // the prefix are checked separately.
      const std::string what = error.what();
      EXPECT_EQ(what.substr(what.size() - c.text.size()), c.text) << what;
      EXPECT_EQ(what.rfind("PLUGIN/INTERNAL: ", 0), 0u) << what;
    }
    YOLO7::Detection detection;
    for (int i = 0; i < 5; ++i) detection.keypoints.push_back({c.source(i, 0), c.source(i, 1), 1});
    // Cleared for each case, so that the comparison below sees just what this call of estimateNorm
    // logs.
    logger.lines.clear();
    // Where _umeyama throws, estimateNorm goes on: it logs one error and returns the transform
    // that changes nothing.
    EXPECT_EQ(ReID::estimateNorm(detection, 112), (ReID::Affine() << 1, 0, 0, 0, 1, 0).finished());
    EXPECT_EQ(logger.lines,
              std::vector<std::string>{"[NeuralKit] [E] least squares failed! using default transform but this is "
                                       "probably not a good solution!"});
  }
  ML::setPluginLogger(nullptr);
}

TEST(Drawing, PointsBoxesAndTileOutlinesStayInsideTheImage) {
  const ML::Image::Rect rect{0, 0, 8, 8};
  // Three planes of 64 values, so index 64 + y * 8 + x is green and the first 64 values are red.
  std::vector<float> planes(3 * 64, 0);
  ML::ImageDrawUtil::drawPoints(ML::DataType::F32, planes.data(), {{0.4f, 0.6f}}, {}, {}, rect);
  EXPECT_EQ(planes[64 + 1 * 8 + 1], 255);  // green at (1, 1)
  EXPECT_EQ(planes[0], 0);
  EXPECT_EQ(planes[64 + 2 * 8 + 2], 0);
  std::vector<uint16_t> halves(3 * 64, 0);
  // The point sits on the last pixel, where anything drawn around it to the right or below would
  // leave the image.
  ML::ImageDrawUtil::drawPoints(ML::DataType::F16, halves.data(), {}, {{7, 7}}, {}, rect);
  // 255 is 1.9921875 x 2^7: exponent 7 + 15 = 22 and fraction 0.9921875 x 1024 = 1016, which is
  // 0x5BF8.
  EXPECT_EQ(halves[7 * 8 + 7], 0x5BF8);  // red 255
  EXPECT_THROW(ML::ImageDrawUtil::drawPoints(ML::DataType::U8, halves.data(), {}, {}, {}, rect), ML::Exception);
  auto image = ML::makeOwnedImage({0, 0, 8, 8}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
  // An alpha value unlike anything drawn, to show that the outline writes colour and leaves alpha
  // as it was.
  static_cast<uint8_t*>(image->getData())[3] = 77;
  ML::ImageDrawUtil::drawTileOutline(image, {{}, {}, {0, 0, 4, 4}, {}});
  const auto* bytes = static_cast<const uint8_t*>(image->getData());
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[3], 77);
  // Pixel (2, 2) lies within the 4 x 4 rectangle but not on its edge, so it must stay black.
  EXPECT_EQ(bytes[(2 * 8 + 2) * 4], 0);
  EXPECT_EQ(ML::floatToHalf(1.0f), 0x3C00);
  EXPECT_EQ(ML::halfToFloat(0x5BF8), 255.0f);
  // 65520 is halfway between the largest half, 65504, and the next step, 65536. It rounds up out
  // of range and becomes infinity.
  EXPECT_EQ(ML::floatToHalf(65520.0f), 0x7C00);
}

}  // namespace

namespace {

TEST(FaceHelpers, OvalsBecomeRecordsAndBadKeypointsGiveTheIdentity) {
  const YOLO7::ovalRecord oval{100, 50, 20, 10, 0};
  const auto shape = YOLO7::getOvalShapeJSON(oval);
  ASSERT_EQ(shape.size(), 24u);
  // With the centre at (100, 50) and radii 20 and 10, this comes to about 104.257, and the next
  // value to 50 - 5.139 = 44.861.
  EXPECT_NEAR(shape[0].get<float>(), 100 + 0.41421357f * 0.51390672f * 20, 1e-4);
  EXPECT_NEAR(shape[1].get<float>(), 50 - 0.51390672f * 10, 1e-4);
  EXPECT_EQ(shape[2].get<float>(), 1.0f);
  // The JSON library writes keys in alphabetical order, so bbox, id and oval can be compared as
  // text.
  EXPECT_EQ(YOLO7::getOvalJSON(oval, {1, 2, 3, 4}, 7, "face").dump().substr(0, 34),
            R"({"bbox":[1,2,3,4],"id":7,"oval":{")");
  // A 3-4-5 triangle. The third number is the same in both keypoints.
  EXPECT_FLOAT_EQ(YOLO7::getDistanceBetweenKeypoints({0, 0, 1}, {3, 4, 1}), 5);
  YOLO7::Detection same;
  // Five keypoints in one place have no size or direction to fit, so the identity comes back.
  same.keypoints.assign(5, YOLO7::Keypoint{1, 1, 1});
  EXPECT_TRUE(ReID::estimateNorm(same, 112).isApprox((ReID::Affine() << 1, 0, 0, 0, 1, 0).finished()));
  // Having no keypoints at all is a different matter from bad ones: it throws and does not fall
  // back.
  EXPECT_THROW(ReID::estimateNorm(YOLO7::Detection{}, 112), ML::Exception);
}

TEST(ErrorTexts, WhateverIsThrownGivesItsOwnText) {
  // The text is taken inside the handler, because getCurrentErrorMessage takes no argument and
  // works on the exception being handled at that moment.
  const auto textOf = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return ML::Util::getCurrentErrorMessage();
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(textOf([] { throw std::runtime_error("disk full"); }), "disk full");
  // An empty message stays empty and is not replaced by "Unknown error", which is kept for types
  // that carry no text, such as the int below.
  EXPECT_EQ(textOf([] { throw std::runtime_error(""); }), "");
  EXPECT_EQ(textOf([] { throw std::string("bad tile size"); }), "bad tile size");
  EXPECT_EQ(textOf([] { throw "no backend"; }), "no backend");
  EXPECT_EQ(textOf([] { throw 42; }), "Unknown error");
  EXPECT_EQ(textOf([] { throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::INTERNAL, "a"); }),
            "PLUGIN/INTERNAL: a");
  const ML::Exception host(ML::Exception::PLUGIN, ML::Exception::HOST, "x");
  // getMsg puts the exception's own origin and type before the text it is given, not before the
  // text it was made with.
  EXPECT_EQ(host.getMsg("no file"), "PLUGIN/HOST: no file");
  EXPECT_EQ(std::string(ML::Exception(ML::Exception::BACKEND, ML::Exception::CANCEL, "").originStr()) + "/" +
                ML::Exception(ML::Exception::BACKEND, ML::Exception::MODEL_FILES_MISSING, "").typeStr(),
            "BACKEND/MODEL_FILES_MISSING");
  EXPECT_EQ(ML::Util::getFileLinePrefix("src/Util/ML_Util", 599), "src/Util/ML_Util:599: ");
  // A null file name gives an empty prefix, with the line number dropped as well.
  EXPECT_EQ(ML::Util::getFileLinePrefix(static_cast<const char*>(nullptr), 7), "");
}

}  // namespace
