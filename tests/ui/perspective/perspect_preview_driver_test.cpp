// Preview movies rendered from the Previewer dialog: a slice of frames at a time on the main thread, paced by the
// driver thread, so that the dialog answers while it renders.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/image/img_buffer.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/shot_access.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "support/windows/window_driver.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_preview.h"

namespace {

constexpr int kWidth = 320, kHeight = 180;

class PreviewDriverTest : public AppTest {
 protected:
  /// A solved scene over grey footage with a bright square that moves, `frames` long.
  void MakeShot(int frames) {
    std::string first;
    for (int frame = 0; frame < frames; ++frame) {
      const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
      std::vector<uint8_t> row(kWidth * 3);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const bool square = x / 16 == frame % 20 && y / 16 == 5;
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = square ? 250 : uint8_t(40 + x / 4);
        }
        image->PutRow8(0, y, kWidth, row.data());
      }
      char name[32];
      std::snprintf(name, sizeof name, "grey.%04d.png", frame);
      ASSERT_TRUE(SaveImageFile(folder.File(name), *image));
      if (frame == 0) first = folder.File(name);
    }
    ASSERT_TRUE(OpenShot(scene(), 0, first));
    // As the program does after an open: the working range, which a preview of the current shot covers, becomes the
    // new shot's, in place of the empty scene's ten frames.
    scene().SyncActiveObject();
    ASSERT_EQ(UiState(scene()).playEnd, frames - 1);
    scene().Begin();
    MakeSolvedScene(scene(), {.frames = frames, .trackers = 12});
    scene().Accept("Solved");
    view = std::make_unique<Perspect>(nullptr, scene(), kPerspectPaneA);
    view->LockView(0);
    view->display.showImage = true;
  }

  /// Opens the Previewer for camera 0 with the shot's stored options; `during` runs inside it. The dialog's result.
  bool RunPreviewer(const PreviewOptions& options, const std::function<void(HWND)>& during) {
    StorePreviewOptions(scene(), 0, options);
    drive::WhenShown("Preview Movie", during);
    const bool result = PreviewMovieDialog(*view, 0);
    drive::Settle();
    return result;
  }

  int FramesWritten(const std::string& stem, int most) const {
    int count = 0;
    char name[64];
    for (int frame = 0; frame < most; ++frame) {
      std::snprintf(name, sizeof name, "%s.%04d.png", stem.c_str(), frame);
      count += !folder.Read(name).empty();
    }
    return count;
  }

  void TearDown() override {
    view.reset();
    AppTest::TearDown();
  }

  std::unique_ptr<Perspect> view;
};

TEST_F(PreviewDriverTest, FramesFromTheDialogAreTheSameAsThoseRenderedAtOnce) {
  constexpr int kFrames = 6;
  MakeShot(kFrames);
  for (const int antiAliasing : {1, 4}) {
    SCOPED_TRACE(antiAliasing);
    PreviewOptions options;
    options.antiAliasing = antiAliasing;
    options.openWhenDone = false;
    const std::string stem = "aa" + std::to_string(antiAliasing);
    options.fileName = folder.File(stem + "-at-once.0000.png");
    std::string error;
    ASSERT_TRUE(RenderPreview(*view, 0, options, error)) << error;

    options.fileName = folder.File(stem + "-dialog.0000.png");
    // The dialog renders on after Start, and the driver closes it after the last frame.
    const bool rendered = RunPreviewer(options, [&](HWND dialog) { drive::Click(GetDlgItem(dialog, IDOK)); });
    EXPECT_TRUE(rendered);
    for (int frame = 0; frame < kFrames; ++frame) {
      char a[64], b[64];
      std::snprintf(a, sizeof a, "%s-at-once.%04d.png", stem.c_str(), frame);
      std::snprintf(b, sizeof b, "%s-dialog.%04d.png", stem.c_str(), frame);
      const std::string atOnce = folder.Read(a), fromDialog = folder.Read(b);
      ASSERT_FALSE(atOnce.empty()) << a;
      EXPECT_TRUE(atOnce == fromDialog) << b;
    }
    EXPECT_TRUE(folder.Read(stem + "-dialog.0006.png").empty());
  }
}

// A preview of the current shot covers the scene's working range, and a shot without options of its own opens with
// the last preview's.
TEST_F(PreviewDriverTest, ThePreviewOfTheCurrentShotCoversTheWorkingRangeAndTheNextStartsFromItsOptions) {
  MakeShot(6);
  UiState(scene()).playStart = 2, UiState(scene()).playEnd = 3;
  PreviewOptions options;
  options.antiAliasing = 2, options.showGrid = false, options.openWhenDone = false;
  options.fileName = folder.File("range.0000.png");
  std::string error;
  ASSERT_TRUE(RenderPreview(*view, 0, options, error)) << error;
  int written = 0;
  for (int frame = 0; frame < 6; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "range.%04d.png", frame);
    written += !folder.Read(name).empty();
  }
  EXPECT_EQ(written, 2);
  const PreviewOptions next = LoadPreviewOptions(scene(), 0);
  EXPECT_EQ(next.antiAliasing, 2);
  EXPECT_FALSE(next.showGrid);
  // The file is kept only with the shot, which this render did not store it in.
  EXPECT_TRUE(next.fileName.empty()) << next.fileName;
}

// With Alpha on, what the view doesn't draw on is transparent; without it, the frame is opaque.
TEST_F(PreviewDriverTest, AnAlphaPreviewIsTransparentWhereNothingIsDrawn) {
  MakeShot(1);
  view->display.showImage = false;
  for (const bool alpha : {true, false}) {
    SCOPED_TRACE(alpha);
    PreviewOptions options;
    options.alpha = alpha, options.showGrid = false, options.openWhenDone = false;
    const std::string stem = alpha ? "clear" : "opaque";
    options.fileName = folder.File(stem + ".0000.png");
    std::string error;
    ASSERT_TRUE(RenderPreview(*view, 0, options, error)) << error;
    const ImgPtr frame = ReadImageFile(folder.File(stem + ".0000.png"), {.wantAlpha = 1});
    ASSERT_TRUE(frame);
    uint8_t corner = 0;
    frame->ReadAlphaSpan(0, 0, 1, &corner);
    EXPECT_EQ(corner, alpha ? 0 : 255);
  }
}

TEST_F(PreviewDriverTest, TheDialogAnswersWhileItRendersAndCancelStopsWithinAFrame) {
  // Long enough that a render slowed down by a busy machine can't run to its end before the cancel is clicked: a
  // render that had already ended would take the cancel's click after its last frame, or race the close that follows.
  constexpr int kFrames = 600;
  MakeShot(kFrames);
  PreviewOptions options;
  options.antiAliasing = 7;  // 36 samples a frame: a slice is about one frame long
  options.openWhenDone = false;
  options.fileName = folder.File("cancelled.0000.png");
  int atCancel = -1, posted = 0;
  std::string monitor;
  const bool rendered = RunPreviewer(options, [&](HWND dialog) {
    drive::Click(GetDlgItem(dialog, IDOK));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_PREVIEW_BROWSE)));
    ASSERT_TRUE(drive::WaitUntil([&] { return FramesWritten("cancelled", kFrames) >= 2; }, 120000));
    // Between slices the loop serves whatever else is waiting.
    PostToMainThread([&] { ++posted; });
    ASSERT_TRUE(drive::WaitUntil([&] { return posted > 0; }));
    ASSERT_TRUE(drive::WaitUntil([&] { return GetDlgItemStr(dialog, IDC_PREVIEW_MONITOR).starts_with("Frame "); }));
    monitor = GetDlgItemStr(dialog, IDC_PREVIEW_MONITOR);
    // The click takes effect at the release; the frames written until then are counted.
    drive::Click(GetDlgItem(dialog, IDCANCEL));
    atCancel = FramesWritten("cancelled", kFrames);
  });
  EXPECT_FALSE(rendered);
  ASSERT_GE(atCancel, 2);
  const int written = FramesWritten("cancelled", kFrames);
  EXPECT_LE(written, atCancel + 1);
  EXPECT_LT(written, kFrames) << "the render ended before the cancel";
  EXPECT_TRUE(monitor.ends_with("%)")) << monitor;
}

// Start names no frame before one is rendered: the monitor first reads a frame of the range, here one that does not
// begin at the shot's first frame.
TEST_F(PreviewDriverTest, TheMonitorFirstNamesAFrameOfTheRange) {
  MakeShot(160);
  UiState(scene()).playStart = 40;
  PreviewOptions options;
  options.antiAliasing = 7;  // 36 samples a frame: the render lasts well past the first second
  options.openWhenDone = false;
  options.fileName = folder.File("ranged.0000.png");
  const int offset = Shots(scene()).GetFrameUIOffset(0);
  std::string before, atStart, first;
  RunPreviewer(options, [&](HWND dialog) {
    before = GetDlgItemStr(dialog, IDC_PREVIEW_MONITOR);
    // What the start left is read as it turns the progress bar on, before the loop delivers anything after it: a
    // second on, the first slice's update may already name the frame it works on, and on a busy machine the click's
    // own handling can take that long.
    const HWND progress = GetDlgItem(dialog, IDC_PREVIEW_PROGRESS);
    drive::Watch started([&] {
      if (!IsWindowEnabled(progress)) return false;
      atStart = GetDlgItemStr(dialog, IDC_PREVIEW_MONITOR);
      return true;
    });
    drive::Click(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(started.WaitUntilSeen());
    ASSERT_TRUE(drive::WaitUntil(
        [&] { return !IsWindow(dialog) || (first = GetDlgItemStr(dialog, IDC_PREVIEW_MONITOR)) != before; }, 120000));
    if (IsWindow(dialog)) drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(atStart, before);
  int frame = -1;
  ASSERT_EQ(std::sscanf(first.c_str(), "Frame %d", &frame), 1) << first;
  EXPECT_GE(frame, offset + 40) << first;
  EXPECT_LE(frame, offset + 159) << first;
}

TEST_F(PreviewDriverTest, RenderingErrorsAreShownAndEndThePreviewAsAFailure) {
  MakeShot(3);
  PreviewOptions options;
  options.openWhenDone = false;
  std::vector<std::string> shown;
  const auto answer = [&] {
    shown.push_back(drive::MessageBoxText());
    drive::PressMessageBoxButton("OK");
  };
  // Without a file name Start is refused and stays available.
  bool startAgain = false;
  EXPECT_FALSE(RunPreviewer(options, [&](HWND dialog) {
    drive::WhenModal(answer);
    drive::Click(GetDlgItem(dialog, IDOK));
    startAgain = IsWindowEnabled(GetDlgItem(dialog, IDOK));
    EndDialog(dialog, 0);
  }));
  EXPECT_TRUE(startAgain);
  // A frame that can't be written ends the render, says which, and the dialog ends as a failure.
  options.fileName = folder.File("no such folder/frames.0000.png");
  EXPECT_FALSE(RunPreviewer(options, [&](HWND dialog) {
    drive::WhenModal(answer);
    drive::Click(GetDlgItem(dialog, IDOK));
  }));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "No file name present");
  EXPECT_TRUE(shown[1].starts_with("ERROR: Couldn't write frame 0 to ")) << shown[1];
}

TEST_F(PreviewDriverTest, WithoutInteractionThePreviewerStartsAtOnceAndLogsItsErrors) {
  MakeShot(3);
  PreviewOptions options;
  options.fileName = folder.File("no such folder/frames.0000.png");
  StorePreviewOptions(scene(), 0, options);
  bool boxShown = false;
  drive::WhenShown("Previewer", [&](HWND) {
    boxShown = true;
    drive::PressMessageBoxButton("OK");
  });
  EXPECT_FALSE(PreviewMovieDialog(*view, 0, true, false));
  FlushLog();
  const std::string log = ReadWholeFile(GetLogFilePath()).value_or("");
  EXPECT_NE(log.find("ERROR: Preview movie: ERROR: Couldn't write frame 0 to "), std::string::npos);

  options.fileName = folder.File("script.0000.png");
  StorePreviewOptions(scene(), 0, options);
  EXPECT_TRUE(PreviewMovieDialog(*view, 0, true, false));
  drive::Settle();
  EXPECT_FALSE(boxShown);
  EXPECT_EQ(FramesWritten("script", 4), 3);
}

}  // namespace
