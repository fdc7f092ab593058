// The queries of the two views of the regular scene, read at the moment of each call.
#include <algorithm>
#include <cmath>

#include "engine/phases/phase.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Builds a track over one attribute for the duration of a call. Nothing is cached, so each query
// sees the keys as they are at that moment.
GenKeyTrack Track(MrvI& scene, int itemClass, int item, int attribute) {
  return {Db(scene), Address(itemClass, item, attribute)};
}

// A frame past the last entry reads the last; a list without entries is asked for the frame itself.
int ClampedEntry(const MrvI& scene, int object, int attribute, int frame) {
  // With 10 entries, frame 14 gives 9 and frame 4 stays 4. A negative frame is passed on
  // unchanged.
  const int count = Db(scene).CountOrZero(OBJECT, object, attribute);
  return count > 0 && frame >= count ? count - 1 : frame;
}

// Value and status are taken from one read of one entry, so they belong to the same frame. The
// attribute chooses between the seed list and the solved one.
int ReadFOV(const MrvI& scene, int object, int attribute, int frame, double& fov) {
  const FOVKey key = Db(scene).Get<FOVKey>(OBJECT, object, attribute, ClampedEntry(scene, object, attribute, frame));
  fov = key.fov;
  return key.status;
}

}  // namespace

// Scene-wide settings are addressed without an item index, unlike those of shots, objects,
// trackers and constraints.
int ScenePhase::GetSceneConstrain() const { return Db(Scene()).Get<int>(SCENE, SCENE_CONSTRAIN); }
int ScenePhase::GetGeoCnsEnable() const { return Db(Scene()).Get<int>(SCENE, SCENE_CNS_ENABLE); }
double ScenePhase::GetGeoCnsWeight() const { return Db(Scene()).Get<double>(SCENE, SCENE_CNS_WEIGHT); }
int ScenePhase::GetShotStart(int shot) const { return Shots(Scene()).GetShotStart(shot); }
int ScenePhase::GetShotEnd(int shot) const { return Shots(Scene()).GetShotEnd(shot); }
// The flags are stored as one char per frame; any value other than 0 marks the frame as skipped.
bool ScenePhase::IsShotFrameSkipped(int shot, int frame) const {
  return Db(Scene()).Get<char>(SHOT, shot, SHOT_SKIPFRAME, frame) != 0;
}
int ScenePhase::GetShotRollShutMode(int shot) const { return Db(Scene()).Get<int>(SHOT, shot, SHOT_ENABLE_ROLLING); }
double ScenePhase::GetShotRollShut(int shot) const { return Db(Scene()).Get<double>(SHOT, shot, SHOT_ROLLING_SHUTTER); }
int ScenePhase::GetShotStereoRole(int shot) const { return Db(Scene()).Get<int>(SHOT, shot, SHOT_STEREO); }
int ScenePhase::GetShotStereoDominant(int shot) const { return Db(Scene()).Get<int>(SHOT, shot, SHOT_STDOMIN); }
int ScenePhase::GetObjOpposite(int obj) const { return Objects(Scene()).GetObjOpposite(obj); }
// Any index from 0 up is a partner, so object 0 counts as one; a negative result means there is
// none.
bool ScenePhase::HasObjOpposite(int obj) const { return GetObjOpposite(obj) >= 0; }

// Gives the object of the pair whose eye leads, or -1 for an object without a partner. The result
// is the same whichever of the two eyes is asked about, provided the two shots have different
// stereo roles.
int ScenePhase::GetObjDominantEye(int obj) const {
  const int opposite = GetObjOpposite(obj);
  if (opposite < 0) return -1;
  const MrvI& scene = Scene();
  // Dominance is read from the left shot even when obj belongs to the right one, so the pair has a
  // single setting. Without a left shot it counts as 0.
  const int left = Shots(scene).GetStereoLeft(Objects(scene).GetObjShot(obj));
  const int dominance = left >= 0 ? GetShotStereoDominant(left) : 0;
  // Values 1 and 3 make the right eye lead, any other value the left. With dominance 3 and an
  // object whose shot is the left one, the wanted role is the right, so the partner is returned.
  const int wanted = dominance == 1 || dominance == 3 ? STEREO_RIGHT : STEREO_LEFT;
  return GetShotStereoRole(Objects(scene).GetObjShot(obj)) == wanted ? obj : opposite;
}

// Only the role of obj's own shot is tested. If it is not the left one the partner is returned
// without a look at the partner's role, so a pair always yields an object.
int ScenePhase::GetObjLeftEye(int obj) const {
  const int opposite = GetObjOpposite(obj);
  if (opposite < 0) return -1;
  return GetShotStereoRole(Objects(Scene()).GetObjShot(obj)) == STEREO_LEFT ? obj : opposite;
}

// Mirrors GetObjLeftEye: when obj's shot is not the right one, the partner is the answer.
int ScenePhase::GetObjRightEye(int obj) const {
  const int opposite = GetObjOpposite(obj);
  if (opposite < 0) return -1;
  return GetShotStereoRole(Objects(Scene()).GetObjShot(obj)) == STEREO_RIGHT ? obj : opposite;
}

// The modes of the stereo channels occupy consecutive attributes, so k is added to the first. It
// counts the same way as in GetShotStereoValue, for which RetrieveShots uses 0 to 5.
int ScenePhase::GetShotStereoMode(int k, int shot) const { return Db(Scene()).Get<int>(SHOT, shot, SHOT_STIOD_MD + k); }
double ScenePhase::GetShotStereoWeight(int k, int shot, int frame) const {
  return Shots(Scene()).GetShotStereoWeight(k, shot, frame);
}
// The lock is kept as a packed word; callers get only its states.
int ScenePhase::GetShotStereoAxisLock(int shot, int k) const {
  return Shots(Scene()).GetStereoLockWord(shot, k).States();
}

int ScenePhase::GetObjLensMode(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_LENSMODE); }
int ScenePhase::GetObjLensCalc(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_CALCLD); }
int ScenePhase::GetObjAdvLensType(int obj) const { return Objects(Scene()).GetObjAdvLensType(obj); }
// The parameter number comes before the object in this group of queries. Both are ints, so a
// swapped pair would compile without complaint.
int ScenePhase::GetObjAdvParmMode(int n, int obj) const { return Objects(Scene()).GetObjAdvParmMode(n, obj); }
int ScenePhase::GetObjAdvParmKeyCount(int n, int obj) const { return Objects(Scene()).CountObjAdvParmKeys(n, obj); }
int ScenePhase::FindObjAdvParmKey(int n, int obj, int frame) const {
  return Objects(Scene()).FindObjAdvParmKey(n, obj, frame);
}
// There is no range check: i must be the index of an existing key. The frame is copied out before
// the temporary track ends with the statement.
int ScenePhase::GetObjAdvParmKeyFrame(int n, int obj, int i) const {
  return Track(Scene(), OBJECT, obj, OBJ_LENSPARAM + n).Keys()[i].frame;
}
int ScenePhase::GetObjAnaDistMode(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_ANADIST_MODE); }
int ScenePhase::GetObjAnaDistKeyCount(int obj) const { return Track(Scene(), OBJECT, obj, OBJ_ANADIST).Count(); }
int ScenePhase::FindObjAnaDistKey(int obj, int frame) const {
  return Track(Scene(), OBJECT, obj, OBJ_ANADIST).FindKey(frame);
}
// As with the lens parameters, i must be below GetObjAnaDistKeyCount, which counts the keys of
// this same track.
int ScenePhase::GetObjAnaDistKeyFrame(int obj, int i) const {
  return Track(Scene(), OBJECT, obj, OBJ_ANADIST).Keys()[i].frame;
}
double ScenePhase::GetObjIdentiWeight(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_IDENTIWEI); }
double ScenePhase::GetObjDistCns(int obj, int frame) const { return Objects(Scene()).GetObjDistCns(obj, frame); }
int ScenePhase::GetObjFilterCtl(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_FILTCTL); }
double ScenePhase::GetObjFilterFreq(int obj, int frame) const { return Objects(Scene()).GetObjFilterFreq(obj, frame); }
double ScenePhase::GetObjFilterStrength(int obj, int frame) const {
  return Objects(Scene()).GetObjFilterStrength(obj, frame);
}
int ScenePhase::GetObjSolveMode(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_SOLVEMD); }
int ScenePhase::GetObjAutoMode(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_AUTOMD); }
int ScenePhase::GetObjEffort(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_EFFORT); }
int ScenePhase::GetObjAutoBegin(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_AUTOBEG); }
int ScenePhase::GetObjAutoEnd(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_AUTOEND); }
double ScenePhase::GetObjWorldSize(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_WLDSZ); }
double ScenePhase::GetObjWeight(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_WEIGHT); }
int ScenePhase::GetObjNoFarConvert(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_NO_FAR_CONVERT); }
int ScenePhase::GetObjTransit(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_TRANSIT); }
int ScenePhase::ObjAnySoftLock(int obj) const { return Objects(Scene()).ObjAnySoftLock(obj); }
// Only the low twelve bits are passed on: 0x1003 comes back as 0x003.
int ScenePhase::GetObjSoftLock(int obj, int frame) const {
  return Objects(Scene()).GetObjSoftLocked(obj, frame) & 0xFFF;
}
double ScenePhase::GetObjSoftWeight(int k, int obj, int frame) const {
  return Objects(Scene()).GetObjSoftWeight(k, obj, frame);
}

// Fills values[0] to values[count - 1] with the track's value at each frame. Both arrays belong to
// the caller and must hold at least count entries; a count of 0 or less writes nothing.
void ReadKeyValues(MrvI& scene, double* values, const int* frames, int count, bool asDecibels, int itemClass, int item,
                   int attribute) {
  // One track serves all frames, which spares building it again for each value.
  const GenKeyTrack track = Track(scene, itemClass, item, attribute);
  for (int i = 0; i < count; ++i) {
    // The conversion amounts to 10 to the power (value - 60) / 20: 80 gives 10 and 40 gives 0.1.
    // Zero has to be kept apart, as the formula would turn it into 0.001 instead of no weight.
    const double value = track.Get(frames[i]);
    // 60 dB is a factor of 1; 0 stands for no weight at all.
    values[i] = !asDecibels || value == 0 ? value : std::exp((value - 60) * 0.11512925464970229);
  }
}

void ScenePhase::GetChannelValues(std::span<double> values, std::span<const int> frames, int flags, int itemClass,
                                  int item, int attribute) const {
  // The shorter of the two spans sets the count, so neither is overrun; values beyond the last
  // frame keep what the caller had in them.
  ReadKeyValues(Scene(), values.data(), frames.data(), int(std::min(values.size(), frames.size())),
                (flags & kChannelDecibels) != 0, itemClass, item, attribute);
}

// The return value is the entry's status and fov receives the angle. Past the end of the seed list
// the last entry answers.
int ScenePhase::GetObjSeedFOV(int obj, int frame, double& fov) const {
  return ReadFOV(Scene(), obj, OBJ_FOVSEED, frame, fov);
}
// Despite the name this is the entry's key type; the status proper is what GetObjSeedFOV returns.
int ScenePhase::GetObjSeedFOVStatus(int obj, int frame) const {
  return Db(Scene()).Get<FOVKey>(OBJECT, obj, OBJ_FOVSEED, frame).keyType;
}
bool ScenePhase::IsTkSeed(int tk) const { return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_ISSEED) != 0; }
// The flag is the sign of the stored number: negative means set, while 0 and positive values mean
// clear.
bool ScenePhase::GetTkBlipFlag(int tk) const { return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_BLIP) < 0; }
double ScenePhase::GetTkDist(int tk) const { return Db(Scene()).Get<double>(TRACKER, tk, TRACKER_DIST); }
// This bit shares its word with the locks that GetTkAxisLock returns. RetrieveTrackers reads the
// two through separate queries and merges each into the word on its own.
bool ScenePhase::GetTkAxisLockBit4(int tk) const {
  return (Db(Scene()).Get<int>(TRACKER, tk, TRACKER_AXLOCK) & TKLOCK_PEGGED) != 0;
}
int ScenePhase::GetTkPos(int tk, int frame, MvPoint& position, double* merit) const {
  return Trackers(Scene()).GetTkPos(tk, frame, position, merit);
}
int ScenePhase::GetTkPolar(int tk) const { return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_POLAR); }

int ScenePhase::GetCnsEnable(int cns) const { return Db(Scene()).Get<int>(ADVCNS, cns, ADVCNS_ENABLE); }
double ScenePhase::GetCnsWeight(int cns) const { return Db(Scene()).Get<double>(ADVCNS, cns, ADVCNS_WEIGHT); }
int ScenePhase::GetCnsFreeze(int cns) const { return Db(Scene()).Get<int>(ADVCNS, cns, ADVCNS_FREEZE); }
// The arguments occupy consecutive attributes; RetrieveConstraints asks for k from 0 to 3, and k
// is not checked here.
double ScenePhase::GetCnsValue(int cns, int k) const { return Db(Scene()).Get<double>(ADVCNS, cns, ADVCNS_ARG + k); }
int ScenePhase::GetCnsMode(int cns) const { return Db(Scene()).Get<int>(ADVCNS, cns, ADVCNS_OPTIONS); }

// The stored rate is passed on as it is, zero or negative included. The replacement by 30 belongs
// to RetrieveShots, at the time of writing.
double ScenePhase::GetShotRate(int shot) const { return Db(Scene()).Get<double>(SHOT, shot, SHOT_RATE); }
double ScenePhase::GetShotBiasTime(int shot) const { return Db(Scene()).Get<double>(SHOT, shot, SHOT_BIASTIME); }
int ScenePhase::GetObjStartFrame(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_STARTF); }
int ScenePhase::GetObjEndFrame(int obj) const { return Db(Scene()).Get<int>(OBJECT, obj, OBJ_ENDF); }
double ScenePhase::GetObjSceneError(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_SCNERR); }
// Tests whether there are entries, not whether any of them is solved. With orSeed set, a seed path
// is enough when the solved path is empty.
bool ScenePhase::HasObjPath(int obj, bool orSeed) const {
  return Db(Scene()).CountOrZero(OBJECT, obj, OBJ_PATHHIST) > 0 ||
         (orSeed && Db(Scene()).CountOrZero(OBJECT, obj, OBJ_PATHSEED) > 0);
}
bool ScenePhase::HasObjSolvedFOV(int obj) const { return Db(Scene()).CountOrZero(OBJECT, obj, OBJ_FOVHIST) > 0; }
// The key is filled whole and its status is also the return value, so a caller can test the result
// without looking into the key.
int ScenePhase::GetObjHex(int obj, int frame, HexKey& key, PathKind which) const {
  key = Objects(Scene()).GetObjHex(obj, frame, which);
  return key.status;
}
int ScenePhase::GetObjFOV(int obj, int frame, double& fov) const {
  return ReadFOV(Scene(), obj, OBJ_FOVHIST, frame, fov);
}
// This is the key type, not the status that GetObjFOV returns. RetrieveObjects relies on the
// distinction and stores the two in separate fields of the entry.
int ScenePhase::GetObjFOVStatus(int obj, int frame) const {
  return Db(Scene()).Get<FOVKey>(OBJECT, obj, OBJ_FOVHIST, frame).keyType;
}
LensParams ScenePhase::GetObjLensParams(int obj, int frame) const {
  return Objects(Scene()).GetObjLensParams(obj, frame);
}
// The single lens attributes are returned whatever the object's lens type is; it is up to the
// caller to ask for them only where they apply, as RetrieveLens does for type 1.
double ScenePhase::GetObjDistortion(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_DISTORT); }
double ScenePhase::GetObjLensCubic(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_CUBIC); }
double ScenePhase::GetObjLensQuartic(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_QUARTIC); }
MvPoint ScenePhase::GetObjLensCentre(int obj) const { return Db(Scene()).Get<MvPoint>(OBJECT, obj, OBJ_LENS_CENTER); }
// The attribute's name differs from the query's. RetrieveLens writes this value back to the same
// attribute, so the pairing has to be changed in both places or in neither.
double ScenePhase::GetObjLensScaleA(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_ECCENTRICITY); }
double ScenePhase::GetObjLensFOV(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_SQUASH_FOV); }
double ScenePhase::GetObjLensScaleB(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_SQUASH_SLOPE); }
// This is the object's solved value, kept apart from the shot's setting that GetShotRollShut
// reads.
double ScenePhase::GetObjRollShut(int obj) const { return Db(Scene()).Get<double>(OBJECT, obj, OBJ_SOLVED_ROLLING); }
double ScenePhase::GetObjAdvParm(int n, int obj, int frame) const {
  return Objects(Scene()).GetObjAdvParm(n, obj, frame);
}
double ScenePhase::GetObjAnaDist(int obj, int frame) const { return Objects(Scene()).GetObjAnaDist(obj, frame); }

// The list of selected trackers is fetched anew on each call, so a loop over SelTkCount and
// SelTkAt fetches it at every step, and a change of selection in between shifts the indices.
int ScenePhase::SelTkCount() const { return static_cast<int>(Trackers(Scene()).SelectedTrackers().size()); }
int ScenePhase::SelTkAt(int i) const {
  const std::vector<int> selected = Trackers(Scene()).SelectedTrackers();
  // An index outside the selection, negative ones included, gives -1, so an empty selection gives
  // -1 for any i.
  return i >= 0 && i < std::ssize(selected) ? selected[i] : -1;
}
bool ScenePhase::IsTkSelected(int tk) const { return Trackers(Scene()).IsTkSelected(tk); }
// The mask drops the word's other bits, so the result is not the stored word and must be merged
// when written back, as RetrieveTrackers does.
int ScenePhase::GetTkAxisLock(int tk) const { return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_AXLOCK) & TKLOCK_ANY; }
Vector ScenePhase::GetTkSeedPos(int tk) const { return Db(Scene()).Get<Vector>(TRACKER, tk, TRACKER_SEED); }
int ScenePhase::GetTkLink(int tk) const { return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_LINK); }
Vector ScenePhase::GetTkSolvePos(int tk) const { return Db(Scene()).Get<Vector>(TRACKER, tk, TRACKER_SOLVE); }
// A null point is allowed for callers that want only the status. The stored coordinates are
// floats, so the point has no more than float precision.
int ScenePhase::GetTkIndivAt(int tk, int frame, Vector* point) const {
  const IndividKey entry = Trackers(Scene()).GetTkIndividual(tk, frame);
  if (point) *point = {entry.x, entry.y, entry.z};
  return entry.status;
}
// A tracker without such a list counts 0 entries, which makes RetrieveTrackers clear the scene's
// list if it has any.
int ScenePhase::GetTkIndivCount(int tk) const { return Db(Scene()).CountOrZero(TRACKER, tk, TRACKER_INDPATH); }
double ScenePhase::GetTkError(int tk) const { return Db(Scene()).Get<double>(TRACKER, tk, TRACKER_ERR); }
int ScenePhase::GetTkSolvedStatus(int tk) const { return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_ISSOLVED); }
int ScenePhase::GetTkWantFar(int tk) const { return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_WANTFAR); }
int ScenePhase::GetTkGotFar(int tk) const { return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_GOTFAR); }
bool ScenePhase::IsTkZWT(int tk) const { return Db(Scene()).Get<int>(TRACKER, tk, TRACKER_ISZWT) != 0; }
double ScenePhase::GetTkWeight(int tk, int frame) const { return Trackers(Scene()).GetTkWeight(tk, frame); }
// A single key gives the same weight at every frame, so animation starts at two keys.
bool ScenePhase::HasTkAnimWeight(int tk) const { return Track(Scene(), TRACKER, tk, TRACKER_WEIGHT).Count() > 1; }
int ScenePhase::GetCnsResultInt(int cns) const { return Db(Scene()).Get<int>(ADVCNS, cns, ADVCNS_ISSOLVED); }
Vector ScenePhase::GetCnsResultVec(int cns, int k) const {
  return Db(Scene()).Get<Vector>(ADVCNS, cns, ADVCNS_RESULT + k);
}
std::string ScenePhase::GetCnsResultText(int cns) const { return Db(Scene()).GetS(ADVCNS, cns, ADVCNS_ERROR); }
double ScenePhase::GetShotStereoValue(int k, int shot, int frame) const {
  return Shots(Scene()).GetShotStereoValue(k, shot, frame);
}
// A negative result means no key at exactly this frame, which RetrieveShots takes as the sign to
// remove the scene's key there. The value itself can still be asked for at such a frame.
int ScenePhase::FindShotStereoKey(int k, int shot, int frame) const {
  return Track(Scene(), SHOT, shot, SHOT_STIOD_VAL + k).FindKey(frame);
}

// The three result setters put their value into the scene directly, without the comparison that
// Update makes, so an equal value is put again. They write the attributes that the matching result
// queries read, so the next query returns the new value.
void ScenePhase::SetCnsResultInt(int cns, int value) { Db(Scene()).Put(value, ADVCNS, cns, ADVCNS_ISSOLVED); }
void ScenePhase::SetCnsResultVec(int cns, int k, const Vector& v) {
  Db(Scene()).Put(v, ADVCNS, cns, ADVCNS_RESULT + k);
}
void ScenePhase::SetCnsResultText(int cns, std::string_view text) { Db(Scene()).PutS(text, ADVCNS, cns, ADVCNS_ERROR); }
