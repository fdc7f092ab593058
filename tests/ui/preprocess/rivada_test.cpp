// The Rivada editor in the real window: a curve drawn with the mouse gives the same colour table as the same points
// set directly and from a script, its histograms count what the frame holds, and the command port knows whether the
// preprocessor is open.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "app/listener/listener_server.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/local_socket.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/prefs/prefs.h"
#include "engine/color/color_grade.h"
#include "engine/color/color_map_manager.h"
#include "engine/color/shot_color.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_settings.h"
#include "prep_fixture.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "script/objects/scene_interp.h"
#include "support/script/run_tessel.h"
#include "ui/preprocess/rivada.h"
#include "ui/window/key_map.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/tooltip.h"

namespace {

using RivadaTest = PrepFixture;

POINT At(const Rivada& editor, double input, double output) {
  return POINT{int(std::lround(editor.CurveToScreenX(input))), int(std::lround(editor.Y(output)))};
}

TEST_F(RivadaTest, ACurveDrawnInTheViewGivesTheTableOfTheSamePointsSetDirectlyOrByAScript) {
  const std::string drawn = folder.Path() + "/drawn.cube", set = folder.Path() + "/set.cube",
                    scripted = folder.Path() + "/scripted.cube";
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    drive::Screenshot(prep.holder, "preprocessor_with_rivada");
    const int steps = scene().UndoCount();
    drive::Drag(editor.window, At(editor, 0.5, 0.5), At(editor, 0.5, 0.75));
    drive::Settle();
    EXPECT_EQ(scene().UndoCount(), steps + 1);
    EXPECT_EQ(LastStep(), "Add control point");
    EXPECT_TRUE(scene().Get<int>(SHOT, 0, SHOT_PREKURVEENA) & 1);
    const std::vector<MvPoint> points = GetCurvePoints(scene(), 0, 0, 0);
    int added = -1;
    for (int i = 0; i < int(points.size()); ++i)
      if (std::abs(points[i].x - 0.5) < 0.02) added = i;
    ASSERT_GE(added, 0);
    EXPECT_NEAR(points[added].y, 0.75, 0.02);
    ASSERT_TRUE(WriteRivadaCube(GetShotKurves(scene(), 0, 0), 8, drawn));

    drive::Click(GetDlgItem(prep.controls, IDC_PREP_UNDO));
    EXPECT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), points.size() - 1);
    scene().Begin();
    InsertCurvePoint(scene(), 0, 0, added);
    SetCurvePointKey(scene(), 0, 0, added, 0, points[added]);
    scene().Put(scene().Get<int>(SHOT, 0, SHOT_PREKURVEENA) | 1, SHOT, 0, SHOT_PREKURVEENA);
    scene().Accept("direct");
    ASSERT_TRUE(WriteRivadaCube(GetShotKurves(scene(), 0, 0), 8, set));

    // The same point set by a script, whose control points count from 1.
    scene().Undo();
    ASSERT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), points.size() - 1);
    scene().Begin();
    {
      SceneInterp interp(&scene());
      const std::string script = StringPrintf("k = Shot[1].kurve[1] k.InsertCP(%d) k.SetCP(%d, Point(%.17g, %.17g))",
                                              added + 1, added + 1, points[added].x, points[added].y);
      EXPECT_EQ(RunTessel(interp, script), "") << script;
    }
    scene().Put(scene().Get<int>(SHOT, 0, SHOT_PREKURVEENA) | 1, SHOT, 0, SHOT_PREKURVEENA);
    scene().Accept("scripted");
    ASSERT_TRUE(WriteRivadaCube(GetShotKurves(scene(), 0, 0), 8, scripted));
  });
  EXPECT_EQ(ReadWholeFile(drawn), ReadWholeFile(set));
  EXPECT_EQ(ReadWholeFile(drawn), ReadWholeFile(scripted));
}

TEST_F(RivadaTest, TheInputHistogramsCountTheFrameBeforeTheCurves) {
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    editor.histMode = kHistInput;
    editor.kernel = 0;
    editor.clipSpikes = false;
    editor.ComputeHistograms();
    InvalidateRect(prep.rivada);
    drive::Settle();
    drive::Screenshot(prep.rivada, "rivada_histograms");

    // Counted here pixel by pixel, apart from the code under test.
    const int frame = scene().CurrentFrame();
    FetchRequest request(scene(), 0, frame, FULL_STAGE);
    request.rivadaFlags = 0;
    const ImgPtr image =
        PreprocessWithRequest(request, GetShotCache(scene(), 0).ReadFrame(frame, false), false, kPassBeforeRivada);
    ASSERT_TRUE(image);
    std::array<std::vector<int32_t>, 4> expected;
    for (auto& counts : expected) counts.assign(256, 0);
    std::vector<uint8_t> row(3 * image->Width());
    for (int y = 0; y < image->Height(); ++y) {
      image->GetRow8(0, y, image->Width(), row.data());
      for (int x = 0; x < image->Width(); ++x) {
        const int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
        ++expected[0][(r + 2 * g + b) / 4];
        ++expected[1][r];
        ++expected[2][g];
        ++expected[3][b];
      }
    }
    for (int c = 0; c < 4; ++c) EXPECT_EQ(editor.histograms[c].counts, expected[c]) << c;
    EXPECT_EQ(editor.histograms[4].peak, 0);
  });
}

// 8-bit rows are blue, green, red: a red image fills the top bin of the red histogram alone.
TEST(KurveHistogramTest, AnEightBitImageIsCountedByItsOwnChannels) {
  const ImgPtr image = ImgBuffer::Create(4, 2, kDepth8);
  const std::vector<uint8_t> red = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255};
  for (int y = 0; y < 2; ++y) image->PutRow8(0, y, 4, red.data());
  std::array<KurveHistogram, 4> histograms;
  ComputeKurveHistograms(*image, 0, 1, 256, histograms);
  EXPECT_EQ(histograms[1].counts[255], 8);
  EXPECT_EQ(histograms[2].counts[0], 8);
  EXPECT_EQ(histograms[3].counts[0], 8);
  EXPECT_EQ(histograms[0].counts[255 / 4], 8);
}

TEST(KurveHistogramTest, SmoothingKeepsTheEndsAndALoneSpikeIsClipped) {
  KurveHistogram histogram;
  histogram.Reset(0, 1, 32);
  histogram.counts[0] = 10;
  histogram.counts[16] = 1000;
  histogram.counts[31] = 10;
  histogram.peak = 1000;
  KurveHistogram smoothed;
  smoothed.Reset(0, 1, 32);
  smoothed.counts = histogram.counts;
  smoothed.Smooth(3);
  EXPECT_EQ(smoothed.counts[0], 10);
  EXPECT_EQ(smoothed.counts[31], 10);
  EXPECT_LT(smoothed.counts[16], 1000);
  EXPECT_GT(smoothed.counts[15], 0);
  // Nothing else of note lies far from the spike: it is cut to 1.2 times what lies beyond.
  histogram.ClipSpike(0);
  EXPECT_EQ(histogram.peak, 12);
  EXPECT_EQ(histogram.counts[16], 12);
  EXPECT_EQ(histogram.counts[0], 10);
}

/// A command-port client on a thread of its own, while the main thread runs the dialog.
std::string AskPort(const std::string& line) {
  std::string reply;
  std::atomic<bool> done = false;
  std::thread client([&] {
    const int socket = ConnectToLoopback(CommandListener::CurrentPort());
    timeval limit{20, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SendAll(socket, CommandListener::CurrentPin() + "\n" + line + "\n");
    std::string pending;
    while (pending.find("\r\n") == std::string::npos) {
      char buffer[256];
      const long received = ReceiveBytes(socket, buffer, sizeof buffer);
      if (received <= 0) break;
      pending.append(buffer, size_t(received));
    }
    CloseSocket(socket);
    reply = pending.substr(0, pending.find("\r\n"));
    done = true;
  });
  EXPECT_TRUE(drive::WaitUntil([&] { return done.load(); }, 30000));
  client.join();
  return reply;
}

TEST_F(RivadaTest, TheCommandPortSeesThePreprocessorAndReloadsIt) {
  EXPECT_EQ(AskPort("ISIMGPREPOPEN RELOADIMGPREP DEPTH"), "0 0 ");
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabFiltering);
    // A script changes the shot; RELOADIMGPREP makes the page show it.
    scene().Begin();
    scene().Track(SHOT, 0, SHOT_PREBLUR).SetKey(0, 4);
    scene().Accept("from a script");
    EXPECT_EQ(AskPort("ISIMGPREPOPEN RELOADIMGPREP DEPTH"), "1 0 ");
    drive::Settle();
    EXPECT_EQ(Spinner::Find(prep.page, IDC_PREP_BLURSPN)->Value(), 4);
  });
  EXPECT_EQ(AskPort("ISIMGPREPOPEN"), "0 ");
}

}  // namespace

namespace {

// A copy over another channel takes the edit channel's points and switches the target on; the edit channel named
// as its own target or source is left as it is but switched on, in a step of the command's name.
TEST_F(RivadaTest, CopyingACurveSwitchesOnTheChannelItLandsOnEvenTheEditChannel) {
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    scene().Begin();
    const int last = int(GetCurvePoints(scene(), 0, 0, 0).size()) - 1;
    InsertCurvePoint(scene(), 0, 0, last);
    SetCurvePointKey(scene(), 0, 0, last, 0, {0.4, 0.6});
    scene().Put(0, SHOT, 0, SHOT_PREKURVEENA);
    scene().Accept("direct");
    const std::vector<MvPoint> luma = GetCurvePoints(scene(), 0, 0, 0);
    struct Case {
      int editChannel, command;
      const char* step;
      int enables;
    };
    for (const Case& c : {Case{0, IDM_KURVE_COPYTO_R, "Copy to  R", 2}, Case{0, IDM_KURVE_COPYTO_Y, "Copy to Y", 3},
                          Case{2, IDM_KURVE_COPYFROM_G, "Copy from G", 7}}) {
      editor.editChannel = c.editChannel;
      SendMessage(editor.window, WM_COMMAND, c.command, 0);
      drive::Settle();
      EXPECT_EQ(LastStep(), c.step);
      EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_PREKURVEENA), c.enables) << c.step;
    }
    EXPECT_EQ(GetCurvePoints(scene(), 0, 0, 0), luma);
    EXPECT_EQ(GetCurvePoints(scene(), 0, 1, 0), luma);
  });
}

TEST_F(RivadaTest, DraggingOnePointTwiceIsOneStepAndARightClickDeletesIt) {
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    drive::Drag(editor.window, At(editor, 0.5, 0.5), At(editor, 0.5, 0.6));
    drive::Settle();
    const int steps = scene().UndoCount();
    const std::vector<MvPoint> added = GetCurvePoints(scene(), 0, 0, 0);
    int point = -1;
    for (int i = 0; i < int(added.size()); ++i)
      if (std::abs(added[i].x - 0.5) < 0.02) point = i;
    ASSERT_GE(point, 0);
    drive::Drag(editor.window, At(editor, added[point].x, added[point].y), At(editor, 0.55, 0.7));
    drive::Drag(editor.window, At(editor, 0.55, 0.7), At(editor, 0.6, 0.8));
    drive::Settle();
    EXPECT_EQ(scene().UndoCount(), steps + 1);
    EXPECT_EQ(LastStep(), "Drag CP Y" + std::to_string(point));
    EXPECT_NEAR(GetCurvePoints(scene(), 0, 0, 0)[point].y, 0.8, 0.02);
    // The point's only key is at frame 0, so a right click deletes the point.
    drive::Click(editor.window, At(editor, 0.6, 0.8), drive::Button::Right);
    drive::Settle();
    EXPECT_EQ(LastStep(), "Delete curve control point");
    EXPECT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), added.size() - 1);
  });
}

}  // namespace

namespace {

TEST_F(RivadaTest, TheEditorTakesItsKeysInsideTheDialogWhichHoldsTheFrameAndFilesItsUsageEvents) {
  std::vector<std::string> events;
  const UsageEventWriter previous =
      SetUsageEventWriter([&](std::string_view type, const UsageEventProperties& properties) {
        const auto [key, value] = properties.empty() ? std::pair<std::string, std::string>() : properties.front();
        events.push_back(std::string(type) + " " + key + "=" + value);
      });
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey('R', "Rivada/Reset all curves"));
  RunPreprocessor([&](PrepUI& prep) {
    // The dialog holds the shot's last frame for as long as it runs.
    EXPECT_TRUE(GetShotCache(scene(), 0).Fetcher()->KeepsLastFrame());
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    // Its drawing surface is made at its first paint, which a busy display may ask for later.
    EXPECT_TRUE(drive::WaitUntil([&] { return editor.DrawsWithOpenGL(); }));
    const size_t before = GetCurvePoints(scene(), 0, 0, 0).size();
    drive::Drag(editor.window, At(editor, 0.5, 0.5), At(editor, 0.5, 0.7));
    drive::Settle();
    ASSERT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), before + 1);
    // The drag gave the editor the focus, so the keys go to it and not to the dialog.
    drive::Key('Z', drive::kControl);
    drive::Settle();
    EXPECT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), before);
    drive::Key('Y', drive::kControl);
    drive::Settle();
    EXPECT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), before + 1);
    drive::Key('R');
    drive::Settle();
    EXPECT_EQ(LastStep(), "Reset all channels");
    EXPECT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), before);
  });
  EXPECT_FALSE(GetShotCache(scene(), 0).Fetcher()->KeepsLastFrame());
  KeyboardMap::Instance().ResetToFactory();
  SetUsageEventWriter(previous);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "ImgPrep Operation=Open");
  EXPECT_EQ(events.back(), "ImgPrep Operation=Close");
  // The dialog opens with the editor in place of part of itself.
  EXPECT_NE(std::ranges::find(events, "ShowRivada Mode=yes, in-place"), events.end()) << Join(events, "; ");
  EXPECT_NE(
      std::ranges::find_if(events, [](const std::string& event) { return event.starts_with("IPPanel PanelName="); }),
      events.end());
}

// The pointer over the view is enough for its keys to reach it: no click, which would also add a point, is needed.
TEST_F(RivadaTest, ThePointerOverTheEditorGivesItTheKeys) {
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey('R', "Rivada/Reset all curves"));
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    scene().Begin();
    const int added = int(GetCurvePoints(scene(), 0, 0, 0).size()) - 1;
    InsertCurvePoint(scene(), 0, 0, added);
    SetCurvePointKey(scene(), 0, 0, added, 0, {0.5, 0.7});
    scene().Accept("direct");
    const size_t before = GetCurvePoints(scene(), 0, 0, 0).size();
    SetFocus(prep.holder);
    ASSERT_NE(GetFocus(), editor.window);
    drive::MouseMove(editor.window, At(editor, 0.3, 0.3));
    drive::Settle();
    EXPECT_EQ(GetFocus(), editor.window);
    EXPECT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), before);
    drive::Key('R');
    drive::Settle();
    EXPECT_EQ(LastStep(), "Reset all channels");
    EXPECT_LT(GetCurvePoints(scene(), 0, 0, 0).size(), before);
  });
  KeyboardMap::Instance().ResetToFactory();
}

TEST(RivadaKeysTest, EveryCommandOfTheEditorIsAnActionOfTheCurvesContext) {
  int curveActions = 0;
  for (const KeyAction& action : ActionTable())
    if (action.context == kKeysCurves) {
      EXPECT_TRUE(action.name.starts_with("Rivada/")) << action.name;
      EXPECT_TRUE(Rivada::IsRivadaCommand(action.id)) << action.name;
      ++curveActions;
    }
  EXPECT_EQ(curveActions, 21);
}

// The view keeps the channels it shows and edits, its histograms and their smoothing in a view-state entry of its own,
// and while a background job writes the scene it only clears itself.
TEST_F(RivadaTest, TheViewKeepsItsSettingsInItsOwnEntryAndOnlyClearsItselfWhileTheSceneIsBusy) {
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    const COLORREF background = PrefColor(UiColor::RivadaBackground);
    // Down the plot frame's left edge.
    std::vector<POINT> edge;
    for (int y = editor.Top() + 2; y < editor.Bottom() - 2; y += 4) edge.push_back({editor.Left(), y});
    const auto drawn = [&] {
      Redraw(editor.window);
      return std::ranges::count_if(drive::PixelsAt(editor.window, edge),
                                   [&](COLORREF pixel) { return pixel != background; });
    };
    EXPECT_GT(drawn(), 0);
    state().sceneBusy = true;
    const auto busy = drawn();
    state().sceneBusy = false;
    EXPECT_EQ(busy, 0);

    editor.editChannel = 2;
    editor.showBits = 0x15;
    editor.histMode = kHistOutput;
    editor.kernel = 9;
    prep.ShowRivada(0);
    drive::Settle();
    ASSERT_FALSE(prep.editor);
    {
      ViewStateEdit edit;
      ASSERT_TRUE(VuCache::ExamineView(edit, IDC_PREP_RIVADA, 0));
      EXPECT_EQ(edit.GetInt("editKurv", -9), 2);
      EXPECT_EQ(edit.GetInt("showKurv", -9), 0x15);
      EXPECT_EQ(edit.GetInt("histMode", -9), kHistOutput);
      EXPECT_EQ(edit.GetInt("kernel", -9), 9);
    }
    {
      ViewStateEdit edit;
      if (VuCache::ExamineView(edit, IDD_RIVADA, 0)) {
        EXPECT_FALSE(edit.Find("editKurv", WFVT_dbl));
      }
    }
    prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    EXPECT_EQ(prep.editor->editChannel, 2);
    EXPECT_EQ(prep.editor->showBits, 0x15);
    EXPECT_EQ(prep.editor->histMode, kHistOutput);
    EXPECT_EQ(prep.editor->kernel, 9);
  });
}

// The editor's hover tip is its own: the text of the place under the resting pointer.
TEST_F(RivadaTest, TheHoverTipShowsTheTextOfThePlaceUnderThePointer) {
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    std::optional<IPoint> spot;
    for (int y = 0; y < editor.Size().y && !spot; y += 3)
      for (int x = 0; x < editor.Size().x && !spot; x += 3)
        if (!editor.TipText({x, y}).empty()) spot = IPoint{x, y};
    ASSERT_TRUE(spot);
    // The text is the view's answer to the tip message; a place without one answers 0 and no text.
    const auto ask = [&](IPoint at, std::string& text) {
      text = "stale";
      return SendMessage(editor.window, kMsgTipText, WPARAM(&text), LPARAM(at.y << 16 | at.x));
    };
    std::string asked;
    EXPECT_EQ(ask(*spot, asked), 1);
    EXPECT_EQ(asked, editor.TipText(*spot));
    std::optional<IPoint> bare;
    for (int y = 0; y < editor.Size().y && !bare; y += 3)
      for (int x = 0; x < editor.Size().x && !bare; x += 3)
        if (editor.TipText({x, y}).empty()) bare = IPoint{x, y};
    ASSERT_TRUE(bare);
    EXPECT_EQ(ask(*bare, asked), 0);
    EXPECT_EQ(asked, "");
    EXPECT_EQ(SendMessage(editor.window, kMsgFlushGL, 0, 0), 1);
    const IPoint screen = editor.ToScreen(*spot);
    SetCursorPos(screen.x, screen.y);
    SendMessage(editor.window, WM_MOUSEMOVE, 0, LPARAM(spot->y << 16 | spot->x));
    for (int tick = 0; tick < OGLTip::kRestTicks; ++tick) SendMessage(editor.window, WM_TIMER, OGLTip::kTimerId, 0);
    ASSERT_EQ(editor.Tip().TipState(), OGLTip::State::Showing);
    EXPECT_EQ(editor.Tip().ShownText(), editor.TipText(*spot));
    ASSERT_TRUE(editor.Tip().ShownWidget());
    drive::Screenshot(editor.Tip().ShownWidget()->window, "rivada_hover_tip");
    // A curve's or a control point's tip names its channel in full.
    int named = 0;
    for (int y = 0; y < editor.Size().y; y += 2)
      for (int x = 0; x < editor.Size().x; x += 2) {
        const std::string tip = editor.TipText({x, y});
        if (tip.empty() || tip.find(" value control.") != std::string::npos) continue;
        bool known = false;
        for (const char* name : {"Luminance (Y) ", "Red (R) ", "Green (G) ", "Blue (B) ", "Saturation (S) "})
          known = known || tip.rfind(name, 0) == 0;
        EXPECT_TRUE(known) << tip;
        named += known;
      }
    EXPECT_GT(named, 0);
  });
}

TEST_F(RivadaTest, LosingTheMouseInTheMiddleOfADragTakesTheWholeDragBack) {
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    const size_t before = GetCurvePoints(scene(), 0, 0, 0).size();
    const int steps = scene().UndoCount();
    drive::MouseDown(editor.window, At(editor, 0.5, 0.5));
    drive::MouseMove(editor.window, At(editor, 0.5, 0.7));
    drive::Settle();
    ASSERT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), before + 1);
    SendMessage(editor.window, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(prep.controls));
    drive::MouseUp(editor.window, At(editor, 0.5, 0.7));
    drive::Settle();
    EXPECT_EQ(editor.dragMode, Rivada::kIdle);
    EXPECT_EQ(GetCurvePoints(scene(), 0, 0, 0).size(), before);
    EXPECT_EQ(scene().UndoCount(), steps);
  });
}

TEST_F(RivadaTest, TheWrittenColourMapGoesBesideTheLensPresetsAndCanBeChosenAtOnce) {
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    scene().Begin();
    scene().Put(scene().Get<int>(SHOT, 0, SHOT_PREKURVEENA) | 2, SHOT, 0, SHOT_PREKURVEENA);
    scene().Accept("red on");
    const std::string path = DefaultRivadaCubePath(scene().GetS(SHOT, 0, SHOT_NAME));
    EXPECT_TRUE(path.ends_with("/scripts/LensPresets/" + SplitPath(scene().GetS(SHOT, 0, SHOT_NAME)).name + ".cube"))
        << path;
    bool chosen = false;
    drive::WhenModal([&] { chosen = drive::ChooseFile(path); });
    prep.editor->RunCommand(IDM_KURVE_WRITEMAP);
    drive::Settle();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(ReadWholeFile(path).value_or("").starts_with("LUT_1D_SIZE 1024"));
    bool listed = false;
    for (int map = 0; map < ColorMapManager::Instance().Count(); ++map)
      listed |= ColorMapManager::Instance().NameAt(map) == SplitPath(path).name;
    EXPECT_TRUE(listed);
  });
}

}  // namespace

namespace {

// Dragging the gutter between the controls and the curve editor gives the controls the share of the height down to
// the mouse, laid out again at once and kept when the gutter is let go.
TEST_F(RivadaTest, TheGutterSharesTheHeightOutAsItIsDragged) {
  RunPreprocessor([&](PrepUI& prep) {
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.gutter && IsWindowVisible(prep.gutter));
    const auto topOfGutter = [&] {
      POINT top{0, 0};
      MapWindowPoints(prep.gutter, prep.holder, &top, 1);
      return top.y;
    };
    const int before = topOfGutter();
    const RECT bar = GetClientRect(prep.gutter), holder = GetClientRect(prep.holder);
    // Driven in the holder's points, which stay where they are while the gutter moves.
    POINT middle{(bar.right - bar.left) / 2, (bar.bottom - bar.top) / 2};
    MapWindowPoints(prep.gutter, prep.holder, &middle, 1);
    drive::Drag(prep.holder, middle, {middle.x, middle.y - 60});
    drive::Settle();
    const int available = holder.bottom - holder.top - 4;
    EXPECT_NEAR(prep.gutfrac * available, before - 60, 2);
    EXPECT_NEAR(topOfGutter(), before - 60, 2);
  });
}

}  // namespace
