#pragma once

// The slots in which objects, shots and presets keep the parameters of a lens type (lens_types.h): one key track
// each, at consecutive attributes from OBJ_LENSPARAM or SHOT_PRELENSPARAM.

#include "scene/db/address.h"

class Scene;

inline constexpr int kLensParamSlots = 128;

enum class LensSlotReset { WhereDifferent = 0, All = 1, Solved = 2 };

/// Makes a slot an empty track that reads `value`. Unless forced, a track that has that default stays (false).
bool SetLensParamValue(Scene& scene, bool force, const Address& slot, double value);
/// Gives the type's slots their defaults and empties the rest; returns how many changed. `Solved` spares an
/// object's parameters in manual mode.
int InsertLensSolveParams(Scene& scene, int type, const Address& firstSlot, LensSlotReset which);
/// Spreads a merged anamorphic lens over the slots of a full one, the X and Y coefficients both starting from it.
void ExpandMergedLensSlots(Scene& scene, const Address& firstSlot);
/// The parameter of a merged anamorphic lens that parameter `index` of a full one starts from.
int MergedLensSource(int index);

bool LensSlotsAnimated(Scene& scene, int type, const Address& firstSlot);
bool LensSlotsAtDefaults(Scene& scene, int type, const Address& firstSlot);
bool LensSlotsKeyedAt(Scene& scene, int type, const Address& firstSlot, int frame);
void RescaleLensSlots(Scene& scene, int type, const Address& firstSlot, double scale);
