// Distortion maps: images whose red and green say where in another image each pixel is to be taken from. Red runs from
// 0 at the left to 1, green from 0 at the bottom to 1. Unit coordinates run from 0 to 1, y downward.
#pragma once

#include <optional>
#include <string>

#include "core/image/img_buffer.h"
#include "core/math/vector.h"
#include "engine/lens/solver_lens.h"

class MrvI;
class Progress;

/// An undistortion map has the preprocessor's output size and points into the source; the other is its opposite.
/// Both follow the preprocessor's mapping, and the solved lens of the shot's camera as well while the preprocessor
/// removes no distortion of its own (SolvedLensForMaps).
enum class UVMapDirection { Undistort = 0, Redistort = 1 };

/// The camera's solved lens at a frame, with its focal length in the lens's units (1 / tan(horizontal fov / 2)).
struct SolvedMapLens {
  SolverLens lens;
  double focal = 1;
};
/// The lens that the shot's maps take from the solve: none when the preprocessor has a lens distortion (a lens
/// workflow moved it there, and the maps follow the preprocessor) or the camera has none.
std::optional<SolvedMapLens> SolvedLensForMaps(const MrvI& scene, int shot, int frame);
enum class UVMapAlpha { None = 0, Straight = 1, Premultiplied = 2 };

struct UVMapFormat {
  std::string options = "none";  ///< for the image writer
  bool isFloat = false;
  UVMapAlpha alpha = UVMapAlpha::None;
  bool clip = true;  ///< 16-bit maps always clip
};

/// From the preferences for the extension, which has no dot.
UVMapFormat ChooseUVMapFormat(std::string_view extension, bool clip, bool forceFloat);
/// The extension's format with the caller's choices standing over its preferences: clipping as given, and floating
/// point whenever it is forced (the DPX writer takes floating point too).
UVMapFormat ChooseUVMapFormatAsGiven(std::string_view extension, bool clip, bool forceFloat);
/// 16-bit maps always clip.
ImgPtr MakeUVMap16(MrvI& scene, int shot, int frame, UVMapDirection direction, UVMapAlpha alpha,
                   double* pixelAspect = nullptr);
ImgPtr MakeUVMapFloat(MrvI& scene, int shot, int frame, UVMapDirection direction, UVMapAlpha alpha, bool clip,
                      double* pixelAspect = nullptr);
/// One of the two, as the format says.
ImgPtr MakeUVMap(MrvI& scene, int shot, int frame, UVMapDirection direction, const UVMapFormat& format,
                 double* pixelAspect = nullptr);
/// In the extension's format from the preferences, or in the one given.
bool WriteUVMapFile(MrvI& scene, int shot, int frame, const std::string& path, UVMapDirection direction);
bool WriteUVMapFile(MrvI& scene, int shot, int frame, const std::string& path, UVMapDirection direction,
                    const UVMapFormat& format);
/// What the progress of a sequence is shown as.
inline constexpr const char* kUVMapSequenceTitle = "Writing UVMaps";
/// A map for each frame of the shot. False when cancelled, or when any could not be written. Only reads the scene.
bool RunUVMapSequence(MrvI& scene, int shot, std::string firstPath, const UVMapFormat& format, UVMapDirection direction,
                      Progress& progress);

// The commands, for the active shot, once the file is chosen. They tell the user of a failure.

/// Both maps of the current frame; remembers the name.
bool WriteDistortionMaps(MrvI& scene, const std::string& path);
/// Follows RunUVMapSequence on the main thread, with its result; remembers the name.
void FinishUVMapSequence(MrvI& scene, const std::string& firstPath, UVMapDirection direction, bool written);

/// Where a point of the map leads, both in unit coordinates.
std::optional<MvPoint> UVMapLookup(const ImgBuffer& map, MvPoint point);
/// False outside the image. `alpha` may be null.
bool SampleImageBilinear(const ImgBuffer& image, MvPoint point, float rgb[3], uint8_t* alpha = nullptr);
ImgPtr ApplyUVMap(const ImgBuffer& source, const ImgBuffer& map);
/// Null when the map's centre can't be inverted.
ImgPtr InvertUVMap(const ImgBuffer& map, int width, int height);
