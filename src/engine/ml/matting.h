// Mattes through the plug-in's matting target: for each frame of a range of a shot, from the shot's colour frames and
// a rough mask (or, for a refining model, a matte) per frame, the alpha matte and on request the trimap, the
// foreground colour and the colorized preview. Frames the models ask for outside the range are answered with the
// range's first or last frame.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/image/img_buffer.h"

class MrvI;

/// The results of one frame: 8-bit images at the shot's size, null where not asked for.
struct MattingFrame {
  ImgPtr alpha;       ///< single channel
  ImgPtr trimap;      ///< single channel
  ImgPtr foreground;  ///< colour
  ImgPtr colorized;   ///< colour
};

struct MattingOptions {
  int shot = -1;
  int firstFrame = 0;  ///< Shot frames, both included.
  int lastFrame = 0;
  std::map<int, ImgPtr> masks;  ///< 8-bit single-channel at the shot's size, one for every frame of the range
  int modelIndex = 0;           ///< the position of the model in the target's list
  bool trimap = false, foreground = false, colorized = false;
  int growOption = 0;     ///< TGN's mask grow variant
  int temporalMode = 0;   ///< Dinomatte: 1 the short mode
  int temporalRange = 0;  ///< OFMD: neighbour frames on each side; 0 the model's widest
  bool halfFlow = false;  ///< OFMD: optical flow at half resolution
  /// Receives each frame's results in frame order; answering false stops the run.
  std::function<bool(int frame, const MattingFrame&)> deliver;
};

struct MattingResult {
  int frames = 0;     ///< frames delivered
  std::string error;  ///< why the run stopped, in the plug-in's or this function's words; empty when it finished
};

MattingResult MatteFrames(MrvI& scene, const MattingOptions& options);
