// The colour tags that movies are read and written with. For this folder's sources only.
#pragma once

#include "engine/movie/ffmpeg.h"

struct MovieColorimetry {
  const char* label;
  AVColorPrimaries primaries;
  AVColorTransferCharacteristic transfer;
  AVColorSpace matrix;
};

/// Indexed by the colour code of the movie options.
inline constexpr MovieColorimetry kMovieColorimetries[] = {
    {"R.709", AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709},
    {"R.2020", AVCOL_PRI_BT2020, AVCOL_TRC_BT709, AVCOL_SPC_BT2020_NCL},
    {"ST2084PQ", AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL},
    {"HLG10", AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL},
    {"SD_NTSC", AVCOL_PRI_SMPTE170M, AVCOL_TRC_BT709, AVCOL_SPC_SMPTE170M},
    {"SD_PAL", AVCOL_PRI_BT470BG, AVCOL_TRC_BT709, AVCOL_SPC_SMPTE170M},
};
