#pragma once

// Path templates: texts with environment references such as "<<HOME>>" and tokens such as "<SHOTNAME>" or "<DATE>".
// Every folder preference is one.

#include <span>
#include <string>
#include <string_view>

#include "core/prefs/pref_id.h"

class MrvI;

struct PathToken {
  std::string_view token, description;
};
/// Every token that ExpandPathTokens knows, as the interface lists them.
std::span<const PathToken> PathTokens();

/// The shot tokens describe `shot`, or the active shot when that is negative. Unknown tokens stay as written.
std::string ExpandPathTokens(MrvI& scene, std::string_view text, int shot = -1);

/// Expands `path` in place and creates the folder if it is missing. False when it is empty or can't be created.
bool ResolveFolderPath(MrvI& scene, std::string& path);
/// The same; without a scene the project's, shot's, scene file's and last export's tokens stay as written.
bool ResolveFolderPath(MrvI* scene, std::string& path);
/// A folder preference, resolved; empty when that fails.
std::string ResolvePrefFolder(MrvI& scene, PrefFolderIndex folder);

/// The number of the shot's first frame as its file names show it, or else as an exported sequence would.
std::string StartFrameText(MrvI& scene, int shot);

/// Removes one trailing slash or backslash.
void StripTrailingSeparator(std::string& path);
