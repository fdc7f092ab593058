// The product the planar tracker is built as: its id and the names and defaults that follow from it, and the
// engine's current product, set once by the tracker object before anything reads it.
#pragma once

#include <set>
#include <string>

struct passwd;

namespace Dlm {

class Logger;

inline constexpr const char* kInvalidProduct = "INVALID PRODUCT";

std::string internalProductId();
std::string productDisplayName(const std::string& id);
std::string productVersionedDisplayName(const std::string& id);
std::string productSettingWords(const std::string& id);
bool productLogsByDefault(const std::string& id);
bool isNotInternalProduct(const std::string& id);
/// The name of the product's folder for its compiled GPU programs: its display name.
std::string productFolderNameOf(const std::string& id);

/// Sets the current id when `replace` or none is set yet; true when the current id then equals `id`.
bool setProductId(const std::string& id, bool replace);
/// Empty until set.
std::string currentProductId();
/// The current product's display name: the name of its data folder.
std::string productName();
/// The current product's versioned display name: the name of its settings store.
std::string productSettingsName();
/// The id of the product this system is built as.
std::string builtInProductId();
/// The current product's folder name, where GPU code keeps its compiled-program cache.
std::string productFolderName();
/// The default of the logging-enabled setting for the current product.
bool productLogsByDefault();
/// True when the current id is not the built-in one.
bool isOtherProduct();
/// The current product's setting words as a set, made once per process.
const std::set<std::string>& currentProductSettingWordSet();

/// The home folder a password database entry gives (empty when it has no home field); without an entry, HOME
/// when it is set and not empty, else "/".
std::string homeFolderOf(const ::passwd* entry);
}  // namespace Dlm

namespace FileSystem {

/// The "FileSystem" logger (inheriting its levels), looked up once.
Dlm::Logger* logger();
/// The home folder of the user the process runs as, by `homeFolderOf` of the effective user's entry; logged once.
std::string homePath();

}  // namespace FileSystem
