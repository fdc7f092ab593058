// The preprocessor's window at its first size and at full-HD size: every page's texts fit, the page fills the space
// beside the preview, and the controls that would collide in a small window give way.
#include <gtest/gtest.h>

#include "core/platform/dialog.h"
#include "core/platform/ids/window_control_ids.h"
#include "prep_fixture.h"

namespace {

using PrepLayout = PrepFixture;

constexpr const char* kTabNames[] = {"rez",  "filtering", "color",  "cropping", "stabilize",
                                     "lens", "advlens",   "adjust", "output",   "roi"};

TEST_F(PrepLayout, EveryPageFitsAtTheFirstSizeAndAtFullHD) {
  RunPreprocessor([&](PrepUI& prep) {
    struct Size {
      const char* name;
      int width, height;
    };
    RECT first;
    GetWindowRect(prep.holder, &first);
    const Size sizes[] = {{"default", first.right - first.left, first.bottom - first.top}, {"1920x1080", 1920, 1080}};
    for (const Size& size : sizes) {
      SCOPED_TRACE(size.name);
      MoveWindow(prep.holder, 0, 0, size.width, size.height);
      drive::Settle();
      for (int tab = 0; tab < kPrepTabCount; ++tab) {
        SCOPED_TRACE(kTabNames[tab]);
        ChooseTab(prep, tab);
        drive::Screenshot(prep.holder, std::string("prep_") + size.name + "_" + kTabNames[tab]);
        EXPECT_EQ(FindClippedTexts(prep.controls), std::vector<std::string>{});
        // The page lies between the tabs' left edge and the preview.
        const RECT page = GetRectInParent(prep.page), view = GetRectInParent(prep.view->window);
        EXPECT_EQ(page.top, view.top);
        EXPECT_EQ(page.right, view.left);
        EXPECT_TRUE(IsWindowVisible(prep.page));
      }
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(prep.controls, IDC_PREP_ADDCKL)));
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(prep.controls, IDC_PREP_MANAGER)));
    }
    // Squeezed, the check-line buttons give way rather than overlap the prepset buttons.
    MoveWindow(prep.holder, 0, 0, 700, 300);
    drive::Settle();
    const RECT manager = GetRectInParent(GetDlgItem(prep.controls, IDC_PREP_MANAGER));
    const RECT add = GetRectInParent(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    EXPECT_EQ(IsWindowVisible(GetDlgItem(prep.controls, IDC_PREP_ADDCKL)), add.bottom < manager.top - 4);
  });
}

}  // namespace

namespace {

using PrepWithoutFootage = AppTest;

TEST_F(PrepWithoutFootage, AShotWithoutFootageOpensWithEveryPage) {
  SetShotLength(10);
  bool ran = false;
  drive::WhenShown("Image Preprocessor", [&](HWND) {
    PrepUI* prep = OpenPrepUI();
    ASSERT_TRUE(prep);
    auto* tabs = Widget::Find<Tabber>(prep->controls, IDC_PREP_TABBED);
    for (int tab = 0; tab < kPrepTabCount; ++tab) {
      const MvRect rect = tabs->TabRect(tab);
      drive::Click(tabs->window, POINT{int(rect.left + rect.Width() / 2), int(rect.top + rect.Height() / 2)});
      drive::Settle();
      EXPECT_EQ(prep->pageIndex, tab);
    }
    drive::Click(GetDlgItem(prep->controls, IDC_PB_TOEND));
    EXPECT_EQ(prep->FrameSpinnerValue(), 9);
    ran = true;
    PostMessage(prep->controls, WM_COMMAND, IDOK);
  });
  Send(IDM_SHOT_IMGPREP);
  ASSERT_TRUE(drive::WaitUntil([&] { return ran && !OpenPrepUI(); }, 20000));
}

}  // namespace
