// The roto model's parallel loop: indices handed out one at a time through an atomic counter to threads made for the
// call. A failure of the work on any thread stops the handing out and comes back to the caller as the same exception
// once every thread has ended.
#pragma once

#include <functional>

namespace RotoPipeline {

void parallelFor(int count, const std::function<void(int)>& fn);

}  // namespace RotoPipeline
