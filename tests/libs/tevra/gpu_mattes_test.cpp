// The matte toolbox against C versions of its kernels, the rendering of matte layers into cached masks, the common
// backend and the dump writers, on the processor's OpenCL driver.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

#include "camera_reference.h"
#include "gpu_fixture.h"
#include "kyrrel/image/image_io.h"
#include "test_host.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/gpu_dumps.h"
#include "tevra/opencl/structure_buffers.h"

namespace {

using tevra_test::Backend;
using tevra_test::ProcessorContext;
using tevra_test::RandomBytes;

GPU::IMatteUtils& Mattes() { return *Backend().matteUtils(); }

/// A device mask of the window holding `bytes`, row after row.
GPU::IMaskPtr MaskOf(const Kyr_ImageWindow& window, const std::vector<uint8_t>& bytes) {
  // The window must hold as many bytes as the vector, because the write below takes its length
  // from the vector and not from the mask.
  GPU::IMaskPtr mask = Mattes().createMask(window);
  // CL_TRUE makes the write blocking, so the bytes are already on the device when this returns and
  // a temporary vector may be passed.
  EXPECT_EQ(clEnqueueWriteBuffer(ProcessorContext()->queue(), mask->handle(), CL_TRUE, 0, bytes.size(), bytes.data(), 0,
                                 nullptr, nullptr),
            CL_SUCCESS);
  return mask;
}

// Reads a device mask back as one packed run of count() bytes. When there is nothing to download
// it returns an empty vector, so a comparison with expected pixels fails instead of dereferencing
// a null image.
std::vector<uint8_t> BytesOf(const GPU::IMask& mask) {
  const Dlm::KyrImagePtr image = Mattes().download(mask);
  if (!image) return {};
  return std::vector<uint8_t>(image->pix_data, image->pix_data + mask.count());
}

// Half-open test in image coordinates: the first column and row belong to the window, c0 + width
// and r0 + height do not. The sizes are cast to int so that windows with a negative origin compare
// as signed numbers.
bool Inside(const Kyr_ImageWindow& w, int x, int y) {
  return x >= w.c0 && y >= w.r0 && x < w.c0 + int(w.width) && y < w.r0 + int(w.height);
}

TEST(TevraGpuMatteUtils, LogicalOperationsCopiesAndFillsAgreeWithTheirCVersion) {
  // B covers only part of A.
  const Kyr_ImageWindow aw{2, 3, 9, 7}, bw{5, 1, 8, 6};
  // The sizes follow from the windows, 9 x 7 = 63 and 8 x 6 = 48. A spans columns 2 to 10 and rows
  // 3 to 9, B columns 5 to 12 and rows 1 to 6, so they share columns 5 to 10 and rows 3 to 6.
  const std::vector<uint8_t> a = RandomBytes(63, 1, 70), b = RandomBytes(48, 2, 60);
  // Computes the result in A's window. Outside B the second operand counts as zero: AND clears the
  // pixel there, while OR and subtraction leave it as it was.
  const auto expected = [&](GPU::CL_Logical_Operation op) {
    std::vector<uint8_t> out = a;
    for (int y = 0; y < int(aw.height); ++y)
      for (int x = 0; x < int(aw.width); ++x) {
        // The two masks have different origins, so a pixel goes from A's local position to image
        // coordinates and from there to B's local position. Local (3, 0) in A is image (5, 3),
        // which is column 0, row 2 of B.
        const int gx = x + aw.c0, gy = y + aw.r0;
        uint8_t& v = out[y * aw.width + x];
        if (!Inside(bw, gx, gy)) {
          if (op == GPU::CL_LOGICAL_AND) v = 0;
          continue;
        }
        const uint8_t w = b[(gy - bw.r0) * bw.width + (gx - bw.c0)];
        // Subtraction saturates at zero: 10 - 200 must give 0, where plain byte arithmetic would
        // wrap round to 66.
        v = op == GPU::CL_LOGICAL_SUBTRACT ? (v > w ? v - w : 0)
            : op == GPU::CL_LOGICAL_OR     ? std::max(v, w)
                                           : std::min(v, w);
      }
    return out;
  };
  const GPU::IMaskPtr B = MaskOf(bw, b);
  GPU::IMaskPtr A = MaskOf(aw, a);
  Mattes().subtract(*A, *B);
  EXPECT_EQ(BytesOf(*A), expected(GPU::CL_LOGICAL_SUBTRACT));
  // The operations write their result into the first mask, so A is uploaded afresh before the next
  // one.
  A = MaskOf(aw, a);
  Mattes().logicalOR(*A, *B);
  EXPECT_EQ(BytesOf(*A), expected(GPU::CL_LOGICAL_OR));
  A = MaskOf(aw, a);
  Mattes().logicalAND(*A, *B);
  EXPECT_EQ(BytesOf(*A), expected(GPU::CL_LOGICAL_AND));

  A = MaskOf(aw, a);
  Mattes().logicalNOT(*A);
  std::vector<uint8_t> inverted = a;
  for (uint8_t& v : inverted) v = uint8_t(255 - v);
  EXPECT_EQ(BytesOf(*A), inverted);

  // A copy writes only where the windows overlap and hands over the stored count.
  GPU::IMaskPtr target = MaskOf(bw, b);
  A = MaskOf(aw, a);
  // The count is set by hand, not taken from the pixels, so finding 17 on the target shows that
  // copy() passed the stored number on.
  A->setNonZeroCount(17);
  Mattes().copy(*A, *target);
  // Starts from the target's own bytes, since pixels outside A's window have to survive the copy.
  std::vector<uint8_t> copied = b;
  for (int y = 0; y < int(bw.height); ++y)
    for (int x = 0; x < int(bw.width); ++x)
      if (Inside(aw, x + bw.c0, y + bw.r0))
        copied[y * bw.width + x] = a[(y + bw.r0 - aw.r0) * aw.width + (x + bw.c0 - aw.c0)];
  EXPECT_EQ(BytesOf(*target), copied);
  EXPECT_EQ(target->nonZeroCount(), 17u);
  const GPU::IMaskPtr twin = Mattes().clone(*A);
  EXPECT_EQ(twin->window().c0, aw.c0);
  EXPECT_EQ(BytesOf(*twin), a);

  Mattes().fill(*target, 9);
  EXPECT_EQ(BytesOf(*target), std::vector<uint8_t>(48, 9));
  Mattes().clear(*target);
  EXPECT_EQ(Mattes().countNonZero(*target), 0u);
  // A must still hold its original bytes here, as copy() and clone() merely read from it.
  EXPECT_EQ(Mattes().countNonZero(*A), size_t(std::count_if(a.begin(), a.end(), [](uint8_t v) { return v != 0; })));
}

TEST(TevraGpuMatteUtils, DilationIsABoxFilterClippedAtTheEdges) {
  const Kyr_ImageWindow w{0, 0, 13, 9};
  const std::vector<uint8_t> bytes = RandomBytes(13 * 9, 3, 20);
  // A positive step takes the maximum of the neighbourhood, a negative one the minimum, and zero
  // leaves the mask unchanged. The box is 2 * |steps| + 1 pixels wide, so -2 erodes with a 5 x 5
  // box.
  for (int steps : {0, 1, -2, 3}) {
    GPU::IMaskPtr mask = MaskOf(w, bytes);
    Mattes().dilate(*mask, steps);
    std::vector<uint8_t> expected = bytes;
    const int h = std::abs(steps);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) {
        uint8_t v = bytes[y * 13 + x];
        // Neighbours beyond the edge are left out, not read as zero. At x = 0 with h = 2 the
        // columns run from 0 to 2, so an erosion does not eat into the mask from its border.
        // Values come from the untouched input, never from pixels already filtered.
        for (int r = std::max(y - h, 0); r <= std::min(y + h, 8); ++r)
          for (int c = std::max(x - h, 0); c <= std::min(x + h, 12); ++c)
            v = steps > 0 ? std::max(v, bytes[r * 13 + c]) : std::min(v, bytes[r * 13 + c]);
        expected[y * 13 + x] = v;
      }
    EXPECT_EQ(BytesOf(*mask), expected) << steps;
  }
}

TEST(TevraGpuMatteUtils, TheActiveSubwindowBoundsTheSetPixelsInImageCoordinates) {
  std::vector<uint8_t> one(40 * 30, 0);
  // The set pixel is column 3, row 5 of the mask. With the window's origin at (10, 20) the box has
  // to start at (13, 25).
  one[5 * 40 + 3] = 255;
  const Kyr_ImageWindow box = Mattes().activeSubwindow(*MaskOf({10, 20, 40, 30}, one));
  EXPECT_EQ(box.c0, 13);
  EXPECT_EQ(box.r0, 25);
  EXPECT_EQ(box.width, 1u);
  EXPECT_EQ(box.height, 1u);

  // A sparse mask over many work groups, against the bounding box in C.
  const Kyr_ImageWindow w{-4, 7, 97, 61};
  std::vector<uint8_t> sparse(97 * 61, 0);
  // The pairs are column and row. The extremes come from different pixels: columns 12 and 90 from
  // the first two, rows 3 and 58 from the second and third. The value 1 checks that any non-zero
  // byte counts as set.
  for (auto [x, y] : {std::pair{12, 50}, {90, 3}, {40, 58}, {33, 9}}) sparse[y * 97 + x] = 1;
  const Kyr_ImageWindow found = Mattes().activeSubwindow(*MaskOf(w, sparse));
  EXPECT_EQ(found.c0, 12 - 4);
  EXPECT_EQ(found.r0, 3 + 7);
  // Both end columns belong to the box, hence the + 1: 90 - 12 + 1 = 79 columns, and likewise 58 -
  // 3 + 1 = 56 rows.
  EXPECT_EQ(found.width, 90u - 12 + 1);
  EXPECT_EQ(found.height, 58u - 3 + 1);

  const Kyr_ImageWindow single = Mattes().activeSubwindow(*MaskOf({2, 2, 1, 1}, {200}));
  EXPECT_EQ(single.c0, 2);
  EXPECT_EQ(single.width, 1u);
  // Nothing set: an empty window at the mask's place.
  EXPECT_EQ(Mattes().activeSubwindow(*MaskOf({6, 8, 5, 5}, std::vector<uint8_t>(25, 0))).width, 0u);
}

// Any type other than KYR_RADIAL_DISTORTION_1 gives a linear camera, and k1 is then ignored.
Kyr_Camera Camera(int type, double k1 = 0) {
  Kyr_Camera camera{};
  if (type == KYR_RADIAL_DISTORTION_1) {
    kyr_camera_build_radial_distortion_1(&camera, 1.0, 40, 42, 16, 12, k1);
  } else {
    kyr_camera_build_linear(&camera, 1.0, 40, 42, 16, 12);
  }
  return camera;
}

TEST(TevraGpuMatteUtils, WarpsTakeTheNearestSourcePixelThroughTheCamerasAndTheHomography) {
  // The destination reaches past the source on all sides, columns 1 to 26 against 4 to 23 and rows
  // 1 to 20 against 2 to 17, so pixels without a source are covered too.
  const Kyr_ImageWindow sw{4, 2, 20, 16}, dw{1, 1, 26, 20};
  const std::vector<uint8_t> src = RandomBytes(20 * 16, 4, 80);
  const GPU::IMaskPtr source = MaskOf(sw, src);
  const Kyr_Camera linear = Camera(KYR_LINEAR_CAMERA), radial = Camera(KYR_RADIAL_DISTORTION_1, 0.05);
  const Kyr_Matrix33_f H{1.05f, 0.02f, 0.03f, -0.01f, 0.97f, -0.02f, 0.0f, 0.001f, 1.0f};
  struct Case {
    const Kyr_Camera *from, *to;
    const Kyr_Matrix33_f* H;
  } cases[] = {{&linear, &linear, &H}, {&radial, &linear, nullptr}, {&linear, &radial, &H}};
  // The cases cover a warp with a homography alone, one that removes distortion without a
  // homography, and one that adds distortion together with a homography.
  for (const Case& c : cases) {
    // The destination starts at 7 so that a pixel the warp leaves unwritten shows up. Those that
    // map outside the source must become 0, not keep their old value.
    GPU::IMaskPtr dest = MaskOf(dw, std::vector<uint8_t>(26 * 20, 7));
    Mattes().warp(*source, *c.from, *dest, *c.to, c.H);
    ProcessorContext()->finish();
    const GPU::CL::CL_Camera_f f = GPU::CL::toDevice(*c.from), t = GPU::CL::toDevice(*c.to);
    GPU::CL::CL_Matrix33_f m{};
    if (c.H) m = GPU::CL::toDevice(Kyr_Matrix33{H.xx, H.xy, H.xz, H.yx, H.yy, H.yz, H.zx, H.zy, H.zz});
    std::vector<uint8_t> expected(26 * 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 26; ++x) {
        // The mapping runs backwards, from a destination pixel to its place in the source, so each
        // destination pixel gets one value. Positions are image coordinates, which is why the
        // origin of dw is added here and that of sw is taken off below.
        const auto p = tevra_test::Transfer(f, t, c.H ? &m : nullptr, {float(x + dw.c0), float(y + dw.r0), t.zh});
        // The window test comes after rounding: a position of 3.6 becomes column 4, the first one
        // of the source, while 3.4 becomes 3 and yields 0.
        const int kx = int(std::round(p[0])), ky = int(std::round(p[1]));
        expected[y * 26 + x] = Inside(sw, kx, ky) ? src[(ky - sw.r0) * 20 + (kx - sw.c0)] : 0;
      }
    EXPECT_EQ(BytesOf(*dest), expected);
  }
}

TEST(TevraGpuMatteUtils, MasksMoveBetweenHostImagesAndTheDevice) {
  // Three rows of five pixels with a row stride of 8 bytes, so each row ends in three bytes that
  // must not reach the mask.
  Kyr_Image* image = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 3, 5, 8, 1, nullptr, 0, nullptr, 0);
  Dlm::KyrImagePtr owned(image, {});
  std::vector<uint8_t> packed;
  // Pixel (r, c) holds 10 * r + c, which makes a misplaced one easy to recognise. Row 2, column 4
  // is 24; it lies at byte 20 of the image but at byte 14 of the packed copy.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) packed.push_back(image->pix_data[r * 8 + c] = uint8_t(10 * r + c));
  const GPU::IMaskPtr uploaded = Mattes().upload(*image);
  EXPECT_EQ(BytesOf(*uploaded), packed);
  const GPU::IMaskPtr host = Mattes().toHostMask(*uploaded);
  EXPECT_FALSE(Mattes().download(*host));  // a host mask has nothing to download
  // Comparing 3 * 5 = 15 bytes in one run also requires that the host mask stores its rows without
  // the padding of the source image.
  EXPECT_EQ(std::memcmp(static_cast<GPU::MaskCLCPP&>(*host).image()->pix_data, packed.data(), 15), 0);
  EXPECT_EQ(BytesOf(*Mattes().toDeviceMask(*host)), packed);
  // Each way takes only its own kind: a device mask's handle is no address of pixels.
  EXPECT_THROW(Mattes().toDeviceMask(*uploaded), std::bad_cast);
  EXPECT_THROW(Mattes().toHostMask(*host), std::bad_cast);
  // An image larger than its window is refused, not written past the mask.
  EXPECT_THROW(Mattes().upload(*image, Kyr_ImageWindow{0, 0, 2, 2}), GPU::CLException);
  EXPECT_TRUE(Mattes().isValid(uploaded));
  EXPECT_FALSE(Mattes().isValid(nullptr));
}

// Rendering fakes: a provider with foreground mattes, a renderer that draws a rectangle per provider and counts
// its calls, and one cache for every provider.
struct Provider : ZT::MatteProvider {
  Provider(std::string n, Kyr_ImageWindow r) : label(std::move(n)), rect(r) {}
  // Depends on the scale and the length of the label, not on `state`. Changing `state` therefore
  // alters the digest below but leaves this value as it was.
  uint64_t proxyScaleValue(int32_t scale, const Prm::Context&) const override { return uint64_t(scale) + label.size(); }
  std::string name() const override { return label; }
  bool isActive(const Prm::Context&) const override { return active; }
  // Takes in the label and `state`. `rect`, `active` and `foreground` are left out, so a change to
  // one of them does not show in the digest.
  void addToDigest(Dlm::HashSHA1& digest, const Prm::Context&, int, ZT::TrackCache*) const override {
    digest.addData(label.data(), label.size());
    digest.addData(&state, sizeof state);
  }
  // A visitor returns true to stop the walk.
  void forEachForeground(const std::function<bool(const ZT::MatteProvider&)>& visit) const override {
    for (const Provider* f : foreground)
      if (visit(*f)) return;
  }
  bool rendersAsMask() const override { return false; }
  std::string label;
  Kyr_ImageWindow rect;
  bool active = true;
  int state = 0;
  // Not owned: the providers listed here must outlive this one.
  std::vector<const Provider*> foreground;
};

struct Renderer : GPU::IMatteRenderer {
  std::shared_ptr<ZT::RenderedMatte> render(const ZT::MatteProvider& provider, const Prm::Context&, bool, int options,
                                            const Kyr_ImageWindow& window, GPU::IMatteUtils&,
                                            const GPU::IMatteCachesPtr&, ZT::TrackCache*, bool) override {
    // Counted before the check for an empty rectangle, so a render that yields nothing counts as a
    // call as well.
    ++calls;
    lastOptions = options;
    // The cast is unchecked: this renderer may be given nothing but the Provider type above.
    const Kyr_ImageWindow rect = static_cast<const Provider&>(provider).rect;
    if (rect.width == 0) return nullptr;
    // The image is drawn when the callback runs, which may be after render() has returned.
    // Capturing by value keeps copies of the rectangle and the window, though `window` came in as
    // a reference.
    return std::make_shared<ZT::RenderedMatte>([=] {
      Kyr_Image* image = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, window.height, window.width,
                                            window.width, 1, nullptr, 0, nullptr, 0);
      for (uint32_t y = 0; y < window.height; ++y)
        for (uint32_t x = 0; x < window.width; ++x)
          image->pix_data[y * window.width + x] = Inside(rect, x + window.c0, y + window.r0) ? 255 : 0;
      return Dlm::KyrImagePtr(image, {});
    });
  }
  GPU::IMaskPtr renderMask(const ZT::MatteProvider&, const Prm::Context&, bool, const Kyr_ImageWindow&,
                           GPU::IMatteUtils&, const GPU::IMatteCachesPtr&, ZT::TrackCache*) override {
    return nullptr;
  }
  int calls = 0, lastOptions = 0;
};

struct Caches : GPU::IMatteCaches {
  GPU::MatteCache* cacheFor(const ZT::MatteProvider&) override { return &cache; }
  GPU::MatteCache cache;
};

TEST(TevraGpuMatteRendering, MattesAreRenderedOnceWhileNothingThatShapesThemChanges) {
  // The hand covers 6 x 6 = 36 pixels and lies wholly inside the board's 12 x 10 = 120, so cutting
  // it out leaves 84. The cup's zero width makes the renderer return null.
  Provider hand("Hand", {4, 4, 6, 6}), cup("Cup", {0, 0, 0, 0}), board("Board", {2, 2, 12, 10});
  // The sleeve overlaps the board, so subtracting it by mistake would change the result.
  Provider sleeve("Sleeve", {8, 3, 10, 4});
  sleeve.active = false;
  board.foreground = {&hand, &sleeve};
  Renderer renderer;
  auto caches = std::make_shared<Caches>();
  const Prm::Context context{12.0, 0, 1};
  const Kyr_ImageWindow window{0, 0, 16, 12};

  const GPU::IMaskPtr first =
      Mattes().renderBinaryMatte(hand, context, false, false, window, renderer, caches, nullptr, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->nonZeroCount(), 36u);
  EXPECT_EQ(renderer.lastOptions, 0x60);
  // Compares pointers: the second request has to hand back the same mask object, not an equal one.
  EXPECT_EQ(Mattes().renderBinaryMatte(hand, context, false, false, window, renderer, caches, nullptr, false), first);
  EXPECT_EQ(renderer.calls, 1);
  // A window one pixel wider, or a changed provider, renders again under the same key.
  Mattes().renderBinaryMatte(hand, context, false, false, {0, 0, 17, 12}, renderer, caches, nullptr, false);
  EXPECT_EQ(renderer.calls, 2);
  // `state` goes into the digest, which is how the cached mask is recognised as out of date.
  hand.state = 1;
  Mattes().renderBinaryMatte(hand, context, false, false, {0, 0, 17, 12}, renderer, caches, nullptr, true);
  EXPECT_EQ(renderer.lastOptions, 0x62);
  EXPECT_EQ(renderer.calls, 3);

  // The board with its foreground taken out: the active hand is subtracted, the inactive sleeve is not.
  const GPU::IMaskPtr cut =
      Mattes().renderBinaryMatte(board, context, true, false, window, renderer, caches, nullptr, false);
  ASSERT_TRUE(cut);
  const std::vector<uint8_t> bytes = BytesOf(*cut);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(bytes[y * 16 + x], Inside(board.rect, x, y) && !Inside(hand.rect, x, y) ? 255 : 0) << x << "," << y;
  // The count must describe the mask after the subtraction, not the board as it was first drawn.
  EXPECT_EQ(cut->nonZeroCount(), 120u - 36u);
  // The board alone stays cached whole.
  const GPU::IMaskPtr alone =
      Mattes().renderBinaryMatte(board, context, false, false, window, renderer, caches, nullptr, false);
  // Would be 84 if the foreground had been subtracted from the cached mask itself.
  EXPECT_EQ(alone->nonZeroCount(), 120u);

  // Nothing rendered: no mask, and no foreground matte is drawn for it.
  cup.foreground = {&hand};
  // The one further call is the cup's own render; drawing the hand as well would make it two.
  const int before = renderer.calls;
  EXPECT_FALSE(Mattes().renderBinaryMatte(cup, context, true, false, window, renderer, caches, nullptr, false));
  EXPECT_EQ(renderer.calls, before + 1);
  // An invalid proxy scale is refused before anything is drawn.
  EXPECT_THROW(
      Mattes().renderBinaryMatte(hand, Prm::Context{1.0, 0, 3}, false, false, window, renderer, caches, nullptr, false),
      ZT_OperationFailed);
}

TEST(TevraGpuBackend, EachBackendHoldsItsOwnToolboxesAndAnEmptyOneNone) {
  // Without a context the toolbox getters return null, whereas asking for the device name throws.
  const GPU::CommonBackendCL empty(nullptr);
  EXPECT_FALSE(empty.matteUtils() || empty.imageUtils() || empty.bufferUtils() || empty.imageProc());
  EXPECT_THROW(empty.deviceName(), GPU::Exception);
  // Built on the same context as the shared backend, so the differing pointers show that toolboxes
  // belong to the backend and not to the context.
  const GPU::CommonBackendCL second(ProcessorContext());
  EXPECT_NE(second.matteUtils(), Backend().matteUtils());
  EXPECT_NE(second.imageProc(), Backend().imageProc());
  EXPECT_EQ(second.deviceName(), ProcessorContext()->deviceName());
  EXPECT_EQ(second.kernelFolder(), ":/GPU/Common/CL");
}

TEST(TevraGpuDumps, BuffersAreWrittenWholeOrScatteredToTheirListedPixels) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tevra_gpu_dumps_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Has to be set before the dumper is built, which finds its output folder through this variable.
  const tevra_test::ScopedEnv dumping("TEVRA_TEST_GPU_DUMP", folder.string());
  const Dlm::ImageDumper dumper("TEVRA_TEST_GPU_DUMP", true);
  ASSERT_TRUE(dumper.enabled());

  // 100 float2 values scattered over a 20 x 10 window.
  std::vector<float> values(200);
  std::vector<int32_t> indices(100);
  // Value i is the pair (i + 1, -i) and goes to pixel 199 - 2 * i: the first to pixel 199, the
  // last to pixel 1. The + 1 keeps the red channel of a listed pixel from being zero, so it
  // differs from one never written.
  for (int i = 0; i < 100; ++i) values[2 * i] = float(i + 1), values[2 * i + 1] = -float(i), indices[i] = 199 - 2 * i;
  const GPU::CLBufferPtr buffer = tevra_test::UploadBuffer(values, GPU::CL_TYPE_FLOAT2);
  const Kyr_ImageWindow window{0, 0, 20, 10};
  GPU::dumpBufferWindow(dumper, "scatter", *buffer, window, window, 0, &indices);
  Kyr_Image* read = kyr_read_tiff_image((folder / "scatter.tif").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->width, 20u);
  ASSERT_EQ(read->height, 10u);
  ASSERT_EQ(read->type, uint32_t(KYR_FLOAT));
  ASSERT_EQ(read->format, uint32_t(KYR_FORMAT_RGB));  // two channels are shown as red and green
  // Rows are written bottom first; odd pixel numbers are listed, even ones stay zero.
  for (int p = 0; p < 200; ++p) {
    // Pixel 25 is column 5 of row 1 in the window and is therefore found in row 8 of the file,
    // three floats per pixel.
    const float* rgb = reinterpret_cast<const float*>(kyr_image_row(read, 9 - p / 20)) + 3 * (p % 20);
    // Inverts the index formula: pixel 25 gives i = 87 and so expects 88 and -87. For even pixels
    // the division truncates, but i is not used for them.
    const int i = (199 - p) / 2;
    EXPECT_EQ(rgb[0], p % 2 ? float(i + 1) : 0.0f) << p;
    EXPECT_EQ(rgb[1], p % 2 ? -float(i) : 0.0f) << p;
  }
  kyr_image_free_va(read, nullptr);

  // A disabled dumper never touches the device; nothing is written for a buffer it cannot show.
  const Dlm::ImageDumper off("TEVRA_TEST_GPU_DUMP_UNSET", true);
  GPU::dumpBufferWindow(off, "nothing", *buffer, window, window, 0, &indices);
  EXPECT_FALSE(std::filesystem::exists(folder / "nothing.tif"));
  // 20 * 10 * 8 floats make 400 float4 elements, twice the 200 pixels of the window, and no index
  // list says where they belong.
  const GPU::CLBufferPtr wide = tevra_test::UploadBuffer(std::vector<float>(20 * 10 * 8), GPU::CL_TYPE_FLOAT4);
  GPU::dumpBufferWindow(dumper, "toomany", *wide, window, window, 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "toomany.tif"));
  std::filesystem::remove_all(folder);
}

}  // namespace
