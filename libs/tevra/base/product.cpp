/*
 * Holds the current product id and derives the product's names and defaults from it, and finds the
 * user's home folder. The functions that take an id compare it with the built-in one; those
 * without an argument pass them the current id. The id is shared state behind one lock, so
 * setProductId should run before anything that builds a path or name from it.
 */
#include "tevra/base/product.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "tevra/base/logger.h"

namespace Dlm {

namespace {
constexpr const char* kProductId = "dider_udiruvev";
constexpr const char* kDisplayName = "Didedo Zizadid AVO - Dezezazo";

// The lock, the id and its flag are function-local statics, made on first use, so they also work
// during the start-up of other source files.
std::mutex& productLock() {
  static std::mutex lock;
  return lock;
}
std::string& currentId() {
  static std::string id;
  return id;
}
// Kept apart from the id so that an empty id can count as set.
bool& idSet() {
  static bool set = false;
  return set;
}
}  // namespace

std::string internalProductId() { return kProductId; }
// An unset id is empty and does not equal the built-in one, so it gives kInvalidProduct as well.
std::string productDisplayName(const std::string& id) { return id == kProductId ? kDisplayName : kInvalidProduct; }
std::string productVersionedDisplayName(const std::string& id) {
  return id == kProductId ? std::string(kDisplayName) + " 3" : kInvalidProduct;
}
std::string productSettingWords(const std::string& id) { return id == kProductId ? "" : kInvalidProduct; }
bool productLogsByDefault(const std::string&) { return true; }
bool isNotInternalProduct(const std::string& id) { return id != kProductId; }
std::string productFolderNameOf(const std::string& id) { return productDisplayName(id); }

bool setProductId(const std::string& id, bool replace) {
  std::lock_guard lock(productLock());
  // Without `replace` the first id stays: a later call with a different id changes nothing and
  // returns false, while one with the same id returns true.
  if (replace || !idSet()) currentId() = id, idSet() = true;
  return currentId() == id;
}

std::string currentProductId() {
  std::lock_guard lock(productLock());
  return currentId();
}

std::string productName() { return productDisplayName(currentProductId()); }
std::string productSettingsName() { return productVersionedDisplayName(currentProductId()); }
std::string builtInProductId() { return internalProductId(); }
std::string productFolderName() { return productFolderNameOf(currentProductId()); }
bool productLogsByDefault() { return productLogsByDefault(currentProductId()); }
bool isOtherProduct() { return isNotInternalProduct(currentProductId()); }

const std::set<std::string>& currentProductSettingWordSet() {
  // Built from the id current at the first call; a later setProductId does not change the set.
  static const std::set<std::string> words = [] {
    std::set<std::string> out;
    std::istringstream in(productSettingWords(currentProductId()));
    for (std::string word; in >> word;) out.insert(word);
    return out;
  }();
  return words;
}

std::string homeFolderOf(const passwd* entry) {
  if (entry) return entry->pw_dir ? entry->pw_dir : "";
  // The system's own home path: HOME when it is set and not empty, else the root folder.
  const char* variable = std::getenv("HOME");
  return variable && *variable ? variable : "/";
}

}  // namespace Dlm

namespace FileSystem {

Dlm::Logger* logger() {
  static Dlm::Logger* const logger = Dlm::Logger::getLogger("FileSystem", Dlm::LevelInheritance::Yes);
  return logger;
}

std::string homePath() {
  // getpwuid returns storage that a later call may overwrite; homeFolderOf copies the path into a
  // string at once. The lookup runs on each call, only the logging happens once.
  const std::string home = Dlm::homeFolderOf(getpwuid(geteuid()));
  static std::once_flag logged;
  std::call_once(logged, [&] { logger()->logMessage(Dlm::Trace, "Home Path: " + home + " "); });
  return home;
}

}  // namespace FileSystem
