/*
 * Keeps named sets of preprocessor settings in the scene's PREPSET table and moves them between
 * shots, prepsets and preset files. A setting has the same attribute number in a prepset as in its
 * shot, so capturing and applying copy nodes between equal numbers; the name, owner, active flag
 * and the like sit in PREPSET_ slots of the same table. Capturing takes one fixed list of
 * attributes, while applying goes by groups that the prepset's mask switches on. Loading and
 * saving go through a separate scene object, and a preset loaded over an active one is applied to
 * its shot at once.
 */
#include "engine/preprocess/prepsets.h"

#include <cmath>
#include <stdexcept>

#include "core/base/log.h"
#include "core/base/unique_id.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/db/node.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/upgrade.h"

namespace {

// The loader turns this into a whole number of hundredths after 2000: 2026.12 gives 2612.
constexpr double kPresetFileVersion = 2026.12;

/// The settings of each group that a prepset applies, in the order in which they are applied.
struct Group {
  // Tested against the prepset's PREPSET_AFFECTS value, where -1 has every bit set and so applies
  // all groups.
  int bit;
  std::vector<int> attributes;
};

// Both ends are included, so Span(3, 5) gives 3, 4, 5; a last below first gives an empty list.
std::vector<int> Span(int first, int last) {
  std::vector<int> span;
  for (int a = first; a <= last; ++a) span.push_back(a);
  return span;
}

const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = [] {
    std::vector<int> lens = {SHOT_PRELENSNAME,     SHOT_PREDISTORT, SHOT_PRECUBIC, SHOT_PREQUARTIC,  SHOT_PREVSCALE,
                             SHOT_PREECCENTRICITY, SHOT_PRESCALE,   SHOT_PREAPPLY, SHOT_PRELENSTYPE, SHOT_PREPADL,
                             SHOT_PREPADT,         SHOT_PREPADR,    SHOT_PREPADB};
    // SnapshotAttributes() ends its lens parameters at the same number; the two have to change
    // together, or parameters would be applied that were never captured.
    for (int a : Span(SHOT_PRELENSPARAM, 287)) lens.push_back(a);
    std::vector<int> colour = {SHOT_PRECOLOR,  SHOT_PREHUE,      SHOT_PRELEVTRK,    SHOT_PRECOLORNAME,
                               SHOT_PREEXPOSE, SHOT_PREKURVEENA, SHOT_PREKURVERANGE};
    // Relies on the five curves, and likewise their corner settings, having consecutive attribute
    // numbers.
    for (int curve = 0; curve < 5; ++curve) {
      colour.push_back(SHOT_PREKURVE + curve);
      colour.push_back(SHOT_PREKURVECORNER + curve);
    }
    return std::vector<Group>{
        {PREPSET_AFFECTS_RESOLUTION,
         {SHOT_PRESUB, SHOT_PRECHAN, SHOT_PREINVERT, SHOT_PREMIRROR, SHOT_VRMODE, SHOT_PREINTERP}},
        {PREPSET_AFFECTS_COLOR, colour},
        {PREPSET_AFFECTS_LENS, lens},
        {PREPSET_AFFECTS_ROI, {SHOT_PREROICTR, SHOT_PREROISIZ}},
        {PREPSET_AFFECTS_STABILIZER, Span(SHOT_GYRO_MODE, SHOT_GYRO_REF)},
        {PREPSET_AFFECTS_FILTERS,
         {SHOT_PREBLUR, SHOT_PREHIPASS, SHOT_PRELUMABLUR, SHOT_PRECHROMABLUR, SHOT_PREDENOISE}},
    };
  }();
  return groups;
}

/// What a prepset keeps of a shot, in the order in which it is copied.
const std::vector<int>& SnapshotAttributes() {
  // A setting added to Groups() has to be covered here too, by a span or by name, or
  // CopyShotToPrepSet won't store it.
  static const std::vector<int> attributes = [] {
    std::vector<int> list = Span(SHOT_PRESUB, SHOT_PREPADB);
    for (int a : Span(SHOT_GYRO_MODE, SHOT_GYRO_REF)) list.push_back(a);
    for (int a : {SHOT_PREHIPASS, SHOT_PREINTERP, SHOT_PREMIRROR, SHOT_PRECUBIC, SHOT_PRELENSNAME, SHOT_PREROISIZ,
                  SHOT_PRECOLORNAME, SHOT_PREEXPOSE, SHOT_PRELUMABLUR, SHOT_PRECHROMABLUR, SHOT_PREDENOISE, SHOT_VRMODE,
                  SHOT_PREQUARTIC, SHOT_PRELENSTYPE, SHOT_PREVSCALE, SHOT_PREECCENTRICITY, SHOT_PREKURVEENA,
                  SHOT_PREKURVERANGE})
      list.push_back(a);
    for (int curve = 0; curve < 5; ++curve) {
      list.push_back(SHOT_PREKURVE + curve);
      list.push_back(SHOT_PREKURVECORNER + curve);
    }
    for (int a : Span(SHOT_PRELENSPARAM, 287)) list.push_back(a);
    return list;
  }();
  return attributes;
}

// Puts a clone at the target, which may be a single value or a whole prepset. Without a source
// node nothing happens and the target keeps what it had.
void CopyNode(MrvI& to, const Address& target, const Scene& from, const Address& source) {
  if (const NodeHdr* node = from.Lookup(source)) to.PutNode(node->Clone(), target);
}

// A negative shot stands for all shots, so every prepset matches; the functions that search by
// shot inherit this.
bool BelongsTo(const MrvI& scene, int prepset, int shot) {
  return shot < 0 || scene.Get<int>(PREPSET, prepset, PREPSET_SHOT) == shot;
}

}  // namespace

// Appends at the index equal to the present count and returns that index. The prepset starts
// inactive and without any of the shot's settings; CopyShotToPrepSet fills those in.
int NewPrepSet(MrvI& scene, int shot, std::string_view name) {
  const int prepset = scene.CountOrZero(PREPSET);
  scene.NewNodeTab(PREPSET, prepset);
  scene.Put(Ruid(NewUniqueId()), PREPSET, prepset, PREPSET_RUID);
  scene.Put(shot, PREPSET, prepset, PREPSET_SHOT);
  SetPrepSetName(scene, prepset, name);
  SetPrepSetActive(scene, prepset, false);
  SetPrepSetAffects(scene, prepset, -1);
  SetPrepSetKind(scene, prepset, 0);
  SetPrepSetDescription(scene, prepset, "");
  SetPrepSetSelected(scene, prepset, false);
  return prepset;
}

void SetPrepSetName(MrvI& scene, int prepset, std::string_view name) {
  scene.PutS(name, PREPSET, prepset, PREPSET_NAME);
}

// Sets this one flag alone; SetActivePrepSet also clears the shot's other active prepsets.
void SetPrepSetActive(MrvI& scene, int prepset, bool active) {
  scene.Put(int(active), PREPSET, prepset, PREPSET_ACTIVE);
}

void SetPrepSetAffects(MrvI& scene, int prepset, int affects) { scene.Put(affects, PREPSET, prepset, PREPSET_AFFECTS); }

void SetPrepSetKind(MrvI& scene, int prepset, int kind) { scene.Put(kind, PREPSET, prepset, PREPSET_KIND); }

void SetPrepSetDescription(MrvI& scene, int prepset, std::string_view description) {
  scene.PutS(description, PREPSET, prepset, PREPSET_DESCRIPTION);
}

void SetPrepSetSelected(MrvI& scene, int prepset, bool selected) {
  scene.Put(int(selected), PREPSET, prepset, PREPSET_SELECTED);
}

std::vector<int> ShotPrepSets(const MrvI& scene, int shot) {
  std::vector<int> found;
  for (int prepset = 0; prepset < scene.CountOrZero(PREPSET); ++prepset)
    if (BelongsTo(scene, prepset, shot)) found.push_back(prepset);
  return found;
}

// Gives the lowest matching index, or -1. The prepset numbered `skip` is passed over, so a
// prepset's own name needn't count as a clash; -1 skips none.
int FindPrepSetByName(const MrvI& scene, int shot, std::string_view name, int skip) {
  for (int prepset = 0; prepset < scene.CountOrZero(PREPSET); ++prepset)
    if (prepset != skip && BelongsTo(scene, prepset, shot) && scene.GetS(PREPSET, prepset, PREPSET_NAME) == name)
      return prepset;
  return -1;
}

// Settings the shot doesn't have are left in the prepset as they were, not removed.
void CopyShotToPrepSet(MrvI& scene, int shot, int prepset) {
  for (int attribute : SnapshotAttributes())
    if (scene.Has(SHOT, shot, attribute))
      CopyNode(scene, Address(PREPSET, prepset, attribute), scene, Address(SHOT, shot, attribute));
}

// Changes the shot's settings only: the active flag is left alone, and UpdatePrepAspect is up to
// the caller, as in AddPrepSetsOfFile.
void ApplyPrepSet(MrvI& scene, int shot, int prepset) {
  const int affects = scene.Get<int>(PREPSET, prepset, PREPSET_AFFECTS);
  // Slots are indexed by attribute number, so a table of 100 slots can hold attributes 0 to 99 and
  // nothing above.
  const int slots = scene.CountOrZero(PREPSET, prepset);
  for (const Group& group : Groups()) {
    if (!(affects & group.bit)) continue;
    // Prepsets of older versions lack the newer settings, which then stay as the shot has them.
    if (group.bit == PREPSET_AFFECTS_STABILIZER && slots <= 56) continue;
    for (int attribute : group.attributes) {
      if (attribute == SHOT_PREDENOISE && slots < 118) continue;
      if (attribute < slots && scene.Has(PREPSET, prepset, attribute))
        CopyNode(scene, Address(SHOT, shot, attribute), scene, Address(PREPSET, prepset, attribute));
    }
  }
}

int GetActivePrepSet(const MrvI& scene, int shot) {
  for (int prepset : ShotPrepSets(scene, shot))
    if (scene.Get<int>(PREPSET, prepset, PREPSET_ACTIVE)) return prepset;
  return -1;
}

// Clears the old flags before setting the new one, so passing the already active prepset leaves it
// active. A negative prepset just clears. No settings are applied to the shot.
void SetActivePrepSet(MrvI& scene, int shot, int prepset) {
  for (int other : ShotPrepSets(scene, shot))
    if (scene.Get<int>(PREPSET, other, PREPSET_ACTIVE)) SetPrepSetActive(scene, other, false);
  if (prepset >= 0) SetPrepSetActive(scene, prepset, true);
}

void ClearPrepSetSelection(MrvI& scene, int shot) {
  for (int prepset : ShotPrepSets(scene, shot))
    if (scene.Get<int>(PREPSET, prepset, PREPSET_SELECTED)) SetPrepSetSelected(scene, prepset, false);
}

namespace {

/// Copies the presets of a loaded preset file into the scene, replacing those of the same name.
int AddPrepSetsOfFile(MrvI& scene, int shot, int kind, MrvI& file) {
  const double version = file.GetOr(0.0, SCENE, SCENE_VERSION);
  // Rounded, since 2026.12 has no exact binary form and truncation could give 2611 for 2612. The
  // bound keeps the product within an int; a version beyond it, or a NaN, gives 0.
  const int upgrade = std::abs(version - 2000) < 1e6 ? int(std::lround((version - 2000) * 100)) : 0;
  const int count = file.CountOrZero(PREPSET);
  for (int g = 0; g < count; ++g) {
    const std::string name = file.GetS(PREPSET, g, PREPSET_NAME);
    bool replaced = false;
    // Goes on after a match, so every prepset of that name is replaced. The count is read afresh,
    // so a second preset of the same name in the file replaces the one just added.
    for (int j = 0; j < scene.CountOrZero(PREPSET); ++j) {
      if (!BelongsTo(scene, j, shot) || scene.GetS(PREPSET, j, PREPSET_NAME) != name) continue;
      // Read before the copy, which overwrites the whole prepset, and put back after it, so the
      // prepset keeps its owner, state and identity.
      const int owner = scene.Get<int>(PREPSET, j, PREPSET_SHOT), active = scene.Get<int>(PREPSET, j, PREPSET_ACTIVE);
      const Ruid id = scene.Get<Ruid>(PREPSET, j, PREPSET_RUID);
      CopyNode(scene, Address(PREPSET, j), file, Address(PREPSET, g));
      UpgradePrepPreset(scene, j, upgrade);
      scene.Put(owner, PREPSET, j, PREPSET_SHOT);
      SetPrepSetActive(scene, j, active);
      scene.Put(id, PREPSET, j, PREPSET_RUID);
      SetPrepSetKind(scene, j, kind);
      // Applied after the upgrade, so the shot receives the upgraded values.
      if (active) {
        ApplyPrepSet(scene, owner, j);
        UpdatePrepAspect(scene, owner);
      }
      if (shot >= 0) SetPrepSetSelected(scene, j, true);
      replaced = true;
    }
    // With a negative shot there is no owner to give a new prepset, so the file only replaces
    // existing ones.
    if (replaced || shot < 0) continue;
    const int added = scene.CountOrZero(PREPSET);
    CopyNode(scene, Address(PREPSET, added), file, Address(PREPSET, g));
    UpgradePrepPreset(scene, added, upgrade);
    scene.Put(shot, PREPSET, added, PREPSET_SHOT);
    SetPrepSetActive(scene, added, false);
    SetPrepSetKind(scene, added, kind);
    // A fresh id instead of the file's, as the same file may be loaded for several shots.
    scene.Put(Ruid(NewUniqueId()), PREPSET, added, PREPSET_RUID);
    SetPrepSetSelected(scene, added, true);
  }
  // Counts the presets in the file, including those that matched nothing under a negative shot.
  return count;
}

}  // namespace

int LoadPrepSetsFromFile(MrvI& scene, int shot, int kind, const std::string& path) {
  // AddPrepSetsOfFile selects what it loads for a shot, so clearing first leaves just those
  // selected.
  if (shot >= 0) ClearPrepSetSelection(scene, shot);
  MrvI file(true);
  if (file.Load(path) != Scene::LoadResult::Loaded) {
    LogErrorf("Can't read the preprocessor presets in %s", path.c_str());
    return -1;
  }
  // The file comes from outside, as a project does: it is read distrusted, and each value of a type no reader expects
  // gets its default before anything of it reaches the scene.
  try {
    const Scene::Distrust distrust;
    MendMistypedValues(file);
    // A file with no preset table at all passes and gives 0; only a PREPSET node of another type
    // is refused, through the catch below.
    if (file.Lookup(PREPSET) && file.Lookup(PREPSET)->Type() != DT_NOD) throw std::runtime_error("no preset table");
    return AddPrepSetsOfFile(scene, shot, kind, file);
  } catch (const std::exception& error) {
    LogErrorf("Can't read the preprocessor presets in %s: %s", path.c_str(), error.what());
    return -1;
  }
}

int SavePrepSetsToFile(MrvI& scene, int shot, int which, const std::string& path) {
  MrvI file(true);
  const Scene::Unrecorded quiet(file);
  file.NewNodeTab(SCENE);
  file.Put(kPresetFileVersion, SCENE, SCENE_VERSION);
  file.NewNodeTab(PREPSET);
  // Cancelling a transaction that the caller holds would throw away the caller's changes too, so
  // only one begun here is cancelled.
  const bool ownTransaction = !scene.IsHolding();
  if (ownTransaction) scene.Begin();
  int written = 0;
  for (int prepset : ShotPrepSets(scene, shot)) {
    // Any value of `which` other than the two constants is taken as a kind to match.
    const bool wanted = which == kAllPrepSets        ? true
                        : which == kSelectedPrepSets ? scene.Get<int>(PREPSET, prepset, PREPSET_SELECTED) != 0
                                                     : scene.Get<int>(PREPSET, prepset, PREPSET_KIND) == which;
    if (!wanted) continue;
    // The shot may have changed since its active prepset was captured, so the file gets the shot's
    // present settings.
    if (scene.Get<int>(PREPSET, prepset, PREPSET_ACTIVE)) CopyShotToPrepSet(scene, shot, prepset);
    // Numbered by `written`, so the file's table has no gaps: prepsets 2 and 5 become 0 and 1.
    CopyNode(file, Address(PREPSET, written), scene, Address(PREPSET, prepset));
    ++written;
  }
  // The refresh was only for the file: the scene stays as it was.
  if (ownTransaction) scene.Cancel();
  // An empty path saves nothing and just tells how many prepsets would be written.
  if (path.empty()) return written;
  if (const std::optional<std::string> error = file.Save(path)) {
    LogErrorf("Can't write the preprocessor presets to %s: %s", path.c_str(), error->c_str());
    return -1;
  }
  return written;
}
