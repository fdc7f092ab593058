#include "programs/lumessa/windows/chat_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/platform/application.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/shell/engage.h"
#include "programs/lumessa/shell/event_queue.h"
#include "programs/lumessa/shell/speech_queue.h"
#include "programs/lumessa/speech/speech.h"
#include "programs/lumessa/windows/console_window.h"
#include "programs/lumessa/windows/dialog_font.h"

namespace lumessa {
namespace {

const DialogTemplate kChatTemplate{
    IDD_CHAT,
    "Lumessa - Chat Assistant",
    401,
    198,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
    {
        dlg::Control("Butt", IDOK, "Send", {362, 163, 32, 28}, BS_DEFPUSHBUTTON),
        dlg::Control("EDIT", IDC_CHAT_INPUT, "", {7, 163, 350, 28}, WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL),
        dlg::Control("Lister", IDC_CHAT_TRANSCRIPT, "", {7, 7, 387, 150},
                     WS_TABSTOP | LBS_NOSEL | LBS_NOINTEGRALHEIGHT),
    },
    WS_EX_TOPMOST};

HWND chatWindow = nullptr;
ChatPlacement startPlace;
std::unique_ptr<ConsoleLines> chatQueue;
// The lines to speak: the engine appends them, and the speech timer speaks one at a time on this thread.
std::unique_ptr<ConsoleLines> speechQueue;
const auto shellStarted = std::chrono::steady_clock::now();

ChatWindowState* StateOf(HWND window) {
  return reinterpret_cast<ChatWindowState*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

void ScrollToEnd(HWND list) {
  if (!list) return;
  const auto count = SendMessage(list, LB_GETCOUNT, 0, 0);
  SendMessage(list, LB_SETCURSEL, WPARAM(count - 1), 0);
  SendMessage(list, LB_SETCURSEL, WPARAM(-1), 0);
}

/// Code 11: "left,top,right,bottom,state" places the window as the main program stored it.
void PlaceWindow(HWND window, const std::string& text) {
  int left = 0, top = 0, right = 0, bottom = 0, state = -1;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d", &left, &top, &right, &bottom, &state) != 5) return;
  if (state == 2) {
    ShowWindow(window, SW_MAXIMIZE);
  } else if (state == 1) {
    ShowWindow(window, SW_MINIMIZE);
  } else if (state == 0) {
    if (IsIconic(window) || IsZoomed(window)) ShowWindow(window, SW_SHOWNOACTIVATE);
    MoveWindow(window, left, top, right - left, bottom - top, true);
  }
}

// The input line holds a sentence given back, all of it selected: the first click into it keeps the selection, so that
// what is typed next replaces the sentence instead of being added to it.
bool inputGivenBack = false;

// The transcript's text starts this far in, and a wrapped row keeps clear of the scroll bar at the right.
constexpr int kTranscriptMargin = 6 + 14;

/// The rows a line takes in a transcript `width` pixels wide: cut at the last blank that fits, or within a word that
/// is wider than the row.
std::vector<std::string> WrapRows(const std::string& text, int width) {
  const HFONT font = PreferenceFont::Get(DialogFont);
  const auto fits = [&](std::string_view piece) { return MeasureText(font, std::string(piece)).cx <= width; };
  std::vector<std::string> rows;
  std::string_view rest = text;
  while (!rest.empty() && !fits(rest)) {
    size_t cut = 0, blank = std::string_view::npos;
    while (cut < rest.size() && fits(rest.substr(0, cut + 1))) {
      if (rest[cut] == ' ') blank = cut;
      ++cut;
    }
    if (blank != std::string_view::npos && blank > 0) cut = blank;
    cut = std::max<size_t>(cut, 1);
    rows.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  if (!rest.empty() || rows.empty()) rows.emplace_back(rest);
  return rows;
}

// The transcript's lines as they were said, so that a change of width wraps them anew; and the width they were
// wrapped at.
std::vector<std::string> transcriptLines;
int wrappedWidth = 0;

int TranscriptWidth(HWND list) {
  RECT client{};
  GetClientRect(list, &client);
  return client.right - client.left - kTranscriptMargin;
}

void AddRows(HWND list, const std::string& text, int width) {
  for (const std::string& row : width > 40 ? WrapRows(text, width) : std::vector<std::string>{text})
    SendMessage(list, LB_ADDSTRING, WPARAM(-1), row.c_str());
}

void ShowInTranscript(HWND window, const std::string& text) {
  const HWND list = GetDlgItem(window, IDC_CHAT_TRANSCRIPT);
  transcriptLines.push_back(text);
  wrappedWidth = TranscriptWidth(list);
  AddRows(list, text, wrappedWidth);
}

/// Wraps the whole transcript again when its width has changed, keeping its end in sight.
void RewrapTranscript(HWND window) {
  const HWND list = GetDlgItem(window, IDC_CHAT_TRANSCRIPT);
  const int width = TranscriptWidth(list);
  if (!list || width == wrappedWidth || transcriptLines.empty()) return;
  wrappedWidth = width;
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& line : transcriptLines) AddRows(list, line, width);
  const auto count = SendMessage(list, LB_GETCOUNT, 0, 0);
  SendMessage(list, LB_SETCURSEL, WPARAM(count - 1), 0);
  SendMessage(list, LB_SETCURSEL, WPARAM(-1), 0);
}

void CarryOut(HWND window, const ConsoleLine& line) {
  const HWND input = GetDlgItem(window, IDC_CHAT_INPUT);
  switch (line.code) {
    case kLineShow:
      ShowInTranscript(window, line.text.value_or(""));
      // The transcript is also the program's standard output, for whoever started it.
      std::printf("%s\n", line.text.value_or("").c_str());
      std::fflush(stdout);
      break;
    case kLineMinimize: ShowWindow(window, SW_MINIMIZE); break;
    case kLineRestore: ShowWindow(window, SW_RESTORE); break;
    case kLineEndProgram: QuitMessageLoop(); break;
    case 5: KillTimer(window, kTickTimer); break;
    case kLineSetInput:
      SetWindowText(input, line.text.value_or(""));
      if (!line.text.value_or("").empty()) SendMessage(input, EM_SETSEL, 0, LPARAM(-1));
      inputGivenBack = !line.text.value_or("").empty();
      break;
    case kLineFocusInput: SetFocus(input); break;
    case kLinePlaceWindow: PlaceWindow(window, line.text.value_or("")); break;
    default: break;  // codes outside the table are dropped
  }
}

/// One step of the speech timer: while the voice is quiet the oldest line starts; with nothing left the timer stops.
void SpeechStep(HWND window) {
  if (speechQueue && speech::IsSpeaking()) return;
  if (speechQueue)
    for (std::optional<ConsoleLine> line = speechQueue->Take(); line; line = speechQueue->Take()) {
      if (line->code != kLineSpeak || !line->text) continue;
      speech::Speak(*line->text);
      return;
    }
  KillTimer(window, kSpeechTimer);
}

void DrainChatQueue(HWND window) {
  if (!chatQueue) return;
  for (const ConsoleLine& line : chatQueue->TakeAll()) CarryOut(window, line);
  ScrollToEnd(GetDlgItem(window, IDC_CHAT_TRANSCRIPT));
}

/// With engage words on, a line that ends with the activation word and stays unchanged past the delay is sent.
void CheckEngageWords(ChatWindowState& state, HWND window) {
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - shellStarted).count();
  const EngageDecision decision = Engage().Check(GetDlgItemStr(window, IDC_CHAT_INPUT), now);
  if (decision.action == EngageAction::None) return;
  SetDlgItemStr(window, IDC_CHAT_INPUT, decision.action == EngageAction::Send ? decision.line : std::string());
  if (decision.action == EngageAction::Send) SubmitChatInput(state, window);
}

void InitChatWindow(HWND window, ChatWindowState& state) {
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  chatWindow = window;
  ApplyDialogFont(window);
  RECT frame{};
  GetWindowRect(window, &frame);
  {
    // The window opens at its start position, 0, 0 when none was given, whatever windows opened before it. A place
    // beside the main window may lie past the screen's edge: the window is kept on the screen.
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT area{};
    GetWorkAreaAtPoint(POINT{startPlace.x, startPlace.y}, &area);
    int x = startPlace.x, y = startPlace.y;
    if (area.right > area.left && area.bottom > area.top) {
      x = std::max(int(area.left), std::min(x, int(area.right) - width));
      y = std::max(int(area.top), std::min(y, int(area.bottom) - height));
    }
    MoveWindow(window, x, y, width, height, true);
  }
  for (AnchorRecord* anchor : {&state.transcriptAnchor, &state.inputAnchor, &state.buttonAnchor}) {
    anchor->capture = true;
    AnchorControl(*anchor, window);
  }
  chatQueue = std::make_unique<ConsoleLines>(
      [window] { PostMessage(window, kMsgQueueReady, 0, reinterpret_cast<LPARAM>(chatQueue.get())); });
  SetChatOutputQueue(chatQueue.get());
  speechQueue = std::make_unique<ConsoleLines>(
      [window] { PostMessage(window, kMsgQueueReady, 0, reinterpret_cast<LPARAM>(speechQueue.get())); });
  SetSpeechQueue(speechQueue.get());
  ShowWindow(window, SW_SHOW);
  if (state.startEngine) state.startEngine();
  SetTimer(window, kTickTimer, 6000);
  PostMessage(window, kMsgStartupEvent, 0, 0);
  SetTimer(window, kEngageTimer, kEngageCheckMs);
  const HWND input = GetDlgItem(window, IDC_CHAT_INPUT);
  SetWindowLongPtr(input, GWLP_USERDATA, GetWindowLongPtr(input, GWLP_WNDPROC));
  SetWindowLongPtr(input, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChatEditProc));
  SetWindowFloating(window);
  if (startPlace.minimized) ShowWindow(window, SW_MINIMIZE);
  state.world.queue->PostUnique(kEventPlaceMe, nullptr, 0, nullptr, false);
}

void DestroyChatWindow(HWND window, ChatWindowState* state) {
  const HWND input = GetDlgItem(window, IDC_CHAT_INPUT);
  if (const LONG_PTR previous = GetWindowLongPtr(input, GWLP_USERDATA)) {
    SetWindowLongPtr(input, GWLP_WNDPROC, previous);
    SetWindowLongPtr(input, GWLP_USERDATA, 0);
  }
  for (UINT_PTR timer : {kTickTimer, kSpeechTimer, kEngageTimer}) KillTimer(window, timer);
  state->world.queue->PostUnique(kEventConsoleClosing, nullptr, 0, nullptr, false);
  SetChatOutputQueue(nullptr);
  chatQueue.reset();
  SetSpeechQueue(nullptr);
  speechQueue.reset();
  speech::StopSpeaking();
  RECT frame{};
  GetWindowRect(window, &frame);
  startPlace.x = frame.left;
  startPlace.y = frame.top;
  SetWindowLongPtr(window, GWLP_USERDATA, 0);
  chatWindow = nullptr;
  inputGivenBack = false;
  transcriptLines.clear();
  wrappedWidth = 0;
  delete state;
}

}  // namespace

HWND OpenChatWindow(std::unique_ptr<ChatWindowState> state, ChatPlacement placement) {
  startPlace = placement;
  ChatWindowState* record = state.release();
  const HWND window =
      CreateDialogIndirectParam(nullptr, &kChatTemplate, nullptr, ChatWindowProc, reinterpret_cast<LPARAM>(record));
  if (!window) delete record;
  return window;
}

HWND ChatWindow() { return chatWindow; }

INT_PTR ChatWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (lParam) InitChatWindow(window, *reinterpret_cast<ChatWindowState*>(lParam));
    return 0;
  }
  ChatWindowState* state = StateOf(window);
  if (!state) return 0;
  switch (message) {
    case WM_DESTROY: DestroyChatWindow(window, state); return 0;
    case WM_PAINT: return PaintNothing(window);
    case WM_MOVE: ReportChatGeometry(*state, window, -1); return 0;
    case WM_SIZE:
      for (AnchorRecord* anchor : {&state->transcriptAnchor, &state->inputAnchor, &state->buttonAnchor})
        AnchorControl(*anchor, window);
      RewrapTranscript(window);
      ReportChatGeometry(*state, window, int(wParam));
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      return 0;
    case WM_CLOSE:
      // While connected the assistant can't be closed by its window; alone, or once the main program has closed the
      // link, ending is left to the rules (the engine drops a closed link when it takes the event).
      if (state->world.session->Linked())
        ShowWindow(window, SW_MINIMIZE);
      else
        state->world.queue->PostUnique(kEventInput, "exit", 0, nullptr, false);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        SubmitChatInput(*state, window);
        return 1;
      }
      return LOWORD(wParam) == IDCANCEL ? 1 : 0;
    case WM_TIMER:
      if (wParam == kTickTimer) state->world.queue->RequestTick();
      if (wParam == kSpeechTimer) SpeechStep(window);
      if (wParam == kEngageTimer) {
        CheckEngageWords(*state, window);
        if (state->programGone && state->programGone()) QuitMessageLoop();
      }
      return 1;
    case kMsgQueueReady:
      if (chatQueue && reinterpret_cast<ConsoleLines*>(lParam) == chatQueue.get()) DrainChatQueue(window);
      // The first line of a burst is spoken at once when the voice is quiet; the timer speaks the rest.
      if (speechQueue && reinterpret_cast<ConsoleLines*>(lParam) == speechQueue.get()) {
        SetTimer(window, kSpeechTimer, kSpeechStepMs);
        SpeechStep(window);
      }
      return 1;
    case kMsgSaveList:
      if (lParam) SaveWindowLines(wParam != 0, reinterpret_cast<const char*>(lParam));
      return 1;
    case kMsgOpenConsole: OpenConsoleWindow(); return 1;
    case kMsgStartupEvent: state->world.queue->Post("startup", kEventAssistant); return 1;
    default: return ThemedDialogMessage(window, message, wParam);
  }
}

LRESULT ChatEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtr(window, GWLP_USERDATA));
  const bool control = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool history = (wParam == VK_UP || wParam == VK_DOWN) && control;
  if (message == WM_GETDLGCODE && history) return DLGC_WANTARROWS;
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
    SendMessage(GetParent(window), WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(window));
    return 0;
  }
  // The control's own handling of the click, which drops the selection, comes after this procedure's.
  if (message == WM_LBUTTONUP && inputGivenBack) {
    inputGivenBack = false;
    PostMessage(window, EM_SETSEL, 0, LPARAM(-1));
  }
  if (message == WM_KEYDOWN || message == WM_CHAR) inputGivenBack = false;
  if (message == WM_KEYDOWN && history) {
    if (ChatWindowState* state = chatWindow ? StateOf(chatWindow) : nullptr)
      state->world.queue->PostUnique(kEventHistoryKey, nullptr, int32_t(wParam), nullptr, false);
    return 0;
  }
  return previous ? CallWindowProc(previous, window, message, wParam, lParam) : 0;
}

void SubmitChatInput(ChatWindowState& state, HWND window) {
  SetFocus(GetDlgItem(window, IDOK));
  const std::string text = GetDlgItemStr(window, IDC_CHAT_INPUT);
  if (CompareNoCase(std::string(Trimmed(text)), "halt") == 0) state.world.haltRequested = 1;
  state.world.queue->Post(text.c_str(), kEventInput);
}

void ReportChatGeometry(ChatWindowState& state, HWND window, int showKind) {
  if (!state.world.session->Linked() || showKind == 3 || showKind == 4) return;
  if (showKind < 0) showKind = IsIconic(window) ? 1 : IsZoomed(window) ? 2 : 0;
  RECT frame{};
  GetWindowRect(window, &frame);
  const std::string place =
      StringPrintf("%d,%d,%d,%d,%d", int(frame.left), int(frame.top), int(frame.right), int(frame.bottom), showKind);
  state.world.queue->Post(place.c_str(), kEventConsoleMoved);
}

void PrintLines(const std::string& text) { ConsolePrint(text); }

void SaveWindowLines(bool console, const std::string& path) {
  // The default file lies in the shared temporary folder: a symbolic link another user left at its name is not
  // followed, and nothing is written.
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return;
  std::FILE* file = fdopen(descriptor, "w");
  if (!file) {
    close(descriptor);
    return;
  }
  const HWND window = console ? ConsoleWindow() : chatWindow;
  // The transcript is written as its lines were said, not as they are wrapped.
  if (!console && window) {
    for (const std::string& line : transcriptLines) std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
    return;
  }
  const HWND list = window ? GetDlgItem(window, console ? IDC_CONSOLE_LIST : IDC_CHAT_TRANSCRIPT) : nullptr;
  const auto count = list ? SendMessage(list, LB_GETCOUNT, 0, 0) : 0;
  std::string line;
  for (LRESULT i = 0; i < count; ++i) {
    const auto length = SendMessage(list, LB_GETTEXTLEN, WPARAM(i), 0);
    if (length < 0) continue;
    line.assign(size_t(length) + 1, '\0');
    SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(line.data()));
    std::fprintf(file, "%s\n", line.c_str());
  }
  std::fclose(file);
}

}  // namespace lumessa
