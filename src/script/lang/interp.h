// One run of one Tessel script: its names, its program, its files and its error reports.
//
//   TslInterp interp(&scene);            // the language alone; script/objects adds the scene's names
//   if (interp.OpenScript(path) && interp.Parse()) interp.Run();
//   interp.CloseFiles();                 // a write error may show only now
//   if (interp.errorCount) ...
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/progress.h"
#include "core/math/euler.h"
#include "script/lang/syntax/lexer.h"
#include "script/lang/value.h"

class MrvI;
class MutableList;
class TslProfiler;
class WFPreset;

/// A request that statements leave for the lists, loops and calls around them. From FLOW_FIRST_STOP on it ends the run.
enum TslFlow {
  FLOW_NORMAL = 0,
  FLOW_CONTINUE = 1,
  FLOW_BREAK = 2,
  FLOW_RETURN = 3,
  FLOW_FIRST_STOP = 10,
  FLOW_CLOSE_APPLICATION = 10,
  FLOW_FORCE_CLOSE_APPLICATION = 11,
  FLOW_EXIT = 12,
};

/// Restricted leaves out the built-in functions and the scene's names.
enum class TslMode { Full, Restricted };

/// What `delete` can mark, in the order in which the marked items are removed after the run.
enum class TslDeleteKind {
  Constraint,
  Curve,
  Flex,
  Note,
  Phase,
  Tracker,
  Mesh,
  ExtraPoint,
  Light,
  PrepSet,
  Spline,
  Object,
  Count
};

struct TslFileCloser {
  void operator()(FILE* file) const;
};
/// Closes its file, unless that is a standard stream.
using TslFile = std::unique_ptr<FILE, TslFileCloser>;

struct OutputStream {
  TslFile file;
  /// What DiscardOutputFiles deletes.
  std::string path;
};

/// A place in a script, as messages give it.
struct TslSourcePlace {
  std::string name;
  int line = 0;
  bool inSystemScript = false;
};

/// Asks every script that is running, on any thread, to stop at its next step: the command port and a batch's
/// cancel call it. Any thread.
void RequestScriptStop();
/// Work that a script starts and that runs on other threads too: cancelled once a stop is asked for (a word on the
/// port, the batch window's Cancel) after it was made. Its reports go nowhere.
class ScriptStopProgress final : public Progress {
 public:
  ScriptStopProgress();
  bool Cancelled() const override;

 private:
  uint64_t serial_;
};

/// Asked about twice a second while a script runs on the main thread, so that a key can stop it there; true stops it.
using TslStopPoll = bool (*)();
void SetScriptStopPoll(TslStopPoll poll);

/// The most that one text or list of a script may hold; past it the script stops, before the machine runs out.
inline constexpr size_t kTslTextCeiling = size_t{1} << 28;
inline constexpr int kTslListCeiling = 1 << 25;

class TslInterp {
 public:
  /// Defines the built-ins, and in any mode `frame`, `axisMode`, `rotOrder` (all 0) and `null`. `scene` may be null.
  explicit TslInterp(MrvI* scene, TslMode mode = TslMode::Full);
  TslInterp(const TslInterp&) = delete;
  virtual ~TslInterp();

  /// Reads a script; a file that can't be read is reported and counts as an error.
  bool OpenScript(const std::string& path);
  /// Takes a script from memory; `path` names it in messages and anchors its INCLUDEs.
  void OpenScriptText(std::string text, const std::string& path);
  /// Builds rootProgram and defines the script's functions. False after a syntax error.
  bool Parse();
  /// While Parse runs: the code of the current token, `lookahead`. When the parser has taken that token over (its
  /// code is then 0), or before the first one (TOK_START), the next is read from the script first. The end of the
  /// input stays the current token once reached.
  int NextToken();
  TslToken lookahead;
  /// Runs the parsed program. False when it reported an error.
  bool Run();
  /// The outermost script's path.
  const std::string& ScriptPath() const { return scriptPath_; }
  /// Whether the outermost script was read as a script that ships with the program, from its place.
  bool IsBuiltIn() const { return builtIn_; }

  /// The object of a name; a new name becomes an empty variable.
  /// The one object of the name: a built-in, or the variable's cell, made empty at `line` the first time.
  TslRef& GetGlobal(std::string_view name, int line = 0);
  /// The first definition of a name stays.
  void DefineGlobal(std::string_view name, TslPtr object);

  /// The script variables `frame` and `axisMode` as integers, unchecked, and `rotOrder`.
  int Frame() const;
  int AxisSetting() const;
  RotationOrder RotOrder() const;

  std::nullptr_t RunTimeError(std::string_view message, int line = 0);
  /// For a failure of the outside world rather than of the script.
  std::nullptr_t RunTimeProblem(std::string_view message, int line = 0);
  void SyntaxError(std::string_view message, int line, int column);
  /// "\nin name::line" for each running call, innermost first.
  std::string CallStackText() const;
  TslSourcePlace DecodeSourceLine(int line) const;
  /// From `line` on, lines are those of `path`, starting at `localLine`.
  void MapSource(int line, int localLine, const std::string& path);

  bool Stopping() const { return flowState >= FLOW_FIRST_STOP; }
  /// Called at each step of a loop and statement list: true once a stop was asked for, after reporting it.
  bool StopRequested() { return (++steps_ & kStepsBetweenChecks) == 0 && CheckStopRequest(); }
  /// Reports a text or list that grows past its ceiling, such as "a text of 600000000 bytes"; null.
  std::nullptr_t OutOfMemory(std::string_view what, int line = 0);
  FILE* OutputFile() const { return outputStream ? outputStream->file.get() : nullptr; }
  /// Writes to the current output, if there is one, and reports a failure.
  void WriteOutput(std::string_view bytes, int line = 0);
  /// Closes the current output, reporting a failure, and returns to the one before it.
  void CloseOutput(int line = 0);
  /// Closes every file of the script, then calls afterClose.
  void CloseFiles();
  /// Closes and deletes every output that is still open.
  void DiscardOutputFiles();

  std::set<int>& DeferredDeletes(TslDeleteKind kind) { return deferredDeletes_[int(kind)]; }

  MrvI* const scene;
  TslPtr rootProgram;
  TslPtr frameCell, axisModeCell, rotOrderCell;

  TslFlow flowState = FLOW_NORMAL;
  int errorCount = 0;
  /// Errors go to errorText, which keeps the latest, instead of a message box. The log has them all.
  bool silent = false;
  std::string errorText;
  /// A long operation's stop request: the Stop button sets 1, a script may set any whole number; 0 runs on.
  std::atomic<int> cancelRequest = 0;

  std::unique_ptr<OutputStream> outputStream;
  std::vector<std::unique_ptr<OutputStream>> savedOutputs;
  TslFile inputFile;
  std::vector<TslFile> savedInputs;

  // Set by whoever runs the script, or by the script through the scene object.
  std::string scriptName = "0";
  /// Owns the camera-view graphics that the script's dialogs make; the script's name while empty.
  std::string graphicsOwner;
  /// "Tools", "Exporters" or "Importers".
  std::string scriptCategory;
  int64_t presetUid = 0;
  /// The preset that keeps the values of the script's dialog in a preset source (`bucket`): in the scene's (3), the
  /// stored preset of `presetUid` while it exists; else the source's "Current", its node of `scriptCategory` and that
  /// node's of `scriptName`, found by type. Only with `create` are the script's own node and, where missing, the two
  /// levels above it made, so that a script's first values have a place to go; without it nothing is made. The store
  /// makes nodes only inside a transaction; null where a level is missing. Defined with the script objects, which know
  /// the preset store.
  WFPreset* FindDialogPreset(int bucket, bool create);
  /// Not 0: the script's dialogs are skipped. kNoMessages silences Message and YesNoCancel too.
  int noDialogs = 0;
  static constexpr int kNoMessages = 2;
  /// Time the run spent waiting for the user in its modal dialogs, which a run's reported time leaves out.
  double secondsInDialogs = 0;
  /// A dialog of the script outlives the run, and so must the interpreter.
  bool keepAlive = false;
  /// Whoever runs the script made the interpreter with new and hands it over when keepAlive is set.
  bool mayOutliveRun = false;
  /// Scene objects re-interpolate paths and tracks after a write.
  bool recalcSplines = true;
  /// What afterClose should do: switch to this room, save the scene.
  std::string pendingRoom;
  /// Not 0: save the scene once the run has ended.
  int saveAfterRun = 0;
  std::function<void(TslInterp&)> afterClose;

  // The evaluator's own state.
  /// What a `local` or a parameter hid: the name and the value its object held, put back when the statement list or
  /// the call that was running ends.
  struct SavedLocal {
    std::string name;
    TslPtr value;
  };
  std::vector<SavedLocal> savedLocals;
  TslPtr pendingReturn;
  std::vector<int> callLines;
  int statementLine = 0;
  /// Runaway recursion has been reported; the errors that follow from it on the way out are not.
  bool unwinding = false;
  std::unique_ptr<TslProfiler> profiler;
  /// These can hold each other in a ring, so they are emptied at the end.
  std::unordered_set<MutableList*> mutableLists;

 private:
  struct Segment {
    int line, localLine;
    std::string path;
  };

  static constexpr uint32_t kStepsBetweenChecks = 1023;
  bool CheckStopRequest();

  void Report(const std::string& text);
  std::string PlaceText(int line) const;

  std::unordered_map<std::string, TslPtr> globals_;
  std::string scriptPath_, scriptText_;
  /// The lexer of the script being parsed.
  TslLexer* lexer_ = nullptr;
  std::vector<Segment> sourceMap_;
  std::array<std::set<int>, int(TslDeleteKind::Count)> deferredDeletes_;
  bool builtIn_ = false;
  uint32_t steps_ = 0;
  uint64_t stopSerial_ = 0;
  int64_t lastPoll_ = 0;
};
