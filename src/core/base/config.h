// Developer tuning values from config.txt, addressed by two four-character codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Packs a code, first character highest: FourCC("glob") is 0x676C6F62. Only the last four characters count.
constexpr int32_t FourCC(std::string_view text) {
  uint32_t code = 0;
  for (char c : text) code = code << 8 | uint32_t(int32_t(static_cast<signed char>(c)));
  return int32_t(code);
}
/// Leaves out unprintable characters and quotes.
std::string FourCCToText(int32_t code);

struct ConfigEntry {
  int32_t section = 0;
  int32_t key = 0;
  double value = 0;
  std::optional<std::string> text;
};

class ConfigTable {
 public:
  /// Never replaces: lookups find the first entry of a pair.
  void Add(ConfigEntry entry);
  const ConfigEntry* Find(int32_t section, int32_t key) const;
  double Number(int32_t section, int32_t key, double missing = 0) const;
  /// Rounded to nearest, ties to even.
  int Integer(int32_t section, int32_t key, int missing = 0) const;
  /// Empty when there is none.
  std::string Text(int32_t section, int32_t key) const;
  /// Every entry, in the order of the binary file.
  std::vector<ConfigEntry> Entries() const;

 private:
  // The bucket order is the order in which the user is offered the kinds.
  std::array<std::vector<ConfigEntry>, 71> buckets_;
};

/// The program's table: filled once at start-up, read-only afterwards.
ConfigTable& GlobalConfig();
/// Fills GlobalConfig from config.txt in `folder` and writes config.bin, or from config.bin when there is no text.
void LoadGlobalConfig(const std::string& folder);

/// Adds every valid line; others are ignored.
void ParseConfigText(ConfigTable& table, std::string_view text);
/// False only when the file cannot be read.
bool ReadConfigText(ConfigTable& table, const std::string& path);
/// Takes either byte order. The entries before a damaged record stay in the table.
bool ReadConfigBinary(ConfigTable& table, const std::string& path);
bool WriteConfigBinary(const ConfigTable& table, const std::string& path);
/// The section of every entry with this key.
std::vector<int32_t> ConfigSectionsWithKey(const ConfigTable& table, int32_t key);
