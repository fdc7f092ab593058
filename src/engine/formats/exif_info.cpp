/*
 * Reads camera data from the TIFF structure of an EXIF block into ExifInfo and writes it out as
 * image metadata. ParseTiff walks the main directory, then the EXIF one it points to, and hands
 * their entries to Store, which finds the field in the tag tables. The two export methods share
 * the helpers for sensor numbers, texts and dates, but differ in when a zero counts as given.
 * Parsing doesn't clear the fields first, so a reused ExifInfo needs Clear before it.
 */
#include "engine/formats/exif_info.h"

#include <array>
#include <bit>
#include <cstdio>

#include "engine/formats/stills/codec.h"

namespace {

enum ExifType {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kUndefined = 7,
  kSignedRational = 10,
  kFloat = 11,
  kDouble = 12
};
// Bytes per value, indexed by the entry's type number. VisitDirectory gives a number past the end
// size 0, so such an entry has no data.
constexpr size_t kTypeSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};  // the last is a directory offset
constexpr size_t kEntrySize = 12;
constexpr int kExifDirectoryTag = 34665, kGpsDirectoryTag = 34853, kCopyrightTag = 33432, kUserCommentTag = 37510;
constexpr int kCentimetres = 3;

constexpr std::pair<int, std::string ExifInfo::*> kTextTags[] = {{271, &ExifInfo::make},
                                                                 {272, &ExifInfo::model},
                                                                 {305, &ExifInfo::software},
                                                                 {315, &ExifInfo::artist},
                                                                 {kCopyrightTag, &ExifInfo::copyright},
                                                                 {36867, &ExifInfo::dateTimeOriginal},
                                                                 {kUserCommentTag, &ExifInfo::userComment},
                                                                 {42032, &ExifInfo::cameraOwnerName},
                                                                 {42033, &ExifInfo::bodySerialNumber},
                                                                 {42035, &ExifInfo::lensMake},
                                                                 {42036, &ExifInfo::lensModel},
                                                                 {42037, &ExifInfo::lensSerialNumber},
                                                                 {50735, &ExifInfo::tiffCameraSerialNumber}};
constexpr std::pair<int, int ExifInfo::*> kIntegerTags[] = {{274, &ExifInfo::orientation},
                                                            {34855, &ExifInfo::isoSpeed},
                                                            {41488, &ExifInfo::focalPlaneResolutionUnit},
                                                            {41989, &ExifInfo::focalLengthIn35mm}};
// The order matters: a tag's index here is its bit in givenReals, so inserting one in the middle
// would renumber the bits that the header documents.
constexpr std::pair<int, double ExifInfo::*> kRealTags[] = {
    {33434, &ExifInfo::exposureTime},          {33437, &ExifInfo::fNumber},
    {37382, &ExifInfo::subjectDistance},       {37386, &ExifInfo::focalLength},
    {41486, &ExifInfo::focalPlaneXResolution}, {41487, &ExifInfo::focalPlaneYResolution}};

// One directory entry with its data already located. The data is a view into the block, so an
// entry must not outlive it. The numeric getters use the first value and return 0 for a type they
// don't handle.
struct ExifEntry {
  int tag, type;
  stills::ByteView data;

  int IntValue() const {
    if (data.Size() == 0) return 0;
    if (type == kByte || type == kAscii) return data.U8(0);
    return type == kShort ? data.U16(0) : type == kLong ? int(data.U32(0)) : 0;
  }

  std::string_view TextValue() const { return type == kAscii || type == kUndefined ? data.Text(0, data.Size()) : ""; }

  /// A rational with a non-zero denominator, or a floating-point number.
  bool HasReal() const {
    if (data.Size() == 0) return false;
    return type == kFloat || type == kDouble || ((type == kRational || type == kSignedRational) && data.U32(4) != 0);
  }

  double RealValue() const {
    if (data.Size() == 0) return 0;
    if (type == kFloat) return std::bit_cast<float>(data.U32(0));
    if (type == kDouble) return std::bit_cast<double>(data.Load<uint64_t>(0));
    if ((type != kRational && type != kSignedRational) || data.U32(4) == 0) return 0;
    // Signed parts need the cast before dividing: 0xFFFFFFFF over 2 is -0.5, not 2147483647.5.
    return type == kRational ? double(data.U32(0)) / data.U32(4) : double(int32_t(data.U32(0))) / int32_t(data.U32(4));
  }
};

std::string UpToNul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// Copies the entry into the field its tag is listed for; other tags change nothing. A tag that
// occurs again, as in the EXIF directory after the main one, overwrites the earlier value.
void Store(const ExifEntry& entry, ExifInfo& info) {
  std::string_view text = entry.TextValue();
  // A comment starts with eight bytes that name its character code.
  if (entry.tag == kUserCommentTag && text.starts_with(std::string_view("ASCII\0\0\0", 8))) text.remove_prefix(8);
  for (const auto& [tag, field] : kTextTags)
    if (tag == entry.tag) info.*field = UpToNul(text);
  // Copyright holds the photographer's and the editor's notices, each ended by a NUL.
  if (entry.tag == kCopyrightTag)
    info.copyright2 = text.find('\0') == text.npos ? "" : UpToNul(text.substr(text.find('\0') + 1));
  for (const auto& [tag, field] : kIntegerTags)
    if (tag == entry.tag) info.*field = entry.IntValue();
  // The loop counts because the index is also the bit to set. A rational of 0/0 stores 0 and sets
  // no bit, while 0/1 stores 0 and sets it.
  for (size_t i = 0; i < std::size(kRealTags); ++i) {
    if (kRealTags[i].first != entry.tag) continue;
    info.*kRealTags[i].second = entry.RealValue();
    if (entry.HasReal()) info.givenReals |= 1u << i;
  }
}

/// The size of the image on the focal plane, from its size in pixels and the plane's pixels per unit.
double PlateMillimetres(const ExifInfo& info, int pixels, double resolution) {
  // Units other than 3 are taken as inches. With 6000 pixels at 4000 per inch the plane is 6000 *
  // 25.4 / 4000 = 38.1 mm wide. A resolution of 0 gives 0, which keeps the plate's key from being
  // set.
  const double unitMillimetres = info.focalPlaneResolutionUnit == kCentimetres ? 10 : 25.4;
  return resolution ? pixels * unitMillimetres / resolution : 0;
}

/// The numbers that describe the lens's equivalent and the sensor, each when it is not 0.
void ExportSensorNumbers(const ExifInfo& info, ImgBuffer& image) {
  const std::pair<const char*, double> numbers[] = {
      {"exif_focal_length_in_35mm", info.focalLengthIn35mm},
      {"iso", info.isoSpeed},
      {"exif_focal_plane_x_resolution", info.focalPlaneXResolution},
      {"plateWidth", PlateMillimetres(info, image.Width(), info.focalPlaneXResolution)},
      {"exif_focal_plane_y_resolution", info.focalPlaneYResolution},
      {"plateHeight", PlateMillimetres(info, image.Height(), info.focalPlaneYResolution)},
      {"exif_focal_plane_resolution_unit", info.focalPlaneResolutionUnit}};
  for (const auto& [key, value] : numbers)
    if (value != 0) image.SetMeta(key, StringPrintf("%lg", value));
}

bool Given(const ExifInfo& info, double ExifInfo::*field) {
  for (size_t i = 0; i < std::size(kRealTags); ++i)
    if (kRealTags[i].second == field) return info.givenReals >> i & 1;
  return false;
}

void ExportTexts(const ExifInfo& info, ImgBuffer& image, bool fromDng) {
  // A named empty string makes both arms of the conditionals lvalues, so the pairs refer to
  // strings that outlive the loop, not to a temporary copy.
  static const std::string kNone;
  const std::pair<const char*, const std::string&> texts[] = {
      {"exif_date_time_original", fromDng ? kNone : info.dateTimeOriginal},
      {"exif_make", info.make},
      {"exif_model", info.model},
      {"exif_camera_serial_number", info.bodySerialNumber},
      {"exif_software", info.software},
      {"exif_lens_make", info.lensMake},
      {"exif_lens_model", info.lensModel},
      {"exif_lens_serial_number", info.lensSerialNumber},
      {"exif_artist", info.artist},
      {"exif_copyright", info.copyright},
      {"exif_copyright2", fromDng ? info.copyright2 : kNone},
      {"exif_owner_name", info.cameraOwnerName},
      {"exif_user_comment", info.userComment}};
  for (const auto& [key, text] : texts)
    if (!text.empty()) image.SetMeta(key, text);
}

/// Year, month, day, hour, minute and second of an EXIF date and time ("2026:03:23 08:54:06").
std::array<int, 6> DateTimeNumbers(const std::string& text, int* parsed = nullptr) {
  // The separators are skipped whatever they are and don't count, so a full text yields 6.
  // "2026:03:23" yields 3 and leaves the time at 0; an empty text yields EOF, which is negative.
  std::array<int, 6> n = {};
  const int count = std::sscanf(text.c_str(), "%d%*c%d%*c%d%*c%d%*c%d%*c%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]);
  if (parsed) *parsed = count;
  return n;
}

void ExportDateTime(ImgBuffer& image, const std::array<int, 6>& n) {
  image.SetMeta("shootDate", StringPrintf("%d-%02d-%02d", n[0], n[1], n[2]));
  image.SetMeta("shootTime", StringPrintf("%02d:%02d:%02d", n[3], n[4], n[5]));
}

/// Throws ImageFileError where the directory or an entry's data leaves the block.
template <class Visit>
void VisitDirectory(const stills::ByteView& tiff, size_t start, Visit visit) {
  // A directory is a two-byte count, twelve bytes per entry and a four-byte offset of the next
  // directory, so 3 entries need 42 bytes. Checking that up front rejects a false count before an
  // entry is visited. The next offset isn't followed.
  const size_t count = tiff.U16(start);
  tiff.At(start, kEntrySize * count + 6);
  for (size_t at = start + 2; at < start + 2 + kEntrySize * count; at += kEntrySize) {
    const int tag = tiff.U16(at), type = tiff.U16(at + 2);
    if (tag == 0 && type == 0) throw ImageFileError("Empty EXIF entry");
    // Up to 4 bytes sit in the entry itself, at byte 8; more lie at the offset stored there. Two
    // shorts (4 bytes) are inline, one rational (8 bytes) is not.
    const size_t size = tiff.U32(at + 4) * (type < int(std::size(kTypeSizes)) ? kTypeSizes[type] : 0);
    // Data that ends exactly at the block's end lies inside it, and is read.
    visit(ExifEntry{tag, type, tiff.Part(size <= 4 ? at + 8 : tiff.U32(at + 8), size)});
  }
}

}  // namespace

ExifResult ExifInfo::ParseTiff(std::span<const uint8_t> block, size_t position) {
  if (block.size() < position + 8) return ExifResult::Corrupt;
  stills::ByteView tiff(block.subspan(position));
  if (tiff.Text(0, 2) != "II" && tiff.Text(0, 2) != "MM") return ExifResult::UnknownByteOrder;
  // The byte order must be set before the first number is read: the check for 42, the TIFF's
  // marker, already depends on it.
  tiff.bigEndian = tiff.U8(0) == 'M';
  if (tiff.U16(2) != 42) return ExifResult::Corrupt;
  try {
    // The block's size stands for "no such directory", because adding 4 to it fails the tests
    // below. Offsets beyond the block are skipped in the same way, without an error.
    size_t exif = tiff.Size(), gps = tiff.Size();
    VisitDirectory(tiff, tiff.U32(4), [&](const ExifEntry& entry) {
      if (entry.tag == kExifDirectoryTag && entry.data.Size() == 4) exif = entry.data.U32(0);
      if (entry.tag == kGpsDirectoryTag && entry.data.Size() == 4) gps = entry.data.U32(0);
      Store(entry, *this);
    });
    if (exif + 4 <= tiff.Size()) VisitDirectory(tiff, exif, [&](const ExifEntry& entry) { Store(entry, *this); });
    // Nothing is kept from the GPS directory; it is walked for its checks alone, so damage there
    // also makes the result Corrupt.
    if (gps + 4 <= tiff.Size()) VisitDirectory(tiff, gps, [](const ExifEntry&) {});
  } catch (const ImageFileError&) {
    return ExifResult::Corrupt;
  }
  return ExifResult::Parsed;
}

void ExifInfo::ExportToImage(ImgBuffer& image) const {
  // A zero counts as not given here, and its key is left out. The focus goes from metres to
  // millimetres: 2.5 becomes "2500".
  const std::pair<const char*, double> numbers[] = {{"exposure", exposureTime},
                                                    {"fnumber", fNumber},
                                                    {"focal", focalLength},
                                                    {"focus", subjectDistance * 1000},
                                                    {"orientation", orientation}};
  for (const auto& [key, value] : numbers)
    if (value != 0) image.SetMeta(key, StringPrintf("%lg", value));
  ExportSensorNumbers(*this, image);
  ExportTexts(*this, image, false);
  if (dateTimeOriginal.empty()) return;
  ExportDateTime(image, DateTimeNumbers(dateTimeOriginal));
}

void ExifInfo::ExportDngToImage(ImgBuffer& image) const {
  const std::pair<const char*, double ExifInfo::*> rationals[] = {{"exposure", &ExifInfo::exposureTime},
                                                                  {"fnumber", &ExifInfo::fNumber},
                                                                  {"focal", &ExifInfo::focalLength},
                                                                  {"focus", &ExifInfo::subjectDistance}};
  // givenReals decides here, so a stated 0 is exported as "0" instead of being left out.
  for (const auto& [key, field] : rationals) {
    const double scale = field == &ExifInfo::subjectDistance ? 1000 : 1;  // metres to millimetres
    if (Given(*this, field)) image.SetMeta(key, StringPrintf("%lg", this->*field * scale));
  }
  ExportSensorNumbers(*this, image);
  ExportTexts(*this, image, true);
  int parsed = 0;
  const std::array<int, 6> n = DateTimeNumbers(dateTimeOriginal, &parsed);
  // All six numbers must be read and in range before a date is set; 60 seconds allows for a leap
  // second.
  const bool valid = parsed == 6 && n[1] >= 1 && n[1] <= 12 && n[2] >= 1 && n[2] <= 31 && n[3] >= 0 && n[3] <= 23 &&
                     n[4] >= 0 && n[4] <= 59 && n[5] >= 0 && n[5] <= 60;
  if (valid) ExportDateTime(image, n);
}
