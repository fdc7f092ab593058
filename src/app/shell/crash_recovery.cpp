#include "app/shell/crash_recovery.h"
#include "app/shell/crash_dialog.h"
#include "app/shell/usage_analytics.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/base/config.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/http.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/base/version.h"
#include "core/os/assertion.h"
#include "core/os/fatal_signals.h"
#include "core/os/file_system.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/resource_symbols.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/frame_cache.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/db/undo_history.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "ui/window/first_run.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"

namespace {

#ifndef MORAVELLE_SOURCE_REVISION
#define MORAVELLE_SOURCE_REVISION "unknown"
#endif
// The revision of the sources, fixed when the program is built.
constexpr char kSourceRevision[] = MORAVELLE_SOURCE_REVISION;

constexpr char kRecoveryRecord[] = "last_crash_file.txt";
constexpr char kRedactedScene[] = "redacted_crash.mvi";

// Made before any crash, so that the handler needs no allocation.
char g_reportPath[4096];
// The files that travel with every report, and the names this run's crash report would give their copies.
char g_attachmentSources[2][4096];
char g_crashAttachments[2][4096];
constexpr const char* kAttachmentNames[2] = {"analytics.txt", "redacted_crash.mvi"};
constexpr const char* kAttachmentSuffixes[2] = {".analytics", ".redacted"};
// Who and which session a report comes from, made once so that the signal handler only copies it.
char g_reportIdentity[256];
std::atomic<bool> g_assertionInProgress = false;
std::atomic<std::thread::id> g_assertingThread;
// WM_ASSERT_ON_MAIN's answer when the main thread is handling another check already.
constexpr LRESULT kAnotherCheckHandled = 2;

/// A thread whose check fails while another is handled waits here; the first handling ends the process.
[[noreturn]] void WaitForTheFirstCheck() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

/// Copies a file with only the calls a signal handler may make; nothing when the source is missing.
void CopyFileSignalSafe(const char* from, const char* to) {
  const int source = open(from, O_RDONLY | O_CLOEXEC);
  if (source < 0) return;
  const int target = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  static char buffer[65536];
  for (ssize_t got; target >= 0 && (got = read(source, buffer, sizeof buffer)) > 0;) {
    for (ssize_t written = 0, now; written < got; written += now) {
      if ((now = write(target, buffer + written, size_t(got - written))) <= 0) break;
    }
  }
  if (target >= 0) close(target);
  close(source);
}

/// The report takes the attachments as they are now.
void CopyAttachments(const char (&targets)[2][4096]) {
  for (int i = 0; i < 2; ++i) CopyFileSignalSafe(g_attachmentSources[i], targets[i]);
}

void OnFatalSignal(int signal) {
  const int report = open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (report >= 0) {
    WriteSignalSafe(report, "Moravelle stopped on signal ");
    WriteSignalSafe(report, signal);
    WriteSignalSafe(report, " (");
    WriteSignalSafe(report, FatalSignalName(signal));
    WriteSignalSafe(report, ")\n");
    WriteSignalSafe(report, g_reportIdentity);
    WriteSignalSafe(report, "\nLast operations, oldest first:\n");
    WriteCrashBreadcrumbs(report);
    WriteSignalSafe(report, "\nStack:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), report);
    close(report);
    CopyAttachments(g_crashAttachments);
  }
  // The handler was reset on entry: this ends the process as the signal would have.
  raise(signal);
}

/// 0 none, 1 open, 2 whole-tree: what a crash save cancels first, so that the file holds the last accepted state.
int CancelOpenTransaction(MrvI& scene, const char* what) {
  Scene& db = Db(scene);
  const int state = db.IsMondoHolding() ? 2 : db.IsHolding() ? 1 : 0;
  AddCrashBreadcrumb(StringPrintf(what, state));
  if (state == 2) db.MondoCancel();
  if (state == 1) db.Cancel();
  return state;
}

/// The copy of the scene that goes with a crash report, without the user's names and paths.
void SaveRedactedCrashScene(MrvI* scene) {
  if (!scene) return;
  Scene& db = Db(*scene);
  const int state = db.IsMondoHolding() ? 2 : db.IsHolding() ? 1 : 0;
  AddCrashBreadcrumb(StringPrintf("Sentry save, holding flag %d", state));
  if (state == 2) {
    AddCrashBreadcrumb("MondoCancel");
    db.MondoCancel();
  } else if (state == 1) {
    AddCrashBreadcrumb("Canceled undo");
    db.Cancel();
  }
  WriteRedactedCopy(*scene, MakePath(ApplicationFolder(), kRedactedScene));
}

void HandleFailedCheck(const std::string& text);

/// A check that fails on the thread already handling one, in its question's loop or its saves, asks nothing and is
/// not filed: the code that failed does not go on past its check, but the first handling, to which it unwinds, does.
struct CheckDuringTheFirst {};

template <typename Step>
void ThenGoOn(Step step) {
  try {
    step();
  } catch (const CheckDuringTheFirst&) {
  }
}

/// Writes the check's text to the log and flushes it. Without a log the log's own accessor refuses with "Global Loggia
/// not initialised", and since nothing may leave here that ends the process, before the illegal instruction.
void LogTheCheck(const std::string& text) noexcept {
  Loggia& log = Loggia::Instance();
  log.LogQuiet(text);
  log.Flush();
}

void HandleOnThisThread(const std::string& text) {
  if (g_assertionInProgress.exchange(true)) {
    // A check on another thread waits for the first handling to end the process rather than go on past its check: a
    // thread running on could change the scene while the recovery save reads it.
    if (g_assertingThread.load() != std::this_thread::get_id()) WaitForTheFirstCheck();
    throw CheckDuringTheFirst{};
  }
  g_assertingThread = std::this_thread::get_id();
  AddCrashBreadcrumb(text, true);
  MrvI* scene = AppScene();
  // An unattended batch run has nobody to answer, and must not wait for ever: it stops with its report and log.
  const bool canAsk = IsApplicationInitialised() && !(scene && UiState(*scene).batch);
  if (canAsk) {
    ThenGoOn([&] {
      const HWND owner = scene ? MainWindowOf(*scene) : nullptr;
      MessageBeep(MB_ICONEXCLAMATION);
      if (AskImminentCrash(owner, ImminentCrashText(text)) == IDYES && scene) {
        std::string path;
        ThenGoOn([&] { path = SaveCrashRecoveryFile(*scene); });
        AddCrashBreadcrumb(path.empty() ? "Crash file not saved." : "Crash file saved ok.");
        MessageBox(owner, CrashSavedText(path), "Moravelle Crash File Saved", MB_ICONEXCLAMATION | MB_TASKMODAL);
      }
    });
  }
  ThenGoOn([&] { SaveRedactedCrashScene(scene); });
  LogTheCheck(text);
  AddCrashBreadcrumb("About to intentionally crash.");
}

// Once the main window exists, the question belongs to the main thread: the check's thread sends the main window the
// text and waits. A window that is already gone leaves the handling to the check's own thread; one that is handling
// another check already leaves this thread waiting for that one to end the process (a thread that went on could change
// the scene while the recovery save reads it).
void HandleFailedCheck(const std::string& text) {
  const bool nested = g_assertionInProgress.load() && g_assertingThread.load() == std::this_thread::get_id();
  if (nested) return HandleOnThisThread(text);
  MrvI* scene = AppScene();
  const HWND window = scene && IsApplicationInitialised() ? MainWindowOf(*scene) : nullptr;
  if (window) {
    const LRESULT answer = SendMessage(window, WM_ASSERT_ON_MAIN, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (answer == kAnotherCheckHandled) WaitForTheFirstCheck();
  }
  HandleOnThisThread(text);
}

// The loop of the first check's question serves this message too: a check sent from another thread meanwhile is
// answered at once, without a second question, and its thread waits.
LRESULT FailedCheckOnMain(MrvI&, WPARAM, LPARAM text) {
  if (g_assertionInProgress.load()) return kAnotherCheckHandled;
  std::string checked = reinterpret_cast<const char*>(text);
  HandleOnThisThread(checked);
  // The recovery copy is written and the crash is filed: the main thread stops here, as the failed check itself would,
  // rather than go back to its loop and run timers and messages on the scene the copy was taken of. The crash report
  // then holds the main thread's stack.
  std::erase(checked, '\r');
  std::fprintf(stderr, "Check failed: %s\n", checked.c_str());
  __builtin_trap();
}

void OnFailedCheck(const std::string& text) { HandleFailedCheck(text); }

constexpr char kOutOfMemoryText[] =
    "See 'Troubleshooting' in the manual: Your system drive may have too little free space. Reducing the Max RAM Cache "
    "GB setting in the Image Input section of the preferences may help. Moravelle must exit; you can save your file "
    "next. ";

/// Serialises the threads whose allocations fail together; the same thread may come back while it frees.
std::recursive_mutex& OutOfMemoryLock() {
  static std::recursive_mutex lock;
  return lock;
}

void RetryFailedAllocation() {
  // operator new asks again as long as this returns; with nothing left to free, the process is halted inside.
  OnOutOfMemory();
}

}  // namespace

std::string CrashReportFolder() { return MakePath(ApplicationFolder(), "sentry"); }

namespace {

/// A new file of the report folder: the kind, the time in seconds and the process, and what `suffix` adds.
std::string NewReportPath(const char* kind, const std::string& suffix = {}) {
  const std::string folder = CrashReportFolder();
  CreateDirectories(folder);
  const auto seconds = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
  return MakePath(
      folder, StringPrintf("%s-%lld-%d%s.txt", kind, static_cast<long long>(seconds), int(getpid()), suffix.c_str()));
}

}  // namespace

void SetUpCrashReporter() {
  const std::string report = NewReportPath("crash");
  std::snprintf(g_reportPath, sizeof g_reportPath, "%s", report.c_str());
  const std::string sources[2] = {MakePath(LogsFolder(), kAttachmentNames[0]),
                                  MakePath(ApplicationFolder(), kAttachmentNames[1])};
  for (int i = 0; i < 2; ++i) {
    std::snprintf(g_attachmentSources[i], sizeof g_attachmentSources[i], "%s", sources[i].c_str());
    std::snprintf(g_crashAttachments[i], sizeof g_crashAttachments[i], "%s%s", report.c_str(), kAttachmentSuffixes[i]);
  }
  const UsageAnalytics& analytics = UsageAnalytics::Instance();
  // The release is the product's name in lower case, "@" and the build: its version (date code and build number)
  // and the source revision it was built from.
  const auto user = static_cast<unsigned long long>(analytics.UserId());
  std::snprintf(g_reportIdentity, sizeof g_reportIdentity,
                "Release: moravelle@%s+%s\nid: %llx\nusername: user_%llx\nsessionID: %llx\n", kVersionText,
                kSourceRevision, user, user, static_cast<unsigned long long>(analytics.SessionId()));
  DeleteFile(MakePath(ApplicationFolder(), kRedactedScene));
  InstallFatalSignalHandlers(OnFatalSignal);
  TreatFileSizeLimitAsFailedWrite();
  SetAssertHandler(OnFailedCheck);
  WindowHooks().messages[WM_ASSERT_ON_MAIN] = FailedCheckOnMain;
  // A misuse of the undo history that the program goes on from is reported as it happens, without a stack.
  GetUndoHooks().reportEvent = [](std::string_view type, std::string_view text) {
    SendCrashReportEvent(type, text, false);
  };
  InstallAllocationRetry();
  // The consent follows the preference whenever the preferences are applied again: the preferences panel's OK, the
  // script's Pref.Reload, the command port, Reset Preferences.
  static const int64_t followingConsent =
      Connect(&PrefSignals::Get(), &PrefSignals::Applied, [] { ApplyUploadConsent(false); });
  (void)followingConsent;
}

void InstallAllocationRetry() { std::set_new_handler(RetryFailedAllocation); }

void CloseCrashReporter() {
  // A report filed just before the end still goes, or stays for the next start, before the process unwinds.
  FinishCrashReportSends();
  RemoveFatalSignalHandlers();
  GetUndoHooks().reportEvent = nullptr;
  // A handler that a caller put in its place stays.
  if (const AssertHandler previous = SetAssertHandler(nullptr); previous != OnFailedCheck) SetAssertHandler(previous);
}

namespace {

constexpr char kConsentFile[] = "user-consent";

std::string ConsentPath() { return MakePath(CrashReportFolder(), kConsentFile); }

}  // namespace

ReportConsent HeldReportConsent() {
  const std::optional<std::string> held = ReadWholeFile(ConsentPath());
  if (!held || held->empty()) return ReportConsent::Unknown;
  return (*held)[0] == '1' ? ReportConsent::Given : (*held)[0] == '0' ? ReportConsent::Revoked : ReportConsent::Unknown;
}

void ApplyUploadConsent(bool ask) {
  constexpr int kAsk = -1, kNo = 0, kYes = 1;
  // Nothing is sent anywhere without an address, so there is nothing to ask about either.
  if (ask && !UploadAddress().empty() && Prefs().GetIntChecked(Pref::uploadConsent) == kAsk) {
    const int answer = MessageBox(nullptr, "Send crash reports and usage statistics to help improve Moravelle?",
                                  "Moravelle", MB_YESNO | MB_ICONQUESTION);
    SetPref(Pref::uploadConsent, answer == IDYES ? kYes : kNo, "Upload consent");
  }
  const int consent = Prefs().GetIntChecked(Pref::uploadConsent);
  if (consent != 0 && consent != 1) return;
  if (HeldReportConsent() == (consent ? ReportConsent::Given : ReportConsent::Revoked)) return;
  CreateDirectories(CrashReportFolder());
  if (!WriteWholeFile(ConsentPath(), consent ? "1\n" : "0\n")) LogQuietText("Crash report consent not stored");
}

std::string CrashReportAddress() { return GlobalConfig().Text(FourCC("glob"), FourCC("crsh")); }

namespace {

struct FormPart {
  std::string name, fileName, type, content;
};

/// A boundary that none of the parts holds.
std::string FormBoundary(const std::vector<FormPart>& parts) {
  for (int n = 0;; ++n) {
    const std::string boundary = StringPrintf("moravelle-report-%d-7f3a9c", n);
    if (std::ranges::none_of(parts,
                             [&](const FormPart& part) { return part.content.find(boundary) != std::string::npos; }))
      return boundary;
  }
}

std::string FormBody(const std::vector<FormPart>& parts, const std::string& boundary) {
  std::string body;
  for (const FormPart& part : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"; filename=\"" +
            part.fileName + "\"\r\nContent-Type: " + part.type + "\r\n\r\n" + part.content + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

/// Held by every upload, so that two of them never send the same report.
std::mutex& UploadLock() {
  static std::mutex lock;
  return lock;
}

enum class ReportSend { Gone, Taken, Refused };

/// Sends one report of the report folder with the files it took with it, and deletes them once the service took them.
/// The caller holds the upload lock.
ReportSend SendReportFile(const std::string& address, const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return ReportSend::Gone;
  // The report and the files it took with it, as the parts of one form.
  std::vector<FormPart> parts = {{"report", FileNameOf(path), "text/plain; charset=utf-8", *text}};
  for (int i = 0; i < 2; ++i) {
    if (const std::optional<std::string> attached = ReadWholeFile(path + kAttachmentSuffixes[i]))
      parts.push_back({"attachment", kAttachmentNames[i], "application/octet-stream", *attached});
  }
  const std::string boundary = FormBoundary(parts);
  HttpRequest request(HttpOptions{
      .url = address, .body = FormBody(parts, boundary), .contentType = "multipart/form-data; boundary=" + boundary});
  const HttpReply& reply = request.Wait();
  if (!reply.ok) {
    LogQuietText("Crash report not sent: " + (reply.error.empty() ? std::to_string(reply.status) : reply.error));
    return ReportSend::Refused;
  }
  for (const char* suffix : kAttachmentSuffixes) DeleteFile(path + suffix);
  return DeleteFile(path) ? ReportSend::Taken : ReportSend::Gone;
}

/// The reports being sent on threads of their own. Never destroyed: a send may still be finishing as the process ends.
struct EventSends {
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
};

EventSends& RunningEventSends() {
  static EventSends* const sends = new EventSends;
  return *sends;
}

/// Sends one report at once, unless the consent was withdrawn meanwhile; a report that an upload took already is
/// not there any more and goes no second time.
void SendReportNow(std::string address, std::string path) {
  EventSends& sends = RunningEventSends();
  {
    const std::lock_guard lock(sends.mutex);
    ++sends.running;
  }
  std::thread([address = std::move(address), path = std::move(path), &sends] {
    {
      const std::lock_guard lock(UploadLock());
      if (HeldReportConsent() == ReportConsent::Given) SendReportFile(address, path);
    }
    const std::lock_guard lock(sends.mutex);
    --sends.running;
    sends.finished.notify_all();
  }).detach();
}

}  // namespace

int UploadCrashReports(const std::string& address) {
  const std::lock_guard lock(UploadLock());
  if (address.empty() || HeldReportConsent() != ReportConsent::Given) return 0;
  const std::string folder = CrashReportFolder();
  int sent = 0;
  for (const FolderEntry& entry : ListFolder(folder, "*.txt")) {
    const std::string path = MakePath(folder, entry.name);
    if (entry.isFolder || path == g_reportPath) continue;
    const ReportSend outcome = SendReportFile(address, path);
    if (outcome == ReportSend::Refused) break;
    if (outcome == ReportSend::Taken) ++sent;
  }
  return sent;
}

void FinishCrashReportSends() {
  EventSends& sends = RunningEventSends();
  std::unique_lock lock(sends.mutex);
  sends.finished.wait(lock, [&] { return sends.running == 0; });
}

int OnOutOfMemory() {
  static constexpr CrashBreadcrumbKind kCulled{"default", "log", "info"};
  int released = 0;
  {
    const std::lock_guard lock(OutOfMemoryLock());
    MrvI* scene = AppScene();
    if (FrameCacheRegistry::Instance().Relieve() > 0 || (scene && Db(*scene).DropOldestUndo())) released = 1;
  }
  if (released) {
    AddCrashBreadcrumb("out of RAM, culled", kCulled);
    return 1;
  }
  // The box and the check are left outside the lock: both wait for the main thread (the box is shown there, the
  // check asks its question there), and a main thread that runs out of memory meanwhile would wait for this lock for
  // ever.
  MrvI* scene = AppScene();
  // Without a display, or in a batch run, nobody is there to answer the box, which would wait for ever: the text is
  // logged instead and the halt goes on as in any unattended run.
  if (IsApplicationInitialised() && !(scene && UiState(*scene).batch))
    CallOnMainThread([scene] {
      MessageBox(scene ? MainWindowOf(*scene) : nullptr, kOutOfMemoryText, "Catastrophe: You are out of memory!",
                 MB_ICONHAND | MB_TASKMODAL);
    });
  else
    LogQuietText(std::string("Catastrophe: You are out of memory! ") + kOutOfMemoryText);
  AddCrashBreadcrumb("out of RAM, culled", kCulled);
  AssertFailed("ran_out_of_memory");
}

std::string SendCrashReportEvent(std::string_view type, std::string_view text, bool withStack) {
  static std::atomic<int> sequence = 0;
  const std::string path = NewReportPath("event", StringPrintf("-%d", sequence++));
  const int report = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (report < 0) return {};
  // The event's own identifier (128 random bits), when it was sent (UTC) and the platform, then its one exception.
  std::random_device random;
  std::string eventId;
  for (int i = 0; i < 4; ++i) eventId += StringPrintf("%08x", static_cast<unsigned>(random()));
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const std::string head = "event_id: " + eventId + "\ntimestamp: " + stamp +
                           "\nplatform: Linux\ntype: " + std::string(type) + "\nvalue: " + std::string(text) + "\n\n" +
                           g_reportIdentity + "\nLast operations, oldest first:\n";
  WriteSignalSafe(report, head.c_str());
  WriteCrashBreadcrumbs(report);
  if (withStack) {
    WriteSignalSafe(report, "\nStack:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), report);
  }
  close(report);
  char attachments[2][4096];
  for (int i = 0; i < 2; ++i)
    std::snprintf(attachments[i], sizeof attachments[i], "%s%s", path.c_str(), kAttachmentSuffixes[i]);
  CopyAttachments(attachments);
  if (std::string address = CrashReportAddress(); !address.empty() && HeldReportConsent() == ReportConsent::Given)
    SendReportNow(std::move(address), path);
  return path;
}

std::string CrashSavedText(const std::string& path) {
  if (path.empty())
    return "Your work could not be saved: neither the project's folder nor Moravelle's own folder could be written "
           "to. Your project file holds what you last saved.";
  return path;
}

std::string SaveCrashRecoveryFile(MrvI& scene) {
  CancelOpenTransaction(scene, "Save requested, holding flag %d");
  const std::string base = !UiState(scene).save_file.empty() ? UiState(scene).save_file
                           : Db(scene).Count(SHOT) > 0       ? Shots(scene).GetShotName(0)
                                                             : std::string();
  std::string path;
  if (!base.empty()) {
    const PathParts parts = SplitPath(base);
    path = MakePath(parts.folder, parts.name + "_recovered", "mvi");
    if (FILE* probe = std::fopen(path.c_str(), "wb"))
      std::fclose(probe);
    else
      path.clear();
  }
  // A copy that could not be written beside the scene goes to the application folder; one that can be written
  // nowhere is not recorded, so that the next start offers nothing that isn't there.
  if (path.empty() || Db(scene).Save(path)) {
    if (!path.empty()) DeleteFile(path);
    path = MakePath(ApplicationFolder(), "crash", "mvi");
    if (Db(scene).Save(path)) return {};
  }
  if (FILE* record = std::fopen(MakePath(ApplicationFolder(), kRecoveryRecord).c_str(), "wb")) {
    std::fprintf(record, "%s%s", path.c_str(), "\n");
    std::fclose(record);
  }
  return path;
}

std::string RedactPath(const std::string& path) {
  if (path.empty()) return path;
  return "redacted" + SplitPath(path).extension;
}

namespace {

/// The shot's files, which keep only their extension.
constexpr int kShotPaths[] = {SHOT_NAME,       SHOT_ALPHANAME,          SHOT_RENDER_FILE,       SHOT_PREVIEW_FILE,
                              SHOT_UVMAP_FILE, SHOT_UNDISTORT_SEQUENCE, SHOT_REDISTORT_SEQUENCE};
/// A mesh's files beside its source.
constexpr int kMeshPaths[] = {MESH_TXTR_FNAME, MESH_DEDUPE_FILE, MESH_VTXCACHE_FILE};
/// The scene's own texts that are emptied.
constexpr int kEmptiedSceneTexts[] = {SCENE_PRESETS, SCENE_MASKML_TEMPLATE, SCENE_BATCH_SOURCE};

/// The crash path must not stop on a second failure: what can't be changed is left out of the copy.
template <class Change>
void TryChange(const Change& change) {
  try {
    change();
  } catch (const std::runtime_error& error) {
    LogQuietText(std::string("Redaction skipped a value: ") + error.what());
  }
}

/// The edits of the redacted copy, each one tried on its own.
class Redactor {
 public:
  explicit Redactor(MrvI& scene) : scene_(scene) {}

  void Path(SceneClass itemClass, int item, int attribute) {
    TryChange([&] {
      if (const std::string old = Db(scene_).GetS(itemClass, item, attribute); !old.empty())
        Db(scene_).PutS(RedactPath(old), itemClass, item, attribute);
    });
  }
  void Empty(SceneClass itemClass, int item, int attribute) {
    TryChange([&] {
      if (!Db(scene_).GetS(itemClass, item, attribute).empty()) Db(scene_).PutS("", itemClass, item, attribute);
    });
  }
  /// Such as "Light3" for the third light.
  void Number(SceneClass itemClass, int item, int attribute, const char* format) {
    TryChange([&] { Db(scene_).PutS(StringPrintf(format, item + 1), itemClass, item, attribute); });
  }
  void NumberAll(SceneClass itemClass, int attribute, const char* format) {
    for (int item = 0; item < Db(scene_).CountOrZero(itemClass); ++item) Number(itemClass, item, attribute, format);
  }

 private:
  MrvI& scene_;
};

}  // namespace

void WriteRedactedCopy(MrvI& scene, const std::string& path) {
  Scene& db = Db(scene);
  const Scene::Distrust distrust;
  // The copy is made from the scene in memory, which keeps the changes and records none of them: the program ends
  // after the report.
  std::optional<Scene::Unrecorded> unrecorded(db);
  Redactor redact(scene);
  TryChange([&] { SceneWide(scene).SetSceneInfo(""); });
  TryChange([&] { SceneWide(scene).SetExportFile(RedactPath(SceneWide(scene).GetExportFile())); });
  for (const int text : kEmptiedSceneTexts)
    TryChange([&] {
      if (Db(scene).CountOrZero(SCENE) > text && !Db(scene).GetS(SCENE, text).empty()) Db(scene).PutS("", SCENE, text);
    });
  for (int shot = 0; shot < db.CountOrZero(SHOT); ++shot) {
    for (const int attribute : kShotPaths) redact.Path(SHOT, shot, attribute);
    // The blips say where the features of the footage lie.
    TryChange([&] { Db(scene).NewNodeTab(BLIP, shot); });
  }
  for (int spline = 0; spline < db.CountOrZero(SPLINE); ++spline) redact.Path(SPLINE, spline, SPLINE_IMAGEFILE);
  for (int object = 0; object < db.CountOrZero(OBJECT); ++object) {
    TryChange([&] {
      Objects(scene).SetObjName(
          object, StringPrintf(Objects(scene).IsCamera(object) ? "Camera%02d" : "Object%02d", object + 1));
    });
    // The weight map's stamp goes with its path: that of the redacted one, which names no file, is the time of
    // writing, for an object without a weight map too.
    TryChange(
        [&] { SetGeoWeightMapFile(scene, object, RedactPath(Db(scene).GetS(OBJECT, object, OBJ_GEO_WEIGHT_FILE))); });
  }
  redact.NumberAll(TRACKER, TRACKER_NAME, "Tracker%d");
  for (int mesh = 0; mesh < db.CountOrZero(MESH); ++mesh) {
    redact.Number(MESH, mesh, MESH_NAME, "Mesh%d");
    TryChange([&] {
      ClearMeshGeometry(Db(scene), mesh);
      SetMeshSource(Db(scene), mesh, RedactPath(Db(scene).GetS(MESH, mesh, MESH_FILENAME)));
    });
    for (const int attribute : kMeshPaths) redact.Path(MESH, mesh, attribute);
  }
  redact.NumberAll(EXTRA, EXTRA_NAME, "Helper%d");
  redact.NumberAll(LITE, LITE_NAME, "Light%d");
  for (int set = 0; set < db.CountOrZero(PREPSET); ++set) {
    redact.Number(PREPSET, set, PREPSET_NAME, "PrepSet%d");
    redact.Empty(PREPSET, set, PREPSET_DESCRIPTION);
  }
  redact.NumberAll(FLEX, FLEX_NAME, "Flex%d");
  redact.NumberAll(CURVE, CURVE_NAME, "Curve%d");
  for (int phase = 0; phase < db.CountOrZero(PHASE); ++phase) {
    redact.Number(PHASE, phase, 0, "Phase%d");
    redact.Empty(PHASE, phase, A_PHASE_NOTE);
  }
  redact.NumberAll(NOTE, NOTE_TEXT, "redacted note text %d");
  unrecorded.reset();
  // The blip and geometry tables were replaced under older undo steps.
  db.FlushUndo();
  (void)db.Save(path, true);
}

std::string TakeCrashRecoveryFile(const std::function<bool(const std::string& path)>& accept) {
  const std::string record = MakePath(ApplicationFolder(), kRecoveryRecord);
  const std::optional<std::string> text = ReadWholeFile(record);
  if (!text || text->empty()) return {};
  std::string path;
  if (text->size() <= 4095) {
    path = text->substr(0, text->find_first_of("\r\n"));
    const PathParts parts = SplitPath(path);
    if (!EqualsNoCase(parts.extension, ".mvi") || FileLength(path) <= 0) path.clear();
  }
  if (!path.empty() && !accept(path)) path.clear();
  DeleteFile(record);
  return path;
}

bool AskToOpenRecoveryFile(const std::string& path) {
  const std::string caption = StringPrintf("Moravelle Crash Recovery of %s.mvi", SplitPath(path).name.c_str());
  const std::string text =
      "Sorry, it looks like you're restarting from a crash. See \"Moravelle Crashed\" in the online help centre for "
      "what to do next.\r\rOpen the crash recovery file? (Save it to a new filename if you keep it.)";
  return MessageBox(nullptr, text, caption, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}
