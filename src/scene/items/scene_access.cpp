/*
 * Reads and writes the attributes of items, and of the scene itself, through the MrvI behind
 * self(). Work that the item classes share, such as lookup, naming, appending and copying, asks
 * IdentityAttributes which attributes hold a class's name and id. Settings that mirror preferences
 * are listed in tables, so that loading and saving run over the same pairs. For the view and
 * vertex sizes a stored zero means unset, and the functions that read a size for drawing then
 * supply a default.
 */
#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include "core/base/unique_id.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/constraint.h"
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
#include "scene/items/mrvi.h"

namespace {

// SetSceneInfo puts this in front of the text, and GetSceneInfo cuts off as many characters as it
// has, so both must use the same constant.
constexpr std::string_view kSceneInfoPrefix = "[[MORAVELLE_SCENE_INFO]]: ";

// SCENE_UNITS stores the index into this table, so reordering it would change the units of scenes
// that already hold a value. A new unit belongs at the end.
constexpr std::pair<const char*, const char*> kUnits[] = {
    {"in", "inches"},      {"ft", "feet"},        {"yd", "yards"}, {"mi", "miles"},
    {"mm", "millimeters"}, {"cm", "centimeters"}, {"m", "meters"}, {"km", "kilometers"}};

// Ties a scene attribute to the preference that it is loaded from and saved to. An entry added to
// one of the tables below is carried in both directions.
struct Setting {
  int attribute;
  PrefId pref;
};
// Apart from the sizes because these two are read and written as int, while FromPrefs and ToPrefs
// handle doubles.
constexpr Setting kFineTuneInts[] = {{SCENE_FTUNE_AUTO, Pref::ft_auto}, {SCENE_FTUNE_KSPACE, Pref::ft_kspace}};
constexpr Setting kFineTuneSizes[] = {{SCENE_FTUNE_TSIZE, Pref::ft_size},
                                      {SCENE_FTUNE_TASP, Pref::ft_aspect},
                                      {SCENE_FTUNE_USRCH, Pref::ft_usearch},
                                      {SCENE_FTUNE_VSRCH, Pref::ft_vsearch}};
constexpr Setting kViewSizes[] = {{SCENE_PNEAR, Pref::nearClip}, {SCENE_PFAR, Pref::farClip},
                                  {SCENE_PTRKSIZ, Pref::trksiz}, {SCENE_PKEYSIZ, Pref::keysiz},
                                  {SCENE_PCAMSIZ, Pref::camsiz}, {SCENE_POBJSIZ, Pref::objsiz},
                                  {SCENE_PLITSIZ, Pref::litsiz}, {SCENE_PORBDIS, Pref::orbdis}};
constexpr Setting kViewStereo[] = {{SCENE_INTER_OCULAR, Pref::perInterocular}, {SCENE_VERGE_DIST, Pref::perVergence}};

void FromPrefs(Scene& scene, std::span<const Setting> settings) {
  for (const auto [attribute, pref] : settings) scene.Put(PrefDouble(pref), SCENE, attribute);
}

void ToPrefs(const Scene& scene, std::span<const Setting> settings) {
  for (const auto [attribute, pref] : settings) SetPref(pref, scene.Get<double>(SCENE, attribute));
}

// Since zero stands for unset, a stored size of exactly zero can't be told from no size: with 0 in
// SCENE_BIGVTXSIZ, BigVertexSize gives 5.
double SettingOr(const Scene& scene, int attribute, double whenUnset) {
  const double value = scene.Get<double>(SCENE, attribute);
  return value != 0 ? value : whenUnset;
}

struct Identity {
  int name = -1, id = -1;
};

// A class needs a case here before the functions for names, ids, appending and copying can serve
// it. The default leaves both attributes at -1.
Identity IdentityAttributes(int itemClass) {
  switch (itemClass) {
    case SHOT: return {SHOT_NAME, SHOT_RUID};
    case TRACKER: return {TRACKER_NAME, TRACKER_RUID};
    case OBJECT: return {OBJ_NAME, OBJ_RUID};
    case MESH: return {MESH_NAME, MESH_RUID};
    case EXTRA: return {EXTRA_NAME, EXTRA_RUID};
    case LITE: return {LITE_NAME, LITE_RUID};
    case SPLINE: return {SPLINE_NAME, SPLINE_UID};
    case PREPSET: return {PREPSET_NAME, PREPSET_RUID};
    case FLEX: return {FLEX_NAME, FLEX_RUID};
    case CURVE: return {CURVE_NAME, CURVE_RUID};
    case PHASE: return {A_PHASE_NAME, A_PHASE_RUID};
    // A note's text serves as its name.
    case NOTE: return {NOTE_TEXT, NOTE_RUID};
    case ADVCNS: return {ADVCNS_NAME, ADVCNS_RUID};
    default: return {};
  }
}

}  // namespace

// Box_12 and Box_ both give Box. Box12 stays whole because its last character that isn't a digit
// is no underscore, and so does a name of digits alone, for which the search finds nothing. The
// result points into the argument and must not outlive it.
std::string_view CloneBaseName(std::string_view name) {
  const size_t last = name.find_last_not_of("0123456789");
  return last != name.npos && name[last] == '_' ? name.substr(0, last) : name;
}

std::string SceneTimeStamp() {
  // One reading of the clock serves both times, so they name the same instant. They also share
  // `parts`, so the local time has to be formatted before gmtime_r overwrites it.
  const std::time_t now = std::time(nullptr);
  std::tm parts;
  char local[64], universal[64];
  std::strftime(local, sizeof local, "%Y-%m-%dT%H:%M:%S", localtime_r(&now, &parts));
  std::strftime(universal, sizeof universal, " (%Y-%m-%dT%H:%M:%SGMT)", gmtime_r(&now, &parts));
  return std::string(local) + universal;
}

std::string SceneAccess::ItemName(int itemClass, int item) const {
  return self().GetS(itemClass, item, IdentityAttributes(itemClass).name);
}

std::string SceneAccess::MeshNameStd(int mesh) const { return self().GetS(MESH, mesh, MESH_NAME); }
std::string SceneAccess::ObjectNameStd(int object) const { return self().GetS(OBJECT, object, OBJ_NAME); }
std::string SceneAccess::LightNameStd(int light) const { return self().GetS(LITE, light, LITE_NAME); }
std::string SceneAccess::ExtraNameStd(int extra) const { return self().GetS(EXTRA, extra, EXTRA_NAME); }
std::string SceneAccess::FlexNameStd(int flex) const { return self().GetS(FLEX, flex, FLEX_NAME); }

Ruid SceneAccess::ItemUniqueId(int itemClass, int item) const {
  return self().Get<Ruid>(itemClass, item, IdentityAttributes(itemClass).id);
}

int SceneAccess::FindByUniqueId(int itemClass, Ruid id) const {
  // Both bounds are exclusive, so the loop ends when no index is left between them. Three items
  // start with -1 and 3 and probe 1, then 0 or 2. An id of 0 starts with nothing to search and
  // gives -1.
  int low = -1, high = id == 0 ? 0 : self().CountOrZero(itemClass);
  while (high - low >= 2) {
    const int middle = (low + high) / 2;
    const Ruid found = ItemUniqueId(itemClass, middle);
    if (found == id) return middle;
    (found > id ? high : low) = middle;
  }
  return -1;
}

// The match is exact and minds case. Where several items share the name, the first one is found.
int SceneAccess::FindByName(int itemClass, std::string_view name) const {
  const int attribute = IdentityAttributes(itemClass).name;
  for (int item = 0, count = self().CountOrZero(itemClass); item < count; ++item) {
    if (self().TextAt({itemClass, item, attribute}) == name) return item;
  }
  return -1;
}

std::string SceneAccess::FirstFreeName(int itemClass, std::string_view prefix, int digits) const {
  for (int number = 1;; ++number) {
    std::string suffix = std::to_string(number);
    // Pads but never cuts: with two digits, 99 is followed by 100. The test also keeps the
    // unsigned subtraction from wrapping when the number is already long enough.
    if (std::ssize(suffix) < digits) suffix.insert(0, digits - suffix.size(), '0');
    std::string name = std::string(prefix) + suffix;
    if (FindByName(itemClass, name) < 0) return name;
  }
}

std::string SceneAccess::NumberedName(int itemClass, std::string_view prefix) const {
  long long number = 0;
  for (int item = 0; item < self().Count(itemClass); ++item) {
    const std::string name = ItemName(itemClass, item);
    // Each match replaces the number before it, so the last item counts and not the highest
    // number: Cam7 followed by Cam3 leaves 3.
    if (name.size() > prefix.size() && name.starts_with(prefix)) number = std::atoi(name.c_str() + prefix.size());
  }
  // Goes up from that number until a name is free. After 3, Cam4 is tried first, and Cam5 if Cam4
  // is taken.
  for (;;) {
    std::string name = std::string(prefix) + std::to_string(++number);
    if (FindByName(itemClass, name) < 0) return name;
  }
}

int SceneAccess::AppendItem(int itemClass) {
  const int item = self().Count(itemClass);
  self().NewNodeTab(itemClass, item);
  // The bisection in FindByUniqueId holds only while this id is greater than those of the items
  // before it.
  self().Put(NewUniqueId(), itemClass, item, IdentityAttributes(itemClass).id);
  return item;
}

int SceneAccess::AppendItemCopy(int itemClass, int source) {
  MrvI& scene = self();
  const std::string name = FirstFreeName(itemClass, std::string(CloneBaseName(ItemName(itemClass, source))) + "_");
  const int copy = scene.Count(itemClass);
  scene.CopyNodes(1, scene, {itemClass, copy}, {itemClass, source});
  // The copied nodes bring the source's id and name along, so both have to be replaced. Otherwise
  // two items would answer to the same id.
  scene.Put(NewUniqueId(), itemClass, copy, IdentityAttributes(itemClass).id);
  scene.PutS(name, itemClass, copy, IdentityAttributes(itemClass).name);
  return copy;
}

void SceneAccess::SetSceneInfo(std::string_view text) {
  self().PutS(std::string(kSceneInfoPrefix).append(text), SCENE, SCENE_FINFO);
}

std::string SceneAccess::GetSceneInfo() const {
  return self().GetS(SCENE, SCENE_FINFO).erase(0, kSceneInfoPrefix.size());
}
void SceneAccess::StampTime(bool created) { self().PutS(SceneTimeStamp(), SCENE, created ? SCENE_CTIME : SCENE_WTIME); }

bool SceneAccess::GetOnlySel() const { return self().Get<bool>(SCENE, SCENE_ONLYSEL); }
void SceneAccess::SetOnlySel(bool value) { self().Put(value, SCENE, SCENE_ONLYSEL); }
bool SceneAccess::GetRunTexture() const { return self().Get<bool>(SCENE, SCENE_RUNTEXTURE); }
void SceneAccess::SetRunTexture(bool value) { self().Put(value, SCENE, SCENE_RUNTEXTURE); }
int SceneAccess::GetMeshEdit() const { return self().Get<int>(SCENE, SCENE_MEDIT); }
void SceneAccess::SetMeshEdit(int value) { self().Put(value, SCENE, SCENE_MEDIT); }
std::string SceneAccess::GetExportFile() const { return self().GetS(SCENE, SCENE_EXPFIL); }
void SceneAccess::SetExportFile(std::string_view text) { self().PutS(text, SCENE, SCENE_EXPFIL); }
std::string SceneAccess::GetExportType() const { return self().GetS(SCENE, SCENE_EXPTYPE); }
void SceneAccess::SetExportType(std::string_view text) { self().PutS(text, SCENE, SCENE_EXPTYPE); }
Ruid SceneAccess::GetSceneRuid() const { return self().Get<Ruid>(SCENE, SCENE_RUID); }
AxisMode SceneAccess::GetAxisMode() const { return self().Get<AxisMode>(SCENE, SCENE_AXES); }
int SceneAccess::GetObjKeyMode() const { return self().Get<int>(SCENE, SCENE_GEO_BACKWARD); }

void SceneAccess::SetObjKeyMode(int mode) {
  const int old = GetObjKeyMode();
  if (mode == old) return;
  self().Put(mode, SCENE, SCENE_GEO_BACKWARD);
  // Only the change between zero and nonzero turns the direction around. Going from 1 to 2 stores
  // the new mode and leaves the keys alone, while 0 to 1 converts them for every object.
  if (!mode == !old) return;
  for (int object = 0; object < self().Count(OBJECT); ++object) self().ConvertGeoKeysDirection(object, mode != 0);
}

const char* SceneAccess::GetUnitsName() const {
  // A stored value outside the table is clamped to its ends: -1 gives "in" and 20 gives "km".
  return kUnits[std::clamp<int>(self().Get<int>(SCENE, SCENE_UNITS), 0, std::size(kUnits) - 1)].first;
}

bool SceneAccess::SetUnitsByName(const std::string& name) {
  for (int unit = 0; unit < std::ssize(kUnits); ++unit) {
    // strcasecmp gives zero for a match, so a unit is passed over only if both its short and its
    // long name differ.
    if (strcasecmp(name.c_str(), kUnits[unit].first) && strcasecmp(name.c_str(), kUnits[unit].second)) continue;
    self().Put(unit, SCENE, SCENE_UNITS);
    return true;
  }
  return false;
}

void SceneAccess::FineTuneFromPrefs() {
  for (const auto [attribute, pref] : kFineTuneInts) self().Put(PrefInt(pref), SCENE, attribute);
  FromPrefs(self(), kFineTuneSizes);
}

void SceneAccess::FineTuneToPrefs() const {
  for (const auto [attribute, pref] : kFineTuneInts) SetPref(pref, self().Get<int>(SCENE, attribute));
  ToPrefs(self(), kFineTuneSizes);
}

// `groups` is a bit mask. ResetViewSettings passes 1 | 4 = 5, which loads the sizes and the small
// vertex size but not the stereo settings; the default of ~0 loads everything.
void SceneAccess::ViewSettingsFromPrefs(int groups) {
  if (groups & kViewSizeSettings) {
    FromPrefs(self(), kViewSizes);
    // Not an entry of kViewSizes, so it keeps the preference's value when ResetViewSettings sets
    // that table's attributes to zero.
    self().Put(PrefDouble(Pref::bigVertexSize), SCENE, SCENE_BIGVTXSIZ);
  }
  if (groups & kViewStereoSettings) FromPrefs(self(), kViewStereo);
  if (groups & kViewSmallVertexSetting) self().Put(PrefDouble(Pref::smallVertexSize), SCENE, SCENE_SMALLVTXSIZ);
}

void SceneAccess::ResetViewSettings() {
  ViewSettingsFromPrefs(kViewSizeSettings | kViewSmallVertexSetting);
  // Has to follow the call above, which fills these same attributes from the preferences. Zero
  // marks them as unset, so that the tracker and camera marks scale with the world size again. Of
  // the loaded values only the two vertex sizes remain.
  for (const Setting& size : kViewSizes) self().Put(0.0, SCENE, size.attribute);
  self().Put(0.2, SCENE, SCENE_INTER_OCULAR);
  self().Put(10.0, SCENE, SCENE_VERGE_DIST);
}

void SceneAccess::ViewSettingsToPrefs() const {
  ToPrefs(self(), kViewSizes);
  ToPrefs(self(), kViewStereo);
  // The vertex sizes go through their readers, so an unset one is saved as the size in effect, 5
  // or 1, and not as 0.
  SetPref(Pref::bigVertexSize, BigVertexSize());
  SetPref(Pref::smallVertexSize, SmallVertexSize());
}

void SceneAccess::SetHoldDefaults() {
  for (const auto& [attribute, value] : {std::pair{SCENE_HOLD_MODE, 2},
                                         {SCENE_HOLD_ALL, 1},
                                         {SCENE_HOLD_EVERY, 1},
                                         {SCENE_HOLD_MINLEN, 6},
                                         {SCENE_HOLD_FARLAP, 3},
                                         {SCENE_HOLD_COMBINE, 0}}) {
    self().Put(value, SCENE, attribute);
  }
  // Outside the loop because its pairs hold int, which would cut this fraction to 0.
  self().Put(0.3, SCENE, SCENE_HOLD_FRAC);
}

// A size stored in the scene is used as it is, and only the fallback depends on `worldSize`: a
// preference of 0.01 in a world of 200 gives 2.
double SceneAccess::TrackerMarkSize(double worldSize) const {
  return SettingOr(self(), SCENE_PTRKSIZ, PrefDouble(Pref::relTrksiz) * worldSize);
}
double SceneAccess::CameraMarkSize(double worldSize) const {
  return SettingOr(self(), SCENE_PCAMSIZ, PrefDouble(Pref::relCamsiz) * worldSize);
}
double SceneAccess::BigVertexSize() const { return SettingOr(self(), SCENE_BIGVTXSIZ, 5); }
double SceneAccess::SmallVertexSize() const { return SettingOr(self(), SCENE_SMALLVTXSIZ, 1); }

int SceneAccess::AddExtraPoint() {
  MrvI& scene = self();
  const int extra = AppendItem(EXTRA);
  // The search starts from 1 each time, so the first point is Helper01 and a number that has
  // become free is used again.
  scene.PutS(FirstFreeName(EXTRA, "Helper", 2), EXTRA, extra, EXTRA_NAME);
  scene.Put(Vector(), EXTRA, extra, EXTRA_POS);
  scene.NewNodeTab(EXTRA, extra, EXTRA_UATTR);
  scene.Put(PrefColor(UiColor::View3DExtraPoints), EXTRA, extra, EXTRA_COLOR);
  scene.Put(true, EXTRA, extra, EXTRA_SHOW);
  scene.Put(false, EXTRA, extra, EXTRA_LOCK);
  scene.Put(true, EXTRA, extra, EXTRA_EXPORTABLE);
  return extra;
}

int SceneAccess::DuplicateExtraPoint(int extra) { return AppendItemCopy(EXTRA, extra); }
bool SceneAccess::ExtraNameInUse(std::string_view name) const { return FindByName(EXTRA, name) >= 0; }
Vector SceneAccess::GetExtraPos(int extra) const { return self().Get<Vector>(EXTRA, extra, EXTRA_POS); }

TrackerFrame SceneAccess::GetTrackerFrame(int tracker, int frame, bool raw) const {
  // The default record has a tracker of -1, so a caller can pass on the -1 of a failed lookup and
  // recognise it in the result.
  if (tracker < 0) return {};
  TrackerFrame record{tracker};
  // The position and `fom` are filled in by the call, and only the status is returned.
  record.status = self().GetTkPos(tracker, frame, record.position, &record.fom, raw);
  record.type = self().Get<int>(TRACKER, tracker, TRACKER_TYPE);
  return record;
}
