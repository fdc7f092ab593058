#pragma once

#include <cstdint>

/// The installation's id: made on first use, kept in the application folder, and never 0.
int64_t GetUserId();
