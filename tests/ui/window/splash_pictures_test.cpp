// The start screen's pictures: finding them, halving and mixing them, and the slideshow between them.
#include "ui/window/splash_pictures.h"

#include <gtest/gtest.h>

#include <tuple>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "ui/window/pane_area.h"
#include "ui/window/start_screen.h"
#include "widgets/dialogs/message.h"
#include "widgets/paint/bitmap.h"

namespace {

/// The text of the check that `run` fails, or empty when it fails none.
template <class Run>
std::string FailedCheck(Run run) {
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  std::string failed;
  try {
    run();
  } catch (const std::runtime_error& error) {
    failed = error.what();
  }
  SetAssertHandler(previous);
  return failed.substr(0, failed.find(" \r"));
}

/// A 24-bit picture whose stored bytes are given row by row from the bottom, blue, green, red.
Dib Picture24(int width, int height, const std::vector<std::vector<uint8_t>>& rows) {
  Dib image(width, height, 24);
  for (int y = 0; y < height; ++y) std::copy(rows[size_t(y)].begin(), rows[size_t(y)].end(), image.Row(y));
  return image;
}

TEST(SplashPicturesTest, TheHeaderIsABitmapFileHeader) {
  const Dib image(3, 2, 24);
  const auto bytes = image.Bytes();
  EXPECT_EQ(image.Stride(), 12);  // 9 bytes padded to 4
  ASSERT_EQ(bytes.size(), 54u + 24u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(bytes[2], 78);   // file size
  EXPECT_EQ(bytes[10], 54);  // pixel offset
  EXPECT_EQ(bytes[14], 40);  // info header size
  EXPECT_EQ(bytes[18], 3);
  EXPECT_EQ(bytes[22], 2);
  EXPECT_EQ(bytes[26], 1);  // planes
  EXPECT_EQ(bytes[28], 24);
}

TEST(SplashPicturesTest, HalvingAveragesEachBlockAndTruncates) {
  // One 2 x 2 block with blue 1, 2, 3, 5: (11) >> 2 = 2; green 255 x 4 = 255; red 0, 0, 0, 3: 0.
  const Dib image = Picture24(2, 2, {{1, 255, 0, 2, 255, 0}, {3, 255, 0, 5, 255, 3}});
  const DibPtr half = HalveDIB(image);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->Width(), 1);
  EXPECT_EQ(half->BitCount(), 24);
  EXPECT_EQ(half->Row(0)[0], 2);
  EXPECT_EQ(half->Row(0)[1], 255);
  EXPECT_EQ(half->Row(0)[2], 0);

  Dib wide(4, 2, 32);
  const DibPtr halfWide = HalveDIB(wide);
  ASSERT_TRUE(halfWide);
  EXPECT_EQ(halfWide->Row(0)[3], 255);  // alpha
  EXPECT_EQ(halfWide->Row(0)[7], 255);

  EXPECT_FALSE(HalveDIB(Dib(3, 2, 24)));  // odd sizes can't be halved
  EXPECT_EQ(FailedCheck([] { HalveDIB(Dib(2, 2, 8)); }), "bitc == 24 || bitc == 32");
}

TEST(SplashPicturesTest, AFadeMixesByWeightInEitherChannelOrder) {
  // From black to white at 128: 255 x 128 >> 8 = 127. From (10, 20, 30) at 0: (x x 255) >> 8, a shade darker.
  const Dib black = Picture24(1, 1, {{0, 0, 0}});
  const Dib white = Picture24(1, 1, {{255, 255, 255}});
  const Dib colour = Picture24(1, 1, {{10, 20, 30}});
  const DibPtr half = MixSplashImages(black, white, 128, false);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->BitCount(), 32);
  EXPECT_EQ(half->Row(0)[0], 127);
  EXPECT_EQ(half->Row(0)[3], 255);
  const DibPtr blueFirst = MixSplashImages(colour, white, 0, false);
  const DibPtr redFirst = MixSplashImages(colour, white, 0, true);
  EXPECT_EQ(std::vector<uint8_t>(blueFirst->Row(0), blueFirst->Row(0) + 3), (std::vector<uint8_t>{9, 19, 29}));
  EXPECT_EQ(std::vector<uint8_t>(redFirst->Row(0), redFirst->Row(0) + 3), (std::vector<uint8_t>{29, 19, 9}));
  EXPECT_FALSE(MixSplashImages(black, Dib(2, 1, 24), 10, false));
  EXPECT_EQ(FailedCheck([&] { MixSplashImages(black, Dib(1, 1, 32), 10, false); }), "bmih0->biBitCount == 24");
}

TEST(SplashPicturesTest, OnlyTheFoldersOwnJpgFilesAreTakenInNameOrder) {
  const TempFolder folder;
  for (const char* name : {"b.jpg", "a1.jpg", "a.jpg", "x.JPG", "notes.txt", "inner/c.jpg"}) folder.Write(name, "x");
  std::vector<std::string> paths;
  AddCustomSplashFolder(folder.Path(), paths);
  AddCustomSplashFolder(folder.File("missing"), paths);
  std::ranges::sort(paths, SplashStemLess);
  EXPECT_EQ(paths, (std::vector<std::string>{folder.File("a.jpg"), folder.File("a1.jpg"), folder.File("b.jpg")}));
}

TEST(SplashPicturesTest, APictureIsStoredFromTheBottomUp) {
  const TempFolder folder;
  // Red above, blue below; the writer keeps 8-bit samples blue, green, red.
  const ImgPtr image = ImgBuffer::Create(16, 16, kDepth8);
  for (int y = 0; y < 16; ++y) {
    std::vector<uint8_t> row(16 * 3);
    for (int x = 0; x < 16; ++x) row[size_t(x) * 3 + (y < 8 ? 2 : 0)] = 255;
    image->PutRow8(0, y, 16, row.data());
  }
  const std::string path = folder.File("picture.jpg");
  ASSERT_TRUE(SaveImageFile(path, *image, "jpg: 100"));
  const DibPtr picture = LoadSplashPicture(path);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 16);
  const uint8_t* top = picture->Row(15);  // the last stored row
  const uint8_t* bottom = picture->Row(0);
  EXPECT_GT(top[2], 200);
  EXPECT_LT(top[0], 60);
  EXPECT_GT(bottom[0], 200);
  EXPECT_LT(bottom[2], 60);
  // A file that is missing or empty gives way to the built-in picture; one that can't be decoded, or decodes only
  // with the decoder's warnings, fails.
  for (const std::string& stand : {folder.File("missing.jpg"), folder.Write("empty.jpg", "")}) {
    const DibPtr builtIn = LoadSplashPicture(stand);
    ASSERT_TRUE(builtIn) << stand;
    EXPECT_EQ(std::tuple(builtIn->Width(), builtIn->Height(), builtIn->BitCount()), std::tuple(3840, 2160, 24));
  }
  EXPECT_FALSE(LoadSplashPicture(folder.Write("text.jpg", "not a picture")));
  const std::optional<std::string> whole = ReadWholeFile(path);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(LoadSplashPicture(folder.Write("cut.jpg", whole->substr(0, whole->size() * 2 / 3))));
}

// A camera's picture tagged as turned a quarter is shown as it is stored, so it keeps the size of the others.
TEST(SplashPicturesTest, APictureTaggedAsTurnedKeepsItsStoredSize) {
  const TempFolder folder;
  const ImgPtr image = ImgBuffer::Create(32, 16, kDepth8);
  const std::string plain = folder.File("plain.jpg");
  ASSERT_TRUE(SaveImageFile(plain, *image, "jpg: 90"));
  std::string bytes = *ReadWholeFile(plain);
  // After the start marker, an EXIF block of one little-endian entry: orientation (0x0112), a short, 6 (turned right).
  const std::string tiff{"II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26};
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  const size_t length = exif.size() + 2;
  bytes.insert(2, std::string{'\xFF', '\xE1', char(length >> 8), char(length & 0xFF)} + exif);
  const std::string turned = folder.Write("turned.jpg", bytes);
  const ImgPtr read = ReadImageFile(turned);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::tuple(read->Width(), read->Height()), std::tuple(16, 32)) << "the tag is there and read";
  const DibPtr picture = LoadSplashPicture(turned);
  ASSERT_TRUE(picture);
  EXPECT_EQ(std::tuple(picture->Width(), picture->Height()), std::tuple(32, 16));
}

// The built-in picture and the logo are opaque and clear where they should be, worked from their designs: the sky's
// top left is its deepest blue, and the logo's corners are clear while the middle of its cross is white.
TEST(SplashPicturesTest, TheBuiltInPictureAndTheLogoAreTheProgramsOwn) {
  // A baseline JPEG: its start-of-frame marker is 0xFFC0, and it gives the screen's size.
  const std::span<const uint8_t> jpeg = BuiltInSplashJpeg();
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 2), (std::vector<uint8_t>{0xFF, 0xD8}));
  bool baseline = false;
  for (size_t at = 2; at + 9 < jpeg.size() && jpeg[at] == 0xFF; at += 2 + size_t(jpeg[at + 2] << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] != 0xC0) continue;
    baseline = true;
    EXPECT_EQ(jpeg[at + 5] << 8 | jpeg[at + 6], 2160);
    EXPECT_EQ(jpeg[at + 7] << 8 | jpeg[at + 8], 3840);
    break;
  }
  EXPECT_TRUE(baseline);
  const DibPtr decoded = DecodeBuiltInSplashPicture();
  ASSERT_TRUE(decoded);
  const Dib& picture = *decoded;
  EXPECT_EQ(std::tuple(picture.Width(), picture.Height(), picture.BitCount()), std::tuple(3840, 2160, 24));
  const uint8_t* topLeft = picture.Row(picture.Height() - 1);
  EXPECT_GT(topLeft[0], topLeft[2]);  // blue over red
  for (const bool twice : {false, true}) {
    const Dib& logo = SplashLogo(twice);
    const int scale = twice ? 2 : 1;
    EXPECT_EQ(std::tuple(logo.Width(), logo.Height(), logo.BitCount()), std::tuple(779 * scale, 135 * scale, 32));
    EXPECT_EQ(logo.Row(0)[3], 0);
    EXPECT_EQ(logo.Row(logo.Height() - 1)[logo.Stride() - 1], 0);
    const uint8_t* cross = logo.Row(logo.Height() - 1 - 67 * scale) + 67 * scale * 4;
    EXPECT_EQ(std::vector<uint8_t>(cross, cross + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
  }
}

// The picture made ahead on its own thread is the one the start screen would decode itself, byte for byte; later
// pictures are decoded afresh.
TEST(SplashPicturesTest, ThePictureMadeAheadIsTheDecodedOne) {
  PrepareStartScreenPictures();
  const DibPtr ahead = DecodeBuiltInSplashPicture();
  const DibPtr afresh = DecodeBuiltInSplashPicture();
  ASSERT_TRUE(ahead && afresh);
  EXPECT_NE(ahead.get(), afresh.get());
  EXPECT_TRUE(std::ranges::equal(ahead->Bytes(), afresh->Bytes()));
}

class SplashShowTest : public AppTest {
 protected:
  /// A solid picture in the user's "Custom Splash" folder.
  void AddPicture(const std::string& name, int width, int height, uint8_t blue) {
    const ImgPtr image = ImgBuffer::Create(width, height, kDepth8);
    std::vector<uint8_t> row(size_t(width) * 3, 0);
    for (int x = 0; x < width; ++x) row[size_t(x) * 3] = blue;
    for (int y = 0; y < height; ++y) image->PutRow8(0, y, width, row.data());
    const std::string folder = MakePath(ApplicationFolder(), "Custom Splash");
    CreateDirectories(folder);
    ASSERT_TRUE(SaveImageFile(MakePath(folder, name), *image, "jpg: 100"));
  }
  Splasher* FreshSplash() {
    PaneArea* area = PaneArea::Of(scene());
    if (!area) return nullptr;
    area->Rebuild();
    return Widget::Find<Splasher>(area->Panes().at(0).window);
  }
};

TEST_F(SplashShowTest, WithoutPicturesTheBuiltInOneShowsAndTheFolderIsMade) {
  Splasher* splash = FreshSplash();
  ASSERT_TRUE(splash);
  EXPECT_FALSE(splash->HasCustomPictures());
  EXPECT_EQ(splash->PictureCount(), 1);
  EXPECT_EQ(splash->SlidesLeft(), 0);
  // Drawn with OpenGL: the half-size picture below 2200 points, the shown picture being the decoded one itself.
  ASSERT_TRUE(splash->DrawsWithOpenGL());
  EXPECT_FALSE(splash->HiRes());
  ASSERT_TRUE(splash->ShownDib());
  EXPECT_EQ(splash->ShownDib()->Width(), 1920);
  EXPECT_EQ(splash->ShownDib()->Height(), 1080);
  EXPECT_FALSE(splash->OwnsShownDib());
  EXPECT_TRUE(IsDirectory(MakePath(ApplicationFolder(), "Custom Splash")));
}

TEST_F(SplashShowTest, TheButtonsStandInAColumnRightOfTheLogo) {
  Splasher* splash = FreshSplash();
  ASSERT_TRUE(splash);
  ASSERT_EQ(splash->Unit(), 20) << "worked at interface scale 1";
  splash->SetGeometry({1000, 700}, Widget::kKeep);
  splash->Layout();
  ASSERT_GE(splash->Items().size(), 3u);
  // Half of 1000 is less than the logo's 779 points, so the column is min(1000 - 500 - 40, 600) = 460 wide.
  const MvRect expected[] = {{530, 10, 676, 30}, {686, 10, 832, 30}, {842, 10, 988, 30}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(splash->Items()[size_t(i)].rect, expected[i]) << i;
}

TEST_F(SplashShowTest, ItemBoxesLetThePictureThroughAndAFrameRunsRoundTheScreen) {
  AddPicture("a.jpg", 800, 600, 0);
  Splasher* splash = FreshSplash();
  ASSERT_TRUE(splash && !splash->Items().empty());
  InvalidateRect(splash->window);
  drive::Settle();
  drive::Screenshot(splash->window, "start_screen");
  const Splasher::SplashItem button = splash->Items().front();
  const COLORREF inside = drive::PixelAt(splash->window, {button.rect.left + 2, button.rect.top + 2});
  // Half the grey (192) of the boxes over a user's own picture, here black.
  EXPECT_NEAR(GetRValue(inside), 96, 3);
  EXPECT_NEAR(GetGValue(inside), 96, 3);
  EXPECT_NEAR(GetBValue(inside), 96, 3);
  const COLORREF frame = drive::PixelAt(splash->window, {0, 0});
  const uint32_t grid = PrefColor(UiColor::View3DGridLines);
  EXPECT_EQ(frame & 0xFFFFFF, grid & 0xFFFFFF);
  // Under the pointer the box is less see-through: 0.75 of 192.
  drive::MouseMove(splash->window, {button.rect.left + 4, button.rect.top + 4});
  drive::Settle();
  const COLORREF hovered = drive::PixelAt(splash->window, {button.rect.left + 2, button.rect.top + 2});
  EXPECT_NEAR(GetRValue(hovered), 144, 3);
  drive::MouseMove(splash->window, {2, 2});
  drive::Settle();
  // Return hides the boxes: the black picture shows there.
  SendMessage(splash->window, WM_KEYDOWN, VK_RETURN, 0);
  drive::Settle();
  const COLORREF hidden = drive::PixelAt(splash->window, {button.rect.left + 2, button.rect.top + 2});
  EXPECT_LT(GetRValue(hidden) + GetGValue(hidden) + GetBValue(hidden), 12);
  SendMessage(splash->window, WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(SplashShowTest, PicturesFadeFromOneToTheNextAndWrap) {
  AddPicture("second.jpg", 64, 32, 40);
  AddPicture("first.jpg", 64, 32, 200);
  Splasher* splash = FreshSplash();
  ASSERT_TRUE(splash);
  ASSERT_EQ(splash->PictureCount(), 2);
  EXPECT_TRUE(splash->CustomPaths()[0].ends_with("first.jpg"));
  ASSERT_TRUE(splash->ShownDib());
  EXPECT_EQ(splash->ShownDib()->Width(), 32);
  // A paint has the next one decoded; then a slide starts a fade, which ends after its two seconds.
  splash->Invalidate();
  drive::Settle();
  splash->OnSlideTimer();
  EXPECT_TRUE(splash->Fading());
  EXPECT_EQ(splash->SlidesLeft(), Splasher::kSlideCount - 1);
  // Halfway the mix is its own, 32-bit and red first: blue (200 x 127 + 40 x 128) >> 8 = 119.
  splash->SetFadeElapsed(std::chrono::milliseconds(Splasher::kFadeMilliseconds / 2));
  splash->UpdateShownImage();
  ASSERT_TRUE(splash->ShownDib() && splash->OwnsShownDib());
  ASSERT_EQ(splash->ShownDib()->BitCount(), 32);
  const uint8_t* mixed = splash->ShownDib()->Row(8) + 16 * 4;
  EXPECT_NEAR(mixed[2], 119, 3);
  EXPECT_NEAR(mixed[0], 0, 3);
  EXPECT_EQ(mixed[3], 255);
  splash->SetFadeElapsed(std::chrono::milliseconds(Splasher::kFadeMilliseconds));
  splash->OnFadeTimer();
  EXPECT_FALSE(splash->Fading());
  EXPECT_EQ(splash->Current(), 1);
  EXPECT_EQ(splash->Next(), 0);
  drive::Screenshot(nullptr, "start_screen_picture");
  // Space stops the slideshow and starts it again.
  RECT area{};
  GetClientRect(splash->window, &area);
  drive::Click(splash->window, {area.left + 5, area.bottom - 5});  // clear of the buttons
  SendMessage(splash->window, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(splash->SlidesLeft(), 0);
  SendMessage(splash->window, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(splash->SlidesLeft(), Splasher::kSlideCount);
}

// A window of 2200 points or more takes the full-size pictures and the double-density logo, which OpenGL gets with
// red and blue exchanged.
TEST_F(SplashShowTest, AWideScreenDrawsTheFullSizePictureAndTheLargeLogo) {
  AddPicture("a.jpg", 64, 32, 200);
  Splasher* splash = FreshSplash();
  ASSERT_TRUE(splash && splash->DrawsWithOpenGL());
  ASSERT_TRUE(splash->GLLogo());
  EXPECT_EQ(splash->GLLogo()->Width(), kSplashLogoWidth);
  splash->SetGeometry({2400, 700}, Widget::kKeep);
  ASSERT_TRUE(splash->IsVisible());
  EXPECT_TRUE(splash->HiRes());
  ASSERT_TRUE(splash->ShownDib());
  EXPECT_EQ(splash->ShownDib()->Width(), 64);
  ASSERT_TRUE(splash->GLLogo());
  const Dib& logo = *splash->GLLogo();
  ASSERT_EQ(logo.Width(), 2 * kSplashLogoWidth);
  const Dib& own = SplashLogo(true);
  for (const int row : {0, 100, 200}) {
    const uint8_t *swapped = logo.Row(row) + 600 * 4, *original = own.Row(row) + 600 * 4;
    EXPECT_EQ(swapped[0], original[2]);
    EXPECT_EQ(swapped[2], original[0]);
    EXPECT_EQ(swapped[1], original[1]);
    EXPECT_EQ(swapped[3], original[3]);
  }
  InvalidateRect(splash->window);
  drive::Settle();
  drive::Screenshot(nullptr, "start_screen_wide");
}

// A recent project's path that the OpenGL font would show with two missing-character marks has the screen drawn with
// the painter, the slideshow stopped.
TEST_F(SplashShowTest, ARecentPathTheOpenGLFontCannotShowChoosesThePainter) {
  AddPicture("a.jpg", 64, 32, 200);
  AddPicture("b.jpg", 64, 32, 40);
  struct ForgetRecent {
    ~ForgetRecent() { ClearMRUPreset(PREF_MRU); }
  } const forget;
  AddToMRUPreset(PREF_MRU, "/projects/\xe6\x97\xa5\xe6\x9c\xac.mvi");
  Splasher* splash = FreshSplash();
  ASSERT_TRUE(splash);
  EXPECT_FALSE(splash->DrawsWithOpenGL());
  EXPECT_EQ(splash->SlidesLeft(), 0);
  EXPECT_FALSE(splash->ShownDib());
  ASSERT_TRUE(splash->ShownBitmap());
  EXPECT_EQ(splash->ShownBitmap()->Size(), (IPoint{32, 16}));
  InvalidateRect(splash->window);
  drive::Settle();
  drive::Screenshot(nullptr, "start_screen_painter");
  const COLORREF frame = drive::PixelAt(splash->window, {0, 0});
  EXPECT_EQ(frame & 0xFFFFFF, PrefColor(UiColor::View3DGridLines) & 0xFFFFFF);
}

// The logo stands at the top left, half the screen's width when that is less than its own, keeping its shape: on a
// 1000-point screen 500 x 135 x 500 / 779 = 86 points, its cross's middle at 10 + 67 x 500 / 779 = 53.
TEST_F(SplashShowTest, TheLogoStandsAtTheTopLeft) {
  Splasher* splash = FreshSplash();
  ASSERT_TRUE(splash);
  ASSERT_EQ(splash->Unit(), 20) << "worked at interface scale 1";
  splash->SetGeometry({1000, 700}, Widget::kKeep);
  InvalidateRect(splash->window);
  drive::Settle();
  drive::Screenshot(splash->window, "start_screen_logo");
  const COLORREF cross = drive::PixelAt(splash->window, {53, 53});
  EXPECT_GT(GetRValue(cross), 230);
  EXPECT_GT(GetGValue(cross), 230);
  EXPECT_GT(GetBValue(cross), 230);
  const COLORREF below = drive::PixelAt(splash->window, {53, 10 + 86 + 6});
  EXPECT_LT(GetRValue(below), 120);
}

// With the slideshow stopped the next picture is still decoded after a paint, and two pictures whose files are empty
// are both the built-in one, of one size.
TEST_F(SplashShowTest, TheNextPictureIsDecodedAfterAPaintThoughTheSlideshowIsStopped) {
  const std::string folder = MakePath(ApplicationFolder(), "Custom Splash");
  CreateDirectories(folder);
  ASSERT_TRUE(WriteWholeFile(MakePath(folder, "a.jpg"), ""));
  ASSERT_TRUE(WriteWholeFile(MakePath(folder, "b.jpg"), ""));
  Splasher* splash = FreshSplash();
  ASSERT_TRUE(splash);
  ASSERT_EQ(splash->PictureCount(), 2);
  ASSERT_TRUE(splash->PictureLoaded(0));
  SendMessage(splash->window, WM_KEYDOWN, VK_SPACE, 0);
  ASSERT_EQ(splash->SlidesLeft(), 0);
  EXPECT_FALSE(splash->PictureLoaded(1));
  InvalidateRect(splash->window);
  EXPECT_TRUE(drive::WaitUntil([&] { return splash->PictureLoaded(1); }));
  EXPECT_EQ(splash->Next(), 1);
}

TEST_F(SplashShowTest, APictureOfAnotherSizeEndsTheSlideshowWithAMessage) {
  AddPicture("a.jpg", 64, 32, 200);
  AddPicture("b.jpg", 32, 32, 40);
  Splasher* splash = FreshSplash();
  ASSERT_TRUE(splash);
  std::string message;
  std::vector<std::string> captions;
  drive::WhenModal([&] {
    Message* box = Widget::Find<Message>(GetActiveWindow());
    if (!box) return drive::Key(VK_ESCAPE);
    message = box->text;
    captions = box->captions;
    if (!box->buttons.empty()) drive::Click(box->buttons.front()->window);
  });
  splash->LoadSplashImage(1);
  EXPECT_EQ(message, "All custom splash images must be the same size");
  EXPECT_EQ(captions, std::vector<std::string>{"OK"});
  EXPECT_EQ(splash->SlidesLeft(), 0);
  EXPECT_EQ(splash->Next(), 0);
  EXPECT_FALSE(splash->SlideTimerRunning());
  splash->OnSlideTimer();
  EXPECT_FALSE(splash->Fading());
}

}  // namespace

namespace {

// Two characters outside the font's table make a path unreadable in OpenGL text; letters of Windows-1252 and a single
// missing character don't.
TEST(SplashPicturesTest, OnlyAPathWithTwoMissingCharactersNeedsThePainter) {
  struct Case {
    std::vector<std::string> paths;
    bool painter;
  };
  const Case cases[] = {
      {{}, false},
      {{"/home/me/shot.mvi"}, false},
      {{"/home/J\xc3\xa9r\xc3\xb4me/\xc3\xbc"
        "ber.mvi"},
       false},                                                   // é, ô, ü are in the font
      {{"/home/\xe6\x97\xa5/shot.mvi"}, false},                  // one missing character
      {{"/a.mvi", "/home/\xe6\x97\xa5\xe6\x9c\xac.mvi"}, true},  // two, in any entry
      {{"/\xe6\x97\xa5/\xe6\x9c\xac/a.mvi"}, true},              // apart
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplashNeedsPainter(c.paths), c.painter) << (c.paths.empty() ? "" : c.paths.back());
}

// The cover crop in whole pixels, worked by hand: a wider area keeps the image's width and cuts its height, a taller
// one keeps the height; the cut is shared equally, the odd pixel going below or right.
TEST(SplashPicturesTest, TheCoverCropKeepsTheAreasShapeInWholePixels) {
  struct Case {
    int iw, ih, w, h;
    CoverCrop crop;
  };
  for (const Case& c :
       {Case{3840, 2160, 1920, 1080, {0, 0, 3840, 2160}}, Case{3840, 2160, 1000, 1000, {840, 0, 2160, 2160}},
        Case{3840, 2160, 1000, 301, {0, 502, 3840, 1155}}, Case{100, 100, 299, 1001, {35, 0, 29, 100}},
        Case{3840, 2160, 1280, 1024, {570, 0, 2700, 2160}}}) {
    const CoverCrop crop = CoverCropOf(c.iw, c.ih, c.w, c.h);
    EXPECT_EQ(std::tuple(crop.left, crop.top, crop.width, crop.height),
              std::tuple(c.crop.left, c.crop.top, c.crop.width, c.crop.height))
        << c.w << "x" << c.h;
  }
}

}  // namespace
