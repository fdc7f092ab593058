/*
 * Drives the Save Processed Image Sequence dialog and the settings dialogs of the writers behind
 * it. The fixture opens a small shot and stores an output path with it; RunDialog then sends the
 * menu command and runs a test's handler inside the open dialog. The handler has to see to it that
 * the dialog closes, and most results are checked only after its title has gone from the screen.
 * Hooks, the dialog function and the language table are shared by the whole process, so a test
 * that changes one restores or clears it before its last checks.
 */
#include <gtest/gtest.h>

#include "engine/formats/output_options.h"

#include "core/base/files.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/save_sequence.h"
#include "engine/movie/movie_options.h"
#include "scene/items/attributes/shot.h"
#include "script/objects/scene_interp.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/script/run_tessel.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/shot/shot_ids.h"
#include "ui/shot/writer_options_dialog.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"

namespace {

class SaveSequenceDialogTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    synth::ShotOptions options;
    options.width = 160;
    options.height = 90;
    options.frames = 4;
    // The source frames get a folder of their own, so a file found under the output name in the
    // parent folder comes from a save.
    ASSERT_TRUE(CreateDirectories(folder.Path() + "/in"));
    ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path() + "/in")));
    output = folder.Path() + "/out.0000.png";
    // The path is a step of its own, so the single undo in a later test takes back the dialog's
    // step and leaves the path alone.
    scene().Begin();
    scene().PutS(output, SHOT, 0, SHOT_RENDER_FILE);
    scene().Accept("output");
  }

  /// Opens the dialog from the Shot menu and runs `inside` once it shows.
  void RunDialog(const std::function<void(HWND)>& inside) {
    bool ran = false;
    drive::WhenShown("Save Processed Image Sequence", [&](HWND dialog) {
      inside(dialog);
      ran = true;
    });
    Send(IDM_SHOT_SAVESEQ);
    // This waits for the handler only, not for the dialog to go. A handler may merely have posted
    // its OK or Cancel, so a test that reads results of the save waits for the title to vanish
    // first.
    ASSERT_TRUE(drive::WaitUntil([&] { return ran; }, 10000));
    drive::Settle();
  }

  // Path of the first output frame. Its 0000 is where the numbering starts, so the fourth frame
  // goes to out.0003.png.
  std::string output;
};

// The dialog paints itself and its controls in the interface colours.
TEST_F(SaveSequenceDialogTest, TheDialogTakesTheInterfaceColours) {
  LRESULT painted = 0, brush = 0;
  RunDialog([&](HWND dialog) {
    painted = SendMessage(dialog, WM_PAINT, 0, 0);
    const HDC dc = GetDC(dialog);
    // The answer to this message is the brush for the control's background, which lets the test
    // compare it with the interface brush directly.
    brush = SendMessage(dialog, WM_CTLCOLOREDIT, WPARAM(dc), 0);
    ReleaseDC(dialog, dc);
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Processed Image Sequence"); }, 10000));
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(brush, LRESULT(GetPrefBrush(UiColor::UIBackground)));
}

TEST_F(SaveSequenceDialogTest, StartWritesEveryFrameAndKeepsTheChoicesWithTheShot) {
  RunDialog([&](HWND dialog) {
    drive::Screenshot(dialog, "save_sequence_dialog");
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_PREVIEW_NAME)), output);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_PREVIEW_MONITOR)), "Output size: 160x90, 4 frames");
    drive::Click(GetDlgItem(dialog, IDC_SAVESEQ_MESHES));
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  // The dialog goes away by itself when the writing has ended, so the files are looked for only
  // after that.
  ASSERT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Processed Image Sequence"); }, 20000));
  for (const char* name : {"out.0000.png", "out.0003.png"}) EXPECT_TRUE(FileExists(folder.Path() + "/" + name)) << name;
  // The first number follows the RGB box and the third the Meshes box. Here RGB stays on and
  // Meshes is clicked on, giving 1,0,1; the test that clicks RGB off instead gets 0,0,0.
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_SET), "imp: 1,0,1,<>");
  // The stored choices are one step of their own, which undo takes back.
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_SET), "");
}

TEST_F(SaveSequenceDialogTest, WhileItIsOpenFramesArePreprocessedAsWithThePreprocessorClosed) {
  // As the preprocessor's panel leaves it while open.
  prepParallel = true;
  // Resets the global even when an ASSERT leaves the test early, so later tests in the same
  // process don't find it set.
  struct Closed {
    ~Closed() { prepParallel = false; }
  } closed;
  // Starts as true, so the expectation fails if the handler never gets to read the flag.
  bool parallelInside = true;
  RunDialog([&](HWND dialog) {
    parallelInside = prepParallel;
    drive::Click(GetDlgItem(dialog, IDCANCEL));
  });
  ASSERT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Processed Image Sequence"); }, 20000));
  EXPECT_FALSE(parallelInside);
  // The flag is held off only while the dialog is open, and closing it must bring the earlier
  // value back, or an open preprocessor would go on with the wrong one.
  EXPECT_TRUE(prepParallel);
}

// Every road to Save Sequence hands the shot's settings to the one dialog with its own run-at-once, open-when-done and
// writer options: the Shot menu (0, 1, 1, 0) and a script's Render (1 and its arguments).
TEST_F(SaveSequenceDialogTest, EachCallerHandsTheDialogItsOwnChoices) {
  // What one call of the dialog function was given. The defaulted comparison lets the whole list
  // be checked at once, order included.
  struct Asked {
    int shot;
    std::string path;
    HWND parent;
    bool automatic, openWhenDone;
    int everyNth, skipOption;
    bool operator==(const Asked&) const = default;
  };
  std::vector<Asked> asked;
  const auto dialog = SaveSequenceDialog();
  // The replacement records its arguments and opens nothing, so both callers come straight back.
  // It refers to the local list, which is why the real function is put back before the checks.
  SaveSequenceDialog() = [&](MrvI&, HWND parent, const MovieOutputSettings& settings) {
    asked.push_back({settings.shot, settings.path, parent, settings.automatic, settings.openWhenDone, settings.everyNth,
                     settings.skipOption});
    return true;
  };
  Send(IDM_SHOT_SAVESEQ);
  std::string result;
  {
    SceneInterp interp(&scene());
    // Scripts count shots from 1, so Shot[1] is shot 0 in the record. The arguments 0, 3, 1 arrive
    // as openWhenDone false, everyNth 3 and skipOption 1, while automatic is true without being
    // asked for.
    result = RunTessel(interp, "Shot[1].Render(0, 3, 1)");
  }
  SaveSequenceDialog() = dialog;
  EXPECT_EQ(result, "1");
  // The menu passes the main window as the parent; a script passes none.
  EXPECT_EQ(asked, (std::vector<Asked>{{0, output, mainWindow(), false, true, 1, 0},
                                       {0, output, nullptr, true, false, 3, 1}}));
}

TEST_F(SaveSequenceDialogTest, AScriptsRenderShowsTheDialogWhichWritesByItselfAndCloses) {
  // The dialog may come and go between two polls of the screen: its opening is heard instead.
  bool shown = false;
  // This is a reference, so assigning to it installs the hook itself, while the copy below it
  // serves for forwarding and for putting things back.
  auto& report = TheToolkitHost().uiEvent;
  const auto before = report;
  report = [&](int id, HWND window, UIEventType type, const std::string& text) {
    // The title is read during the event, while the window is sure to exist.
    if (id == IDD_SAVESEQ && type == UIEventType::DialogOpened)
      shown = GetWindowText(window) == "Save Processed Image Sequence";
    // Calling an empty std::function throws, so the earlier hook is called only if there was one.
    if (before) before(id, window, type, text);
  };
  std::string result;
  {
    SceneInterp interp(&scene());
    // Every other frame, without opening the result.
    result = RunTessel(interp, "Shot[1].Render(0, 2)");
  }
  report = before;
  EXPECT_EQ(result, "1");
  EXPECT_TRUE(shown);
  EXPECT_FALSE(drive::FindTopLevel("Save Processed Image Sequence"));
  // A step of 2 over the four frames takes frames 0 and 2. The output is numbered without gaps, so
  // they become 0000 and 0001, and no 0002 may appear.
  for (const char* name : {"out.0000.png", "out.0001.png"}) EXPECT_TRUE(FileExists(folder.Path() + "/" + name)) << name;
  EXPECT_FALSE(FileExists(folder.Path() + "/out.0002.png"));
  // A script's choices are not stored with the shot.
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_SET), "");
}

TEST_F(SaveSequenceDialogTest, NoChannelIsRefusedAndStartComesBack) {
  std::string message;
  bool startEnabled = false;
  RunDialog([&](HWND dialog) {
    // RGB is on when the dialog opens, so this one click leaves no channel selected.
    drive::Click(GetDlgItem(dialog, IDC_PREVIEW_RGBINCL));
    // Start is pressed once this handler has returned; the refusal is read from inside its message box, and the
    // dialog is looked at and closed after that.
    drive::WhenModal([&message, dialog, &startEnabled] {
      message = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
      // Posted because the message box is still up at this point. The Start command that raised it
      // has to return first; only then does the button show its final state. The dialog handle is
      // copied, as the outer handler's parameter is gone by then.
      PostToMainThread([dialog, &startEnabled] {
        startEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        PostMessage(dialog, WM_COMMAND, IDCANCEL);
      });
    });
    PostMessage(dialog, WM_COMMAND, IDOK);
  });
  ASSERT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Processed Image Sequence"); }, 10000));
  EXPECT_EQ(message, "Nothing selected for output!");
  EXPECT_TRUE(startEnabled);
  EXPECT_FALSE(FileExists(output));
  // Closing keeps the choices all the same.
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_SET), "imp: 0,0,0,<>");
}

TEST_F(SaveSequenceDialogTest, CompressionIsOffForPngAndAsksTiffItsQuestion) {
  // The writers remember the last answer for the rest of the run: this case starts from the first run's "no".
  OutputOption(OutputOptionsKind::Tiff).Remember(0);
  std::string question;
  RunDialog([&](HWND dialog) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_PREVIEW_COMPRESS)));
    PostMessage(dialog, WM_COMMAND, IDCANCEL);
  });
  ASSERT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Processed Image Sequence"); }, 10000));
  scene().Begin();
  // The extension of the stored path decides whether compression can be set: the button is off for
  // png and on for tif. The path is changed between two openings, so the second one starts with
  // the new extension.
  scene().PutS(folder.Path() + "/out.0000.tif", SHOT, 0, SHOT_RENDER_FILE);
  scene().Accept("tiff");
  RunDialog([&](HWND dialog) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_PREVIEW_COMPRESS)));
    drive::WhenModal([&question, dialog] {
      question = drive::MessageBoxText();
      drive::PressMessageBoxButton("Yes");
      PostToMainThread([dialog] { PostMessage(dialog, WM_COMMAND, IDCANCEL); });
    });
    // Posted, so that this handler has returned before the question opens its own loop.
    PostMessage(dialog, WM_COMMAND, IDC_PREVIEW_COMPRESS);
  });
  ASSERT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Processed Image Sequence"); }, 10000));
  // The "(no)" in the question is the remembered answer, set to 0 at the top of the test. Yes then
  // turns the stored text into "tif: 1".
  EXPECT_EQ(question, "Write compressed(LZW) TIFF files? (no)");
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_COMPR), "tif: 1");
}

TEST_F(SaveSequenceDialogTest, JpegCompressionTakesTheQualityTypedIntoItsDialog) {
  scene().Begin();
  scene().PutS(folder.Path() + "/out.0000.jpg", SHOT, 0, SHOT_RENDER_FILE);
  scene().Accept("jpeg");
  bool shown = false;
  RunDialog([&](HWND dialog) {
    drive::WhenShown("JPEG Compression Setting", [&shown, dialog](HWND quality) {
      shown = true;
      drive::Screenshot(quality, "jpeg_compression");
      EXPECT_EQ(FindClippedTexts(quality), std::vector<std::string>{});
      double value = 40;
      // The spinner gets the address of the local value. SendMessage returns only after the
      // message was handled, so the value is still there; a posted message would find it gone.
      SendMessage(GetDlgItem(quality, 3101), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
      PostMessage(quality, WM_COMMAND, IDOK);
      PostToMainThread([dialog] { PostMessage(dialog, WM_COMMAND, IDCANCEL); });
    });
    PostMessage(dialog, WM_COMMAND, IDC_PREVIEW_COMPRESS);
  });
  ASSERT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Processed Image Sequence"); }, 10000));
  EXPECT_TRUE(shown);
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_COMPR), "jpg: 40");
}

TEST_F(SaveSequenceDialogTest, EachFormatsSettingsDialogWritesItsOptionsText) {
  // One row for each format: the dialog's title, how to work it, and the options text it must give
  // back.
  struct Case {
    const char* extension;
    const char* title;
    std::function<void(HWND)> choose;
    std::string expected;
  };
  // Sets the entry and announces it with CBN_SELCHANGE. Being sent and not posted, the message is
  // handled before the next line, so the enabled states read after it already follow the new
  // codec.
  const auto select = [](HWND dialog, int id, int entry) {
    Boxer::Find(dialog, id)->SetCurrent(entry);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), 0);
  };
  // The rows depend on their order. The mov row picks colorimetry entry 1, which is written as 0
  // at the end of its text; the mp4 row picks none and expects that same 0.
  const Case cases[] = {
      {"exr", "OpenEXR Output Controls", [&](HWND dialog) { select(dialog, 3102, 4); }, "exr: <PIZ Wavelet>,45"},
      // ProRes 4444 uses neither quality nor bit rate.
      {"mov", "Quicktime Codec and Quality Setting",
       [&](HWND dialog) {
         select(dialog, IDC_QT_CODEC, 5);
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_QT_QUALSPN)));
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_QT_BITRATE)));
         select(dialog, IDC_QT_COLORIMETRY, 1);
       },
       "qtmov: <prores4444>,75,16000,0"},
      // An MP4 offers five codecs; JPEG uses the quality. The colorimetry confirmed before is the new default.
      {"mp4", "Quicktime Codec and Quality Setting",
       [&](HWND dialog) {
         EXPECT_EQ(Boxer::Find(dialog, IDC_QT_CODEC)->Count(), 5);
         select(dialog, IDC_QT_CODEC, 1);
         EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_QT_QUALSPN)));
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_QT_BITRATE)));
       },
       "qtmov: <jpeg>,75,16000,0"},
  };
  for (const Case& c : cases) {
    bool shown = false;
    drive::WhenShown(c.title, [&](HWND dialog) {
      shown = true;
      drive::Screenshot(dialog, std::string("writer_options_") + c.extension);
      EXPECT_EQ(FindClippedTexts(dialog), std::vector<std::string>{}) << c.extension;
      c.choose(dialog);
      PostMessage(dialog, WM_COMMAND, IDOK);
    });
    std::string options;
    // This call blocks until the posted OK has closed the dialog, so both shown and options are
    // final when it returns.
    EXPECT_TRUE(AskWriterOptions(mainWindow(), c.extension, options)) << c.extension;
    EXPECT_TRUE(shown) << c.extension;
    EXPECT_EQ(options, c.expected) << c.extension;
  }
  std::string options = "png";
  // There are no settings to ask for with png: the answer is false and the text stays as it was
  // passed in.
  EXPECT_FALSE(AskWriterOptions(mainWindow(), "png", options));
  EXPECT_EQ(options, "png");
}

// Without a window to ask over, the compression question isn't asked and the text stays as it was.
TEST_F(SaveSequenceDialogTest, TheCompressionQuestionNeedsAWindowToAskOver) {
  for (const char* extension : {"tif", "sgi", "tga"}) {
    bool asked = false;
    // A way out for the failing case: should a question appear after all, Escape closes it, and
    // the test reports the failure instead of hanging.
    drive::WhenModal([&] {
      asked = true;
      drive::Key(VK_ESCAPE);
    });
    std::string options = "kept";
    EXPECT_FALSE(AskWriterOptions(nullptr, extension, options)) << extension;
    EXPECT_EQ(options, "kept") << extension;
    // Gives a box that opens late the chance to reach the handler before the flag is read.
    drive::Settle();
    EXPECT_FALSE(asked) << extension;
  }
}

// The movie dialog keeps a bit rate within 0 to 100000 and whole; closing its window keeps the values and stores them
// as the new defaults, as OK without changes would.
TEST_F(SaveSequenceDialogTest, TheMovieDialogLimitsTheBitRateAndClosingItKeepsTheValues) {
  // Both cases overwrite the defaults, which the whole run shares, so they are kept here and put
  // back at the end.
  const MovieOptions before = QTMovieDefaults();
  struct Case {
    UINT message;
    WPARAM wParam;
    std::string options, expected;
    double shownBitRate;
  };
  // The third field of the text is the bit rate. The first row's 123456.7 is cut to 100000, in the
  // spinner as well as in the returned text; the second row's 2500 lies within the range and
  // passes unchanged.
  for (const Case& c : {Case{WM_COMMAND, IDOK, "qtmov: <h264>,50,123456.7,-1", "qtmov: <h264>,50,100000,-1", 100000},
                        Case{WM_CLOSE, 0, "qtmov: <hevc>,40,2500,1", "qtmov: <hevc>,40,2500,1", 2500}}) {
    drive::WhenShown("Quicktime Codec and Quality Setting", [&](HWND dialog) {
      EXPECT_EQ(Spinner::Find(dialog, IDC_QT_BITRATE)->Value(), c.shownBitRate);
      // WM_CLOSE counts as accepting in this dialog, unlike the IDCANCEL command, which makes
      // AskWriterOptions return false.
      PostMessage(dialog, c.message, c.wParam);
    });
    std::string options = c.options;
    EXPECT_TRUE(AskWriterOptions(mainWindow(), "mov", options));
    EXPECT_EQ(options, c.expected);
    EXPECT_EQ(QTMovieDefaults().Text(), c.expected);
  }
  QTMovieDefaults() = before;
}

// The dialog opens in the interface language: its template's texts are looked up as every dialog's are.
TEST_F(SaveSequenceDialogTest, TheDialogsTextsAreInTheInterfaceLanguage) {
  const DialogTemplate* dialog = DialogTemplate::Find(IDD_SAVESEQ);
  ASSERT_TRUE(dialog);
  // The template's own texts are registered before the table is built, and the translation is read
  // in after that.
  DialogTexts texts{dialog->id, dialog->title, {}};
  for (const DialogItem& item : dialog->items) texts.controls.push_back({item.className, item.id, item.text});
  RegisterDialogTexts(texts);
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  // A template text is looked up by dialog id, control class, control id and text, joined by "::".
  // The same word in another dialog therefore has another key.
  const std::string key = std::to_string(IDD_SAVESEQ) + "::Chekr::" + std::to_string(IDC_SAVESEQ_MESHES) + "::Meshes";
  // A row holds the hash of the group name, the hash of the key and the translation. The hashes
  // are worked out here, so the test names the texts and no fixed numbers.
  ASSERT_TRUE(table.ReadCsv(folder.Write("fr.csv", std::to_string(LanguageHash("dialog_translations")) + "," +
                                                       std::to_string(LanguageHash(key)) + ",Maillages\n"),
                            false));
  const ScopedPref language(Pref::ttlanguage, std::string("fr"));
  const ScopedPref dialogs(Pref::ttDialogs, 1);
  std::string shown;
  RunDialog([&](HWND open) {
    shown = GetWindowText(GetDlgItem(open, IDC_SAVESEQ_MESHES));
    drive::Click(GetDlgItem(open, IDCANCEL));
  });
  // The table outlives the test and would go on translating in later ones, so it is emptied before
  // the check.
  table.Clear();
  EXPECT_EQ(shown, "Maillages");
}

// The movie writer's settings dialog opens in the interface language and tells the command port's clients that it is
// open, and when it has gone.
TEST_F(SaveSequenceDialogTest, TheMovieDialogSpeaksTheInterfaceLanguageAndTellsThePort) {
  const DialogTemplate* dialog = DialogTemplate::Find(IDD_QTSETTINGS);
  ASSERT_TRUE(dialog);
  DialogTexts texts{dialog->id, dialog->title, {}};
  std::string key;
  // The key is put together from the template's own item, so the test knows only the label's text
  // and not its class or id.
  for (const DialogItem& item : dialog->items) {
    texts.controls.push_back({item.className, item.id, item.text});
    if (item.text == "Codec Type:")
      key = std::to_string(IDD_QTSETTINGS) + "::" + item.className + "::" + std::to_string(item.id) + "::" + item.text;
  }
  // Without this check a reworded label would leave the key empty, and the test would fail later
  // for a less obvious reason.
  ASSERT_FALSE(key.empty());
  RegisterDialogTexts(texts);
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  ASSERT_TRUE(table.ReadCsv(folder.Write("fr.csv", std::to_string(LanguageHash("dialog_translations")) + "," +
                                                       std::to_string(LanguageHash(key)) + ",Codec :\n"),
                            false));
  const ScopedPref language(Pref::ttlanguage, std::string("fr"));
  const ScopedPref dialogs(Pref::ttDialogs, 1);
  ToolkitHost& host = TheToolkitHost();
  const auto previous = host.uiEvent;
  std::vector<UIEventType> events;
  host.uiEvent = [&](int id, HWND window, UIEventType type, const std::string& text) {
    // Other windows may report events meanwhile; only this dialog's are kept, while all of them
    // are passed on to the earlier hook.
    if (id == IDD_QTSETTINGS) events.push_back(type);
    if (previous) previous(id, window, type, text);
  };
  std::vector<std::string> shown;
  drive::WhenShown("Quicktime Codec and Quality Setting", [&](HWND open) {
    // Goes through the dialog's direct children and keeps their texts, so the label can be found
    // by what it says.
    for (HWND child = GetTopWindow(open); child; child = GetWindow(child, GW_HWNDNEXT))
      shown.push_back(GetWindowText(child));
    PostMessage(open, WM_COMMAND, IDCANCEL);
  });
  std::string options;
  EXPECT_FALSE(AskWriterOptions(mainWindow(), "mov", options));
  host.uiEvent = previous;
  table.Clear();
  EXPECT_NE(std::ranges::find(shown, "Codec :"), shown.end());
  // The list holds this dialog's events alone, so it must be exactly one opening followed by one
  // closing.
  EXPECT_EQ(events, (std::vector{UIEventType::DialogOpened, UIEventType::DialogClosed}));
}

// The perspective view's preview movies share the writer choices: after a run here, a shot without preview choices of
// its own starts from this run's compression and channels, but not from its file, which would be overwritten.
TEST_F(SaveSequenceDialogTest, APreviewStartsFromTheChoicesOfTheLastRun) {
  RunDialog([&](HWND dialog) {
    // A click toggles the box, so it is clicked only when it is off; a box already ticked would
    // otherwise lose its tick.
    if (IsDlgButtonChecked(dialog, IDC_PREVIEW_ALPHAINCL) != BST_CHECKED)
      drive::Click(GetDlgItem(dialog, IDC_PREVIEW_ALPHAINCL));
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  ASSERT_TRUE(drive::WaitUntil([] { return !drive::FindTopLevel("Save Processed Image Sequence"); }, 20000));
  const PreviewOptions preview = LoadPreviewOptions(scene(), 0);
  EXPECT_TRUE(preview.fileName.empty()) << preview.fileName;
  EXPECT_TRUE(preview.alpha);
  EXPECT_TRUE(preview.rgb);
}

}  // namespace
