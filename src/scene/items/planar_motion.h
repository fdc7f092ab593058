/*
 * Pairs each motion value with its label in one constant table, which PlanarMotionName searches
 * from the front.
 */
#pragma once

/// A value of TRACKER_PLANAR_MOTION that the user can choose.
struct PlanarMotionType {
  int value;
  // Points to a string literal, so what PlanarMotionName returns stays valid and is never freed.
  const char* name;
};

/// In the order in which they are offered.
inline constexpr PlanarMotionType kPlanarMotionTypes[] = {{0, "2D T"},
                                                          {2, "2D TS"},
                                                          {4, "2D TR"},
                                                          {6, "2D TRS"},
                                                          {14, "2D TRSA"},
                                                          {1, "3D Perspective"},
                                                          {33, "3D Known FOV"},
                                                          {17, "3D Zoom"},
                                                          {65, "3D Known Aspect"},
                                                          {97, "3D Known FOV, Aspect"},
                                                          {81, "3D Zoom, Known Aspect"}};

/// Null for any other value.
constexpr const char* PlanarMotionName(int value) {
  // The values are neither consecutive nor in ascending order, so they can't serve as indexes: 14
  // is found in the fifth entry, and 3 runs through to null.
  for (const PlanarMotionType& type : kPlanarMotionTypes) {
    if (type.value == value) return type.name;
  }
  return nullptr;
}
