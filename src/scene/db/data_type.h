#pragma once

#include <cstdint>
#include <type_traits>

#include "core/math/transform.h"
#include "core/math/vector.h"

/// The type of a stored value or list element. The numbers are written into project files; a file may hold others,
/// which are kept as opaque bytes.
enum DataType : int32_t {
  DT_NUL = 0,  ///< No type: agrees with the type of every single value.
  DT_NOD = 1,  ///< A node table.
  DT_LIS = 2,  ///< A list.
  DT_INT = 3,
  DT_DBL = 4,
  DT_STR = 5,  ///< UTF-8, stored with its terminating NUL.
  DT_VEC = 6,
  DT_XFM = 7,
  DT_SN_KEY = 8,
  DT_SN_HIST = 9,
  DT_XFKEY = 10,
  DT_FOVKEY = 11,
  DT_FACE = 12,
  DT_PNT = 13,
  DT_LAY = 14,  ///< Opaque bytes.
  DT_BLIP = 15,
  DT_MOTEST = 16,
  DT_ROTO_KEY = 17,
  DT_ENAKEY = 18,
  DT_INDIV = 19,
  DT_LEVKEY = 20,
  DT_ROIKEY = 21,
  DT_CHAR = 22,
  DT_AREALMAP = 23,
  DT_GENKEY = 24,
  DT_KEYSEL = 25,   ///< Any number of 32-bit words.
  DT_INTARR = 26,   ///< Any number of 32-bit words.
  DT_TEXTURE = 27,  ///< Opaque bytes.
  DT_ALPHAS = 28,   ///< Any number of 32-bit words.
  DT_MTLINK = 29,
  DT_STROKEHDR = 30,
  DT_TRILINK = 31,
  DT_RUID = 32,
  DT_FVEC = 33,
  DT_FLT = 34,
  DT_HEXKEY = 35,
};

/// "DT_INT" and so on, or "Unknown DT type".
const char* DtTypeName(int type);

/// The unique id of a scene item.
using Ruid = int64_t;

/// The data type under which a C++ type is stored: `int`, `uint32_t`, `bool` and enumerations as DT_INT, `Ruid` as
/// DT_RUID, and a record as its `kDataType` says.
template <class T>
consteval DataType DataTypeOf() {
  using std::is_same_v;
  if constexpr (is_same_v<T, int32_t> || is_same_v<T, uint32_t> || is_same_v<T, bool> || std::is_enum_v<T>) {
    return DT_INT;
  } else if constexpr (is_same_v<T, double>) {
    return DT_DBL;
  } else if constexpr (is_same_v<T, float>) {
    return DT_FLT;
  } else if constexpr (is_same_v<T, Ruid> || is_same_v<T, long long> || is_same_v<T, uint64_t>) {
    return DT_RUID;
  } else if constexpr (is_same_v<T, char> || is_same_v<T, uint8_t> || is_same_v<T, int8_t>) {
    return DT_CHAR;
  } else if constexpr (is_same_v<T, Vector>) {
    return DT_VEC;
  } else if constexpr (is_same_v<T, Transform>) {
    return DT_XFM;
  } else if constexpr (is_same_v<T, MvPoint>) {
    return DT_PNT;
  } else if constexpr (is_same_v<T, Vector3f>) {
    return DT_FVEC;
  } else {
    return T::kDataType;
  }
}

/// Flags and enumerations of any width are stored as 32-bit integers; everything else as it is.
template <class T>
using StoredAs = std::conditional_t<std::is_same_v<T, bool> || std::is_enum_v<T>, int32_t, T>;
