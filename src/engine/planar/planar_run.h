// A scene's planar trackers tracked by the application's own search (planar_search.h). The tracker-run loop calls
// RunPlanarAtFrame (engine/tracking/tracking_services.h) for each planar tracker at each frame.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_search.h"
#include "engine/planar/zp_image.h"

class MrvI;

/// What tracking one planar tracker into one frame works with: the tracker's settings read once, the reference frame
/// with its corners and its masked window, the search frame's masked window, and at the end the result. Filled by
/// Init, completed by LoadReference and LoadSearch (which the task calls after setting `srchbox`), released by
/// Release, also when tracking fails.
struct PlanarRunContext {
  MrvI* mrvi = nullptr;
  int trk = -1;
  int tktype = 0, motion = 0, is3d = 0;
  int channel = 0, lighting = 0, detail = 0, automask = 0, alphamask = 0;
  int camobj = -1, shot = -1;
  int imwid = 0, imhei = 0;
  double aspect = 1, pixasp = 1, invasp = 1;
  int margin = kPlanarWindowMargin;
  MvPoint inplane;
  int reduced = -1;  ///< whether the search works on reduced copies; -1 until decided

  int reffrm = -1;
  PlanarQuad refcorners;                  ///< homogeneous
  std::array<MvPoint, 4> refcorners2d{};  ///< as image points
  MvPoint refpos;                         ///< the tracked position at `reffrm`
  ZPImagePtr zref;                        ///< masked reference window
  float refwhite = 1;                     ///< full intensity of a floating-point reference frame
  PlanarPose refpose;                     ///< the reference plane's pose (3-D planars tracked here)

  int startfrm = -1;        ///< the frame the task starts from (task)
  PlanarQuad startcorners;  ///< its corners (task)
  /// The reference warped to the plane's canonical image at full and reduced size, the in-plane shapes and (when on)
  /// the automatic mask multiplied into its weight; none until the search is loaded.
  std::optional<PlanarReference> warped;

  int curfrm = -1;
  ZPImagePtr zcur;  ///< masked search window
  float curwhite = 1;

  int regionon = 0;
  std::array<MvPoint, 5> region{};  ///< allowed-region polygon, last point = first point
  double predscale = 0, predrot = 0, predasp = 0;
  MvPoint srchctr, srchsize;
  std::array<MvPoint, 4> cornoff{};  ///< the corners the search starts from, as offsets from `srchctr`
  std::array<double, 4> srchbox{};   ///< left, top, right, bottom in normalised frame coordinates

  PlanarQuad rescorners;
  MvPoint respos;

  int fixref = 0;
  bool usefixref = false;  ///< track from `fixref` instead of the key the frame would take
  MvPoint predpos;
  bool usepred = false;  ///< `predpos` is the prediction

  /// Reads the tracker's settings and clears the rest.
  void Init(MrvI& scene, int tracker);
  /// The reference frame, its corners, position and pose, and its masked window; false at the first missing piece.
  bool LoadReference(int frame);
  /// The warped reference (made once) and the masked search window over `srchbox` widened by the margin and the
  /// kernels' reach; false when the in-plane shapes reach nothing of the plane or nothing of the window lies in the
  /// frame.
  bool LoadSearch(int frame);
  /// The warped reference alone; false when the in-plane shapes reach nothing of the plane.
  bool WarpReference();
  /// Frees the windows.
  void Release();
  /// The windows as the search works on them.
  PlanarImage Reference() const;
  PlanarImage Current() const;
};

/// Sets up an engine-kind step's search at a frame: `startfrm` and `startcorners` (the frame it starts from), `cornoff`
/// about the reference point there, `predrot`, `predscale` and `predasp` from the tracker's ranges (a 3-D tracker
/// turns and sizes), and `srchctr`, `srchsize` and `srchbox`: a keyed search region at the frame bounds the search
/// (`regionon`, `region`), else the candidates the ranges allow about the prediction (`predpos` with `usepred`, else
/// where the coarse match of the plane's box puts it when the plane moved beyond the search, else the tracker's own)
/// widened by half the search size. False when the step has nothing to start from.
bool SetUpPlanarEngineSearch(PlanarRunContext& context, int frame);

/// The search settings of a tracker at a frame: its motion, lighting, detail and ranges, its search size.
PlanarSearchOptions PlanarOptionsOf(const MrvI& scene, int tracker, int frame);
struct PlanarFovAspect {
  double fov = 0;     ///< radians; 0 for none
  double aspect = 0;  ///< the plane's width over height; 0 for none
  bool Any() const { return fov != 0 || aspect != 0; }
};
/// The field of view and plane aspect a 3-D planar holds at a frame: the camera's seed field of view when it is
/// known, the pattern aspect when that is known, and away from the reference frame what the reference pose says of
/// the rest.
PlanarFovAspect GetPlanarFovAspect(const MrvI& scene, int tracker, int frame, double imageAspect);
/// The key corners at a frame as a quad: a 3-D planar's are fitted by a pose and made homogeneous.
std::optional<PlanarQuad> PlanarKeyQuad(const MrvI& scene, int tracker, int frame);
/// The stored corners of a frame; those of a 2-D planar have w = 1.
PlanarQuad StoredPlanarQuad(const MrvI& scene, int tracker, int frame);
/// Writes the corners of a frame (no transaction of its own).
void PutPlanarCorners(MrvI& scene, int tracker, int frame, const PlanarQuad& quad);
/// The homography (row-major, normalised frame coordinates) that takes the plane from one frame to the next one
/// tracked; its last element is the largest double where none is known.
std::array<double, 9> GetPlanarHomography(const MrvI& scene, int tracker, int frame);

/// The frame by the tracker's channel, its weight taken out where the frame's alpha, the planars in front or the
/// roto splines hide the plane.
PlanarImage PlanarTrackingImage(MrvI& scene, int tracker, int frame);

/// Brings the tracker's 2-D track in line with its stored corners and reference point at every valid frame from
/// `first` to `last` (-1: the last tracked frame), and moves the position key of every such frame that has one or
/// a corner key. A done tracker is refused with the locked warning.
void PlanarToTrack(MrvI& scene, int tracker, int first = 0, int last = -1);
/// After a planar tracker's motion model changed: its track and tracked corners are made again from its corner keys.
/// Each corner-keyed frame gets the keyed corners (in a 3-D model fitted by a pose when they allow one, else with w =
/// 1) and the tracked position at the reference point between them; then `reference` is tracked (by default the key
/// frame that governs `frame`; the frame `frame` tracks from, as the caller found it before the rebuild), and `frame`
/// itself. False when the model is 3-D and the corners of the governing key frame have no pose. Nothing happens without
/// corner keys. The caller keeps done trackers out.
bool RebuildPlanarFromKeys(MrvI& scene, int tracker, int frame, double imageAspect,
                           std::optional<int> reference = std::nullopt);

/// The image point a tracked corner is keyed at: (x/z, y/z) for a 3-D plane, (x, y) for a 2-D one and for a 3-D
/// corner at infinity (z = 0).
MvPoint PlanarCornerKeyPoint(const Vector& corner, bool is3D);

/// Where a 2-D plane's reference point may lie inside a keyed search region (box `keyLow` .. `keyHigh`, normalised):
/// for the plane as it starts (`start`) and for each scale, turn and stretch at the ends of the tracker's ranges that
/// its motion searches, the positions that lay the plane's box on the region box's low side and on its high side.
/// Their middle, where the search centres, and their extent, which it spans.
std::pair<MvPoint, MvPoint> PlanarKeyedCentres(const MrvI& scene, int tracker, const PlanarQuad& start,
                                               const MvPoint& keyLow, const MvPoint& keyHigh);
/// The same for a 3-D plane, as the reference point positions where the plane may lie: the plane turned (in square
/// pixels) and sized about its own position at the start by the tracker's rotation and scale ranges, never stretched.
std::pair<MvPoint, MvPoint> PlanarKeyedCentres3D(const MrvI& scene, int tracker, const PlanarQuad& start,
                                                 const MvPoint& keyLow, const MvPoint& keyHigh);

/// The kernels that blur a frame before a plane of natural size `naturalWidth` x `naturalHeight` pixels is warped into
/// w x h for the auto-mask: Gaussians of widths 0.65 times the ratios across and down when either ratio is at least
/// 1.2; none (both empty) otherwise, or when either kernel's half-width comes out 0.
std::pair<std::vector<double>, std::vector<double>> AutoMaskPrefilter(int naturalWidth, int naturalHeight, int w,
                                                                      int h);
/// The frame's pixels inside the tracker's plane, at its stored corners there, resampled into a W x H image of the
/// plane: in colour with `colour`, else by the tracker's channel, blurred first where the plane shrinks by 1.2 or
/// more (the blurred frame is smaller by the kernels' half-widths and keeps its place). None where the frame is not
/// tracked or has no image.
std::optional<PlanarImage> WarpFrameForAutoMask(const PlanarRunContext& context, int frame, int w, int h, bool colour);
/// The automatic occlusion mask of the tracker at a frame, W x H: the tracker's reference frame against the frame last
/// tracked before it (the frame itself when it holds a key), 0 where something covers the plane. None without a
/// reference, when the two are one frame or when either cannot be warped.
std::optional<PlanarImage> MakeAutoMask(const PlanarRunContext& context, int frame, int w, int h);

/// The search region of a tracker at a frame, in corner order: the search keys there, else the area the tracking
/// step would search (an axis-aligned rectangle around its prediction). None when the step has nothing to start from.
std::optional<std::array<MvPoint, 4>> GetSearchCorners(const MrvI& scene, int tracker, int frame);

/// The tracker's region of the frame warped into a W x H image of its plane (its canonical size when either is 0),
/// weight plane 0 masked by the frame's alpha, the planars in front, the roto splines and the automatic mask when on.
/// In colour with `colour`, else by the tracker's channel. None without corners or a frame.
std::optional<PlanarImage> BuildPlanarPattern(MrvI& scene, int tracker, int frame, int w, int h, bool colour);
/// The weighted mean colour of the pattern inside the in-plane shapes, 0 .. 1; none without a pattern.
std::optional<Vector> AveragePlanarColor(MrvI& scene, int tracker, int frame);

/// A record of one planar tracking step for the usage analytics: tracker, motion, channel, lighting, detail, masks.
using PlanarAnalyticsRecord = std::vector<std::pair<std::string, std::string>>;
/// Collected records since the last take; taking empties the collection. Safe on any thread.
std::vector<PlanarAnalyticsRecord> TakePlanarAnalytics();
using PlanarAnalyticsWriter = std::function<void(std::string_view name, const PlanarAnalyticsRecord& record)>;
/// Installs the writer that FlushPlanarAnalytics (engine/tracking/tracking_services.h) hands the records to, each as
/// a "TrackPlanar" record; an empty one drops them. Call it at start-up.
void SetPlanarAnalyticsWriter(PlanarAnalyticsWriter writer);
/// Adds the analytics record of one tracking step of the tracker, as its settings stand. Safe on any thread.
void RecordPlanarStep(const MrvI& scene, int tracker);
