/*
 * Unpacks one archive member at a time into a file. Extract moves the archive's position to the
 * member, reads its directory entry, then gives WriteFileSafely a callback that copies whatever
 * member is current. The unzip handle holds that position, so look-up, entry and copy must keep
 * this order.
 */
#include "core/base/zip_reader.h"

#include <minizip/unzip.h>

#include <vector>

#include "core/base/files.h"
#include "core/base/paths.h"

namespace {

constexpr int kIgnoreCase = 2;
constexpr uint64_t kSizeLimit = 10ull << 30;

/// True when exactly `size` bytes with the right checksum came out.
bool CopyCurrentMember(unzFile archive, uint64_t size, const std::string& path) {
  FilePtr file = OpenFile(path, "wb");
  if (!file || unzOpenCurrentFile(archive) != UNZ_OK) return false;
  std::vector<char> block(1 << 18);
  uint64_t written = 0;
  int count;
  // The size test stops a member that unpacks to more than its entry states; count is then above
  // 0, so the copy fails. A complete copy still needs one more read, the one that returns 0.
  while ((count = unzReadCurrentFile(archive, block.data(), unsigned(block.size()))) > 0 && written <= size) {
    written += std::fwrite(block.data(), 1, count, file.get());
  }
  // Closing comes first because it is the call that reports a wrong checksum.
  return unzCloseCurrentFile(archive) == UNZ_OK && count == 0 && written == size && CloseFile(std::move(file));
}

}  // namespace

ZipMemberReader::ZipMemberReader(const std::string& archivePath, std::string outputFolder)
    : archive_(unzOpen64(archivePath.c_str())), outputFolder_(std::move(outputFolder)) {}

ZipMemberReader::~ZipMemberReader() {
  if (archive_) unzClose(archive_);
}

std::string ZipMemberReader::Extract(const std::string& memberName) {
  // A look-up is refused while the archive has no current member, as after a damaged directory entry.
  if (!archive_ || unzGoToFirstFile(archive_) != UNZ_OK) return {};
  if (unzLocateFile(archive_, memberName.c_str(), kIgnoreCase) != UNZ_OK) return {};
  unz_file_info64 info;
  // minizip adds no terminator when a name fills the buffer, so the last byte is withheld and
  // stays zero.
  char storedName[257] = {};
  if (unzGetCurrentFileInfo64(archive_, &info, storedName, sizeof storedName - 1, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.uncompressed_size == 0 || info.uncompressed_size >= kSizeLimit) {
    return {};
  }
  const std::string path = MakePath(outputFolder_, FileNameOf(storedName));
  const auto copy = [&](const std::string& to) { return CopyCurrentMember(archive_, info.uncompressed_size, to); };
  return WriteFileSafely(path, copy) ? path : "";
}
