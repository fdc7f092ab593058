// The operations of the Phase interface, listed once. Each list calls X(Result, Name, Parameters, Arguments) for every
// operation of one family, so that declarations, scene readers and forwarding are all generated from here.
//
// Arguments that recur: `shot`, `tk` (tracker), `cns` (geometric constraint), `mesh` are item indices of the scene;
// `obj` is a camera or moving object; `frame` is a frame of the item's shot; `which` chooses the solved, seed or
// current path. A key status is 0 for no value, 1 for a value and 2 for a key. An index that finds nothing is -1.
#pragma once

// Queries that a phase answers from what it stores and otherwise asks its input. A leaf reads the regular scene.
#define MV_PHASE_QUERIES(X)                                                                             \
  /* Scene settings, shots and stereo pairs */                                                          \
  X(int, GetSceneConstrain, (), ())                                                                     \
  X(int, GetGeoCnsEnable, (), ())                                                                       \
  X(double, GetGeoCnsWeight, (), ())                                                                    \
  X(int, GetShotStart, (int shot), (shot))                                                              \
  X(int, GetShotEnd, (int shot), (shot))                                                                \
  X(bool, IsShotFrameSkipped, (int shot, int frame), (shot, frame))                                     \
  X(int, GetShotRollShutMode, (int shot), (shot))                                                       \
  X(double, GetShotRollShut, (int shot), (shot))                                                        \
  X(int, GetShotStereoRole, (int shot), (shot))                                                         \
  X(int, GetShotStereoDominant, (int shot), (shot))                                                     \
  X(int, GetObjOpposite, (int obj), (obj))                                                              \
  X(bool, HasObjOpposite, (int obj), (obj))                                                             \
  X(int, GetObjDominantEye, (int obj), (obj))                                                           \
  X(int, GetObjLeftEye, (int obj), (obj))                                                               \
  X(int, GetObjRightEye, (int obj), (obj))                                                              \
  X(int, GetShotStereoMode, (int k, int shot), (k, shot))                                               \
  X(double, GetShotStereoWeight, (int k, int shot, int frame), (k, shot, frame))                        \
  X(int, GetShotStereoAxisLock, (int shot, int k), (shot, k))                                           \
  /* Object settings and lens tracks */                                                                 \
  X(int, GetObjLensMode, (int obj), (obj))                                                              \
  X(int, GetObjLensCalc, (int obj), (obj))                                                              \
  X(int, GetObjAdvLensType, (int obj), (obj))                                                           \
  X(int, GetObjAdvParmMode, (int n, int obj), (n, obj))                                                 \
  X(int, GetObjAdvParmKeyCount, (int n, int obj), (n, obj))                                             \
  X(int, FindObjAdvParmKey, (int n, int obj, int frame), (n, obj, frame))                               \
  X(int, GetObjAdvParmKeyFrame, (int n, int obj, int i), (n, obj, i))                                   \
  X(int, GetObjAnaDistMode, (int obj), (obj))                                                           \
  X(int, GetObjAnaDistKeyCount, (int obj), (obj))                                                       \
  X(int, FindObjAnaDistKey, (int obj, int frame), (obj, frame))                                         \
  X(int, GetObjAnaDistKeyFrame, (int obj, int i), (obj, i))                                             \
  X(double, GetObjIdentiWeight, (int obj), (obj))                                                       \
  X(double, GetObjDistCns, (int obj, int frame), (obj, frame))                                          \
  X(int, GetObjFilterCtl, (int obj), (obj))                                                             \
  X(double, GetObjFilterFreq, (int obj, int frame), (obj, frame))                                       \
  X(double, GetObjFilterStrength, (int obj, int frame), (obj, frame))                                   \
  X(int, GetObjSolveMode, (int obj), (obj))                                                             \
  X(int, GetObjAutoMode, (int obj), (obj))                                                              \
  X(int, GetObjEffort, (int obj), (obj))                                                                \
  X(int, GetObjAutoBegin, (int obj), (obj))                                                             \
  X(int, GetObjAutoEnd, (int obj), (obj))                                                               \
  X(double, GetObjWorldSize, (int obj), (obj))                                                          \
  X(double, GetObjWeight, (int obj), (obj))                                                             \
  X(int, GetObjNoFarConvert, (int obj), (obj))                                                          \
  X(int, GetObjTransit, (int obj), (obj))                                                               \
  X(int, ObjAnySoftLock, (int obj), (obj))                                                              \
  X(int, GetObjSoftLock, (int obj, int frame), (obj, frame))                                            \
  X(double, GetObjSoftWeight, (int k, int obj, int frame), (k, obj, frame))                             \
  /* Fields of view and trackers */                                                                     \
  X(int, GetObjSeedFOV, (int obj, int frame, double& fov), (obj, frame, fov))                           \
  X(int, GetObjSeedFOVStatus, (int obj, int frame), (obj, frame))                                       \
  X(bool, IsTkSeed, (int tk), (tk))                                                                     \
  X(bool, GetTkBlipFlag, (int tk), (tk))                                                                \
  X(double, GetTkDist, (int tk), (tk))                                                                  \
  X(bool, GetTkAxisLockBit4, (int tk), (tk))                                                            \
  X(bool, HasTkAnimWeight, (int tk), (tk))                                                              \
  /* The 2-D position with the tracker's offset; returns the TK_ status bits. */                        \
  X(int, GetTkPos, (int tk, int frame, MvPoint& position, double* merit), (tk, frame, position, merit)) \
  X(int, GetTkPolar, (int tk), (tk))                                                                    \
  /* Geometric constraint settings */                                                                   \
  X(int, GetCnsEnable, (int cns), (cns))                                                                \
  X(double, GetCnsWeight, (int cns), (cns))                                                             \
  X(int, GetCnsFreeze, (int cns), (cns))                                                                \
  X(double, GetCnsValue, (int cns, int k), (cns, k))                                                    \
  X(int, GetCnsMode, (int cns), (cns))                                                                  \
  MV_PHASE_STORED_QUERIES(X)

// The queries that a phase stores its own answers to, the last part of the full list above.
#define MV_PHASE_STORED_QUERIES(X)                                                                              \
  /* Per-shot and per-object results */                                                                         \
  X(double, GetShotRate, (int shot), (shot))                                                                    \
  X(double, GetShotBiasTime, (int shot), (shot))                                                                \
  X(int, GetObjStartFrame, (int obj), (obj))                                                                    \
  X(int, GetObjEndFrame, (int obj), (obj))                                                                      \
  X(double, GetObjSceneError, (int obj), (obj))                                                                 \
  /* With `orSeed`, a seed path counts too. */                                                                  \
  X(bool, HasObjPath, (int obj, bool orSeed), (obj, orSeed))                                                    \
  X(bool, HasObjSolvedFOV, (int obj), (obj))                                                                    \
  X(int, GetObjHex, (int obj, int frame, HexKey& key, PathKind which), (obj, frame, key, which))                \
  X(int, GetObjFOV, (int obj, int frame, double& fov), (obj, frame, fov))                                       \
  X(int, GetObjFOVStatus, (int obj, int frame), (obj, frame))                                                   \
  X(LensParams, GetObjLensParams, (int obj, int frame), (obj, frame))                                           \
  X(double, GetObjDistortion, (int obj), (obj))                                                                 \
  X(double, GetObjLensCubic, (int obj), (obj))                                                                  \
  X(double, GetObjLensQuartic, (int obj), (obj))                                                                \
  X(MvPoint, GetObjLensCentre, (int obj), (obj))                                                                \
  X(double, GetObjLensScaleA, (int obj), (obj))                                                                 \
  X(double, GetObjLensFOV, (int obj), (obj))                                                                    \
  X(double, GetObjLensScaleB, (int obj), (obj))                                                                 \
  X(double, GetObjRollShut, (int obj), (obj))                                                                   \
  X(double, GetObjAdvParm, (int n, int obj, int frame), (n, obj, frame))                                        \
  X(double, GetObjAnaDist, (int obj, int frame), (obj, frame))                                                  \
  /* Tracker selection, tracker results and constraint results */                                               \
  X(int, SelTkCount, (), ())                                                                                    \
  X(int, SelTkAt, (int i), (i))                                                                                 \
  X(bool, IsTkSelected, (int tk), (tk))                                                                         \
  X(int, GetTkAxisLock, (int tk), (tk))                                                                         \
  X(Vector, GetTkSeedPos, (int tk), (tk))                                                                       \
  X(int, GetTkLink, (int tk), (tk))                                                                             \
  X(Vector, GetTkSolvePos, (int tk), (tk))                                                                      \
  /* The individual position at a frame, into `point` when it is given; returns the entry's status. */          \
  X(int, GetTkIndivAt, (int tk, int frame, Vector* point), (tk, frame, point))                                  \
  X(int, GetTkIndivCount, (int tk), (tk))                                                                       \
  X(double, GetTkError, (int tk), (tk))                                                                         \
  X(int, GetTkSolvedStatus, (int tk), (tk))                                                                     \
  X(int, GetTkWantFar, (int tk), (tk))                                                                          \
  X(int, GetTkGotFar, (int tk), (tk))                                                                           \
  X(bool, IsTkZWT, (int tk), (tk))                                                                              \
  X(double, GetTkWeight, (int tk, int frame), (tk, frame))                                                      \
  X(int, GetCnsResultInt, (int cns), (cns))                                                                     \
  X(Vector, GetCnsResultVec, (int cns, int k), (cns, k))                                                        \
  X(std::string, GetCnsResultText, (int cns), (cns))                                                            \
  /* k 0 to 5 are the stereo values, 6 to 11 their weights. */                                                  \
  X(double, GetShotStereoValue, (int k, int shot, int frame), (k, shot, frame))                                 \
  X(int, FindShotStereoKey, (int k, int shot, int frame), (k, shot, frame))                                     \
  /* Reads an animated channel at each of `frames`. Flag kChannelDecibels turns decibels into factors. */       \
  X(void, GetChannelValues,                                                                                     \
    (std::span<double> values, std::span<const int> frames, int flags, int itemClass, int item, int attribute), \
    (values, frames, flags, itemClass, item, attribute))

// Writers of solve results. A phase stores them in its own record; the pass-through phase writes the regular scene;
// the leaf refuses all but the three constraint-result writers.
#define MV_PHASE_WRITERS(X)                                                                                      \
  X(void, SetObjTransform, (int obj, int frame, const XfKey& value, PathKind which), (obj, frame, value, which)) \
  X(void, ResetSolvedPaths, (SolveReset mode), (mode))                                                           \
  X(void, SetShotRate, (int shot, double rate), (shot, rate))                                                    \
  X(void, SetShotBiasTime, (int shot, double time), (shot, time))                                                \
  X(void, SetObjStartFrame, (int obj, int frame), (obj, frame))                                                  \
  X(void, SetObjEndFrame, (int obj, int frame), (obj, frame))                                                    \
  X(void, SetObjSceneError, (int obj, double error), (obj, error))                                               \
  X(void, SetObjHex, (int obj, int frame, const HexKey& key, PathKind which), (obj, frame, key, which))          \
  X(void, SetObjFOV, (int obj, int frame, int status, double fov), (obj, frame, status, fov))                    \
  X(void, SetObjFOVStatus, (int obj, int frame, int value), (obj, frame, value))                                 \
  X(void, ClearObjPath, (int obj), (obj))                                                                        \
  X(void, ClearObjFOV, (int obj), (obj))                                                                         \
  X(void, SetObjDistortion, (int obj, double value), (obj, value))                                               \
  X(void, SetObjLensCubic, (int obj, double value), (obj, value))                                                \
  X(void, SetObjLensQuartic, (int obj, double value), (obj, value))                                              \
  X(void, SetObjLensCentre, (int obj, double x, double y), (obj, x, y))                                          \
  X(void, SetObjLensScaleA, (int obj, double value), (obj, value))                                               \
  X(void, SetObjLensFOV, (int obj, double value), (obj, value))                                                  \
  X(void, SetObjLensScaleB, (int obj, double value), (obj, value))                                               \
  X(void, SetObjRollShut, (int obj, double value), (obj, value))                                                 \
  X(void, ResetObjAdvParm, (int n, int obj), (n, obj))                                                           \
  X(void, SetObjAdvParmKey, (int n, int obj, int frame, double value), (n, obj, frame, value))                   \
  X(void, ResetObjAnaDist, (int obj), (obj))                                                                     \
  X(void, SetObjAnaDistKey, (int obj, int frame, double value), (obj, frame, value))                             \
  X(void, SetTkSelected, (int tk, bool on), (tk, on))                                                            \
  X(void, ClearTkSelection, (), ())                                                                              \
  X(void, SetTkAxisLock, (int tk, int bits), (tk, bits))                                                         \
  X(void, SetTkSeedPos, (int tk, const Vector& position), (tk, position))                                        \
  X(void, SetTkLink, (int tk, int target), (tk, target))                                                         \
  X(void, SetTkSolvePos, (int tk, const Vector& position, int status), (tk, position, status))                   \
  X(void, SetTkIndivAt, (int tk, int frame, const Vector& point, int status), (tk, frame, point, status))        \
  X(void, ClearTkIndiv, (int tk), (tk))                                                                          \
  X(void, SetTkError, (int tk, double error), (tk, error))                                                       \
  X(void, SetTkWantFar, (int tk, int flag), (tk, flag))                                                          \
  X(void, SetTkGotFar, (int tk, int flag), (tk, flag))                                                           \
  X(void, SetTkZWT, (int tk, int flag), (tk, flag))                                                              \
  X(void, SetTkWeightFactor, (int tk, double factor), (tk, factor))                                              \
  X(void, SetShotStereoValue, (int k, int shot, double value), (k, shot, value))                                 \
  /* Refills a path or the solved field of view between keys, through the phase's own queries and writers. */    \
  X(void, InterpolateObjPath, (int obj, bool seed, bool resolve), (obj, seed, resolve))                          \
  X(void, InterpolateObjFOV, (int obj), (obj))                                                                   \
  /* Re-solves the object's zero-weighted trackers; a camera also those of the objects it carries. */            \
  X(void, UpdateObjZWTs, (int obj), (obj))                                                                       \
  /* Rebuilds one camera of a stereo pair from the other over a frame range, from the six stereo values. */      \
  X(double, ApplyStereo, (int shot, int first, int last, int direction, int storeBits, int valueMode),           \
    (shot, first, last, direction, storeBits, valueMode))

// The constraint-result writers, which even the read-only leaf performs on the regular scene.
#define MV_PHASE_RESULT_WRITERS(X)                                         \
  X(void, SetCnsResultInt, (int cns, int value), (cns, value))             \
  X(void, SetCnsResultVec, (int cns, int k, const Vector& v), (cns, k, v)) \
  X(void, SetCnsResultText, (int cns, std::string_view text), (cns, text))
