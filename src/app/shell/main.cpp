#include <string>
#include <vector>

#include "app/shell/application.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  return CoreMain(arguments);
}
