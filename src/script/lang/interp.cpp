/*
 * Carries one script from its text to its result. Opening stores the text and starts the source
 * map, parsing turns the text into rootProgram unless an error was already counted, and Run
 * resolves that program. Syntax and run-time errors funnel into Report, which counts them and
 * either keeps the text or shows a box. Stop requests arrive through a shared counter that an
 * interpreter compares with its own copy. Output streams form a stack, closed from the current one
 * back.
 */
#include "script/lang/interp.h"

#include <chrono>

#include <algorithm>
#include <cstdlib>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "script/lang/builtins/builtins.h"
#include "script/lang/host.h"
#include "script/lang/list.h"
#include "script/lang/profiler.h"
#include "script/lang/syntax/lexer.h"
#include "script/lang/syntax/parser.h"
#include "script/lang/syntax/tokens.h"

namespace {

constexpr char kProfileVariable[] = "TSL_PROFILE";
constexpr char kCannotWrite[] = "Can't write output file";

bool IsStandardStream(FILE* file) { return file == stdin || file == stdout || file == stderr; }

}  // namespace

void TslFileCloser::operator()(FILE* file) const {
  if (!IsStandardStream(file)) std::fclose(file);
}

TslInterp::TslInterp(MrvI* openScene, TslMode mode) : scene(openScene) {
  if (std::getenv(kProfileVariable)) profiler = std::make_unique<TslProfiler>();
  if (mode == TslMode::Full) RegisterBuiltIns(*this);
  // Keeps a pointer to the cell itself, so Frame, AxisSetting and RotOrder read the script's
  // current value without looking up the name.
  const auto variable = [&](const char* name) {
    GetGlobal(name).Assign(NewDoubleThing(*this, 0));
    return &GetGlobal(name);
  };
  frameCell = variable("frame");
  axisModeCell = variable("axisMode");
  rotOrderCell = variable("rotOrder");
  GetGlobal("null");
}

TslInterp::~TslInterp() {
  // The report and the closing of files come before the teardown below: CloseFiles still reads
  // rootProgram's line to report a write error.
  if (const char* path = std::getenv(kProfileVariable); path && profiler) profiler->WriteReport(*this, path);
  CloseFiles();

  // Functions hold the variables that hold them, and lists can hold themselves: emptying both breaks every ring.
  rootProgram = pendingReturn = nullptr;
  savedLocals.clear();
  // Dropping the map alone would not be enough, because functions may still hold these cells.
  for (const auto& [name, object] : globals_) object->Assign(nullptr);
  frameCell = axisModeCell = rotOrderCell = nullptr;
  globals_.clear();
  // Works on a copy that holds a reference to each list: clearing one list can release others,
  // which must not vanish under the loop.
  const std::vector<TslPtr> lists(mutableLists.begin(), mutableLists.end());
  for (const TslPtr& list : lists) static_cast<MutableList&>(*list).Clear();
}

bool TslInterp::OpenScript(const std::string& path) {
  if (std::optional<std::string> text = IsDirectory(path) ? std::nullopt : ReadWholeFile(path)) {
    OpenScriptText(std::move(*text), path);
    return true;
  }
  const std::string message = "Couldn't open script"_tr;
  ++errorCount;
  if (silent) {
    errorText = message + " " + path;
  } else {
    ShowScriptBox(message, path, ScriptBox::Warning);
  }
  return false;
}

void TslInterp::OpenScriptText(std::string text, const std::string& path) {
  // Must come before the move below, which takes the text away; the check needs the very text that
  // will be parsed.
  builtIn_ = IsBuiltInScriptPath(path, text);
  scriptText_ = std::move(text);
  scriptPath_ = path;
  MapSource(1, 1, path);
}

bool TslInterp::Parse() {
  if (errorCount) return false;
  TslLexer lexer(*this, std::move(scriptText_), scriptPath_);
  // Points at a local, so it is reset before returning; from then on NextToken gives the end of
  // the input. The lexer has also taken scriptText_ over, so parsing again needs the script opened
  // again.
  lexer_ = &lexer;
  lookahead = {new KeywordThing(*this, TOK_START, 0)};
  rootProgram = ParseTessel(*this, lexer);
  lexer_ = nullptr;
  lookahead = {};
  return bool(rootProgram);
}

int TslInterp::NextToken() {
  if (const int code = lookahead.Code(); code != 0 && code != TOK_START) return code;
  lookahead = lexer_ ? lexer_->NextToken() : TslToken{new KeywordThing(*this, TOK_END_OF_INPUT, 0)};
  return lookahead.Code();
}

namespace {

// A counter instead of a flag: one request reaches every running interpreter, since none has to
// reset it for the others.
std::atomic<uint64_t> stopSerial;
std::atomic<TslStopPoll> stopPoll;

int64_t MonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void RequestScriptStop() { ++stopSerial; }

ScriptStopProgress::ScriptStopProgress() : serial_(stopSerial) {}

bool ScriptStopProgress::Cancelled() const { return stopSerial != serial_; }
void SetScriptStopPoll(TslStopPoll poll) { stopPoll = poll; }

bool TslInterp::CheckStopRequest() {
  constexpr int64_t kPollMilliseconds = 400;
  if (errorCount || Stopping()) return true;
  bool stop = stopSerial != stopSerial_;
  if (const TslStopPoll poll = stopPoll; !stop && poll) {
    const int64_t now = MonotonicMilliseconds();
    // StopRequested gets here once in 1024 steps; the clock then keeps polls at least 400 ms
    // apart, and slow steps make the gap longer.
    if (now - lastPoll_ >= kPollMilliseconds) {
      lastPoll_ = now;
      stop = poll();
    }
  }
  if (!stop) return false;
  // Takes over the counter so that the same request isn't noticed again.
  stopSerial_ = stopSerial;
  RunTimeError("Script stopped on request");
  return true;
}

std::nullptr_t TslInterp::OutOfMemory(std::string_view what, int line) {
  return RunTimeError("Script stopped: " + std::string(what) + " is more than a script may hold", line);
}

bool TslInterp::Run() {
  unwinding = false;
  // A stop asked for before the run doesn't end it.
  stopSerial_ = stopSerial;
  lastPoll_ = MonotonicMilliseconds();
  if (rootProgram) rootProgram->Resolve();
  return errorCount == 0;
}

TslRef& TslInterp::GetGlobal(std::string_view name, int line) {
  TslPtr& object = globals_[std::string(name)];
  if (!object) object = new ContainerObThing(*this, {}, line);
  return *object;
}

// An existing entry is left alone, so a name first created as an empty variable by GetGlobal keeps
// that object too.
void TslInterp::DefineGlobal(std::string_view name, TslPtr object) { globals_.emplace(name, std::move(object)); }

int TslInterp::Frame() const { return TslInteger(frameCell->ToDouble()); }

int TslInterp::AxisSetting() const { return TslInteger(axisModeCell->ToDouble()); }

RotationOrder TslInterp::RotOrder() const {
  switch (TslInteger(rotOrderCell->ToDouble())) {
    case 1: return RotationOrder::XYZ;
    case 2: return RotationOrder::ZYX;
    case 3: return RotationOrder::YXZ;
    default: return RotationOrder::ZXY;
  }
}

void TslInterp::MapSource(int line, int localLine, const std::string& path) {
  // Segments must be added by rising line, because DecodeSourceLine does a binary search on them.
  sourceMap_.push_back({line, localLine, path});
}

TslSourcePlace TslInterp::DecodeSourceLine(int line) const {
  if (sourceMap_.empty()) return {"", line};
  const Segment& segment =
      *(std::ranges::upper_bound(sourceMap_.begin() + 1, sourceMap_.end(), line, {}, &Segment::line) - 1);
  TslSourcePlace place{segment.path, line - segment.line + segment.localLine};
  place.inSystemScript = segment.path.starts_with(SystemScriptsFolder(scene) + "/");
  // A script outside both the system and the user folder keeps its full path as its name.
  if (place.inSystemScript) {
    place.name = FileNameOf(segment.path);
  } else if (segment.path.starts_with(UserScriptsFolder() + "/")) {
    place.name = "(User)" + FileNameOf(segment.path);
  }
  return place;
}

std::string TslInterp::PlaceText(int line) const {
  const TslSourcePlace place = DecodeSourceLine(line ? line : statementLine);
  return place.name + "::" + std::to_string(place.line);
}

std::string TslInterp::CallStackText() const {
  // A runaway recursion would otherwise give a message box of thousands of lines, taller than any screen, whose OK
  // button could not be reached.
  constexpr size_t kMostShown = 40;
  std::string text;
  for (size_t i = 0; i < std::min(callLines.size(), kMostShown); ++i)
    text += "\nin " + PlaceText(callLines.rbegin()[i]);
  return callLines.size() > kMostShown ? text + "\n..." : text;
}

void TslInterp::Report(const std::string& text) {
  ++errorCount;
  LogQuietText(text);
  if (silent) {
    errorText = text;
  } else {
    ShowScriptBox(text, "Tessel Scripting", ScriptBox::Warning);
  }
}

void TslInterp::SyntaxError(std::string_view message, int line, int column) {
  Report("Syntax error, " + PlaceText(line) + " column " + std::to_string(column) + ", " + std::string(message) + "\n");
}

std::nullptr_t TslInterp::RunTimeError(std::string_view message, int line) {
  if (unwinding && errorCount) return nullptr;
  unwinding = false;
  const std::string text =
      "Run-time error, " + (sourceMap_.empty() ? "" : PlaceText(line) + ", ") + std::string(message) + CallStackText();
  // An error that lies wholly in our own scripts is our fault, and belongs in a crash report.
  const auto ours = [&](int at) { return DecodeSourceLine(at).inSystemScript; };
  // With no call running, all_of is true and the failing line decides alone; a single call from a
  // script elsewhere keeps the error out of the crash record.
  if (ours(line ? line : statementLine) && std::ranges::all_of(callLines, ours)) {
    AddCrashBreadcrumb("Tessel::ExecError " + text);
    if (onSystemScriptError) onSystemScriptError(text);
  }
  Report(text);
  return nullptr;
}

std::nullptr_t TslInterp::RunTimeProblem(std::string_view message, int line) {
  Report("Run-time problem, " + PlaceText(line) + ", " + std::string(message) + CallStackText());
  return nullptr;
}

void TslInterp::WriteOutput(std::string_view bytes, int line) {
  // Writing the bytes as one item makes 1 the sole sign of full success. Empty text is left out
  // because fwrite then gives 0, which would look like a failure.
  if (FILE* file = OutputFile(); file && !bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, file) != 1) {
    RunTimeProblem(kCannotWrite, line);
  }
}

void TslInterp::CloseOutput(int line) {
  // Released first because the deleter ignores what fclose returns, and a late write error shows
  // there. Standard streams are flushed and stay open.
  if (FILE* file = outputStream ? outputStream->file.release() : nullptr) {
    const bool written = IsStandardStream(file) ? std::fflush(file) == 0 : CloseFile(FilePtr(file));
    if (!written && !errorCount) RunTimeProblem(kCannotWrite, line);
  }
  outputStream.reset();
  if (!savedOutputs.empty()) {
    outputStream = std::move(savedOutputs.back());
    savedOutputs.pop_back();
  }
}

void TslInterp::CloseFiles() {
  inputFile.reset();
  savedInputs.clear();
  while (outputStream || !savedOutputs.empty()) CloseOutput(rootProgram ? rootProgram->line : 0);
  if (afterClose) afterClose(*this);
}

void TslInterp::DiscardOutputFiles() {
  // Joins the current output, null or not, to the saved ones so that one loop handles them all;
  // afterwards no stream is left for CloseFiles to report on.
  savedOutputs.push_back(std::move(outputStream));
  for (const std::unique_ptr<OutputStream>& stream : std::exchange(savedOutputs, {})) {
    if (stream && stream->file && !IsStandardStream(stream->file.get())) DeleteFile(stream->path);
  }
}
