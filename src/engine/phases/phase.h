// A phase is a node of the solve pipeline that presents the whole scene as modified by it. Whoever reads a scene
// through a phase (the solver's model, the zero-weighted tracker solver, path filters, scripts) asks it for shot
// settings, paths, fields of view, lens values, tracker positions and constraint results. A phase answers from what
// it stores itself and passes every other question, unchanged, to the phase on its first input; the chain ends in a
// LeafPhase, a read-only view of the regular scene.
//
// A phase object is small and short-lived: made for one use, it holds no cached values, and whoever made it deletes
// it. Every answer is read at the moment of the call, so a change of the graph counts from the next object made.
//
// The operations are listed once, in phase_operations.h. What is derived from other operations (Transforms, the
// active field of view, a tracker's world position, stereo values) is computed here through the phase's own queries,
// so a kind that overrides one query changes what the derived ones answer too. Path filtering and the solving of
// zero-weighted trackers are free functions of their own folders that take a Phase.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/phases/phase_operations.h"
#include "scene/items/delete_items.h"
#include "scene/items/lens_params.h"
#include "scene/items/object_access.h"
#include "scene/items/stereo_values.h"

class MrvI;

/// Controls of a kind's parameter table in the phase panel.
enum class PhaseControl {
  None = 0,
  MeshList = 1,
  IntSpinner = 2,
  FloatSpinner = 3,
  FrameSpinner = 4,
  DistanceSpinner = 5,
  AngleSpinner = 6,  ///< range and default in degrees, the value in radians
  CheckBox = 7,
  Radio = 8,
  RadioAlt = 9,
  Button = 10,  ///< runs DoAction with the number in `range`
  StaticText = 11,
  Choice = 12,  ///< `range` holds "value=label|value=label..."
  ObjectChooser = 13,
  TrackerChooser = 15,
  FileName = 16,
};

/// A row of a kind's parameter table: the phase attribute it describes (-1 for a control without a value), the name
/// that scripts and the clipboard file use, its range text ("minimum maximum step sign" for spinners, the choices of a
/// list, a button's action), and what the panel shows.
struct PhaseParamDesc {
  int attribute = 0;
  std::string_view key, range;
  PhaseControl control = PhaseControl::None;
  std::string_view label = {}, defaultText = {}, tooltip = {}, group = {};
};

/// Flags of Phase::GetChannelValues: the channel holds decibels, of which 60 is a factor of 1 and 0 none.
inline constexpr int kChannelDecibels = 1;

/// The scene's own reading of an animated channel: the value of (class, item, attribute) at each of the first `count`
/// of `frames`, as a factor when it is in decibels (60 dB is 1; 0 stays 0, no weight at all).
void ReadKeyValues(MrvI& scene, double* values, const int* frames, int count, bool asDecibels, int itemClass, int item,
                   int attribute);
/// Bits of Phase::OwnChannelFlags.
inline constexpr int kOwnStereoValues = 1, kOwnStereoWeights = 2, kOwnSoftWeights = 4, kOwnDistanceCns = 8;
/// Bits of the `flags` of Phase::ApplyTransform, beside the mode in the low four bits.
inline constexpr int kApplyModeMask = 0xF, kApplyForPartner = 0x1000, kApplyForLink = 0x2000;
/// Modes of Phase::ApplyTransform for a moving object: keep its pose relative to the camera, follow the change
/// in its own frame, leave the path alone, or take the change as it is.
inline constexpr int kApplyRelative = 0, kApplyLocal = 1, kApplyTrackersOnly = 2, kApplyWholeScene = 6;

class Phase {
 public:
  /// `number` is the index of the phase's record in class PHASE, or -1 for a view of the scene itself.
  Phase(MrvI& scene, int number) : scene_(scene), number_(number) {}
  Phase(const Phase&) = delete;
  Phase& operator=(const Phase&) = delete;
  virtual ~Phase() = default;

  MrvI& Scene() const { return scene_; }

  // Identity.

  /// Writes the default parameter values into a newly made record.
  virtual void SetDefaults() {}
  /// Brings an older record's parameters up to the kind's present set; true when it changed something.
  virtual int UpgradeParams() { return 0; }
  virtual std::string KindName() const = 0;
  /// "Solver", "Tracker", "Coordinates", "Edit", "Stereo" ...; empty by default.
  virtual std::string Category() const { return {}; }
  /// The kind's parameter table for the scene's axis setting.
  virtual std::span<const PhaseParamDesc> ParamTable(int axisMode) const = 0;
  /// 1 to 52 for a kind, -1 for the two views of the scene.
  virtual int Kind() const = 0;
  virtual std::string Name() const = 0;
  virtual std::string Description() const = 0;
  /// 0 without a record.
  virtual Ruid UniqueId() const = 0;
  virtual int Number() const { return number_; }
  virtual bool IsRoot() const = 0;

  // The graph and running.

  virtual int InputCount() const = 0;
  /// A new object for the phase on input n: a LeafPhase when it is not connected, null when there are no inputs at all.
  virtual std::unique_ptr<Phase> InputPhase(int n) const = 0;
  /// "Source" for input 0, else "In" and the number.
  virtual std::string InputName(int n) const;
  /// Runs the inputs and then the phase; false when it failed.
  virtual bool Run() = 0;
  /// The done flag is set and every connected input is done.
  virtual bool IsDone() const = 0;
  /// The kind's operation proper, run by Run after ClearResults.
  virtual bool Validate() = 0;
  virtual int QueryReserved() const { return 0; }
  /// Clears the done flag and every stored result of the record.
  virtual void ClearResults();
  /// Answers a question of the solve driver by code 1 to 9; by default true for codes below 100.
  virtual bool SolveOption(int code) const = 0;
  /// After a parameter edit: clamps parameters that depend on each other.
  virtual void ParamsChanged() {}
  virtual void DoAction(int /*action*/) {}
  /// An action from the kind's own settings dialog, such as a right click on one of its buttons.
  virtual void DoDialogAction(int /*action*/) {}
  virtual void DoCommand(int /*command*/, std::string_view /*arguments*/) {}

  // Parameters of the record: parameter n is phase attribute A_PHASE_PARAM0 + n, the phase's object is A_PHASE_OBJECT
  // and its own tracker set A_PHASE_TKSEL. A view of the scene has no record and is never asked these.

  int GetObject() const;
  void SetObject(int obj);
  int ParamCount() const;
  // A parameter's row, name and display sign under one of the scene's axis settings: in a Y-up scene the rows
  // labelled Y and Z edit the internal Z and Y.
  std::string ParamName(int n, int axisMode = 0) const;
  /// The first row for parameter n of the kind's parameter table; null when there is none.
  virtual const PhaseParamDesc* ParamDescriptor(int n, int axisMode = 0) const;
  /// The sign of the fourth number of the parameter's range text; 1 when there is none.
  int ParamSign(int n, int axisMode = 0) const;
  void DeleteParam(int n);
  /// Replaces the parameter by a track of one key at frame 0.
  void MakeParamAnimated(int n, double value);
  bool IsParamAnimated(int n) const;
  void ScaleParamKeys(int n, double factor);
  int GetParamInt(int n) const;
  double GetParamDouble(int n) const;
  double GetParamAt(int n, int frame) const;
  /// Whether a key of the parameter lies exactly at the frame.
  bool ParamKeyAt(int n, int frame) const;
  std::string GetParamString(int n) const;
  int GetParamObject(int n) const;
  int GetParamTracker(int n) const;
  int GetParamMesh(int n) const;
  void SetParamInt(int n, int value);
  void SetParamDouble(int n, double value);
  void SetParamKey(int n, int frame, double value);
  void DeleteParamKeys(int n, int frame, int flags);
  void SetParamString(int n, std::string_view text);
  void SetParamObject(int n, int obj);
  void SetParamTracker(int n, int tk);
  void SetParamMesh(int n, int mesh);
  int ParamTkSelCount() const;
  /// -1 when no tracker has the entry's id any more.
  int ParamTkSelAt(int i) const;
  bool IsParamTkSelected(int tk) const;
  /// Keeps the set sorted.
  void SetParamTkSelected(int tk, bool on);
  void ClearParamTkSel();

  // Queries, writers and the derived operations.

#define MV_DECLARE_QUERY(Result, Name, Params, Args) virtual Result Name Params const = 0;
#define MV_DECLARE_WRITER(Result, Name, Params, Args) virtual Result Name Params = 0;
  MV_PHASE_QUERIES(MV_DECLARE_QUERY)
  MV_PHASE_WRITERS(MV_DECLARE_WRITER)
  MV_PHASE_RESULT_WRITERS(MV_DECLARE_WRITER)
#undef MV_DECLARE_QUERY
#undef MV_DECLARE_WRITER

  /// The channel families (kOwnStereoValues ...) that GetChannelValues answers itself rather than from its input.
  virtual int OwnChannelFlags() const { return 0; }
  /// The six stereo values of a camera pair at a frame, from the two cameras' present Transforms.
  virtual bool CalcStereoValues(int obj, int frame, StereoValues& values) const;
  /// The solved field of view where the object has one, else the seed; returns the key status.
  virtual int GetObjActiveFOV(int obj, int frame, double& fov) const;
  /// The tracker's solved position in the world at a frame; false while it is unsolved.
  virtual bool GetTkSolvedWorld(int tk, int frame, Vector& point) const;
  /// Over its shot's frames, fills every per-frame position that is not keyed from a natural cubic spline through the
  /// keyed ones (holding the end values outside them), as valid.
  void FillTkIndividual(int tk);

  /// The object-to-world transform of the path that `which` chooses, in the program's axes. Returns its status; an
  /// entry without a value gives the identity and 0.
  virtual int GetObjTransformWhich(int obj, int frame, XfKey& value, PathKind which) const;
  Transform GetObjTransformValue(int obj, int frame) const;
  int GetObjTransform(int obj, int frame, Transform& transform, int* keyTypes = nullptr) const;
  int GetObjSeedTransform(int obj, int frame, Transform& transform, int* keyTypes = nullptr) const;
  int GetObjSolveTransform(int obj, int frame, Transform& transform, int* keyTypes = nullptr) const;
  /// Stores a solved path value, its angles continuous with the nearest earlier solved frame.
  void SetObjTransformValue(int obj, int frame, const Transform& transform, int validity, int keyTypes);

  /// Places one tracker from the solved cameras alone, as a zero-weighted tracker is placed or any tracker brought up
  /// to date without a new solve, and stores its position, error and far flag through this phase's writers: a tracker
  /// of a stereo pair by SolveZWTStereo, one on a 360-degree shot by SolveZWT360. A tracker with too few solved frames
  /// is left unsolved. The solver (engine/solve) does the work; not for a read-only phase.
  void SolveZWT(int tk);
  void SolveZWT360(int tk);
  /// The pair as one point; both trackers receive it.
  void SolveZWTStereo(int tk);

  /// Moves, turns and scales an object (or with -1 the whole scene) through this phase's own queries and writers:
  /// solved paths, trackers and cameras' anamorphic distances, never seed paths. `flags` holds a mode
  /// (kApplyRelative ...) and kApplyForPartner, kApplyForLink. Returns 0.
  int ApplyTransform(int obj, int frame, const Transform& change, int flags, double scale);
  /// Carries a change made to a camera to the cameras whose trackers link to it, as ApplyTransform does when it
  /// changes the camera: each of them (and what it carries) moves with it, under kApplyForLink.
  void ApplyLinkedObjects(int camera, int frame, const Transform& change, int flags, double scale);
  /// The one other object that the object's trackers link to; -1 when none or several.
  int LinkedObjectOf(int obj) const;

  /// Smooths the object's solved path, through this phase's own queries and writers, with the channels, frequencies
  /// and strengths that OBJ_FILTCTL, OBJ_FILTFRQ and OBJ_FILTSTR hold as this phase presents them, over first..last
  /// (-1: the shot's ends); then its distance from the camera when that is chosen. FilterObjFOV smooths a camera's
  /// field of view the same way. The path filter (engine/solve) does the work.
  void FilterObjPath(int obj, int first = -1, int last = -1);
  void FilterObjFOV(int obj, int first = -1, int last = -1);
  /// The object's path, then the field of view of the camera that carries it (its own for a camera).
  void FilterObj(int obj, int first = -1, int last = -1);

 private:
  MrvI& scene_;
  int number_;
};

/// The pieces of a phase object that read the regular scene: every query, and the three constraint-result writers.
/// The leaf and the pass-through phase share them.
class ScenePhase : public Phase {
 public:
  explicit ScenePhase(MrvI& scene) : Phase(scene, -1) {}

  std::span<const PhaseParamDesc> ParamTable(int) const override { return {}; }
  int Kind() const override { return -1; }
  Ruid UniqueId() const override { return 0; }
  bool IsRoot() const override { return false; }
  int InputCount() const override { return 0; }
  std::unique_ptr<Phase> InputPhase(int) const override { return nullptr; }
  bool IsDone() const override { return true; }
  bool Validate() override { return true; }
  bool SolveOption(int code) const override { return code < 100; }

#define MV_OVERRIDE_QUERY(Result, Name, Params, Args) Result Name Params const override;
#define MV_OVERRIDE_WRITER(Result, Name, Params, Args) Result Name Params override;
  MV_PHASE_QUERIES(MV_OVERRIDE_QUERY)
  MV_PHASE_RESULT_WRITERS(MV_OVERRIDE_WRITER)
#undef MV_OVERRIDE_QUERY
#undef MV_OVERRIDE_WRITER
};

/// The end of every input chain: reads the regular scene and refuses, as a fatal check, every writer but the
/// constraint results.
class LeafPhase final : public ScenePhase {
 public:
  explicit LeafPhase(MrvI& scene) : ScenePhase(scene) {}

  std::string KindName() const override { return "LeafKind"; }
  std::string Name() const override { return "LeafPhase"; }
  std::string Description() const override { return "Read-only Access to 'Regular' Scene"; }
  /// Nothing to compute.
  bool Run() override { return true; }

#define MV_OVERRIDE_WRITER(Result, Name, Params, Args) Result Name Params override;
  MV_PHASE_WRITERS(MV_OVERRIDE_WRITER)
#undef MV_OVERRIDE_WRITER
};

/// Solves the whole scene through a phase; false when it was not solved. The solve driver installs it, so that a
/// pass-through phase can run without this folder knowing the solver.
using WholeSceneSolver = bool (*)(Phase& phase);
void InstallWholeSceneSolver(WholeSceneSolver solver);

/// A read-write view of the regular scene, for solving without phases and for every caller that needs a writable
/// Phase: queries read the regular scene and writers write it, into the caller's transaction.
class PassThruPhase final : public ScenePhase {
 public:
  explicit PassThruPhase(MrvI& scene) : ScenePhase(scene) {}

  std::string KindName() const override { return "PassThruKind"; }
  std::string Name() const override { return "Overall Scene"; }
  std::string Description() const override { return "Access to 'Regular' Scene"; }
  /// Solves the regular scene with the installed solver; false when there is none or the solve failed.
  bool Run() override;
  /// Code 5 (recompute textures) follows SCENE_RUNTEXTURE, code 6 (coordinates after the solve) `autoPlace`; codes 1,
  /// 3, 4 and 5 are off without `updateDependents`.
  bool SolveOption(int code) const override;

#define MV_OVERRIDE_WRITER(Result, Name, Params, Args) Result Name Params override;
  MV_PHASE_WRITERS(MV_OVERRIDE_WRITER)
#undef MV_OVERRIDE_WRITER

  /// Set by the solve driver from its dialog or from the scene's autoPlace setting.
  bool autoPlace = false;
  /// Off, a solve leaves the zero-weighted trackers (code 1), locked lights (3), flexes (4) and textures (5) as they
  /// were, so that an interactive edit can solve often and bring them up to date once at its end.
  bool updateDependents = true;
};

/// The base of phases that pass every query they do not answer to their input. The forwarding is generated from the
/// operation list, so a kind overrides only what it changes; writers stay the kind's own.
class ForwardingPhase : public Phase {
 public:
  ForwardingPhase(MrvI& scene, int number, std::unique_ptr<Phase> input)
      : Phase(scene, number), input_(std::move(input)) {}

  const Phase& Input() const { return *input_; }

#define MV_FORWARD_QUERY(Result, Name, Params, Args) \
  Result Name Params const override { return input_->Name Args; }
  MV_PHASE_QUERIES(MV_FORWARD_QUERY)
#undef MV_FORWARD_QUERY

 protected:
  std::unique_ptr<Phase> input_;
};
