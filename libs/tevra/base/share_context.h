// The host's OpenGL share context as the library may use it: the host installs how a query is run with an OpenGL
// context current, and until it does the library knows no display.
#pragma once

#include <functional>

namespace ShareContext {

/// Runs the given query with an OpenGL context current on the calling thread (the one already current, else the
/// host's share context) and then puts back what was current; answers false, running nothing, when the host has no
/// share context that belongs to the calling thread.
using Runner = std::function<bool(const std::function<void()>& query)>;

/// Installs the host's runner; an empty one leaves the library without a display. Thread safe.
void setRunner(Runner runner);

/// Runs `query` through the installed runner; false when none is installed or it ran nothing.
bool run(const std::function<void()>& query);

}  // namespace ShareContext
