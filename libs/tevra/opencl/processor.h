// What the engine asks of the processor it runs on.
#pragma once

namespace GPU {

/// True on an Apple-silicon Mac, also for a process translated from x86-64 there; false on every other machine.
bool isArm64Machine();

}  // namespace GPU
