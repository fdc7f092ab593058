/*
 * Splits, joins and rewrites path texts around the last separator and the last dot.
 * SplitPathAtLastDot and MakePath hand the work to _splitpath and _makepath; SplitPath then
 * corrects the split for frame numbers, and GetExtension, HasExtension and FileNameDigits build on
 * it. ReplaceExtension and AdjustFrameNumber look for the dot themselves. LiesWithin compares two
 * texts that CollapseDots has brought to one form.
 */
#include "core/base/paths.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "core/os/runtime_helpers.h"

namespace {

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, the start of the text.
size_t NameStart(std::string_view path) { return path.find_last_of("/\\") + 1; }

}  // namespace

PathParts SplitPathAtLastDot(std::string_view path) {
  PathParts parts;
  _splitpath(path, &parts.drive, &parts.folder, &parts.name, &parts.extension);
  return parts;
}

PathParts SplitPath(std::string_view path) {
  PathParts parts = SplitPathAtLastDot(path);
  // In ".0042" the last non-digit is the dot at 0, so the digits start at 1 and the piece goes
  // back to the name; ".mp4" gives 3 and stays an extension.
  if (TrailingDigitsStart(parts.extension) == 1) parts.name += std::exchange(parts.extension, {});
  return parts;
}

std::string MakePath(std::string_view folder, std::string_view name, std::string_view extension) {
  std::string path;
  _makepath(&path, {}, folder, name, extension);
  return path;
}

std::string GetExtension(std::string_view path, bool withDot) {
  const std::string extension = SplitPath(path).extension;
  // The test for empty comes first because substr(1) throws on an empty string.
  return withDot || extension.empty() ? extension : extension.substr(1);
}

bool HasExtension(std::string_view path, std::string_view extension) {
  return EqualsNoCase(GetExtension(path, extension.starts_with('.')), extension);
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  const size_t start = NameStart(path), dot = path.rfind('.');
  // The dot must lie past the name's first character: one in a folder doesn't count, nor does the
  // one that starts ".profile". The name ".." would pass that test, so it is excluded by itself.
  if (dot != path.npos && dot > start && path.substr(start) != "..") path = path.substr(0, dot);
  return MakePath(path, {}, extension);
}

std::string FileNameOf(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string FolderOf(std::string_view path) {
  const size_t start = NameStart(path);
  // "a/b" has start 2 and gives "a"; "/a" has start 1 and keeps its "/", which is the root.
  return std::string(path.substr(0, start > 1 ? start - 1 : start));
}

std::string CollapseDots(std::string_view path) {
  const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\');
  std::vector<std::string_view> kept;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find_first_of("/\\", start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // A ".." cancels the part before it, unless that is itself a ".." kept from a relative path:
      // "../../a" must keep both.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    start = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + std::string(kept[i]);
  return out;
}

bool LiesWithin(std::string_view path, std::string_view folder) {
  const std::string inner = CollapseDots(path), outer = CollapseDots(folder);
  if (outer.empty() || !inner.starts_with(outer)) return false;
  // A common beginning isn't enough: "/a/bc" starts with "/a/b" but has 'c' where a separator must
  // follow. The root already ends with its separator, so nothing more is tested for it.
  return inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/';
}

bool AdjustFrameNumber(std::string& path, int offset) {
  const size_t dot = path.rfind('.');
  const size_t end = dot == path.npos || dot < NameStart(path) ? path.size() : dot;
  const auto [prefix, digits] = SplitTrailingDigits(std::string_view(path).substr(0, end));
  // A name without digits counts as 0, so offset 1 turns "shot.exr" into "shot1.exr".
  const std::optional<int64_t> old = digits.empty() ? 0 : ParseInt64(digits);
  int64_t number = 0;
  if (!old || __builtin_add_overflow(*old, offset, &number) || number < 0) return false;
  // The digit count is a minimum width: "shot0099.exr" plus 1 gives "shot0100.exr", while
  // "shot9.exr" grows to "shot10.exr".
  path = prefix + StringPrintf("%0*lld", int(digits.size()), static_cast<long long>(number)) + path.substr(end);
  return true;
}

// A text that is empty or all digits gives 0, again by npos + 1 wrapping.
int TrailingDigitsStart(std::string_view text) { return int(text.find_last_not_of("0123456789") + 1); }

std::string FileNameDigits(std::string_view path) { return SplitTrailingDigits(SplitPath(path).name).second; }

std::pair<std::string, std::string> SplitTrailingDigits(std::string_view text) {
  const int start = TrailingDigitsStart(text);
  return {std::string(text.substr(0, start)), std::string(text.substr(start))};
}
