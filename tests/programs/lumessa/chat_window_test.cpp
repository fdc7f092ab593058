// The chat and console windows on a display of their own, with the engine's queue read directly.
#include "programs/lumessa/windows/chat_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/platform/application.h"
#include "core/platform/controls.h"
#include "core/platform/gdi.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "engine_fixture.h"
#include "host_fixture.h"
#include "programs/lumessa/link/lumessa_link.h"
#include "programs/lumessa/link/session.h"
#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/speech/speech.h"
#include "programs/lumessa/windows/console_window.h"
#include "programs/lumessa/windows/dialog_font.h"
#include "programs/lumessa/windows/output_list.h"
#include "programs/lumessa/windows/push_button.h"
#include "programs/lumessa/windows/text_field.h"
#include "support/windows/window_driver.h"
#include "widgets/widget.h"

namespace lumessa {
namespace {

using testing::ReadText;
using testing::ScratchFolder;

/// Handles what the windows have been sent until `done` holds; false when it doesn't within a generous limit.
bool PumpUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    PumpMessages();
  }
  return true;
}

class ChatWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitApplication("Lumessa"), 0);
    RegisterToolkitClasses();
    RegisterTextFieldClass();
    RegisterListClass();
    RegisterButtonClasses();
    world = std::make_unique<RCLWorld>(WorldFolders{program.path(), user.path()});
    auto state = std::make_unique<ChatWindowState>(*world);
    state->startEngine = [this] { ++enginesStarted; };
    chat = OpenChatWindow(std::move(state), {});
    ASSERT_TRUE(chat);
  }

  void TearDown() override {
    if (HWND console = ConsoleWindow()) DestroyWindow(console);
    if (ChatWindow()) DestroyWindow(ChatWindow());
    world.reset();
  }

  /// The events queued so far, after the window has handled what it posted itself.
  std::vector<EventPtr> Events() {
    PumpMessages();
    std::vector<EventPtr> events;
    while (EventPtr event = world->queue->Take(0)) events.push_back(std::move(event));
    return events;
  }

  std::vector<std::string> Inputs() {
    std::vector<std::string> texts;
    for (const EventPtr& event : Events())
      if (event->type == kEventInput) texts.push_back(event->name.value_or(""));
    return texts;
  }

  Lister& Transcript() { return *ListOf(GetDlgItem(chat, IDC_CHAT_TRANSCRIPT)); }

  ScratchFolder program, user;
  std::unique_ptr<RCLWorld> world;
  HWND chat = nullptr;
  int enginesStarted = 0;
};

TEST_F(ChatWindowTest, OpensOnceWithTheEngineAndTellsItThatItIsReady) {
  EXPECT_EQ(ChatWindow(), chat);
  EXPECT_EQ(GetWindowText(chat), "Lumessa - Chat Assistant");
  EXPECT_EQ(enginesStarted, 1);
  std::vector<int> types;
  for (const EventPtr& event : Events()) types.push_back(event->type);
  EXPECT_EQ(types, (std::vector<int>{kEventPlaceMe, kEventAssistant}));
  DestroyWindow(chat);
  EXPECT_FALSE(ChatWindow());
  EXPECT_FALSE(ChatOutputQueue());
  ASSERT_FALSE(Events().empty());
}

TEST_F(ChatWindowTest, TheWindowSpeaksItsQueueOneLineAfterTheOther) {
  ScratchFolder voice;
  ASSERT_TRUE(speech::SetSpeechCapture(voice.File("voice.wav")));
  ConsoleLines* queue = SpeechQueue();
  ASSERT_NE(queue, nullptr) << "the window serves the speech queue while it exists";
  const int before = speech::SpokenCount();
  queue->Append("one", kLineSpeak);
  queue->Append("two", kLineSpeak);
  EXPECT_TRUE(PumpUntil([&] { return speech::SpokenCount() >= before + 2; }));
  DestroyWindow(chat);
  EXPECT_EQ(SpeechQueue(), nullptr);
  speech::SetSpeechCapture("");
}

TEST_F(ChatWindowTest, TheFirstLineOfABurstIsSpokenAsSoonAsItIsQueued) {
  ScratchFolder voice;
  ASSERT_TRUE(speech::SetSpeechCapture(voice.File("voice.wav")));
  ConsoleLines* queue = SpeechQueue();
  ASSERT_NE(queue, nullptr);
  ASSERT_TRUE(PumpUntil([] { return !speech::IsSpeaking(); }));
  const int spoken = speech::SpokenCount();
  queue->Append("at once", kLineSpeak);
  // Told directly, before the message the queue posted or any timer is handled. The speech thread may already have
  // said so short a line to its end while this thread waited for a processor: then it counts as spoken.
  SendMessage(chat, kMsgQueueReady, 0, LPARAM(queue));
  EXPECT_TRUE(speech::IsSpeaking() || speech::SpokenCount() > spoken);
  EXPECT_FALSE(queue->Take()) << "the line was taken to be spoken";
  speech::SetSpeechCapture("");
}

// Without a start position the window opens at the work area's corner, also after another window opened; Tab does
// not stop on Send.
TEST_F(ChatWindowTest, WithoutAStartPositionTheWindowOpensAtTheCorner) {
  EXPECT_FALSE(GetWindowLong(GetDlgItem(chat, IDOK), GWL_STYLE) & WS_TABSTOP);
  RECT first{};
  GetWindowRect(chat, &first);
  DestroyWindow(chat);
  ASSERT_TRUE(OpenConsoleWindow());
  auto state = std::make_unique<ChatWindowState>(*world);
  state->startEngine = [] {};
  chat = OpenChatWindow(std::move(state), {});
  ASSERT_TRUE(chat);
  RECT area{}, frame{};
  GetWorkAreaAtPoint(POINT{0, 0}, &area);
  GetWindowRect(chat, &frame);
  EXPECT_EQ(frame.left, area.left);
  EXPECT_EQ(frame.top, area.top);
  EXPECT_EQ(frame.right - frame.left, first.right - first.left);
}

TEST_F(ChatWindowTest, ClickingTheSendButtonPostsTheLine) {
  Events();
  SetDlgItemStr(chat, IDC_CHAT_INPUT, "hello there");
  const HWND send = GetDlgItem(chat, IDOK);
  ASSERT_TRUE(send);
  char className[16] = "";
  GetClassName(send, className, sizeof className);
  EXPECT_STREQ(className, kButtonClass);
  drive::Settle();
  drive::Click(send, drive::CenterOf(send));
  EXPECT_TRUE(drive::WaitUntil([&] { return world->queue->Count() > 0; }));
  drive::Screenshot(chat, "lumessa_chat_send");
  EXPECT_EQ(Inputs(), std::vector<std::string>{"hello there"});
}

TEST_F(ChatWindowTest, SendPostsTheLineAsTypedAndOnlyAHaltAloneRaisesTheHalt) {
  Events();
  SetDlgItemStr(chat, IDC_CHAT_INPUT, "halt now");
  SendMessage(chat, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(world->haltRequested, 0);
  SetDlgItemStr(chat, IDC_CHAT_INPUT, "  HaLT \t");
  SendMessage(chat, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(world->haltRequested, 1);
  EXPECT_EQ(Inputs(), (std::vector<std::string>{"halt now", "  HaLT \t"}));
  // Escape is swallowed, and closing the window while alone asks the rules to exit.
  SendMessage(chat, WM_COMMAND, IDCANCEL, 0);
  SendMessage(chat, WM_CLOSE, 0, 0);
  EXPECT_EQ(Inputs(), (std::vector<std::string>{"exit"}));
  EXPECT_TRUE(IsWindow(chat));
}

// While the main program is connected the window is only minimised and its moves are reported; once the main
// program has closed the link, before the engine drops it, a move reports nothing and closing asks the rules to exit.
TEST_F(ChatWindowTest, AClosedLinkCountsAsNoLink) {
  testing::ScriptedListener listener(
      [](const std::string&) { return std::string(testing::ScriptedListener::kHangUp); });
  auto opened = std::make_unique<LumessaLink>();
  ASSERT_EQ(LumessaConnect(*opened, listener.port(), ""), 1);
  LumessaSession& session = *world->session;
  session.AdoptLink(std::move(opened));
  ASSERT_TRUE(session.Linked());
  Events();
  const auto moves = [&] {
    SendMessage(chat, WM_MOVE, 0, 0);
    int count = 0;
    for (const EventPtr& event : Events()) count += event->type == kEventConsoleMoved;
    return count;
  };
  EXPECT_EQ(moves(), 1);
  SendMessage(chat, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Inputs().empty());
  ShowWindow(chat, SW_RESTORE);
  Events();
  // The main program goes away in the middle of a command.
  session.link->SendWord("ANYTHING");
  session.link->Exchange();
  ASSERT_TRUE(session.link);
  EXPECT_FALSE(session.Linked());
  EXPECT_EQ(moves(), 0);
  SendMessage(chat, WM_CLOSE, 0, 0);
  EXPECT_EQ(Inputs(), std::vector<std::string>{"exit"});
}

TEST_F(ChatWindowTest, CarriesOutTheEnginesRequestsAndKeepsTheLastLineInSight) {
  for (int i = 1; i <= 60; ++i) PrintLines(StringPrintf("line %d\n", i));
  PrintLines("two\nparts");
  ChatOutputQueue()->Append("the last question", kLineSetInput);
  ChatOutputQueue()->Append("ignored", 99);
  ASSERT_TRUE(PumpUntil([&] { return Transcript().Count() == 62; }));
  EXPECT_EQ(Transcript().items.back().text, "parts");
  EXPECT_EQ(SendDlgItemMessage(chat, IDC_CHAT_TRANSCRIPT, LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(Transcript().ScrollPos(), (62 - Transcript().visibleRows) * Transcript().rowHeight);
  EXPECT_GT(Transcript().ScrollPos(), 0);
  EXPECT_EQ(GetDlgItemStr(chat, IDC_CHAT_INPUT), "the last question");

  ChatOutputQueue()->Append("", kLineSetInput);
  ASSERT_TRUE(PumpUntil([&] { return GetDlgItemStr(chat, IDC_CHAT_INPUT).empty(); }));

  ScratchFolder files;
  SaveWindowLines(false, files.File("transcript.txt"));
  EXPECT_EQ(ReadText(files.File("transcript.txt")).substr(0, 14), "line 1\nline 2\n");
  SaveWindowLines(true, files.File("console.txt"));  // no console window: an empty file
  EXPECT_EQ(ReadText(files.File("console.txt")), "");

  // Code 4 ends the application loop; a timer ends it too, much later, should the code be lost.
  ChatOutputQueue()->Append(nullptr, kLineEndProgram);
  static bool timedOut;
  timedOut = false;
  const UINT_PTR fallback = SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) {
    timedOut = true;
    QuitMessageLoop();
  });
  RunMessageLoop();
  KillTimer(nullptr, fallback);
  EXPECT_FALSE(timedOut);
}

TEST_F(ChatWindowTest, ALongLineWrapsAtTheTranscriptsWidthAndShortOnesStayWhole) {
  std::string words;
  for (int i = 0; i < 80; ++i) words += StringPrintf("word%d ", i);
  words += "end";
  PrintLines("short one");
  PrintLines(words);
  ASSERT_TRUE(PumpUntil([&] { return Transcript().Count() > 2; }));
  PumpMessages();
  const std::vector<Lister::Item>& rows = Transcript().items;
  EXPECT_EQ(rows.front().text, "short one");
  std::string joined;
  RECT client{};
  GetClientRect(GetDlgItem(chat, IDC_CHAT_TRANSCRIPT), &client);
  const HFONT font = PreferenceFont::Get(DialogFont);
  for (size_t i = 1; i < rows.size(); ++i) {
    // Each row fits between the text's indent and the scroll bar, and is cut at a blank: nothing of a word is lost or
    // split.
    EXPECT_LE(6 + MeasureText(font, rows[i].text).cx, client.right - client.left - 14) << rows[i].text;
    EXPECT_FALSE(rows[i].text.starts_with(" ") || rows[i].text.ends_with(" ")) << rows[i].text;
    joined += (i > 1 ? " " : "") + rows[i].text;
  }
  EXPECT_EQ(joined, words);
  EXPECT_EQ(rows.back().text.substr(rows.back().text.size() - 3), "end");

  // A narrower window wraps the same words into more rows; the saved transcript has the lines as they were said.
  const size_t wide = rows.size();
  RECT frame{};
  GetWindowRect(chat, &frame);
  MoveWindow(chat, frame.left, frame.top, (frame.right - frame.left) / 2, frame.bottom - frame.top, true);
  ASSERT_TRUE(PumpUntil([&] { return Transcript().items.size() > wide; }));
  EXPECT_EQ(Transcript().items.front().text, "short one");
  ScratchFolder files;
  SaveWindowLines(false, files.File("transcript.txt"));
  EXPECT_EQ(ReadText(files.File("transcript.txt")), "short one\n" + words + "\n");
}

TEST_F(ChatWindowTest, ASentenceGivenBackIsReplacedByWhatIsTypedAfterAClick) {
  ChatOutputQueue()->Append("flibber the wumpus", kLineSetInput);
  const HWND input = GetDlgItem(chat, IDC_CHAT_INPUT);
  ASSERT_TRUE(PumpUntil([&] { return GetDlgItemStr(chat, IDC_CHAT_INPUT) == "flibber the wumpus"; }));
  // The control drops the selection on the press; the release gives it back.
  SendMessage(input, EM_SETSEL, 5, 5);
  SendMessage(input, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  PumpMessages();
  int start = -1, end = -1;
  SendMessage(input, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 18);
  // Only the first click after the sentence came back: a later one leaves the caret where it is put.
  SendMessage(input, EM_SETSEL, 5, 5);
  SendMessage(input, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  PumpMessages();
  SendMessage(input, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 5);
}

TEST_F(ChatWindowTest, TheMainProgramsPlaceMovesTheWindowAndUnknownStatesDoNothing) {
  RECT before{};
  GetWindowRect(chat, &before);
  ChatOutputQueue()->Append("300,200,1100,600,5", kLinePlaceWindow);
  ChatOutputQueue()->Append("40,50,840,450,0", kLinePlaceWindow);
  // The display may report the move and the new size apart: the whole rectangle is waited for.
  RECT after{};
  EXPECT_TRUE(PumpUntil([&] {
    GetWindowRect(chat, &after);
    return after.left == 40 && after.top == 50 && after.right - after.left == 800 && after.bottom - after.top == 400;
  })) << after.left
      << "," << after.top << " " << after.right - after.left << "x" << after.bottom - after.top;
}

TEST_F(ChatWindowTest, TheConsoleKeepsTheNewestLinesAndScrollsOnAFormFeed) {
  const HWND console = OpenConsoleWindow();
  ASSERT_TRUE(console);
  EXPECT_EQ(OpenConsoleWindow(), console);
  EXPECT_EQ(GetWindowText(console), "Console Window");
  Lister& list = *ListOf(GetDlgItem(console, IDC_CONSOLE_LIST));
  for (int i = 1; i <= kConsoleMostLines + 1; ++i) ConsolePrintf("line %d\n", i);
  ASSERT_TRUE(PumpUntil([&] { return list.Count() == kConsoleMostLines && list.items.back().text == "line 10001"; }));
  EXPECT_EQ(list.items.front().text, "line 2");
  EXPECT_EQ(list.ScrollPos(), 0);
  ConsolePrintf("\f");
  ASSERT_TRUE(PumpUntil([&] { return list.ScrollPos() == (list.Count() - list.visibleRows) * list.rowHeight; }));
  EXPECT_GT(list.ScrollPos(), 0);

  ScratchFolder files;
  SendMessage(chat, kMsgSaveList, 1, reinterpret_cast<LPARAM>(files.File("console.txt").c_str()));
  EXPECT_EQ(ReadText(files.File("console.txt")).substr(0, 14), "line 2\nline 3\n");
  // A symbolic link at the name is not followed: the file it points to keeps what it held.
  std::filesystem::create_symlink(files.File("console.txt"), files.File("planted.txt"));
  SendMessage(chat, kMsgSaveList, 0, reinterpret_cast<LPARAM>(files.File("planted.txt").c_str()));
  EXPECT_EQ(ReadText(files.File("console.txt")).substr(0, 14), "line 2\nline 3\n");

  // Closed, it drops what is printed; opened again it starts empty. The engine thread may have taken up the line list
  // just before the window went: appending to it then is still safe, and shows nowhere.
  ConsoleLines* const taken = ConsoleLineList();
  ASSERT_TRUE(taken);
  SendMessage(console, WM_CLOSE, 0, 0);
  EXPECT_FALSE(ConsoleWindow());
  EXPECT_FALSE(ConsoleLineList());
  ConsolePrintf("lost\n");
  taken->Append("late", kLineShow);
  SendMessage(chat, kMsgOpenConsole, 0, 0);
  ASSERT_TRUE(ConsoleWindow());
  PumpMessages();
  EXPECT_EQ(SendDlgItemMessage(ConsoleWindow(), IDC_CONSOLE_LIST, LB_GETCOUNT), 0);
  ConsolePrintf("shown\n");
  Lister& reopened = *ListOf(GetDlgItem(ConsoleWindow(), IDC_CONSOLE_LIST));
  ASSERT_TRUE(PumpUntil([&] { return reopened.Count() == 1; }));
  EXPECT_EQ(reopened.items.back().text, "shown");
}

}  // namespace
}  // namespace lumessa
