// The vision library: images, features and geometry, knowing nothing of a scene. Its headers are included as
// "kyrrel/...", and it includes nothing of src/ or programs/.
#pragma once

#include <string_view>

namespace kyrrel {

/// The name a program reports for the libraries it was built with.
std::string_view LibraryName();

}  // namespace kyrrel
