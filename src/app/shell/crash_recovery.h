// What a failed check leaves behind, and what the next start makes of it: a recovery copy of the scene, recorded in
// "last_crash_file.txt"; a redacted copy for the crash report; and a local crash report with the breadcrumbs, written
// by signal handlers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class MrvI;

/// From here on a failed allocation first frees what it can (OnOutOfMemory) and is then tried again.
void InstallAllocationRetry();
/// Installs the handlers of failed checks and fatal signals, and drops a redacted scene left by an earlier run.
void SetUpCrashReporter();
/// Removes those handlers at the end of a run: a failure after it is no crash of this session.
void CloseCrashReporter();
/// The folder of the local crash reports.
std::string CrashReportFolder();
/// Files a report at once, as a crash would be, with the breadcrumbs and, unless `withStack` is false, the calling
/// thread's stack: `type` names it ("AI Bug Report") and `text` is its message. With the crash reporter's consent and
/// the service's address, the report and its attachments are sent at once on a thread of their own and deleted when
/// the service took them; otherwise, or when the service does not take them, they wait for the next upload. Answers
/// the report's path; empty when it could not be written.
std::string SendCrashReportEvent(std::string_view type, std::string_view text, bool withStack = true);
/// The crash reporter's consent to send its reports, kept in the report folder from run to run.
enum class ReportConsent { Unknown, Given, Revoked };
ReportConsent HeldReportConsent();
/// Applies "uploadConsent" to the crash reporter: 0 revokes its consent, 1 gives it, any other value ("(Ask)") keeps
/// the consent it already holds. With `ask`, an unanswered question is put to the user first and the answer stored,
/// but only when uploads have an address to go to. At start-up and whenever a preset source is reloaded.
void ApplyUploadConsent(bool ask = false);
/// The crash-report service's address: a setting, empty unless the deployment gives one.
std::string CrashReportAddress();
/// Sends the reports waiting in the report folder (but this run's own) to `address`, each deleted once the service
/// took it. Nothing is sent without the crash reporter's consent or without an address. Answers how many were sent.
/// One upload at a time: a report filed meanwhile by `SendCrashReportEvent` waits for it, and is sent once.
int UploadCrashReports(const std::string& address);
/// Waits until the reports that `SendCrashReportEvent` is sending have gone or were left for a later upload.
void FinishCrashReportSends();

/// When an allocation fails: frees cached frames or else the scene's oldest undo step, and answers 1 so that the
/// allocation is tried again. With nothing left to free it tells the user and halts. Any thread.
int OnOutOfMemory();

/// What the box after a recovery save says: the path of the copy; when it could be written nowhere (empty), that
/// the work could not be saved.
std::string CrashSavedText(const std::string& path);
/// Writes the scene beside its file (or its first shot) as NAME_recovered.mvi, or else as crash.mvi in the
/// application folder, and records that path for the next start. Answers the path; empty when the copy could be
/// written nowhere, which records nothing.
std::string SaveCrashRecoveryFile(MrvI& scene);
/// Writes an anonymised copy of the scene; the scene itself is left as it was.
void WriteRedactedCopy(MrvI& scene, const std::string& path);
/// "redacted" and the path's extension; empty stays empty.
std::string RedactPath(const std::string& path);

/// The recovery file that the last run recorded, when `accept` agrees to open it; the record is deleted either way.
/// `accept` is given the file's path. Every interactive start asks, whatever file it was given to open.
std::string TakeCrashRecoveryFile(const std::function<bool(const std::string& path)>& accept);
/// Asks the user, as the start-up offer does.
bool AskToOpenRecoveryFile(const std::string& path);
