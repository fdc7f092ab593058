#include "kyrrel/library.h"

namespace kyrrel {

std::string_view LibraryName() { return "kyrrel"; }

}  // namespace kyrrel
