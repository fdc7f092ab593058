// Path texts; nothing here touches the disk. Both '/' and '\' separate on input, only '/' is produced.
#pragma once

#include <string>
#include <string_view>
#include <utility>

struct PathParts {
  std::string folder;     // with its final separator
  std::string name;       // without the extension
  std::string extension;  // with its dot
  std::string drive;      // "D:", usually empty
};

/// A final dot followed only by digits is a frame number, not an extension: "shot.0042" has none.
PathParts SplitPath(std::string_view path);
/// As SplitPath, but whatever follows the last dot is the extension.
PathParts SplitPathAtLastDot(std::string_view path);
/// Adds the separator and the dot where they are missing. Any piece may be empty.
std::string MakePath(std::string_view folder, std::string_view name, std::string_view extension = {});
/// The extension by SplitPath's rule; empty when there is none.
std::string GetExtension(std::string_view path, bool withDot = false);
/// Ignores case; `extension` may have its dot or not.
bool HasExtension(std::string_view path, std::string_view extension);
/// Digits after a dot do count as an extension here. An empty `extension` only removes.
std::string ReplaceExtension(std::string_view path, std::string_view extension);
/// The last component, with its extension.
std::string FileNameOf(std::string_view path);
/// Everything before the last component, without the separator unless it is the root; empty for a bare name.
std::string FolderOf(std::string_view path);

/// The path with "." and ".." taken out as text ("a/b/../c" is "a/c"), its separators "/" and no separator at its end
/// (but the root's). A ".." that would climb above the root stays out; above the start of a relative path it stays in.
std::string CollapseDots(std::string_view path);
/// True when the path, its dots collapsed, is the folder or lies below it. Letters compare as written.
bool LiesWithin(std::string_view path, std::string_view folder);

/// Shifts the number before the extension, keeping its padding. False, and no change, when it would be negative.
bool AdjustFrameNumber(std::string& path, int offset);
/// Where the final run of digits begins; the length when there is none.
int TrailingDigitsStart(std::string_view text);
/// The trailing digits of the name, folder and extension removed.
std::string FileNameDigits(std::string_view path);
/// The text before the trailing digits, and the digits.
std::pair<std::string, std::string> SplitTrailingDigits(std::string_view text);
