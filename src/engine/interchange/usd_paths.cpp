#include "engine/interchange/usd_paths.h"

std::filesystem::path PathFromText(std::string_view text) {
  // On this platform a path is its native bytes; the generic constructor would be free to convert them.
  return std::filesystem::path(std::string(text), std::filesystem::path::native_format);
}
