// The mouse modes of the perspective view, and what they share: the table of modes by name and variant, the
// navigation of the view's camera (pan, look, orbit, dolly, 2-D pan) with its pivot, and the lasso.
//
// A mode is a row of the view's tool table (perspect_tools.h) that starts only while the view is in that mode
// (`Perspect::InMode`). The middle button navigates in every mode; "Navigate" makes the left button do the same.
// Every scene change a mode makes is one undo transaction from the press to the release. Main thread only.
#pragma once

class ViewCanvas;

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"
#include "ui/perspective/perspect.h"

/// One mode instance of the view, as the view state stores it ("actPMode", "actWhich").
struct PerspectModeEntry {
  std::string_view name;
  /// The instance's sub-selector as stored: the toolbar command of the parameter a parameter mode edits, else 0.
  int which = 0;
  /// Which of the instances of one name it is, in memory only (`PerspectModeRef::variant`): the paint and pen
  /// modes' stroke kinds, which all store 0.
  int variant = 0;
};

/// While Maya-style navigation is undecided, asks whether Alt with the buttons shall navigate; Yes and No settle it,
/// Cancel leaves it to be asked at the next left press.
void AskMayaNavigation(MrvI& scene);
/// Whether Alt with the buttons navigates Maya-style: only once the question is answered Yes. Until then the
/// buttons keep their ordinary roles (Control with the right button scrubs, with the middle it looks around).
bool MayaNavigationOn();

/// Every mode instance, in the order a saved mode is looked up (the last match wins).
std::span<const PerspectModeEntry> PerspectModeTable();
/// Whether a mode names a mode of the table, by its name and variant.
bool IsPerspectMode(const PerspectModeRef& mode);
/// The mode a stored name and sub-selector bring back: the last entry of the table that matches both, so that a
/// stored paint mode comes back as loops and a stored pen mode as the smooth pen; nothing for an unknown one, where
/// the view falls back to its default.
std::optional<PerspectModeRef> StoredPerspectMode(std::string_view name, int which);
/// The sub-selector a mode stores as "actWhich": its table entry's, 0 for a mode not in the table.
int StoredPerspectWhich(const PerspectModeRef& mode);
// The variants of the alpha painting modes: open strokes or closed loops; zigzag or smooth pen strokes (the stroke
// kind).
inline constexpr int kPaintOpen = 0, kPaintLoop = 1, kPenSmooth = 0, kPenZigzag = 1;

/// The mode that a menu, toolbar or key command selects, or nothing for another command.
std::optional<PerspectModeRef> ModeOfCommand(int command);

// The navigation modifier of the view's navigation buttons (`Perspect::navigationButton`), as bits: they invert the
// Control (look), Shift (slow) and Command (orbit) selectors, or force 2-D panning.
inline constexpr int kNavInvertLook = 1, kNavInvertSlow = 2, kNavInvertOrbit = 4, kNavForce2D = 16;

/// What one navigation drag moves the camera by.
enum class NavMotion { Pan2D, Pan, Look, Orbit, Dolly };

/// The state of one navigation drag, from the press to the release or cancel.
struct PerspectNavigation {
  /// The window point of the last move, after the cursor wrapped round the screen's edge.
  double lastX = 0, lastY = 0;
  Transform savedView;
  MvPoint savedPan2D{};
  int savedLock = -1;
  /// The pivot in the world, world units per pixel at its depth, and the unit vector from it to the eye; computed at
  /// the first move that needs them and kept for the rest of the drag.
  Vector pivot;
  double pixelScale = 1;
  Vector pivotDir;
  bool pivotValid = false;
  /// Whether a render camera moves with the view, in an open undo transaction.
  bool renderCamera = false;

  void SetLast(const MvPoint& at) { lastX = at.x, lastY = at.y; }
};

/// World units per window pixel at a world point's depth (the navigation pivot when none is given), a tenth when
/// slow. Far off the axis or behind the eye it is a small fraction of the world size.
double NavPixelScale(const Perspect& view, bool slow, const std::optional<Vector>& point = std::nullopt);
/// The point navigation turns about and scales its speed by: the selected trackers, meshes, other selection or edit
/// mesh, when in front of the eye and well inside the image; else straight ahead at the orbit distance.
Vector FindNavPivot(const Perspect& view);

/// Starts a navigation drag at a window point; false when Maya-style navigation refuses a Control press.
bool NavBegin(Perspect& view, PerspectNavigation& nav, const MvPoint& at, unsigned keys, bool command);
/// The motion of a navigation move: Control looks, Command orbits, both dolly, Shift is ten times slower; the view's
/// navigation button inverts them. Control or Command puts the button back to Pan.
NavMotion ChooseNavMotion(Perspect& view, unsigned keys, bool command, bool& slow);
/// A move of the navigation drag, by the motion the keys choose or a forced one (Maya-style navigation). True when the
/// scene changed (a render camera moved), which redraws every view.
bool NavMove(Perspect& view, PerspectNavigation& nav, const MvPoint& at, unsigned keys, bool command,
             std::optional<NavMotion> forced = std::nullopt);
/// Ends the drag, keeping its motion: a render camera's as the undo step "Move render camera".
void NavEnd(Perspect& view, PerspectNavigation& nav);
/// Puts the camera, the 2-D pan and the lock back as they were at the press.
void NavCancel(Perspect& view, PerspectNavigation& nav);

/// The brush settings that the brush modes share, kept with the project's view state.
struct PerspectBrush {
  double radius = 40;     ///< "g.fuzrad": window pixels, 1 to 1000
  double strength = 100;  ///< "g.fuzstr": percent
  double flow = 1;        ///< "g.fuzflow": the rate multiplier is 10^(flow - 1)
  int kernel = 1;         ///< "g.relaxkernel": edge rings averaged
  int through = 0;        ///< "g.airbrush_thru": 0 the surface, 1 through the mesh
  double softRange = 10;  ///< "g.soften_range": world units
  int updating = 0;       ///< "g.airbrush_updating": relax sees the mesh again as a stroke goes on
  int softly = 0;         ///< "g.smudge_softly": the brushed vertices fall off softly over the range
  int lockBoundary = 0;   ///< "g.lockRelaxBoundary": relax leaves the vertices of open edges in place
};
/// Flips a brush switch of the menus (thru, updating, soft smudge, lock boundary); false for another command.
bool FlipBrushSwitch(int command);
/// The program's one set, listed for saving on first use.
PerspectBrush& Brush();

/// The alpha brush of new strokes, in texture units.
struct AlphaBrush {
  double size = 0.02;       ///< 0.0001 to 0.1
  double density = -0.7;    ///< -1 to 1
  double sharpness = 0.75;  ///< 0.01 to 1
  /// Set when a paint or pen stroke starts, cleared by the paint and pen commands: while it is set and one mesh with
  /// strokes is selected, the brush buttons show and edit that mesh's last stroke.
  bool editLastStroke = false;
};
AlphaBrush& Alpha();
/// The one selected mesh whose last stroke the alpha brush buttons edit now, or -1.
int LastStrokeMesh(const MrvI& scene);
/// Sets the density of the last stroke while it is being edited (the undo step "Set Density"), else the brush's.
void SetPaintDensity(Perspect& view, double density);

// The view's timers that brush modes start: spraying while the button is held, and the outline's time on screen after
// a wheel turn.
inline constexpr int kBrushStepTimer = 39, kBrushOutlineTimer = 49;
inline constexpr unsigned kBrushStepMilliseconds = 50, kBrushOutlineMilliseconds = 500;
/// A wheel notch grows a brush by a tenth: e to this power.
inline constexpr double kWheelGrowth = 0.09531017980432493;

/// The brush's outline round a window point: 36 points at 10-degree steps from the right, `radius` pixels out.
void SetBrushCircle(const MvPoint& at, std::vector<MvPoint>& circle, double radius);
/// That outline, closed, in the selection colour.
void DrawBrushCircle(ViewCanvas& canvas, const MvPoint& at, double radius);

/// A lasso in window points. With `rectangular`, the first point and the latest become a rectangle's four corners.
struct Lasso {
  std::vector<MvPoint> points;
  bool rectangular = false;

  void Clear() { points.clear(); }
  void Add(const MvPoint& point);
  /// Non-zero winding number of the closed polygon about the point.
  bool Contains(const MvPoint& point) const;
  bool IsArea() const { return points.size() >= 3; }
  /// Every point on one straight line (a press that stayed on its pixel among them): the lasso encloses nothing, and
  /// its release is a click.
  bool IsFlat() const;
  /// A vertex of the outline's line strip, and whether it is white (else black).
  struct StripVertex {
    MvPoint at;
    bool white;
  };
  /// The closed outline as one line strip: a vertex at the first point, white, then one every `dash` along the
  /// outline, the remainder carried across its points (so its corners are not vertices), white and black in turn.
  std::vector<StripVertex> DashStrip(double dash = 16) const;
  /// That strip, each vertex in its colour and the colour running between them; with a non-zero anti-aliased width
  /// `smoothWidth` its lines are smooth and of that width.
  void Draw(ViewCanvas& canvas, double smoothWidth = 0) const;
};
