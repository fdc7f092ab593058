// A script function run as a long operation: a worker thread runs it while the main thread sits in the modal loop of
// a small progress dialog. Script code never runs on both at once: the worker's requests of the dialog, and the bodies
// of its foreground calls, go through SendMessage, which runs them on the main thread while the worker waits.
#include "script/driver/cancellable_call.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/base/strings.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "script/driver/driver_hooks.h"
#include "script/lang/interp.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/widget.h"

namespace {

constexpr UINT_PTR kProgressTimer = 74;
constexpr UINT kProgressMilliseconds = 250;
// The operation's own message; its first parameter says what to do.
constexpr UINT kOperationMessage = 0xF1D;
constexpr WPARAM kRunForegroundCall = 0, kStartAutoProgress = 1, kStopAutoProgress = 2;
// The worker's changes of what the dialog shows; the text or number is in the second parameter.
constexpr WPARAM kShowMessage = 3, kShowTitle = 4, kShowPercent = 5;
// The view-state store's request to record where the dialog is, as when a layout or the project is saved.
constexpr UINT kSaveViewStateMessage = 0xF1B;
// The platform's notice that a window was miniaturised (0) or restored (1).
constexpr UINT kMiniaturised = WM_QUERYOPEN;

// Made at first use: the control classes that the items name are registered by then.
const DialogTemplate& CancellableLayout() {
  static const DialogTemplate layout{IDD_CANCELLABLE,
                                     "Cancellable Script",
                                     180,
                                     66,
                                     dlg::kResizable,
                                     {
                                         dlg::Label("", {7, 6, 166, 26}, IDC_BLIPPING_FRAME),
                                         dlg::Progress(IDC_BLIP_PROGRESS, {7, 34, 166, 8}),
                                         dlg::Button(IDCANCEL, "Stop", {65, 47, 50, 13}),
                                     }};
  return layout;
}

/// The global `Cancellable` while the operation runs.
class MrvCancellableThing final : public TslRef {
 public:
  MrvCancellableThing(TslInterp& interp, std::span<const TslPtr> arguments, int callLine)
      : TslRef(interp, callLine),
        title(arguments.empty() || !arguments[0] ? "" : arguments[0]->ToString()),
        args(arguments.begin(), arguments.end()) {}

  const char* TypeName() const override { return "MrvCancellable"; }
  std::string Description() override { return StringPrintf("MrvCancellable %p", static_cast<const void*>(this)); }
  // One operation has one object: a copy stands for the same one.
  TslPtr Clone() override { return this; }
  double Compare(TslRef& other) override { return this == &other ? 0 : this < &other ? -1 : 1; }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;

  double Elapsed() const { return std::chrono::duration<double>(Clock::now() - startTime).count(); }
  /// Runs the global function that the first argument names with the others.
  TslPtr CallNamed(std::vector<TslPtr>& arguments, int atLine);

  using Clock = std::chrono::steady_clock;
  HWND hCancellable = nullptr;
  double percent = 0;
  const Clock::time_point startTime = Clock::now();
  HCURSOR savedCursor = nullptr;
  std::string message;
  std::string title;
  std::vector<TslPtr> args;
  TslPtr result;
  std::vector<TslPtr> fgArgs;
  TslPtr fgResult;
  int fgLine = 0;
  bool timerOn = false;
  double halfLife = 0;
  // The function runs on the calling thread because its dialog could not be made.
  bool runningInPlace = false;
  AnchorRecord anchors[3] = {{IDCANCEL, kAnchorBottom | kAnchorTop | kAnchorHalfLeft | kAnchorHalfRight},
                             {IDC_BLIPPING_FRAME, kAnchorBottom | kAnchorRight},
                             {IDC_BLIP_PROGRESS, kAnchorBottom | kAnchorRight | kAnchorTop}};
  std::thread worker;
};

MrvCancellableThing* OperationOf(HWND dialog) {
  return reinterpret_cast<MrvCancellableThing*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
}

TslPtr MrvCancellableThing::CallNamed(std::vector<TslPtr>& arguments, int atLine) {
  const std::string name = arguments.empty() || !arguments[0] ? "" : arguments[0]->ToString();
  TslRef& function = interp.GetGlobal(name);
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return function.FunEval(name, TslCall{interp, arguments, atLine});
}

TslPtr MrvCancellableThing::GetAttribute(std::string_view name, int) {
  if (name == "elapsed") return NewDoubleThing(interp, Elapsed());
  if (name == "message") return NewStringThing(interp, message);
  if (name == "percent") return NewDoubleThing(interp, percent);
  if (name == "pleaseCancel") return NewDoubleThing(interp, interp.cancelRequest.load());
  if (name == "title") return NewStringThing(interp, title);
  return nullptr;
}

bool MrvCancellableThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!value) return false;
  if (name == "message") {
    message = value->ToString();
    if (hCancellable) SendMessage(hCancellable, kOperationMessage, kShowMessage, message.c_str());
  } else if (name == "percent") {
    percent = TslInteger(value->ToDouble());
    if (hCancellable) SendMessage(hCancellable, kOperationMessage, kShowPercent, LPARAM(percent));
  } else if (name == "pleaseCancel") {
    interp.cancelRequest = TslInteger(value->ToDouble());
  } else if (name == "title") {
    title = value->ToString();
    if (hCancellable) SendMessage(hCancellable, kOperationMessage, kShowTitle, title.c_str());
  } else {
    return false;
  }
  return true;
}

TslPtr MrvCancellableThing::FunEval(std::string_view name, const TslCall& call) {
  if (name == "ForegroundCall" && call.Count() > 0) {
    // Foreground calls may nest, each keeping the one it interrupts.
    std::vector<TslPtr> keptArgs = std::move(fgArgs);
    TslPtr keptResult = std::move(fgResult);
    const int keptLine = fgLine;
    fgArgs.assign(call.args.begin(), call.args.end());
    fgLine = call.line;
    fgResult = nullptr;
    if (hCancellable) {
      SendMessage(hCancellable, kOperationMessage, kRunForegroundCall);
    } else if (runningInPlace) {
      // The function runs on the foreground thread itself, so the call runs here; skipping it would silently drop
      // the script's work.
      fgResult = CallNamed(fgArgs, fgLine);
    }
    // Otherwise the operation has ended (a script kept its object): nothing runs and the answer is null.
    TslPtr answer = std::move(fgResult);
    fgArgs = std::move(keptArgs);
    fgResult = std::move(keptResult);
    fgLine = keptLine;
    return answer;
  }
  if (name == "HalfLife" && call.Has(0)) {
    const double seconds = call.Number(0);
    if (seconds > 0) halfLife = seconds;
    if (hCancellable)
      SendMessage(hCancellable, kOperationMessage, seconds > 0 ? kStartAutoProgress : kStopAutoProgress);
    if (seconds <= 0) halfLife = 0;
    return nullptr;
  }
  return call.NoSuchMember();
}

void SetProgress(HWND dialog, int position) {
  if (auto* bar = Widget::Find<ProgressBar>(dialog, IDC_BLIP_PROGRESS)) bar->SetPosition(position);
}

void MainWindowFollows(MrvCancellableThing& operation, bool restored) {
  if (const HWND main = AppMainWindow(); operation.interp.scene && main)
    ShowWindow(main, restored ? SW_RESTORE : SW_MINIMIZE);
}

void OpenOperation(HWND dialog, MrvCancellableThing& operation) {
  SetWindowLongPtr(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&operation));
  open_adjust(dialog, IDD_CANCELLABLE);
  operation.hCancellable = dialog;
  for (AnchorRecord& anchor : operation.anchors) AnchorControl(anchor, dialog);
  SetWindowText(dialog, operation.title);
  // The dialog goes where it last was, in its own size.
  if (const auto& open = TheToolkitHost().openPlacement) {
    RECT own{};
    GetWindowRect(dialog, &own);
    if (const std::optional<MvRect> placed = open(dialog, IDD_CANCELLABLE); placed && placed->left < placed->right)
      SetWindowPos(dialog, nullptr, int(placed->left), int(placed->top), own.right - own.left, own.bottom - own.top,
                   SWP_NOZORDER);
  }
  operation.savedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  operation.worker = std::thread([&operation, dialog] {
    operation.result = operation.CallNamed(operation.args, operation.line);
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  ReportUIEvent(IDD_CANCELLABLE, dialog, UIEventType::DialogOpened);
}

void CloseOperation(HWND dialog, MrvCancellableThing& operation) {
  if (operation.timerOn) KillTimer(dialog, kProgressTimer);
  operation.timerOn = false;
  operation.interp.cancelRequest = 0;
  if (const auto& close = TheToolkitHost().closePlacement) close(dialog);
  ReportUIEvent(IDD_CANCELLABLE, dialog, UIEventType::DialogClosed);
  SetCursor(operation.savedCursor);
  operation.hCancellable = nullptr;
}

INT_PTR CancellableProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    OpenOperation(dialog, *reinterpret_cast<MrvCancellableThing*>(lParam));
    return 1;
  }
  MrvCancellableThing* operation = OperationOf(dialog);
  if (!operation) return ThemedDialogMessage(dialog, message, wParam);
  switch (message) {
    case WM_COMMAND: {
      const int command = LOWORD(wParam);
      ReportUIEvent(command, dialog, UIEventType::Started);
      if (command == IDOK) {
        EndDialog(dialog, 0);
      } else if (command == IDCANCEL) {
        operation->interp.cancelRequest = 1;
        SetWindowText(dialog, "Stopping");
      }
      ReportUIEvent(command, dialog, UIEventType::Done);
      return 1;
    }
    case kSaveViewStateMessage:
      if (const auto& save = GetScriptDriverHooks().saveDialogView) save(dialog);
      return 1;
    case WM_TIMER:
      if (wParam == kProgressTimer && operation->halfLife > 0)
        SetProgress(dialog, int(100 * (1 - std::exp2(-operation->Elapsed() / operation->halfLife))));
      return 1;
    case kOperationMessage:
      if (wParam == kRunForegroundCall) {
        operation->fgResult = operation->CallNamed(operation->fgArgs, operation->fgLine);
      } else if (wParam == kStartAutoProgress) {
        operation->timerOn = true;
        SetTimer(dialog, kProgressTimer, kProgressMilliseconds);
      } else if (wParam == kStopAutoProgress) {
        if (operation->timerOn) KillTimer(dialog, kProgressTimer);
        operation->timerOn = false;
        operation->halfLife = 0;
      } else if (wParam == kShowMessage) {
        SetDlgItemStr(dialog, IDC_BLIPPING_FRAME, reinterpret_cast<const char*>(lParam));
      } else if (wParam == kShowTitle) {
        SetWindowText(dialog, reinterpret_cast<const char*>(lParam));
      } else if (wParam == kShowPercent) {
        SetProgress(dialog, int(lParam));
      }
      return 1;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        MainWindowFollows(*operation, false);
      } else {
        for (AnchorRecord& anchor : operation->anchors) AnchorControl(anchor, dialog);
        InvalidateRect(dialog, nullptr, true);
        UpdateWindow(dialog);
      }
      return 1;
    case WM_PAINT: return PaintNothing(dialog);
    case kMiniaturised: MainWindowFollows(*operation, wParam != 0); return 0;
    case WM_DESTROY: CloseOperation(dialog, *operation); return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

TslPtr RunCancellableCall(const TslCall& call) {
  TslInterp& interp = call.interp;
  if (call.Count() < 1) return call.NoSuchMember();
  TslPtr operationRef = new MrvCancellableThing(interp, call.args, call.line);
  auto& operation = static_cast<MrvCancellableThing&>(*operationRef);
  interp.cancelRequest = 0;
  TslRef& cell = interp.GetGlobal("Cancellable");
  TslPtr savedCancellable = cell.Resolve();
  cell.Assign(operationRef);

  if (DialogBoxParam(CancellableLayout(), GetDialogParent(), CancellableProc, reinterpret_cast<LPARAM>(&operation)) <
      0) {
    // Without a dialog the function still runs, here, and nothing can stop it.
    operation.runningInPlace = true;
    operation.result = operation.CallNamed(operation.args, operation.line);
    operation.runningInPlace = false;
  }
  if (operation.worker.joinable()) operation.worker.join();

  cell.Assign(savedCancellable);
  return std::move(operation.result);
}
