/*
 * Picks the decoder for a still image and runs it. ReadImageFile and ReadImageFileOfAnyName first
 * settle on a ReadFunction, through the extension table or the file's signature, then call it with
 * the caller's path and options; a null lookup ends the request with no decoder run. The last
 * unidentified path and the icon cache each have their own mutex.
 */
#include "engine/formats/image_file.h"

#include <cstring>
#include <map>
#include <mutex>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "engine/formats/media_report.h"

namespace {

using namespace std::string_view_literals;
using ReadFunction = ImgPtr (*)(const std::string&, const FetchOptions&);

// Read and assigned without a lock, so SetRawStillReader has to finish before another thread
// starts reading images.
RawStillReader rawStillReader;

// A plain function around the installed std::function, because kReaders holds bare function
// pointers.
ImgPtr ReadRawStill(const std::string& path, const FetchOptions& options) {
  if (rawStillReader) return rawStillReader(path, options);
  ReportReadError(path, "ARRI raw decoding is not available");
  return nullptr;
}

// The keys include the dot: ".JPG" finds ReadJPEG, "jpg" finds nothing and gives null without a
// report.
ReadFunction ReaderForExtension(std::string_view extension) {
  static constexpr std::pair<std::string_view, ReadFunction> kReaders[] = {
      {".jpg", ReadJPEG},      {".jpeg", ReadJPEG},    {".tga", ReadTargaFile},  {".tif", ReadTIFFFile},
      {".tiff", ReadTIFFFile}, {".rgb", ReadSGIFile},  {".sgi", ReadSGIFile},    {".cin", ReadCineon},
      {".dpx", ReadDPX},       {".ari", ReadRawStill}, {".dng", DecodeDngImage}, {".bmp", ReadBMPFile},
      {".psd", ReadPSDFile},   {".exr", ReadEXR},      {".png", ReadPNGFile}};
  for (const auto& [known, read] : kReaders)
    if (EqualsNoCase(extension, known)) return read;
  return nullptr;
}

void ReportUnknownType(const std::string& path, const unsigned char* head) {
  static std::mutex mutex;
  static std::string lastPath;
  bool repeated;
  {
    const std::lock_guard lock(mutex);
    // Stores the new path and compares the old one in a single locked step. Only the last path is
    // kept: a second failure in a row on one file is just logged, while files a, b, a each go to
    // ShowMediaMessage.
    repeated = std::exchange(lastPath, path) == path;
  }
  std::string text = "Unidentified file type";
  // The caller zero-fills head, so a 3-byte file prints its bytes and then five 00.
  for (int i = 0; i < 8; ++i) AppendPrintf(text, " %02x", head[i]);
  if (repeated) return ReportReadError(path, text);
  RecordMediaUsage("UnknownFileType", {{"Message", text}});
  ShowMediaMessage("Moravelle Image Reader", text);
}

ReadFunction ReaderForContent(const std::string& path) {
  // The sv suffix keeps a signature with a NUL whole: without it "MM\0*" would shrink to "MM" and
  // match other files.
  static constexpr std::pair<std::string_view, ReadFunction> kSignatures[] = {
      {"\x01\xDA", ReadSGIFile}, {"BM", ReadBMPFile},      {"\x80\x2A\x5F\xD7", ReadCineon},
      {"SDPX", ReadDPX},         {"XPDS", ReadDPX},        {"MM\0*"sv, ReadTIFFFile},
      {"II*\0"sv, ReadTIFFFile}, {"\x89PNG", ReadPNGFile}, {"\x76\x2F\x31\x01", ReadEXR},
      {"8BPS", ReadPSDFile}};
  constexpr std::string_view kTargaSignature = "TRUEVISION-XFILE.\0"sv;

  const FilePtr file = OpenFile(path, "rb");
  if (!file) {
    ReportReadError(path, "Could not open file");
    return nullptr;
  }
  char head[16] = {}, tail[kTargaSignature.size()];
  const std::string_view start(head, std::fread(head, 1, sizeof head, file.get()));
  // A folder opens but can't be read; it is no file of an unknown type.
  if (start.empty() && std::ferror(file.get())) {
    ReportReadError(path, "Could not read file");
    return nullptr;
  }
  // Targa has no signature at its start, so its last 18 bytes are compared. In a shorter file the
  // seek fails and the other signatures are tried.
  if (std::fseek(file.get(), -long(sizeof tail), SEEK_END) == 0 && std::fread(tail, sizeof tail, 1, file.get()) == 1 &&
      std::string_view(tail, sizeof tail) == kTargaSignature)
    return ReadTargaFile;
  if (start.starts_with("\xFF\xD8\xFF\xE0") && std::memcmp(head + 6, "JFIF", 4) == 0) return ReadJPEG;
  for (const auto& [signature, read] : kSignatures)
    if (start.starts_with(signature)) return read;
  ReportUnknownType(path, reinterpret_cast<unsigned char*>(head));
  return nullptr;
}

}  // namespace

ImgPtr ReadImageFile(const std::string& path, const FetchOptions& options, std::string_view forcedExtension) {
  const std::string extension = forcedExtension.empty() ? GetExtension(path, true) : std::string(forcedExtension);
  // Only a name without an extension is known by its first bytes: a file of another type, such as a text beside
  // the frames, is no image.
  const ReadFunction read = extension.empty() ? ReaderForContent(path) : ReaderForExtension(extension);
  return read ? read(path, options) : nullptr;
}

ImgPtr ReadImageFileOfAnyName(const std::string& path, const FetchOptions& options) {
  const std::string extension = GetExtension(path, true);
  ReadFunction read = extension.empty() ? nullptr : ReaderForExtension(extension);
  // A known extension wins even here: PNG data named "a.jpg" goes to ReadJPEG, while "a.txt" is
  // judged by its content.
  if (!read) read = ReaderForContent(path);
  return read ? read(path, options) : nullptr;
}

void SetRawStillReader(RawStillReader reader) { rawStillReader = std::move(reader); }

ImgPtr LoadInterfaceIcon(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, ImgPtr> icons;
  // Held during the file read as well, so two threads asking for one new icon decode it once;
  // requests for other icons wait meanwhile.
  const std::lock_guard lock(mutex);
  if (const auto cached = icons.find(name); cached != icons.end()) return cached->second;
  const std::string path = MakePath(MakePath(GetResourcesFolder(), "icons"), name + ".png");
  if (!FileExists(path)) return nullptr;
  ImgPtr icon = ReadPNGFile(path, {.wantAlpha = 1, .depth = kDepth8});
  if (icon) icons[name] = icon;
  return icon;
}
