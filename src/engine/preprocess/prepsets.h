// Prepsets: named copies of a shot's preprocessor settings (attributes/prepset.h). Writes go into the caller's
// transaction, and -1 stands for none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class MrvI;

/// It holds no settings yet, and affects every group.
int NewPrepSet(MrvI& scene, int shot, std::string_view name);
/// Those of every shot, for a negative one.
std::vector<int> ShotPrepSets(const MrvI& scene, int shot);
int FindPrepSetByName(const MrvI& scene, int shot, std::string_view name, int skip = -1);

void CopyShotToPrepSet(MrvI& scene, int shot, int prepset);
/// Copies what the prepset has of the groups that it affects. The caller updates the aspect and the cache.
void ApplyPrepSet(MrvI& scene, int shot, int prepset);

int GetActivePrepSet(const MrvI& scene, int shot);
void SetActivePrepSet(MrvI& scene, int shot, int prepset);
void ClearPrepSetSelection(MrvI& scene, int shot);

// A prepset's own fields.
void SetPrepSetName(MrvI& scene, int prepset, std::string_view name);
/// At most one prepset of a shot is active: SetActivePrepSet keeps it so.
void SetPrepSetActive(MrvI& scene, int prepset, bool active);
/// PREPSET_AFFECTS_ bits; -1 affects every group.
void SetPrepSetAffects(MrvI& scene, int prepset, int affects);
void SetPrepSetKind(MrvI& scene, int prepset, int kind);
void SetPrepSetDescription(MrvI& scene, int prepset, std::string_view description);
void SetPrepSetSelected(MrvI& scene, int prepset, bool selected);

/// Replaces the shot's prepsets of the same names and adds the others; a negative shot only replaces, in any shot.
/// Returns how many the file holds, or -1 when it can't be read.
int LoadPrepSetsFromFile(MrvI& scene, int shot, int kind, const std::string& path);

inline constexpr int kAllPrepSets = -2, kSelectedPrepSets = -1;
/// `which` is one of the above, or a kind. The active prepset is written with the shot's present settings. Returns
/// how many were written, or -1; an empty path only counts. Needs no transaction.
int SavePrepSetsToFile(MrvI& scene, int shot, int which, const std::string& path);
