/*
 * Runs the footage readers, the frame cache, the alpha mattes and the metadata parsers on tiny
 * inputs made on the spot, mostly in temporary folders. The usual path is to write images of one
 * flat grey, open them through a reader and read a sample back, so that the grey tells which file
 * served a frame. Many cases then change or delete files and read again, which separates stored
 * results from fresh ones. Preferences, the shared reader pool, the icons and the last media error
 * belong to the whole process, so the cases that change preferences restore them.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <thread>
#include <tuple>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/alpha_sequence.h"
#include "engine/formats/baff_reader.h"
#include "engine/formats/dng_reader.h"
#include "engine/formats/exif_info.h"
#include "engine/formats/footage_info.h"
#include "engine/formats/ifl_reader.h"
#include "engine/formats/image_file.h"
#include "engine/formats/media_report.h"
#include "engine/formats/movie_output.h"
#include "engine/formats/stills/codec.h"
#include "support/core/media_tools.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/libs/grey_dng.h"

namespace {

// Writes an 8-bit image of one grey and returns its full path. A failed save is recorded without
// ending the test, since a function that returns a value can't use the ASSERT forms.
std::string WriteGrey(const TempFolder& folder, const std::string& name, int grey, int width = 10, int height = 6) {
  const ImgPtr image = ImgBuffer::Create(width, height, kDepth8);
  const std::vector<uint8_t> row(width * 3, uint8_t(grey));
  for (int y = 0; y < height; ++y) image->PutRow8(0, y, width, row.data());
  EXPECT_TRUE(SaveImageFile(folder.File(name), *image));
  return folder.File(name);
}

// Gives -1 when there is no frame, a value no 8-bit sample can have, so a missing frame is never
// taken for a black one. The sample lies at (2, 2), so images must be at least 3 pixels each way.
int GreyOf(Reader& reader, int frame) {
  const ImgPtr image = reader.GetFrame(frame, {});
  return image ? image->GetChannel8(1, 2, 2) : -1;
}

// The file name is set before the open, and a failed open gives null, so callers can assert on the
// pointer itself.
template <class Kind>
std::unique_ptr<Kind> Opened(const std::string& path) {
  auto reader = std::make_unique<Kind>();
  reader->SetFileName(path);
  return reader->Open(path) ? std::move(reader) : nullptr;
}

// Moves the time on by a whole hour, so the change shows even where a file system keeps coarse
// times. The contents stay as they were.
void Touch(const std::string& path) {
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
}

TEST(IFLReader, WalksASequenceToItsFirstGap) {
  const TempFolder folder;
  // Each number is also the grey of its image. Opened at 9, the sequence leaves out 8 before it
  // and stops at the missing 12, which gives 9, 10 and 11.
  for (int number : {8, 9, 10, 11, 13}) WriteGrey(folder, "a." + std::to_string(number) + ".png", number);
  folder.Write("a.9_meta.txt", "timecode\tnote\t\n01\tkept\n02\t\textra\n");
  const auto reader = Opened<IFLReader>(folder.File("a.9.png"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->FrameCount(), 3);
  EXPECT_EQ(reader->FirstFrameNumber(), 9);
  EXPECT_EQ(reader->FileName(), folder.File("a.9.ifl"));
  EXPECT_EQ(GreyOf(*Opened<IFLReader>(reader->FileName()), 2), 11);
  const ImgPtr last = reader->GetFrame(2, {});
  // Two rows serve three frames. The last frame takes timecode 02 from the last row, whose empty
  // note leaves "kept" from the row above, and "extra" has no column heading to go under.
  EXPECT_EQ(last->FindMeta("timecode") + last->FindMeta("note"), "02kept");
  DeleteFile(folder.File("a.10.png"));
  // The deleted image gives no frame, though the reader was opened while it still existed.
  EXPECT_EQ(GreyOf(*reader, 1), -1);
  // Nothing follows 13, so it is a still, and a still answers for a frame number past its end.
  EXPECT_EQ(GreyOf(*Opened<IFLReader>(folder.File("a.13.png")), 5), 13);
}

TEST(IFLReader, FindsMovedImagesAndWarnsOfOtherSizes) {
  const TempFolder folder;
  WriteGrey(folder, "x.png", 1, 600, 400);
  WriteGrey(folder, "y.png", 2);
  // The listed folder does not exist. The images are found by their names beside the list, and
  // once the prompt is answered with Yes the list is rewritten with the paths found.
  const auto reader = Opened<IFLReader>(folder.Write("list.ifl", "; note\n/gone/x.png\n/gone/y.png"));
  ASSERT_TRUE(reader);
  struct Agree : ReaderPrompts {
    Answer Ask(const std::string&, const std::string&, Buttons) override { return Answer::Yes; }
  } prompts;
  std::string name;
  EXPECT_EQ(reader->ConfirmOpen(prompts, name), OpenConfirmation::Proceed);
  EXPECT_EQ(folder.Read("list.ifl"), folder.File("x.png\n") + folder.File("y.png\n"));
  // The second image is only 10 wide, but a frame of the first image's size stands in for it, so
  // the shot keeps one size throughout.
  EXPECT_EQ(reader->GetFrame(1, {})->Width(), 600);
  const ImgPtr icon = ReadImageFile(TestProgramFolder() + "/support/icons/WrongSizeWarning.png");
  // The rectangle is 512 by 96 and centred: (600 - 512) / 2 = 44 at each side and (400 - 96) / 2 =
  // 152 above and below.
  EXPECT_EQ(MakeWarningFrame(icon, 600, 400)->GetRect(), (ImgRect{44, 152, 556, 248}));
  EXPECT_TRUE(reader->FrameSizeDiffers(1));
  // After the survey the list knows that its sizes differ, and writes the directive for it at its
  // head.
  reader->SurveySizes();
  ASSERT_TRUE(reader->WriteList(folder.File("list.ifl")));
  EXPECT_TRUE(folder.Read("list.ifl").starts_with("; PAD\n"));
}

TEST(InterfaceIcons, AreReadOnceAndSharedAndAMissingOneIsLookedForAgain) {
  const std::string folder = GetResourcesFolder() + "/icons";
  // Remembered so that the clean-up removes the icon folder only if this test made it.
  const bool hadFolder = IsDirectory(folder);
  ASSERT_TRUE(CreateDirectories(folder));
  // Icons are kept for the life of the process, so each run of the case in one process looks for a name of its own.
  static int runs = 0;
  const std::string name = "test_icon_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
  const std::string path = folder + "/" + name + ".png";
  // The first lookup fails before the file exists. That failure must not be kept, or the lookup
  // after the save would fail too.
  EXPECT_FALSE(LoadInterfaceIcon(name));
  // Saved with 16 bits and an alpha channel, to show that loading brings an icon to 8 bits and
  // keeps its alpha.
  const ImgPtr drawn = ImgBuffer::Create(4, 3, kDepth16);
  drawn->AllocateAlpha();
  ASSERT_TRUE(SaveImageFile(path, *drawn));
  const ImgPtr found = LoadInterfaceIcon(name);
  // The clean-up comes before the assertions, so a failed one leaves no icon behind.
  DeleteFile(path);
  if (!hadFolder) std::filesystem::remove(folder);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Width(), 4);
  EXPECT_EQ(found->Depth(), kDepth8);
  EXPECT_TRUE(found->HasAlpha());
  EXPECT_EQ(LoadInterfaceIcon(name), found) << "kept, though the file has gone";
}

// A survey of the sizes while frames are being read sees and keeps every size whole (a thread sanitizer build also
// watches the two sides).
TEST(IFLReader, ASurveyDuringReadsKeepsEverySizeWhole) {
  const TempFolder folder;
  std::string list;
  for (int i = 0; i < 8; ++i) {
    // Odd and even images differ in both width and height, so an entry that mixed two sizes would
    // show.
    WriteGrey(folder, "s" + std::to_string(i) + ".png", i, i % 2 ? 30 : 20, i % 2 ? 12 : 10);
    list += folder.File("s" + std::to_string(i) + ".png\n");
  }
  const auto reader = Opened<IFLReader>(folder.Write("list.ifl", list));
  ASSERT_TRUE(reader);
  std::thread reading([&] {
    for (int round = 0; round < 20; ++round)
      for (int frame = 0; frame < 8; ++frame) reader->GetFrame(frame, {});
  });
  for (int round = 0; round < 20; ++round) reader->SurveySizes();
  // The thread uses the reader by reference, so it must end before the entries are checked and the
  // reader goes out of scope.
  reading.join();
  for (int frame = 0; frame < 8; ++frame) {
    const IFLEntry entry = reader->Entry(frame);
    EXPECT_EQ(std::pair(entry.width, entry.height), frame % 2 ? std::pair(30, 12) : std::pair(20, 10)) << frame;
  }
}

TEST(IFLReader, TheFirstImagesStatedRateIsTheShotsWhenItMakesSense) {
  const TempFolder folder;
  const ScopedPref noList(Pref::writeIFL, 0);
  const struct {
    const char* name;
    const char* attribute;
    double rate;
  } cases[] = {{"ntsc.exr", "--attrib:type=rational framesPerSecond 24000/1001", 24000.0 / 1001},
               {"zero.exr", "--attrib:type=rational framesPerSecond 30/0", 0},
               {"backward.exr", "--attrib:type=float framesPerSecond -5", 0}};
  for (const auto& c : cases) {
    RunTool(folder.Path(), std::string("oiiotool --threads 1 --create 4x2 3 ") + c.attribute + " -d half -o " + c.name);
    const auto reader = Opened<IFLReader>(folder.File(c.name));
    ASSERT_TRUE(reader) << c.name;

    EXPECT_DOUBLE_EQ(reader->FrameRate(), c.rate) << c.name;
  }
}

TEST(IFLReader, ListLinesAreTakenAsWrittenCarriageReturnsAndAll) {
  const TempFolder folder;
  IFLReader reader;
  // A directive that ends in a carriage return is a comment; an empty line is a frame.
  ASSERT_TRUE(reader.ParseList(folder.Write("dos.ifl", "; PAD\r\nx.png\r\n\n; RESIZE\ny.png\n")));
  ASSERT_EQ(reader.FrameCount(), 3);
  EXPECT_EQ(reader.FrameFileName(0), "x.png\r");
  EXPECT_EQ(reader.FrameFileName(1), "");
  // An index past the end gives the same empty name as an empty line, so the name alone can't tell
  // the two apart.
  EXPECT_EQ(reader.FrameFileName(3), "");
  ASSERT_TRUE(reader.WriteList(folder.File("back.ifl")));
  // The directive moves to the head of the list, and the comment is not written back.
  EXPECT_EQ(folder.Read("back.ifl"), "; RESIZE\nx.png\r\n\ny.png\n");
  EXPECT_FALSE(reader.ParseList(folder.File("none.ifl")));
}

TEST(ReaderPool, KeepsTheLastThreeUnchangedFiles) {
  const TempFolder folder;
  const ScopedPref noList(Pref::writeIFL, 0);
  ReaderPool pool;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "stale.png"}) {
    auto reader = Opened<IFLReader>(WriteGrey(folder, name, 0));
    reader->SetPool(&pool);
    // The file changes after it was opened and before the reader is given back, so the pool must
    // notice that the reader is out of date.
    if (name[0] == 's') Touch(folder.File(name));
    Reader::Release(std::move(reader));
  }
  // Four good readers went into three places, so d pushed out a, the oldest.
  EXPECT_FALSE(pool.Take(folder.File("a.png")));
  EXPECT_FALSE(pool.Take(folder.File("stale.png")));
  EXPECT_TRUE(pool.Take(folder.File("b.png")));
  // Taking a reader removes it from the pool, so it has one user at a time.
  EXPECT_FALSE(pool.Take(folder.File("b.png")));
}

TEST(ReaderPool, ALaterDepthOfTheDiskCacheEmptiesThePool) {
  const TempFolder folder;
  const ScopedPref noList(Pref::writeIFL, 0);
  // ApplyPreferences is given no pool, so the test has to use the shared one.
  ReaderPool& pool = ReaderPool::Instance();
  // Gives a reader back, applies the depth, and tells whether the reader is still in the pool. The
  // preference is restored on return, but the depth last applied stays in force for the next call.
  const auto pooled = [&](bool eightBit) {
    const ScopedPref depth(Pref::diskCacheIs8Bit, eightBit);
    auto reader = Opened<IFLReader>(WriteGrey(folder, "a.png", 0));
    reader->SetPool(&pool);
    Reader::Release(std::move(reader));
    ApplyPreferences();
    return pool.Take(folder.File("a.png")) != nullptr;
  };
  const bool now = PrefBool(Pref::diskCacheIs8Bit);
  EXPECT_TRUE(pooled(now));
  EXPECT_FALSE(pooled(!now));
  // The previous call left the other depth applied, so going back to the first one is again a
  // change and empties the pool.
  EXPECT_FALSE(pooled(now));

  // A reader that a shot holds across the change was read at the old depth: given back, it is not kept.
  std::shared_ptr<Reader> held = [&] {
    auto reader = Opened<IFLReader>(WriteGrey(folder, "held.png", 0));
    reader->SetPool(&pool);
    return Reader::Share(std::move(reader));
  }();
  {
    const ScopedPref depth(Pref::diskCacheIs8Bit, !now);
    // The change comes while the reader is still held, so emptying the pool can't reach it. It has
    // to be refused when it is given back.
    ApplyPreferences();
    held.reset();
    EXPECT_FALSE(pool.Take(folder.File("held.png")));
  }
  // The preference is already restored here, but the other depth is still applied. Applying once
  // more brings the two back in step for later tests.
  ApplyPreferences();
}

TEST(BAFFReader, ServesStoredFramesUntilTheSourceChanges) {
  const TempFolder folder;
  // Without this a shot of four tiny frames could be too small to get a cache.
  const ScopedPref anySize(Pref::mincacheshot, 0);
  for (int i = 0; i < 4; ++i) WriteGrey(folder, "s" + std::to_string(i) + ".png", 10 + i);
  const std::string list = Opened<IFLReader>(folder.File("s0.png"))->FileName(), file = folder.File("cache/s0.baff");
  // Each call opens the list anew and wraps it, as reopening the shot would, so the result shows
  // what the cache on disk holds.
  const auto cached = [&] { return BAFFReader::WrapSource(Opened<IFLReader>(list), list, folder.File("cache")); };

  ReaderPtr reader = cached();
  ASSERT_EQ(reader->FormatCode(), kReaderDiskCache);
  const ImgPtr outlives = reader->GetFrame(1, {});
  // One frame of four is loaded, 25%, and frames 1 and 2 are the active range, of which one is
  // loaded, 50%.
  EXPECT_EQ(static_cast<BAFFReader&>(*reader).StatusText(1, 2), "0.0 GB (25.0% loaded, 50.0% of the active range)");
  reader.reset();
  // The image must stay readable after its reader has gone, so it can't depend on the reader's
  // lifetime.
  EXPECT_EQ(outlives->GetChannel8(1, 2, 2), 11);
  // The frames follow 8192 bytes of leading data, and each small frame takes a whole block of
  // 4096.
  EXPECT_EQ(FileLength(file), 8192 + 4 * 4096);

  WriteGrey(folder, "s1.png", 50);
  // The cache goes by the list's time, not by the images'. A new s1.png alone still gives the
  // stored 11, and only the touched list brings in 50.
  EXPECT_EQ(GreyOf(*cached(), 1), 11);
  Touch(list);
  EXPECT_EQ(GreyOf(*cached(), 1), 50);
  WriteGrey(folder, "s1.png", 60);
  EXPECT_EQ(GreyOf(*cached(), 1), 50);
  // Opened directly, the cache file serves its stored frames without any source.
  EXPECT_EQ(GreyOf(*Opened<BAFFReader>(file), 1), 50);

  // A damaged or foreign file is refused quietly, as the shot then goes on without the cache.
  ReportReadError("earlier", "kept");
  for (size_t field : {0, 4, 16, 22, 24, 292, 296, 304, 340}) {
    std::string bad = folder.Read("cache/s0.baff");
    // Adding 64 changes the byte whatever it held, so each round damages one place in an otherwise
    // good file.
    bad[field] += 64;
    EXPECT_FALSE(Opened<BAFFReader>(folder.Write("bad.baff", bad))) << field;
  }
  EXPECT_FALSE(Opened<BAFFReader>(folder.Write("short.baff", "Baff")));
  // The earlier error is still the last one, which shows that none of the refusals reported
  // anything.
  EXPECT_EQ(LastMediaError(), "Can't read 'earlier': kept");
  EXPECT_TRUE(BAFFReader::MakeRoom(folder.File("cache"), "", 0));
  EXPECT_FALSE(FileExists(file));
}

// A cache that has no file mapped and no source answers the shape of an HD shot of ten frames, and blank frames.
TEST(BAFFReader, WithoutAFileOrASourceAnswersTheDefaults) {
  const BAFFReader unopened;
  EXPECT_EQ(std::tuple(unopened.Width(), unopened.Height(), unopened.FrameCount(), unopened.FrameRate(),
                       unopened.ImageAspect(), unopened.FirstFrameNumber()),
            std::tuple(1920, 1080, 10, 24.0, 1.7777777777777777, 0));
  // A failed open leaves the same defaults, and a frame asked of it is blank rather than null.
  BAFFReader failed;
  EXPECT_FALSE(failed.Open("/nonexistent/shot.baff"));
  const ImgPtr blank = failed.GetFrame(3, {});
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->Width(), 1920);
  EXPECT_EQ(failed.StatusText(0, 9), "0.0 GB (0.0% loaded)");
}

TEST(AlphaSequence, NamesTheFileOfEachFrame) {
  using Mode = AlphaSequenceMode;
  const TempFolder folder;
  for (const char* name :
       {"shot_alpha.0001.png", "shot_alpha.0003.png", "clip_alpha0001.png", "clip_alpha0002.png",
        "raw_alpha_000123.png", "raw_alpha_000124.png", "cam_0007_alpha.png", "m5.png", "m6.png", "m7.png"})
    WriteGrey(folder, name, 77);
  const struct {
    const char* shot;
    Mode mode;
    std::string named;
    const char *frameFile, *expected;
  } cases[] = {{"shot.0001.exr", Mode::ImageSequence, "", "shot.0001.exr", "shot_alpha.0001.png"},
               {"shot.0001.ifl", Mode::ImageSequence, "", "shot.0009.exr", "shot_alpha.0003.png"},
               {"shot.0001.ifl", Mode::ImageSequence, folder.File("m5.png"), "other6.exr", "m6.png"},
               {"clip.mov", Mode::Movie, "", "clip.mov", "clip_alpha0002.png"},
               {"clip.mov", Mode::Movie, folder.File("m5.png"), "clip.mov", "m6.png"},
               {"raw_000123.dng", Mode::DngSequence, "", "raw_000123.dng", "raw_alpha_000123.png"},
               {"cam_0007.dng", Mode::DngSequence, "", "cam_0007.dng", "cam_0007_alpha.png"}};
  for (const auto& c : cases) {
    const AlphaSequenceLoader loader(folder.File(c.shot), c.mode, c.named);
    EXPECT_EQ(loader.AlphaFileFor(1, folder.File(c.frameFile)), folder.File(c.expected));
    const ImgPtr image = RampImage(10, 6, kDepth8);
    EXPECT_TRUE(loader.Apply(1, folder.File(c.frameFile), *image));
    // The matte's grey becomes the alpha, 77 / 255 or about 0.302, here read at the last pixel of
    // the image.
    EXPECT_NEAR(image->AlphaAt(9, 5), 77 / 255.0, 1e-6);
  }
  EXPECT_EQ(AlphaSequenceLoader(folder.File("none.mov"), Mode::Movie, "").Mode(), Mode::None);
  // The matte is 10 by 6 and the image 4 by 4, so it is refused.
  EXPECT_FALSE(ApplyAlphaFile(folder.File("m5.png"), *RampImage(4, 4, kDepth8)));
}

// Frames past the last alpha file take the highest one numbered above 0; a lone matte numbered 0 is frame 0's only.
TEST(AlphaSequence, ALoneMatteNumberedZeroServesFrameZeroAlone) {
  const TempFolder folder;
  WriteGrey(folder, "solo_alpha0000.png", 77);
  const AlphaSequenceLoader loader(folder.File("solo.mov"), AlphaSequenceMode::Movie, "");
  EXPECT_EQ(loader.Mode(), AlphaSequenceMode::Movie);
  EXPECT_EQ(loader.AlphaFileFor(0, folder.File("solo.mov")), folder.File("solo_alpha0000.png"));
  EXPECT_EQ(loader.AlphaFileFor(3, folder.File("solo.mov")), "");
  WriteGrey(folder, "solo_alpha0002.png", 77);
  EXPECT_EQ(AlphaSequenceLoader(folder.File("solo.mov"), AlphaSequenceMode::Movie, "")
                .AlphaFileFor(3, folder.File("solo.mov")),
            folder.File("solo_alpha0002.png"));
}

TEST(DNGReader, RendersSrgbAndSpansGaps) {
  const TempFolder folder;
  // The shot runs from the opened 0150 to 0152. 0149 comes before it, and A2_0151 has another
  // prefix, so frame 1 is a gap with no file name but still an image.
  for (const char* name : {"A1_0149.dng", "A1_0150.dng", "A2_0151.dng"}) folder.Write(name, GreyDng(3277));
  folder.Write("A1_0152.dng", GreyDng(14027));
  const auto reader = Opened<DNGReader>(folder.File("A1_0150.dng"));
  ASSERT_TRUE(reader) << LastMediaError();
  EXPECT_EQ(reader->FrameCount(), 3);
  EXPECT_EQ(reader->FrameFileName(1), "");
  EXPECT_EQ(reader->GetFrame(1, {})->Width(), 32);
  // 3277 / 65535 is 0.05 in linear light, which the sRGB curve takes to 0.248 or 63 of 255. In the
  // same way 14027 is 0.214, which becomes 0.5 or 128.
  EXPECT_NEAR(GreyOf(*reader, 0), 63, 1);
  EXPECT_NEAR(GreyOf(*reader, 2), 128, 1);
  EXPECT_EQ(reader->GetFrame(2, {})->FindMeta("focal"), "24.5");
  EXPECT_FALSE(ReadImageFile(folder.Write("cut.dng", GreyDng(9).substr(0, 2000))));
}

// A DNG's Copyright holds the photographer's and the editor's notices, each ended by a NUL: both become keys, and
// an empty second part none.
TEST(DNGReader, ExportsBothPartsOfTheCopyright) {
  const TempFolder folder;
  const std::pair<std::string, std::string> cases[] = {
      {std::string("Ann Lee\0Bob Roe\0", 16), "Bob Roe"}, {std::string("Ann Lee\0\0", 9), ""}, {"Ann Lee", ""}};
  for (const auto& [copyright, editor] : cases) {
    const ImgPtr image = ReadImageFile(folder.Write("c.dng", GreyDng(3277, {}, copyright)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->FindMeta("exif_copyright"), "Ann Lee");
    // FindMeta gives an empty text for a missing key too, so HasMeta is needed to tell that no key
    // was written.
    EXPECT_EQ(image->HasMeta("exif_copyright2"), !editor.empty());
    EXPECT_EQ(image->FindMeta("exif_copyright2"), editor);
  }
}

// A DNG's transparency mask (its sub-image of NewSubFileType 4) is the decoded image's alpha; a DNG without one
// has none, and an image asked for without alpha ignores it.
TEST(DNGReader, TheTransparencyMaskIsTheAlpha) {
  const TempFolder folder;
  std::vector<uint8_t> mask(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) mask[y * 32 + x] = uint8_t(x < 16 ? 0 : y * 8);
  const ImgPtr masked = ReadImageFile(folder.Write("masked.dng", GreyDng(3277, mask)), {.wantAlpha = 1});
  ASSERT_TRUE(masked) << LastMediaError();
  ASSERT_TRUE(masked->HasAlpha());
  std::vector<uint8_t> row(32);
  for (int y : {0, 5, 31}) {
    masked->ReadAlphaSpan(0, y, 32, row.data());
    for (int x : {0, 15, 16, 31}) EXPECT_EQ(row[x], mask[y * 32 + x]) << x << ", " << y;
  }
  // The mask is 160 at this pixel, yet the grey is the same 63 as without one: the colour is not
  // multiplied by the alpha.
  EXPECT_NEAR(masked->GetChannel8(1, 20, 20), 63, 1);
  const ImgPtr plain = ReadImageFile(folder.Write("plain.dng", GreyDng(3277)), {.wantAlpha = 1});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->HasAlpha());
  const ImgPtr unasked = ReadImageFile(folder.File("masked.dng"), {});
  ASSERT_TRUE(unasked);
  EXPECT_FALSE(unasked->HasAlpha());
}

// The keys of a DNG's decoding: a rational given as 0 is written, a date and time that is none is not, and the
// date's own text never; the still formats write only numbers that are not 0, and the date as it parses.
TEST(ExifKeys, ADngWritesItsGivenRationalsAndOnlyValidDates) {
  // Builds a little-endian TIFF block by hand: the header points to a directory at 8, its entries
  // start at 10 and take 12 bytes each, and their data lies from 100 on. The resize fills the rest
  // with zeros, which also ends the chain of directories.
  const auto parsed = [](const char* dateTime) {
    stills::ByteSink tiff{.bytes = "II*"};
    tiff.bytes.resize(160);
    tiff.Set32(4, 8);
    // Each row is tag, type, count and offset: the exposure time and the focal length as rationals
    // (type 5), and the original date as 20 bytes of text (type 2).
    const uint32_t entries[][4] = {{33434, 5, 1, 100}, {36867, 2, 20, 120}, {37386, 5, 1, 108}};
    tiff.Set16(8, std::size(entries));
    for (size_t at = 10; const auto& [tag, type, count, value] : entries) {
      // Tag and type are two 16-bit fields side by side. In little-endian order the tag is the low
      // half, so one 32-bit write sets both.
      tiff.Set32(at, tag | type << 16);
      tiff.Set32(at + 4, count);
      tiff.Set32(at + 8, value);
      at += 12;
    }
    tiff.Set32(100, 0), tiff.Set32(104, 1);   // an exposure of 0/1
    tiff.Set32(108, 49), tiff.Set32(112, 2);  // a focal length of 24.5
    // The text has 19 characters, and the zero already in the 20th byte ends it.
    tiff.SetText(120, dateTime, 19);
    ExifInfo exif;
    EXPECT_EQ(exif.ParseTiff(std::span(reinterpret_cast<const uint8_t*>(tiff.bytes.data()), tiff.bytes.size()), 0),
              ExifResult::Parsed);
    return exif;
  };
  const ImgPtr dng = ImgBuffer::Create(4, 4, kDepth8), still = ImgBuffer::Create(4, 4, kDepth8);
  parsed("0000:00:00 00:00:00").ExportDngToImage(*dng);
  parsed("0000:00:00 00:00:00").ExportToImage(*still);
  EXPECT_EQ(dng->FindMeta("exposure"), "0");
  EXPECT_EQ(dng->FindMeta("focal"), "24.5");
  // The block holds no aperture, so no key appears. A value given as 0 and a value not given are
  // thus kept apart.
  EXPECT_FALSE(dng->HasMeta("fnumber"));
  EXPECT_FALSE(dng->HasMeta("shootDate") || dng->HasMeta("shootTime") || dng->HasMeta("exif_date_time_original"));
  EXPECT_FALSE(still->HasMeta("exposure"));
  EXPECT_EQ(still->FindMeta("shootDate"), "0-00-00");
  const ImgPtr dated = ImgBuffer::Create(4, 4, kDepth8);
  parsed("2026:03:23 08:54:06").ExportDngToImage(*dated);
  EXPECT_EQ(dated->FindMeta("shootDate"), "2026-03-23");
  EXPECT_EQ(dated->FindMeta("shootTime"), "08:54:06");
}

// An entry whose data ends exactly at the end of the block lies inside it: the block parses and the text is read; one
// byte short, the block is corrupt.
TEST(ExifKeys, DataEndingAtTheBlocksEndIsRead) {
  stills::ByteSink tiff{.bytes = "II*"};
  // The header takes 8 bytes, the count 2, the one entry 12 and the link to the next directory 4,
  // so the text appended below starts at 26 and ends at 32.
  tiff.bytes.resize(26);
  tiff.Set32(4, 8);
  tiff.Set16(8, 1);
  tiff.Set32(10, 271 | 2 << 16), tiff.Set32(14, 6), tiff.Set32(18, 26);  // Make, 6 ASCII bytes at 26
  tiff.bytes += std::string("Acme\0\0", 6);
  const auto bytes = [](const std::string& block) {
    return std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  };
  ExifInfo exif;
  EXPECT_EQ(exif.ParseTiff(bytes(tiff.bytes), 0), ExifResult::Parsed);
  EXPECT_EQ(exif.make, "Acme");
  // At 31 bytes the entry still claims data up to 32. The missing byte is only a closing NUL, yet
  // the whole block is refused.
  const std::string cut = tiff.bytes.substr(0, tiff.bytes.size() - 1);
  EXPECT_EQ(ExifInfo().ParseTiff(bytes(cut), 0), ExifResult::Corrupt);
}

// Only the copyright's first part is exported, and a tag outside the known ones (50735, a raw camera's serial
// number) is skipped.
TEST(ExifKeys, OnlyTheKnownTagsAreExported) {
  stills::ByteSink tiff{.bytes = "II*"};
  tiff.bytes.resize(80);
  tiff.Set32(4, 8);
  tiff.Set16(8, 2);
  // The count of 8 covers both notices with their NULs, so the parser sees the second one and the
  // export has to leave it out.
  tiff.Set32(10, 33432 | 2 << 16), tiff.Set32(14, 8), tiff.Set32(18, 60);  // Copyright "Ann\0Bob\0"
  tiff.Set32(22, 50735 | 2 << 16), tiff.Set32(26, 4), tiff.Set32(30, 70);  // "S12\0"
  tiff.bytes.replace(60, 8, std::string("Ann\0Bob\0", 8));
  tiff.bytes.replace(70, 4, std::string("S12\0", 4));
  ExifInfo exif;
  ASSERT_EQ(exif.ParseTiff(std::span(reinterpret_cast<const uint8_t*>(tiff.bytes.data()), tiff.bytes.size()), 0),
            ExifResult::Parsed);
  const ImgPtr image = ImgBuffer::Create(4, 4, kDepth8);
  exif.ExportToImage(*image);
  EXPECT_EQ(image->FindMeta("exif_copyright"), "Ann");
  EXPECT_FALSE(image->HasMeta("exif_copyright2"));
  EXPECT_FALSE(image->HasMeta("exif_camera_serial_number"));
}

TEST(FootageInfo, TimecodesAndFrameNumbers) {
  // A semicolon marks drop-frame time, which skips two numbers each minute except every tenth:
  // 00:01:00;02 is 1802 - 2 = 1800, and ten minutes are 18000 - 9 * 2 = 17982. With a colon
  // nothing is skipped. A text with too few fields gives -1.
  const std::pair<const char*, int> cases[] = {{"00:01:00;02", 1800}, {"00:01:00;00", 1799},     {"00:10:00;00", 17982},
                                               {"00:01:00:02", 1802}, {"-01:00:00:00", -108000}, {"12:00", -1}};
  for (const auto& [text, frame] : cases) EXPECT_EQ(TimecodeToFrame(text, 30), frame) << text;
  std::string name = "v2/a.0009.png";
  // The name is changed in place. The number just before the extension is replaced and keeps its
  // four digits, while the 2 in the folder's name stays.
  EXPECT_TRUE(SetFrameNumber(name, 12));
  EXPECT_EQ(name, "v2/a.0012.png");
}

}  // namespace
