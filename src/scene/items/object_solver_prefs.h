// The solver settings of an object that start from a real-valued preference: a new object takes them, and a file
// from before they were stored takes them on opening.
#pragma once

#include <utility>

#include "core/prefs/ids/solver_pref_ids.h"
#include "scene/items/attributes/object.h"

inline constexpr std::pair<int, PrefId> kObjectSolverDoublePrefs[] = {
    {OBJ_START_NORMAL_THRES, Pref::startingNormalThres},
    {OBJ_START_TRIPOD_THRES, Pref::startingTripodThres},
    {OBJ_START_360VR_THRES, Pref::starting360VRThres},
    {OBJ_PNT_JIGGLE, Pref::pntJiggle},
    {OBJ_FPATH_JIGGLE, Pref::fpathJiggle},
    {OBJ_RPATH_JIGGLE, Pref::rpathJiggle},
    {OBJ_PNTPATH_JIGGLE, Pref::pntpathJiggle},
    {OBJ_REFINE_JIGGLE, Pref::refineJiggle},
    {OBJ_TRIPOD_JIGGLE, Pref::tripodJiggle}};
