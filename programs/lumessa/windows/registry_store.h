// The registry store: records of a per-user text file, loaded once at start-up.
//
// A file is a sequence of records, each of five items with optional blanks between them: a type in hexadecimal,
// then the key, the name, the stamp and the data, each a count of up to six hexadecimal digits followed by exactly that
// many characters. Inside the counted characters "#" and two hexadecimal digits stand for one byte. Reading ends at
// the first record whose type can't be read.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumessa {

struct RegistryRecord {
  uint32_t type = 0;
  std::string key;
  std::string name;
  std::array<uint8_t, 8> stamp{};
  std::vector<uint8_t> data;
};

class RegistryStore {
 public:
  /// Loads the file under the store's lock, replacing what was loaded; false when it can't be read.
  bool Load(const std::string& path);
  /// The records of a text in the file's layout.
  static std::vector<RegistryRecord> Parse(std::string_view text);
  /// The record with this key and name, when there is one.
  std::optional<RegistryRecord> Find(std::string_view key, std::string_view name) const;
  std::vector<RegistryRecord> Records() const;
  std::string Path() const;
  bool Loaded() const;

 private:
  mutable std::mutex lock_;
  std::string path_;
  bool loaded_ = false;
  std::vector<RegistryRecord> records_;
};

RegistryStore& Registry();
/// Loads the process's store from the file "registry" in `applicationFolder` when it can be read, else from the one
/// in `userFolder`; neither leaves the store empty.
void LoadRegistry(const std::string& applicationFolder, const std::string& userFolder);

}  // namespace lumessa
