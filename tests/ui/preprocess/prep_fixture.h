// The application with a small rendered shot, and the image preprocessor opened on it from the Shot menu.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/base/files.h"
#include "core/image/img_buffer.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/preprocess/prep_pipeline.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/preprocess/prep_image_view.h"
#include "ui/preprocess/prep_ui.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/tabber.h"

class PrepFixture : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    synth::ShotOptions options;
    options.width = 96;
    options.height = 54;
    options.frames = 3;
    options.move = synth::Move::HandHeld;
    ASSERT_TRUE(CreateDirectories(folder.Path() + "/in"));
    ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path() + "/in")));
    drive::Settle();
  }

  /// Opens the preprocessor from the Shot menu, runs `inside` while it shows, then presses OK or Cancel.
  void RunPreprocessor(const std::function<void(PrepUI&)>& inside, bool ok = true) {
    bool ran = false;
    drive::WhenShown("Image Preprocessor", [&](HWND) {
      PrepUI* prep = OpenPrepUI();
      ASSERT_NE(prep, nullptr);
      drive::Settle();
      inside(*prep);
      ran = true;
      PostMessage(prep->controls, WM_COMMAND, ok ? IDOK : IDCANCEL);
    });
    Send(IDM_SHOT_IMGPREP);
    ASSERT_TRUE(drive::WaitUntil([&] { return ran && !OpenPrepUI(); }, 20000));
    drive::Settle();
  }

  /// Clicks a tab as the user would.
  static void ChooseTab(PrepUI& prep, int tab) {
    auto* tabs = Widget::Find<Tabber>(prep.controls, IDC_PREP_TABBED);
    const MvRect rect = tabs->TabRect(tab);
    drive::Click(tabs->window, POINT{int(rect.left + rect.Width() / 2), int(rect.top + rect.Height() / 2)});
    drive::Settle();
  }

  /// As if typed into a spinner of the current page (or of the dialog).
  static void Enter(HWND window, int id, double value) {
    SendMessage(GetDlgItem(window, id), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
    drive::Settle();
  }

  /// The frame as the preview now shows it. The view paints when the display asks it to, which on a busy machine
  /// can come later than a few turns of the event loop, so this waits for the paint.
  static std::shared_ptr<const ImgBuffer> Shown(PrepUI& prep) {
    prep.view->DropImage();
    UpdateWindow(prep.view->window);
    drive::WaitUntil([&] { return prep.view->CachedImage() != nullptr; }, 20000);
    drive::Settle();
    return prep.view->CachedImage();
  }

  /// The engine's own answer for the shot as the scene now holds it.
  std::shared_ptr<const ImgBuffer> Direct() {
    const int frame = scene().CurrentFrame();
    return PreprocessImage(scene(), 0, frame, GetShotCache(scene(), 0).ReadFrame(frame, false), false);
  }

  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  /// Whether two images hold the same pixels, compared as 8-bit colour.
  static bool SamePixels(const ImgBuffer* a, const ImgBuffer* b) {
    if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height()) return false;
    std::vector<uint8_t> ra(3 * a->Width()), rb(3 * b->Width());
    for (int y = 0; y < a->Height(); ++y) {
      a->GetRow8(0, y, a->Width(), ra.data());
      b->GetRow8(0, y, b->Width(), rb.data());
      if (ra != rb) return false;
    }
    return true;
  }
};
