#pragma once

// The records that a scene stores. Their layouts, padding included, are the bytes of the project file.
// Image positions (u, v) run from -1 to 1 across each axis, v downwards; angles are radians.

#include <cstdint>

#include "scene/db/data_type.h"

/// The `status` of a per-frame entry of a path, field-of-view track or mocap path.
enum KeyStatus : int32_t {
  KEY_NONE = 0,
  KEY_VALID = 1,  ///< Has a value, solved or interpolated.
  KEY_KEYED = 2,
};

/// The `keyType` of a GenKey or FOVKey. A linear key ends one spline run and starts the next.
enum KeyType : int32_t { KEY_SMOOTH = 0, KEY_LINEAR = 1 };

/// A position key of a tracker.
struct TrackerKey {
  static constexpr DataType kDataType = DT_SN_KEY;
  int32_t frame = 0;
  float u = 0, v = 0;
};

/// A tracker's position on one frame.
struct TrackerHist {
  static constexpr DataType kDataType = DT_SN_HIST;
  static constexpr int32_t kWritten = 1;  ///< Made by tracking or by interpolation.
  static constexpr int32_t kEnabled = 2;
  static constexpr int32_t kValid = 4;
  static constexpr int32_t kKeyed = 8;

  int32_t status = 0;
  float u = 0, v = 0;
  float fom = 0;  ///< Figure of merit of the match.

  bool IsEnabled() const { return status & kEnabled; }
  bool IsValid() const { return status & kValid; }
  bool IsKeyed() const { return status & kKeyed; }
};

/// The path entry of older projects.
struct OldTransformKey {
  static constexpr DataType kDataType = DT_XFKEY;
  double transform[12] = {};  ///< The rotation by rows, then the translation.
  int32_t status = KEY_NONE;
  int32_t keyTypes = 0;
};

/// A camera's horizontal field of view on one frame.
struct FOVKey {
  static constexpr DataType kDataType = DT_FOVKEY;
  double fov = 0;
  int32_t status = KEY_NONE;
  int32_t keyType = KEY_SMOOTH;
};

/// An object's placement on one frame.
struct HexKey {
  static constexpr DataType kDataType = DT_HEXKEY;
  static constexpr int kChannels = 6;
  static constexpr int32_t kAllLinear = 63;
  static constexpr int32_t LinearBit(int channel) { return 1 << channel; }
  static constexpr int32_t UnkeyedBit(int channel) { return 0x100 << channel; }

  double x = 0, y = 0, z = 0;
  double tilt = 0, pan = 0, roll = 0;
  int32_t status = KEY_NONE;
  int32_t keyTypes = 0;  ///< LinearBit and UnkeyedBit of each channel.

  /// Channels 0 to 5: x, y, z, tilt, pan, roll.
  double& operator[](int channel) { return this->*Member(channel); }
  double operator[](int channel) const { return this->*Member(channel); }

 private:
  static constexpr double HexKey::*Member(int channel) {
    constexpr double HexKey::*kMembers[] = {&HexKey::x,    &HexKey::y,   &HexKey::z,
                                            &HexKey::tilt, &HexKey::pan, &HexKey::roll};
    return kMembers[channel];
  }
};

/// A key of an animated value of up to three components.
struct GenKey {
  static constexpr DataType kDataType = DT_GENKEY;
  double value[3] = {};
  int32_t frame = 0;
  int32_t keyType = KEY_SMOOTH;
};

/// A triangle of a mesh.
struct Face {
  static constexpr DataType kDataType = DT_FACE;
  int32_t flags = 0;  ///< Bit i: the edge from corner i to the next is a visible edge of the polygon.
  int32_t v[3] = {};
};

/// A detected feature.
struct Blip {
  static constexpr DataType kDataType = DT_BLIP;
  Ruid trk = -1;  ///< The tracker made from the blip's trail; -1 or 0 for none.
  float u = 0, v = 0;
  int32_t previous = -1, following = -1;  ///< The linked blips of the neighbouring usable frames.
  int16_t type = -1;                      ///< Kind bits; -1 marks an empty slot.
  uint16_t size = 0;                      ///< Pixels.
  uint16_t amplitude = 0;
  int16_t obj = -1;
};

/// The image motion between two frames, as polynomials in (u, v).
struct CoarseCoef {
  static constexpr DataType kDataType = DT_MOTEST;
  enum Kind : int32_t { kNone, kTranslation, kAffine, kQuadratic };
  int32_t kind = kNone;
  int32_t padding = 0;
  double a[6] = {};  ///< The new u: coefficients of 1, u, v, uu, uv, vv.
  double b[6] = {};  ///< The new v.
  double reserved[8] = {};
};

/// A spline vertex or curve control point on one frame.
struct RotoKey {
  static constexpr DataType kDataType = DT_ROTO_KEY;
  int32_t is_key = 0;  ///< Non-zero for a key the user set; 0 for an interpolated entry.
  float x = 0, y = 0;
};

/// A frame at which something turns on or off; see BinKey.
struct EnableKey {
  static constexpr DataType kDataType = DT_ENAKEY;
  static constexpr uint32_t kOnBit = 0x80000000u;
  uint32_t bits = 0;

  static constexpr EnableKey Make(int frame, bool on) { return {(uint32_t(frame) & ~kOnBit) | (on ? kOnBit : 0)}; }
  constexpr int Frame() const { return int(bits & ~kOnBit); }
  constexpr bool IsOn() const { return bits & kOnBit; }
  bool operator==(const EnableKey&) const = default;
};

/// A moving tracker's 3-D position on one frame.
struct IndividKey {
  static constexpr DataType kDataType = DT_INDIV;
  int32_t status = KEY_NONE;
  float x = 0, y = 0, z = 0;
};

/// A preprocessor level key of older projects.
struct PreLevelKey {
  static constexpr DataType kDataType = DT_LEVKEY;
  int32_t frame = 0;
  int32_t padding = 0;
  double low = 0, mid = 0, high = 0;
};

/// A preprocessor region-of-interest key of older projects.
struct PreROIKey {
  static constexpr DataType kDataType = DT_ROIKEY;
  int32_t frame = 0;
  int32_t padding = 0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

constexpr int AREAL_MAX = 192;

/// The image motion from one frame to another, on a grid of at most AREAL_MAX cells. Made empty.
struct ArealMap {
  static constexpr DataType kDataType = DT_AREALMAP;
  struct Cell {
    float du = 0, dv = 0;
  };
  int32_t frame = -1;  ///< The frame it starts from.
  int32_t columns = 10, rows = 5;
  float originU = 0, originV = 0;  ///< Centre of the first cell.
  float stepU = 0, stepV = 0;
  float scaleU = 0, scaleV = 0;  ///< Reciprocals of the steps.
  Cell cells[AREAL_MAX] = {};    ///< Row by row.
};

/// Ties a mesh vertex to a tracker.
struct VertexTrackerLink {
  static constexpr DataType kDataType = DT_MTLINK;
  int32_t shot = 0, vertex = 0, tracker = 0;
};

/// Ties a point inside a mesh triangle to a tracker.
struct TripleLink {
  static constexpr DataType kDataType = DT_TRILINK;
  int32_t tracker = 0, shot = 0;
  int32_t vertex[3] = {};
  float weight[3] = {};
};

/// One stroke painted into a texture's alpha.
struct StrokeHeader {
  static constexpr DataType kDataType = DT_STROKEHDR;
  float density = 0;             ///< Positive adds alpha, negative removes it.
  float size = 0;                ///< Brush radius, as a fraction of the larger texture dimension.
  float sharpness = 0;           ///< The part of the radius painted at full strength.
  int32_t start = 0, count = 0;  ///< The stroke's run in the mesh's list of stroke points.
  int32_t keyType = KEY_SMOOTH;
  int32_t reserved[10] = {};
};

static_assert(sizeof(TrackerKey) == 12 && sizeof(TrackerHist) == 16 && sizeof(OldTransformKey) == 104);
static_assert(sizeof(FOVKey) == 16 && sizeof(HexKey) == 56 && sizeof(GenKey) == 32 && sizeof(Face) == 16);
static_assert(sizeof(Blip) == 32 && sizeof(CoarseCoef) == 168 && sizeof(RotoKey) == 12 && sizeof(EnableKey) == 4);
static_assert(sizeof(IndividKey) == 16 && sizeof(PreLevelKey) == 32 && sizeof(PreROIKey) == 40);
static_assert(sizeof(ArealMap) == 1572 && sizeof(VertexTrackerLink) == 12 && sizeof(TripleLink) == 32);
static_assert(sizeof(StrokeHeader) == 64);
