/*
 * Keeps the parameters of a lens type in a run of consecutive key tracks, and fills, spreads,
 * tests and rescales that run. Callers pass the address of the first slot; the others follow by
 * counting up its last index. The type's table gives the length of the run and the defaults, so
 * for the Classic lens, whose table is empty, there is nothing to test or rescale.
 */
#include "scene/items/lens_slots.h"

#include <algorithm>
#include <ranges>
#include "scene/db/scene.h"
#include "scene/items/attributes/object.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"

namespace {

// A full anamorphic lens has nine X and nine Y coefficients where a merged one has a single nine;
// centres, scales and rotation follow in both.
constexpr int kMergedCoefficients = 9;

Address Slot(const Address& firstSlot, int index) { return Address(firstSlot.Parent(), firstSlot.Last() + index); }

template <class Test>
bool AnySlot(Scene& scene, int type, const Address& firstSlot, Test test) {
  return std::ranges::any_of(std::views::iota(0, LensParamCount(type)),
                             [&](int i) { return test(GenKeyTrack(scene, Slot(firstSlot, i)), i); });
}

}  // namespace

bool SetLensParamValue(Scene& scene, bool force, const Address& slot, double value) {
  if (!force && scene.ProbeType(slot) == DT_LIS && scene.GetListDefault<GenKey>(slot).value[0] == value) return false;
  GenKeyTrack(scene, slot).Create(value);
  return true;
}

int InsertLensSolveParams(Scene& scene, int type, const Address& firstSlot, LensSlotReset which) {
  const bool solvedOnly = which == LensSlotReset::Solved && firstSlot[0] == OBJECT;
  const int count = LensParamCount(type);
  int changed = 0;
  for (int i = 0; i < count; ++i) {
    if (solvedOnly && scene.Get<char>(firstSlot.Parent(), OBJ_LENSPARAM_MODES, i) == LENSPARAM_MANUAL) continue;
    changed +=
        SetLensParamValue(scene, which != LensSlotReset::WhereDifferent, Slot(firstSlot, i), LensParamDefault(type, i));
  }
  for (int i = count; i < kLensParamSlots; ++i) {
    const Address slot = Slot(firstSlot, i);
    // An empty slot inside the list is skipped and not counted; one past the end of the list is
    // still emptied and counts as changed.
    if (slot.Last() < scene.Count(slot.Parent()) && !scene.Lookup(slot)) continue;
    scene.EmptySlot(slot);
    ++changed;
  }
  return changed;
}

// Index 10 (CY22) starts from 1 (C22), and 18 (HCTR) from 9, the merged table's HCTR.
int MergedLensSource(int index) { return index < kMergedCoefficients ? index : index - kMergedCoefficients; }

void ExpandMergedLensSlots(Scene& scene, const Address& firstSlot) {
  // From the top down, so that each slot is read before it is overwritten.
  for (int i = kMaxLensParams - 1; i >= kMergedCoefficients; --i)
    scene.CopyNodes(1, scene, Slot(firstSlot, i), Slot(firstSlot, MergedLensSource(i)));
}

bool LensSlotsAnimated(Scene& scene, int type, const Address& firstSlot) {
  return AnySlot(scene, type, firstSlot, [](const GenKeyTrack& track, int) { return !track.IsConstant(); });
}

// An animated track fails the test even if frame 0 reads the default.
bool LensSlotsAtDefaults(Scene& scene, int type, const Address& firstSlot) {
  return !AnySlot(scene, type, firstSlot, [&](const GenKeyTrack& track, int i) {
    return !track.IsConstant() || track.Get(0) != LensParamDefault(type, i);
  });
}

bool LensSlotsKeyedAt(Scene& scene, int type, const Address& firstSlot, int frame) {
  return AnySlot(scene, type, firstSlot, [&](const GenKeyTrack& track, int) { return track.IsKeyed(frame); });
}

void RescaleLensSlots(Scene& scene, int type, const Address& firstSlot, double scale) {
  for (int i = 0; i < LensParamCount(type); ++i)
    GenKeyTrack(scene, Slot(firstSlot, i)).ScaleKeys(LensParamRescaleFactor(type, i, scale));
}
