// Interface images from in-memory BMP files and from icon files, drawn as they are stored.
#include "widgets/paint/bitmap.h"

#include <string>
#include <vector>

#include "core/image/img_buffer.h"
#include "support/core/damaged_files.h"
#include "toolkit_fixture.h"
#include "widgets/controls/label.h"
#include "widgets/toolkit_host.h"

namespace {

using BitmapTest = ToolkitTest;

void PutLE(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int size) {
  for (int index = 0; index < size; ++index) bytes[offset + size_t(index)] = uint8_t(value >> (8 * index));
}

/// An in-memory BMP file; `rows` are the stored rows from the bottom, with any padding they need.
std::vector<uint8_t> Bmp(int width, int height, int bitCount, const std::vector<std::vector<uint8_t>>& rows = {}) {
  std::vector<uint8_t> bytes(54);
  bytes[0] = 'B', bytes[1] = 'M';
  PutLE(bytes, 10, 54, 4);
  PutLE(bytes, 14, 40, 4);
  PutLE(bytes, 18, uint32_t(width), 4);
  PutLE(bytes, 22, uint32_t(height), 4);
  PutLE(bytes, 26, 1, 2);
  PutLE(bytes, 28, uint32_t(bitCount), 2);
  for (const auto& row : rows) bytes.insert(bytes.end(), row.begin(), row.end());
  if (rows.empty()) bytes.resize(54 + size_t((width * bitCount / 8 + 3) & ~3) * size_t(height));
  PutLE(bytes, 2, uint32_t(bytes.size()), 4);
  return bytes;
}

COLORREF Rgb(int r, int g, int b) { return COLORREF(r | g << 8 | b << 16); }

/// The colours of `image` drawn at its own size at (10, 10) of the host, the top row first.
std::vector<COLORREF> Drawn(Widget* host, const Bitmap& image) {
  auto* view = host->Add<ImageView>(image);
  const IPoint size = image.bitmap ? image.bitmap->Size() : IPoint{};
  view->SetBounds(MvRect::FromSize(10, 10, size.x, size.y));
  drive::Settle();
  std::vector<POINT> points;
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x) points.push_back({10 + x, 10 + y});
  std::vector<COLORREF> colours = drive::PixelsAt(host->window, points);
  delete view;
  return colours;
}

// Rows run bottom up in the file; 24-bit rows are padded to 4 bytes and take the given alpha, 32-bit pixels keep
// their own; blue comes first in the file.
TEST_F(BitmapTest, BmpPixelsDrawInTheirOwnColoursTopRowFirst) {
  const COLORREF background = drive::PixelAt(host->window, {5, 5});
  const auto half = [&](int shift) { return int(background >> shift & 0xFF) / 2; };
  const COLORREF halfBackground = Rgb(half(0), half(8), half(16));
  struct Case {
    const char* name;
    std::vector<uint8_t> bmp;
    int alpha;
    std::vector<COLORREF> expected;
  };
  const Case cases[] = {
      {"24-bit, width 3, rows of 9 bytes padded to 12",
       Bmp(3, 2, 24, {{0, 0, 255, 0, 255, 0, 255, 0, 0, 9, 9, 9}, {255, 255, 255, 0, 0, 0, 30, 20, 10, 9, 9, 9}}),
       255,
       {Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(10, 20, 30), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}},
      {"32-bit with its own alpha", Bmp(2, 1, 32, {{30, 20, 10, 255, 0, 0, 0, 0}}), 255, {Rgb(10, 20, 30), background}},
      {"24-bit, black at the given alpha", Bmp(1, 1, 24, {{0, 0, 0, 0}}), 128, {halfBackground}},
  };
  for (const Case& c : cases) {
    auto image = std::make_shared<AlphaBitmap>();
    image->SetImage(c.bmp, c.alpha);
    const std::vector<COLORREF> colours = Drawn(host, Bitmap(image));
    ASSERT_EQ(colours.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < colours.size(); ++i) {
      for (const int shift : {0, 8, 16})
        EXPECT_NEAR(int(colours[i] >> shift & 0xFF), int(c.expected[i] >> shift & 0xFF), 1) << c.name << " " << i;
    }
  }
}

TEST(BitmapChecks, BmpImagesOfAnotherDepthOrADoubleImageOfAnotherSizeStop) {
  const damage::ChecksThrow checks;
  const auto twice = [](int width, int height) {
    return damage::FailedCheckText([&] {
      AlphaBitmap image;
      image.SetImage(Bmp(3, 2, 24), 255);
      image.SetImage2x(Bmp(width, height, 24), 255);
    });
  };
  EXPECT_EQ(twice(6, 4), "");
  EXPECT_EQ(twice(6, 2), "x2dlen == 4*dlen");
  EXPECT_EQ(twice(12, 2), "x2dlen == 4*dlen") << "as many pixels, but not twice each way";
  const std::string depth = damage::FailedCheckText([] { AlphaBitmap().SetImage(Bmp(2, 2, 16), 255); });
  EXPECT_EQ(depth, "bicnt == 24 || bicnt == 32");
  const std::string overPending = damage::FailedCheckText([] {
    AlphaBitmap image;
    image.SetImage(Bmp(1, 1, 24), 255);
    image.LoadFile("any");
  });
  EXPECT_EQ(overPending, "pend == nullptr");
}

// A file shorter than its header says gives no pixels rather than reading past its end.
TEST(BitmapChecks, ShortBmpDataGivesAnEmptyImage) {
  std::vector<uint8_t> cut = Bmp(4, 4, 32);
  cut.resize(cut.size() - 1);
  for (const std::vector<uint8_t>& bmp : {cut, std::vector<uint8_t>(20)}) {
    AlphaBitmap image;
    image.SetImage(bmp, 255);
    EXPECT_EQ(image.Size(), (IPoint{0, 0}));
    EXPECT_FALSE(Bitmap(std::span<const uint8_t>(bmp)).area.Width());
  }
}

// A strip's cell and cell width are 16-bit numbers: a cell with the sign bit set names none, and the bits above 16
// are not part of either.
TEST(BitmapChecks, AStripCellIsPlacedByItsSixteenBitCellAndWidth) {
  const auto strip = std::make_shared<AlphaBitmap>(IPoint{40, 8}, std::vector<uint8_t>(40 * 8 * 4));
  const struct {
    int cell, width;
    bool empty;
    int left, cellWidth;
  } cases[] = {{3, 8, false, 24, 8}, {0x10002, 8, false, 16, 8}, {1, 0x10008, false, 8, 8},
               {-1, 8, true, 0, 0},  {0x8000, 8, true, 0, 0},    {0x18001, 8, true, 0, 0}};
  for (const auto& c : cases) {
    const Bitmap cell(strip, c.cell, c.width);
    EXPECT_EQ(!cell, c.empty) << c.cell << " " << c.width;
    if (cell) {
      EXPECT_EQ(cell.area, MvRect::FromSize(c.left, 0, c.cellWidth, 8)) << c.cell << " " << c.width;
    }
  }
}

// Icon files carry colour multiplied by alpha (c × a >> 8); an unknown icon leaves the image empty.
TEST_F(BitmapTest, IconFilesAreDrawnWithColourMultipliedByAlpha) {
  const ImgPtr icon = ImgBuffer::Create(2, 1, kDepth8);
  const uint8_t bgr[] = {50, 100, 200, 50, 100, 200}, alpha[] = {255, 128};
  icon->PutRow8(0, 0, 2, bgr);
  icon->AllocateAlpha();
  icon->WriteAlphaSpan(0, 0, 2, alpha);
  // Named icons are kept for the life of the process, so each run of the case in one process draws a name of its own.
  static int runs = 0;
  const std::string name = "badge" + std::to_string(++runs);
  std::vector<std::string> asked;
  TheToolkitHost().findIcon = [&](const std::string& wanted) -> std::shared_ptr<const ImgBuffer> {
    asked.push_back(wanted);
    return wanted == name ? icon : nullptr;
  };
  const Bitmap badge(name), missing(std::string("missing"));
  // An icon that the icon table lacks comes from its file.
  const Bitmap named = IconBitmap(name, 16, Color::FromPacked(PackColor(0, 0, 0)));
  TheToolkitHost().findIcon = {};
  EXPECT_EQ(asked, (std::vector<std::string>{name, "missing", name}));
  EXPECT_FALSE(missing);
  ASSERT_TRUE(badge && named);
  EXPECT_EQ(named.bitmap->Size(), (IPoint{2, 1}));

  const COLORREF background = drive::PixelAt(host->window, {5, 5});
  const std::vector<COLORREF> colours = Drawn(host, badge);
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0] & 0xFFFFFF, Rgb(199, 99, 49));
  // (100, 50, 25) is stored at alpha 128 and blended over the background.
  const auto blended = [&](int stored, int shift) {
    return (stored * 128 + int(background >> shift & 0xFF) * 127) / 255;
  };
  EXPECT_NEAR(int(colours[1] & 0xFF), blended(100, 0), 2);
  EXPECT_NEAR(int(colours[1] >> 8 & 0xFF), blended(50, 8), 2);
  EXPECT_NEAR(int(colours[1] >> 16 & 0xFF), blended(25, 16), 2);
}

}  // namespace
