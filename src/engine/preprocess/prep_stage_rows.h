// Private to this folder: what the image stages share about rectangles and result buffers.
#pragma once

#include "engine/preprocess/fetch_request.h"

/// A buffer of the input's layout at another size, with its frame, metadata and, for float results, white level.
ImgPtr MakeResult(const ImgBuffer& input, int width, int height, int depth, bool mono);
ImgRect Intersect(const ImgRect& a, const ImgRect& b);
bool IsEmpty(const ImgRect& r);
ImgRect FrameRect(const ImgBuffer& image);
/// Where the image holds data: all of it, or a capsule's inner rectangle.
ImgRect ValidRect(const ImgBuffer& image);
/// `part`, which covers `rect`, as an image of the frame's size.
ImgPtr InFrame(ImgPtr part, int width, int height, const ImgRect& rect);
/// Runs a task over `rows` rows: on the parallel server when `parallel` and it has workers, in chunks of at least 32
/// rows and about sixteen a worker, else on the calling thread.
void RunRowTask(ParallelTask& task, int rows, bool parallel);
