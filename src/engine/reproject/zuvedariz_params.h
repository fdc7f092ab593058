// The settings of one ZuveDariz: a new movie or image sequence for a viewing camera whose pixels are traced through the
// scene's meshes into a source camera's footage. A ZuveDariz phase fills them from its parameters; a script from a
// parameter string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class ZuveDarizOutput { WithAlpha = 0, OverBackground = 1, TextureMap = 2, UVMap = 3 };

/// The source-frame algorithms of the time warps.
enum class ZuveDarizTimeMode {
  Same = -1,
  OneToOne = 0,
  Scaled = 1,
  Absolute = 2,
  Relative = 3,
  Distance = 4,
  SameDirection = 5,
  DisjointLeading = 6,
  DisjointFollowing = 7,
};

struct ZuveDarizParams {
  int64_t viewCamera = 0;  ///< unique id of the viewing camera or one of its moving objects
  int firstViewFrame = 0, lastViewFrame = 1000000000;
  int outputType = 0;  ///< ZuveDarizOutput; other values render as WithAlpha
  int textureWidth = 2048, textureHeight = 2048;
  int edgeAntialiasing = 1;  ///< 0 none, 1 low, 2 mid, 3 high
  int interpolation = 1;     ///< 0 bilinear, 1 Lanczos-2, 2 Lanczos-3, 3 Mitchell-2
  int clipUV = 0;
  int64_t sourceCamera = 0;
  int timeMode = 0;  ///< ZuveDarizTimeMode
  int limitSource = 0;
  int firstSourceFrame = 0, lastSourceFrame = 1000000000;
  int phase = -1;           ///< the phase that owns the run; -1 for a script's
  double frameControl = 0;  ///< absolute source frame, or offset, of the modes that use it
  double distance = 0;      ///< leading (+) or following (-) distance of the Distance mode
  int useSourceSplines = 0, useViewingSplines = 0, useGarbageSplines = 0;
  int compensateIllumination = 0;
  std::string removalMeshes;  ///< comma-separated mesh names whose outlines act as viewing splines
  std::string ignoredMeshes;  ///< comma-separated mesh names treated as hidden
  int playWhenDone = 1;
  double pullIn = 0, pushOut = 0;  ///< matte adjustment, in pixels

  /// Every field back to its default.
  void Init() { *this = ZuveDarizParams(); }
  /// Reads a parameter string into these settings: "$text;" makes a text current, and each field letter stores it.
  void Parse(std::string_view text);
};

/// Whether a name is a whole entry of a comma-separated list; false for an empty list.
bool NameInList(std::string_view name, std::string_view list);
