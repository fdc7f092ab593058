#include "programs/lumessa/windows/registry_store.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace lumessa {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Reads the file's items from a text, keeping its place.
class RegistryReader {
 public:
  explicit RegistryReader(std::string_view text) : text_(text) {}

  /// A hexadecimal number of at most `digits` digits after optional blanks; none when no digit follows.
  std::optional<uint32_t> Number(size_t digits) {
    SkipBlanks();
    uint32_t value = 0;
    size_t read = 0;
    while (read < digits && at_ < text_.size() && HexDigit(text_[at_]) >= 0) {
      value = value * 16 + uint32_t(HexDigit(text_[at_++]));
      ++read;
    }
    if (read == 0) return std::nullopt;
    return value;
  }

  /// `count` characters, each "#hh" standing for one byte; a text cut short by its end gives what is there.
  std::string Counted(uint32_t count) {
    std::string bytes;
    while (bytes.size() < count && at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '#' && at_ + 2 <= text_.size() && HexDigit(text_[at_]) >= 0 && HexDigit(text_[at_ + 1]) >= 0) {
        bytes += char(HexDigit(text_[at_]) * 16 + HexDigit(text_[at_ + 1]));
        at_ += 2;
      } else {
        bytes += c;
      }
    }
    return bytes;
  }

  /// A counted item: its length (0 when it can't be read, or `missing` for the stamp), then its characters.
  std::string Item(uint32_t missing = 0) { return Counted(Number(6).value_or(missing)); }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::vector<RegistryRecord> RegistryStore::Parse(std::string_view text) {
  std::vector<RegistryRecord> records;
  RegistryReader reader(text);
  // A type has as many digits as a 32-bit value.
  while (const std::optional<uint32_t> type = reader.Number(8)) {
    RegistryRecord& record = records.emplace_back();
    record.type = *type;
    record.key = reader.Item();
    record.name = reader.Item();
    // The record holds 8 stamp bytes: a longer stamp keeps its first 8.
    const std::string stamp = reader.Item(8);
    for (size_t i = 0; i < record.stamp.size() && i < stamp.size(); ++i) record.stamp[i] = uint8_t(stamp[i]);
    const std::string data = reader.Item();
    record.data.assign(data.begin(), data.end());
  }
  return records;
}

bool RegistryStore::Load(const std::string& path) {
  std::lock_guard guard(lock_);
  path_ = path;
  records_.clear();
  loaded_ = false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  records_ = Parse(text.str());
  loaded_ = !records_.empty();
  return true;
}

std::optional<RegistryRecord> RegistryStore::Find(std::string_view key, std::string_view name) const {
  std::lock_guard guard(lock_);
  for (const RegistryRecord& record : records_)
    if (record.key == key && record.name == name) return record;
  return std::nullopt;
}

std::vector<RegistryRecord> RegistryStore::Records() const {
  std::lock_guard guard(lock_);
  return records_;
}

std::string RegistryStore::Path() const {
  std::lock_guard guard(lock_);
  return path_;
}

bool RegistryStore::Loaded() const {
  std::lock_guard guard(lock_);
  return loaded_;
}

RegistryStore& Registry() {
  static RegistryStore store;
  return store;
}

void LoadRegistry(const std::string& applicationFolder, const std::string& userFolder) {
  if (!Registry().Load(applicationFolder + "/registry")) Registry().Load(userFolder + "/registry");
}

}  // namespace lumessa
