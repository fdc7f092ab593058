/*
 * Reads settings from text or a binary copy into a hash table keyed by section and key codes, and
 * answers lookups from it. LoadGlobalConfig prefers the text and rewrites the binary from it, and
 * falls back on the binary when the text can't be read. Both readers add to the table they are
 * given without emptying it, and the first of two equal keys wins.
 */
#include "core/base/config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/base/text_cursor.h"

namespace {

constexpr int32_t kMagic = FourCC("scfg");
// What kMagic looks like when read on a machine of the other byte order.
constexpr int32_t kSwappedMagic = FourCC("gfcs");
// The %511 widths in ParseLine match this length, and its buffers hold one more for the
// terminator; change them together.
constexpr size_t kLongestLine = 511;

void ParseLine(ConfigTable& table, const std::string& line, int32_t& section) {
  if (Trimmed(line).starts_with('#')) return;
  char name[kLongestLine + 1], text[kLongestLine + 1];
  double number = 0;
  // Has to be tried first, since the single-quote pattern below would also match a section line
  // and store it as a key named "config". The section then holds for the lines that follow.
  if (std::sscanf(line.c_str(), " config '%511[^']", text) == 1) {
    section = FourCC(text);
  } else if (std::sscanf(line.c_str(), " %511s %lg", name, &number) == 2) {
    table.Add({section, FourCC(name), number, std::nullopt});
  } else if (std::sscanf(line.c_str(), " %511s \"%511[^\"]", name, text) == 2) {
    table.Add({section, FourCC(name), 0, text});
  } else if (std::sscanf(line.c_str(), " %511s '%511[^']", name, text) == 2) {
    // Single-quoted text is a code, stored as a number; double-quoted text is stored as text. A
    // line that fits no pattern is skipped.
    table.Add({section, FourCC(name), double(FourCC(text)), std::nullopt});
  }
}

template <typename Field>
bool ReadField(std::string_view& bytes, bool swapped, Field& field) {
  // Fewer bytes than the field needs means the data has ended early.
  std::string raw(text_cursor::Take(bytes, sizeof field));
  if (raw.size() != sizeof field) return false;
  if (swapped) std::ranges::reverse(raw);
  std::memcpy(&field, raw.data(), sizeof field);
  return true;
}

template <typename Field>
void WriteField(std::string& bytes, Field field) {
  bytes.append(reinterpret_cast<const char*>(&field), sizeof field);
}

}  // namespace

std::string FourCCToText(int32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char(code >> shift);
    // Quotes and unprintable bytes are dropped, so the result can be shorter than four characters:
    // 0x61620063 gives "abc".
    if (c >= ' ' && c <= '~' && c != '"' && c != '\'') text += c;
  }
  return text;
}

void ConfigTable::Add(ConfigEntry entry) {
  buckets_[uint32_t(entry.section ^ entry.key) % buckets_.size()].push_back(std::move(entry));
}

// The pointer is into a bucket, so a later Add to the table may invalidate it.
const ConfigEntry* ConfigTable::Find(int32_t section, int32_t key) const {
  for (const ConfigEntry& entry : buckets_[uint32_t(section ^ key) % buckets_.size()]) {
    if (entry.section == section && entry.key == key) return &entry;
  }
  return nullptr;
}

double ConfigTable::Number(int32_t section, int32_t key, double missing) const {
  const ConfigEntry* entry = Find(section, key);
  return entry ? entry->value : missing;
}

int ConfigTable::Integer(int32_t section, int32_t key, int missing) const {
  // Rounds to nearest instead of truncating: 2.7 gives 3.
  return int(std::lrint(Number(section, key, missing)));
}

std::string ConfigTable::Text(int32_t section, int32_t key) const {
  const ConfigEntry* entry = Find(section, key);
  // An entry that holds a number gives the same empty text as a missing one.
  return entry ? entry->text.value_or("") : "";
}

std::vector<ConfigEntry> ConfigTable::Entries() const {
  std::vector<ConfigEntry> entries;
  for (const auto& bucket : buckets_) entries.insert(entries.end(), bucket.begin(), bucket.end());
  return entries;
}

ConfigTable& GlobalConfig() {
  static ConfigTable table;
  return table;
}

void LoadGlobalConfig(const std::string& folder) {
  // Empties the shared table and then refers to it, so nothing from an earlier load remains.
  ConfigTable& table = GlobalConfig() = {};
  const std::string binary = MakePath(folder, "config.bin");
  ReadConfigText(table, MakePath(folder, "config.txt")) ? WriteConfigBinary(table, binary)
                                                        : ReadConfigBinary(table, binary);
}

void ParseConfigText(ConfigTable& table, std::string_view text) {
  int32_t section = FourCC("def");
  while (!text.empty()) {
    // Takes at most 511 characters, newline included; a line of 600 is parsed as two pieces, of
    // 511 and 89.
    const size_t last = std::min(text.substr(0, kLongestLine).find('\n'), kLongestLine - 1);
    ParseLine(table, std::string(text_cursor::Take(text, last + 1)), section);
  }
}

bool ReadConfigText(ConfigTable& table, const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (text) ParseConfigText(table, *text);
  return text.has_value();
}

bool ReadConfigBinary(ConfigTable& table, const std::string& path) {
  const std::string file = ReadWholeFile(path).value_or("");
  std::string_view bytes = file;
  int32_t magic = 0;
  // The magic is read unswapped, as it is what shows whether the other fields need swapping.
  if (!ReadField(bytes, false, magic) || (magic != kMagic && magic != kSwappedMagic)) return false;
  const bool swapped = magic == kSwappedMagic;
  while (!bytes.empty()) {
    ConfigEntry entry;
    uint32_t length = 0;
    if (!ReadField(bytes, swapped, entry.section) || !ReadField(bytes, swapped, entry.key) ||
        !ReadField(bytes, swapped, entry.value) || !ReadField(bytes, swapped, length) || length > bytes.size()) {
      // Entries read before the damaged one stay in the table.
      return false;
    }
    if (length > 0) TruncateAtChar(entry.text.emplace(text_cursor::Take(bytes, length)), '\0');
    table.Add(std::move(entry));
  }
  return true;
}

bool WriteConfigBinary(const ConfigTable& table, const std::string& path) {
  std::string bytes;
  WriteField(bytes, kMagic);
  // Equal keys share a bucket and keep their order there, so the same one wins after reading back.
  for (const ConfigEntry& entry : table.Entries()) {
    WriteField(bytes, entry.section);
    WriteField(bytes, entry.key);
    WriteField(bytes, entry.value);
    // The length counts the closing zero: "abc" gives 4, an empty text 1, and 0 means no text at
    // all.
    WriteField(bytes, uint32_t(entry.text ? entry.text->size() + 1 : 0));
    if (entry.text) bytes.append(*entry.text).push_back('\0');
  }
  return WriteWholeFile(path, bytes);
}

// A section that holds the key twice is listed twice, and the order is that of the buckets, not of
// the file.
std::vector<int32_t> ConfigSectionsWithKey(const ConfigTable& table, int32_t key) {
  std::vector<int32_t> sections;
  for (const ConfigEntry& entry : table.Entries()) {
    if (entry.key == key) sections.push_back(entry.section);
  }
  return sections;
}
