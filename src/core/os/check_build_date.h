// The build's date, which the text of every failed check ends with.
#pragma once

#include <string_view>

/// The program sets it as it starts; until then the texts end with an empty date.
void SetCheckBuildDate(std::string_view compiled);
