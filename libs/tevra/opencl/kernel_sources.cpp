/*
 * Holds kernel texts in a process-wide map keyed by normalised path, so different spellings of a
 * path reach one entry. A static object loads the bundle at program start and releases it at exit;
 * calls in between only move a counter unless it leaves or reaches zero. One mutex guards map and
 * counter, and readers receive copies that outlive the entry.
 */
#include "tevra/opencl/kernel_sources.h"

#include <map>
#include <mutex>
#include <vector>

#include "tevra/opencl/cl/bundle.h"

namespace GPU {
namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, std::string> sources;
  int bundleRegistrations = 0;  ///< the bundle's sources are readable while this is above 0
};

// Built on first use, so it is ready for static initialisers in whatever order they run. It is
// complete before startUpRegistration is, and so is destroyed after it.
Registry& registry() {
  static Registry value;
  return value;
}

}  // namespace

std::string normalisedSourcePath(const std::string& path) {
  const bool resource = path.starts_with(":/");
  const bool absolute = !resource && path.starts_with("/");
  std::vector<std::string> steps;
  size_t start = resource ? 2 : absolute ? 1 : 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string step = path.substr(start, end - start);
    // A ".." cancels the step before it. With none left, a rooted path drops it and a relative one
    // keeps it: "/../a" gives "/a", "a/../../b" gives "../b".
    if (step == "..") {
      if (!steps.empty() && steps.back() != "..")
        steps.pop_back();
      else if (!resource && !absolute)
        steps.push_back(step);
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    start = end + 1;
  }
  std::string result = resource ? ":" : "";
  for (size_t i = 0; i < steps.size(); ++i) result += (i || resource || absolute ? "/" : "") + steps[i];
  return result;
}

void registerKernelSource(std::string path, std::string_view text) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.sources[normalisedSourcePath(path)] = std::string(text);
}

bool registerKernelSources() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  // Later registrations copy nothing, so a text that has replaced a bundled one survives them.
  if (r.bundleRegistrations++ > 0) return true;
  for (const KernelSourceFile& file : kernelSourceBundle())
    r.sources[normalisedSourcePath(std::string(file.path))] = std::string(file.text);
  return true;
}

bool unregisterKernelSources() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (r.bundleRegistrations == 0) return false;
  if (--r.bundleRegistrations > 0) return true;
  for (const KernelSourceFile& file : kernelSourceBundle())
    r.sources.erase(normalisedSourcePath(std::string(file.path)));
  return true;
}

namespace {

/// The bundle is registered while the program starts, before any of the tracker's code runs, and unregistered when
/// it exits.
struct StartUpRegistration {
  StartUpRegistration() { registerKernelSources(); }
  ~StartUpRegistration() { unregisterKernelSources(); }
  StartUpRegistration(const StartUpRegistration&) = delete;
  StartUpRegistration& operator=(const StartUpRegistration&) = delete;
};

const StartUpRegistration startUpRegistration;

}  // namespace

std::optional<std::string> readKernelSource(const std::string& path) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  const auto found = r.sources.find(normalisedSourcePath(path));
  if (found == r.sources.end()) return std::nullopt;
  return found->second;
}

}  // namespace GPU
