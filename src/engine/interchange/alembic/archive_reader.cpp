/*
 * Loads the structure of an Alembic archive stored as Ogawa and leaves the sample values in the
 * mapped file until IProperty::Sample copies one out. Open checks the header, reads the time
 * samplings and the shared metadata table, then walks the tree with ReadObject, which hands
 * property groups to ReadCompound. Both find their bytes through GroupAt and DataAt, which turn a
 * 64-bit word into a bounds-checked list of child words or a run of bytes. The tree keeps such
 * words, so Sample needs the archive that produced it, still open on the same file.
 */
#include "engine/interchange/alembic/archive_reader.h"

#include <cmath>
#include <cstring>

#include "core/os/mapped_file.h"

namespace abc {

namespace {

// The top bit of a word marks data, a clear one a group; the other bits are the byte offset in the
// file, with 0 for an empty item.
constexpr uint64_t kDataBit = uint64_t(1) << 63;
constexpr int kDeepest = 256;  // objects and compounds nested deeper are refused, so a loop in a file ends
constexpr double kAcyclic = 1.7976931348623157e308 / 32;

/// A cursor over a header blob that never reads past its end.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool Good() const { return good_; }
  bool AtEnd() const { return at_ >= bytes_.size(); }

  template <class T>
  T Get() {
    T value{};
    // at_ never passes the end, so the subtraction can't wrap. A failed read moves to the end and
    // returns zero, which stops AtEnd loops and lets callers check Good once after several reads.
    if (bytes_.size() - at_ < sizeof value) {
      good_ = false;
      at_ = bytes_.size();
      return value;
    }
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  uint32_t Hinted(int hint) { return hint == 0 ? Get<uint8_t>() : hint == 1 ? Get<uint16_t>() : Get<uint32_t>(); }
  std::string Text(size_t length) {
    if (bytes_.size() - at_ < length) {
      good_ = false;
      at_ = bytes_.size();
      return {};
    }
    std::string text(bytes_.substr(at_, length));
    at_ += length;
    return text;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool good_ = true;
};

}  // namespace

double TimeSampling::TimeOf(int64_t sample) const {
  if (storedTimes.empty()) return 0;
  // Acyclic times have no period to extrapolate with, so the sample is clamped to the stored ones.
  if (timePerCycle >= kAcyclic * 0.5)
    return storedTimes[size_t(std::clamp<int64_t>(sample, 0, storedTimes.size() - 1))];
  const int64_t n = int64_t(storedTimes.size());
  // Rounds down for negative samples too, which keeps the index below in range. With three stored
  // times, sample 7 is cycle 2, index 1, and sample -1 is cycle -1, index 2.
  const int64_t cycle = sample >= 0 ? sample / n : -((-sample + n - 1) / n);
  return storedTimes[size_t(sample - cycle * n)] + timePerCycle * double(cycle);
}

MetaData ParseMetaData(std::string_view text) {
  MetaData metaData;
  while (!text.empty()) {
    const size_t end = std::min(text.find(';'), text.size());
    const std::string_view pair = text.substr(0, end);
    const size_t equals = pair.find('=');
    // A piece without '=' is dropped, a repeated key keeps its last value, and a value may itself
    // contain '='.
    if (equals != std::string_view::npos)
      metaData[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
    // The last pair may have no ';' after it, and then end + 1 would lie past the text.
    text.remove_prefix(std::min(text.size(), end + 1));
  }
  return metaData;
}

const IProperty* IProperty::Find(const std::string& childName) const {
  for (const IProperty& child : children)
    if (child.name == childName) return &child;
  return nullptr;
}

std::optional<std::string> IProperty::Sample(const IArchive& archive, uint32_t index) const {
  if (kind == PropertyKind::Compound || index >= samples) return std::nullopt;
  uint32_t stored;
  // Repeated samples at either end are stored once. With firstChanged 3 and lastChanged 5, indices
  // 0 to 2 use stored sample 0, 3 uses 1, 4 uses 2, and 5 onwards use 3. Both at zero means one
  // stored value serves all indices.
  if (firstChanged == 0 && lastChanged == 0) {
    stored = 0;
  } else if (index < firstChanged) {
    stored = 0;
  } else if (index >= lastChanged) {
    stored = lastChanged - firstChanged + 1;
  } else {
    stored = index - firstChanged + 1;
  }
  const auto words = archive.GroupAt(group);
  // An array sample takes two words in the group, the first of them its values; a scalar sample
  // takes one.
  const size_t child = kind == PropertyKind::Array ? 2 * size_t(stored) : stored;
  if (!words || child >= words->size()) return std::nullopt;
  // Must come before the size check below, which would refuse an empty run for lacking its 16
  // leading bytes.
  if ((*words)[child] == kDataBit) return std::string();  // an empty array sample
  const auto data = archive.DataAt((*words)[child]);
  if (!data || data->size() < 16) return std::nullopt;
  std::string values(data->substr(16));
  if (kind == PropertyKind::Scalar && pod != Pod::String && values.size() != PodBytes(pod) * size_t(extent))
    return std::nullopt;
  return values;
}

const IObject* IObject::Child(const std::string& childName) const {
  for (const IObject& child : children)
    if (child.name == childName) return &child;
  return nullptr;
}

IArchive::IArchive() = default;
IArchive::~IArchive() = default;

bool IArchive::Fail(const std::string& why) {
  error_ = why;
  return false;
}

// An index outside the table yields a default TimeSampling instead of failing. A reference into
// the table lasts until the next Open.
const TimeSampling& IArchive::Sampling(uint32_t index) const {
  static const TimeSampling identity;
  return index < samplings_.size() ? samplings_[index] : identity;
}

// The view points into the mapped file and owns nothing, so it must not outlive the mapping.
std::optional<std::string_view> IArchive::DataAt(uint64_t word) const {
  if (!(word & kDataBit)) return std::nullopt;
  const uint64_t offset = word & ~kDataBit;
  if (offset == 0) return std::string_view();
  // The first 16 bytes are the file header, so no item starts there. Subtracting from the file
  // size, not adding to the offset, keeps huge values from wrapping: in a 100-byte file, offset 80
  // leaves at most 12 bytes of data.
  if (offset < 16 || offset > bytes_.size() || bytes_.size() - offset < 8) return std::nullopt;
  uint64_t size;
  std::memcpy(&size, bytes_.data() + offset, 8);
  if (size > bytes_.size() - offset - 8) return std::nullopt;
  return bytes_.substr(size_t(offset + 8), size_t(size));
}

std::optional<std::vector<uint64_t>> IArchive::GroupAt(uint64_t word) const {
  if (word & kDataBit) return std::nullopt;
  if (word == 0) return std::vector<uint64_t>();
  if (word < 16 || word > bytes_.size() || bytes_.size() - word < 8) return std::nullopt;
  uint64_t count;
  std::memcpy(&count, bytes_.data() + word, 8);
  // Dividing avoids the overflow of count * 8 and limits the allocation to what the file can hold.
  if (count > (bytes_.size() - word - 8) / 8) return std::nullopt;
  // A group without children has no words to copy, and an empty vector no storage to copy them to.
  std::vector<uint64_t> words(static_cast<size_t>(count));
  if (count > 0) std::memcpy(words.data(), bytes_.data() + word + 8, size_t(count) * 8);
  return words;
}

bool IArchive::Open(const std::string& path) {
  // An archive may be opened again: nothing of the last file stays.
  bytes_ = {};
  error_.clear();
  top_ = IObject();
  archiveMetaData_.clear();
  samplings_.clear();
  table_.clear();
  file_ = std::make_unique<MappedFile>();
  if (!file_->Open(path, MappedFile::Access::Read)) return Fail("can't open " + path + ": " + file_->Error());
  const auto bytes = file_->Bytes();
  bytes_ = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  if (bytes_.size() < 16 || bytes_.substr(0, 5) != "Ogawa") return Fail("not an Alembic archive");
  if (uint8_t(bytes_[5]) != 0xFF) return Fail("the archive was not closed cleanly while being written");
  if (bytes_[6] != 0 || bytes_[7] != 1) return Fail("an archive version this reader doesn't know");
  uint64_t rootWord;
  std::memcpy(&rootWord, bytes_.data() + 8, 8);
  const auto root = GroupAt(rootWord);
  if (!root || root->size() < 6 || ((*root)[2] & kDataBit)) return Fail("an archive without its six root entries");
  const auto fileVersion = DataAt((*root)[0]);
  if (!fileVersion || fileVersion->size() != 4 || std::memcmp(fileVersion->data(), "\0\0\0\0", 4) != 0)
    return Fail("an archive version this reader doesn't know");
  if (const auto metaData = DataAt((*root)[3])) archiveMetaData_ = ParseMetaData(*metaData);
  const auto samplings = DataAt((*root)[4]);
  if (!samplings) return Fail("a damaged time-sampling table");
  Cursor cursor(*samplings);
  while (!cursor.AtEnd()) {
    TimeSampling sampling;
    cursor.Get<uint32_t>();
    sampling.timePerCycle = cursor.Get<double>();
    const uint32_t stored = cursor.Get<uint32_t>();
    // Checked before the resize, so a damaged count can't ask for more memory than the blob could
    // fill.
    if (!cursor.Good() || stored == 0 || stored > samplings->size() / 8) return Fail("a damaged time-sampling table");
    sampling.storedTimes.resize(stored);
    for (double& time : sampling.storedTimes) time = cursor.Get<double>();
    if (!cursor.Good()) return Fail("a damaged time-sampling table");
    samplings_.push_back(std::move(sampling));
  }
  // Has to be filled before the tree is read, since object and property headers refer to its
  // entries by number.
  if (const auto table = DataAt((*root)[5])) {
    Cursor entries(*table);
    while (!entries.AtEnd()) {
      const uint8_t length = entries.Get<uint8_t>();
      table_.push_back(entries.Text(length));
      if (!entries.Good()) return Fail("a damaged metadata table");
    }
  }
  top_.name = "ABC";
  if (!ReadObject((*root)[2], top_, 0)) return Fail(error_.empty() ? "a damaged object tree" : error_);
  return true;
}

// A compound's group holds one word per property, then a word for the blob with all their headers
// in the same order. An empty group is a valid compound without properties.
bool IArchive::ReadCompound(uint64_t word, IProperty& compound, int depth) {
  if (depth > kDeepest) return false;
  const auto words = GroupAt(word);
  if (!words) return false;
  if (words->empty()) return true;
  const auto headers = DataAt(words->back());
  if (!headers) return false;
  Cursor cursor(*headers);
  // Index 0 means no metadata, 255 means the text follows inline at the cursor, and others count
  // table entries from 1.
  const auto metaDataOf = [&](uint32_t index, int hint) -> std::optional<MetaData> {
    if (index == 0) return MetaData{};
    if (index == 255) {
      const uint32_t length = cursor.Hinted(hint);
      return ParseMetaData(cursor.Text(length));
    }
    if (index > table_.size()) return std::nullopt;
    return ParseMetaData(table_[index - 1]);
  };
  for (size_t i = 0; i + 1 < words->size(); ++i) {
    IProperty p;
    // The bits of info set which fields follow and how wide they are. For example, 0x005031A1
    // gives kind 1, one-byte fields, pod 10, extent 3, metadata index 5 and a time-sampling index
    // to read.
    const uint32_t info = cursor.Get<uint32_t>();
    const int hint = int(info >> 2 & 3);
    // Kinds 2 and 3 are both read as 2.
    p.kind = PropertyKind(std::min(info & 3, 2u));
    const uint32_t metaIndex = info >> 20 & 0xFF;
    if (p.kind != PropertyKind::Compound) {
      p.pod = Pod(info >> 4 & 0xF);
      if (uint8_t(p.pod) > uint8_t(Pod::String)) return false;
      p.extent = int(info >> 12 & 0xFF);
      p.samples = cursor.Hinted(hint);
      // This flag wins over 0x200, and no change range is then read. With neither flag, the range
      // 1 to samples - 1 makes each index its own stored sample.
      if (info & 0x800) {
        p.firstChanged = p.lastChanged = 0;
      } else if (info & 0x200) {
        p.firstChanged = cursor.Hinted(hint);
        p.lastChanged = cursor.Hinted(hint);
      } else {
        p.firstChanged = 1;
        p.lastChanged = p.samples > 0 ? p.samples - 1 : 0;
      }
      if (info & 0x100) p.timeSampling = cursor.Hinted(hint);
    }
    const uint32_t nameLength = cursor.Hinted(hint);
    p.name = cursor.Text(nameLength);
    // Inline metadata comes after the name, so this call can't move above the reading of the name.
    const auto metaData = metaDataOf(metaIndex, hint);
    if (!cursor.Good() || !metaData) return false;
    p.metaData = *metaData;
    // For a compound this is the group of its children, for other kinds the group of samples that
    // Sample reads.
    p.group = (*words)[i];
    if (p.kind == PropertyKind::Compound && !ReadCompound(p.group, p, depth + 1)) return false;
    compound.children.push_back(std::move(p));
  }
  return true;
}

// The first word is the object's property compound, the last its child headers, and those between
// are the child objects. Two words therefore mean no children. Objects and compounds share one
// depth count.
bool IArchive::ReadObject(uint64_t word, IObject& object, int depth) {
  if (depth > kDeepest) return false;
  const auto words = GroupAt(word);
  if (!words || words->size() < 2) return false;
  if (!ReadCompound((*words)[0], object.properties, depth + 1)) return false;
  const auto headers = DataAt(words->back());
  if (!headers) return false;
  Cursor cursor(*headers);
  for (size_t i = 1; i + 1 < words->size(); ++i) {
    IObject child;
    const uint32_t nameLength = cursor.Get<uint32_t>();
    child.name = cursor.Text(nameLength);
    // Unlike property headers, these have fixed field widths, but the metadata index follows the
    // same numbering.
    const uint8_t metaIndex = cursor.Get<uint8_t>();
    if (metaIndex == 255) {
      const uint32_t length = cursor.Get<uint32_t>();
      child.metaData = ParseMetaData(cursor.Text(length));
    } else if (metaIndex > 0) {
      if (metaIndex > table_.size()) return false;
      child.metaData = ParseMetaData(table_[metaIndex - 1]);
    }
    if (!cursor.Good() || !ReadObject((*words)[i], child, depth + 1)) return false;
    object.children.push_back(std::move(child));
  }
  return true;
}

}  // namespace abc
