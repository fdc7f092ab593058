/*
 * Captures what scripts and values print, as text that tests can compare. Script output goes to a
 * memory stream, value dumps to a temporary file.
 */
#include "support/script/run_tessel.h"

#include <cstdio>
#include <cstdlib>

std::string RunTessel(TslInterp& interp, const std::string& script, const std::string& path) {
  char* bytes = nullptr;
  size_t size = 0;
  interp.silent = true;
  interp.outputStream = std::make_unique<OutputStream>(TslFile(open_memstream(&bytes, &size)));
  interp.OpenScriptText(script, path);
  if (interp.Parse()) interp.Run();
  // A memory stream's pointer and size are valid only after a flush or close, so the files are
  // closed before the output is copied. The buffer is then ours to free.
  interp.CloseFiles();
  const std::string output(bytes, size);
  std::free(bytes);
  return output + interp.errorText;
}

std::vector<std::string> DumpLines(TslRef& value, int depth) {
  std::FILE* file = std::tmpfile();
  if (!file) return {};
  value.Dump(file, depth);
  // Switching from writing to reading needs this reposition, which also goes back to the start.
  std::rewind(file);
  std::string dumped(1 << 16, '\0');
  dumped.resize(std::fread(dumped.data(), 1, dumped.size(), file));
  std::fclose(file);
  std::vector<std::string> lines;
  // Text counts as a line once its newline is found: "a\nb\n" gives "a" and "b".
  for (size_t at = 0, end; (end = dumped.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(dumped.substr(at, end - at));
  return lines;
}
