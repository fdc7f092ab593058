// Turns a frame as read into the image that trackers, views and exports see. The input is never changed; it is itself
// the result when the settings are neutral. `passFlags` are the kPass bits of prep_mapper.h, and `parallel` spreads
// the rows over the parallel server. Null gives null.
#pragma once

#include "engine/preprocess/fetch_request.h"

ImgPtr PreprocessWithRequest(const FetchRequest& request, ImgPtr image, bool parallel, int passFlags = 0);
/// With all of a shot's settings at a frame.
ImgPtr PreprocessImage(MrvI& scene, int shot, int frame, ImgPtr image, bool parallel, int passFlags = 0);
/// Whether the request leaves an image of that depth as it is.
bool IsNeutralRequest(const FetchRequest& request, int depth);
