/*
 * Turns a type number into its name by using it as an index, so the names must stand in the order
 * of the DataType numbers.
 */
#include "scene/db/data_type.h"

#include <iterator>

const char* DtTypeName(int type) {
  static constexpr const char* kNames[] = {
      "DT_NUL",    "DT_NOD",      "DT_LIS",    "DT_INT",     "DT_DBL",    "DT_STR",    "DT_VEC",       "DT_XFM",
      "DT_SN_KEY", "DT_SN_HIST",  "DT_XFKEY",  "DT_FOVKEY",  "DT_FACE",   "DT_PNT",    "DT_LAY",       "DT_BLIP",
      "DT_MOTEST", "DT_ROTO_KEY", "DT_ENAKEY", "DT_INDIV",   "DT_LEVKEY", "DT_ROIKEY", "DT_CHAR",      "DT_AREALMAP",
      "DT_GENKEY", "DT_KEYSEL",   "DT_INTARR", "DT_TEXTURE", "DT_ALPHAS", "DT_MTLINK", "DT_STROKEHDR", "DT_TRILINK",
      "DT_RUID",   "DT_FVEC",     "DT_FLT",    "DT_HEXKEY"};
  // Checks the count only; two swapped names would still compile.
  static_assert(std::size(kNames) == DT_HEXKEY + 1);
  // Project files may hold other numbers, so the range is tested before indexing.
  return type >= 0 && type <= DT_HEXKEY ? kNames[type] : "Unknown DT type";
}
