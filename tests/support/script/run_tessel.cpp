#include "support/script/run_tessel.h"

#include <cstdlib>

std::string RunTessel(TslInterp& interp, const std::string& script, const std::string& path) {
  char* bytes = nullptr;
  size_t size = 0;
  interp.silent = true;
  interp.outputStream = std::make_unique<OutputStream>(TslFile(open_memstream(&bytes, &size)));
  interp.OpenScriptText(script, path);
  if (interp.Parse()) interp.Run();
  interp.CloseFiles();
  const std::string output(bytes, size);
  std::free(bytes);
  return output + interp.errorText;
}
