/*
 * Hands the command line to CoreMain, whose result becomes the exit code.
 */
#include <vector>

#include "app/shell/application.h"
#include "core/base/rstring.h"
#include "core/os/system_info.h"
#include "core/platform/window.h"

int main(int argc, char** argv) {
  // A null entry becomes an empty text.
  std::vector<RString> arguments;
  // Skips argv[0], the program's name; without further arguments the list stays empty.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return CoreMain(GetModuleHandle(nullptr), nullptr, arguments, SW_SHOWNORMAL);
}
