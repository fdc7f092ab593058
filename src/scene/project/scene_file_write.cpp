/*
 * Writes a scene's node tree to disk as one gzip stream, and makes shortened copies of project
 * files for recovery. Scene::Save hands WriteStream to WriteFileSafely, which gives it a temporary
 * path; from the root table on, WriteTable and WriteSlot call each other down the tree, and the
 * first failed write stops the descent. The stream has no index or end marks, so a reader must
 * follow the same order of fields. MakeRecoveryCopy stands apart: it copies raw bytes and never
 * looks into the stream.
 */
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/db/node.h"
#include "scene/db/scene.h"
#include "scene/project/scene_file.h"

namespace {

// With items of one byte gzfwrite returns the byte count, so a short write shows as a difference.
// An empty list or value succeeds without reaching zlib.
bool WriteBytes(gzFile file, const void* bytes, size_t size) {
  return size == 0 || gzfwrite(bytes, 1, size, file) == size;
}

bool WriteInts(gzFile file, std::initializer_list<int32_t> values) {
  return WriteBytes(file, values.begin(), values.size() * sizeof(int32_t));
}

bool WriteTable(gzFile file, const NodeTab& table);

// A value without a type has the code of an empty slot, and is written as one.
bool WriteSlot(gzFile file, const NodeHdr* node) {
  if (!node || node->Type() == DT_NUL) return WriteInts(file, {DT_NUL});
  if (node->Type() == DT_NOD) return WriteInts(file, {DT_NOD}) && WriteTable(file, static_cast<const NodeTab&>(*node));
  if (node->Type() == DT_LIS) {
    const auto& list = static_cast<const ListHdr&>(*node);
    // A list of three 8-byte elements takes 16 bytes of header, 8 for the default and 24 for the
    // elements, 48 in all.
    return WriteInts(file, {DT_LIS, list.Elem_Type(), list.Elem_Len(), list.Count()}) &&
           WriteBytes(file, list.Default().data(), list.Elem_Len()) &&
           WriteBytes(file, list.Elem(0), size_t(list.Count()) * list.Elem_Len());
  }
  const auto& datum = static_cast<const Datum&>(*node);
  return WriteInts(file, {datum.Type(), datum.Elem_Len()}) && WriteBytes(file, datum.Data(), datum.Elem_Len());
}

bool WriteTable(gzFile file, const NodeTab& table) {
  return WriteInts(file, {table.Count()}) &&
         std::ranges::all_of(table.slots, [&](const auto& node) { return WriteSlot(file, node.get()); });
}

std::optional<std::string> WriteStream(const std::string& path, const NodeTab& root, bool compress) {
  constexpr unsigned kBufferSize = 1 << 18;
  // Level 0 stores the data uncompressed but still inside a gzip stream, so one reader serves both
  // kinds.
  gzFile file = gzopen(path.c_str(), compress ? "wb9" : "wb0");
  if (!file) return "couldn't open output file";
  gzbuffer(file, kBufferSize);
  if (!WriteTable(file, root)) {
    // Saved first, because gzerror and gzclose may change errno, and zlib leaves the cause of a
    // Z_ERRNO there.
    const int systemError = errno;
    int code = Z_OK;
    const char* message = gzerror(file, &code);
    const std::string cause = code == Z_ERRNO ? std::strerror(systemError) : message;
    gzclose(file);
    return "couldn't write output file" + (cause.empty() ? "" : ": " + cause);
  }
  if (const int closed = gzclose(file); closed != Z_OK) {
    // The last buffered write happens here, so a full disk is most often found here.
    const int systemError = errno;
    return std::string("couldn't finish writing the output file") +
           (closed == Z_ERRNO && systemError != 0 ? std::string(": ") + std::strerror(systemError) : std::string());
  }
  return std::nullopt;
}

std::string FreeRecoveryPath(const std::string& path) {
  constexpr int kLastNumber = 1000;
  const PathParts parts = SplitPathAtLastDot(path);
  // For the name shot the tries are shot.recovery.mvi, shot.recovery1.mvi and so on to
  // shot.recovery1000.mvi; if all 1001 exist, the result is empty.
  for (int number = 0; number <= kLastNumber; ++number) {
    const std::string candidate =
        parts.drive + parts.folder + parts.name + ".recovery" + (number ? std::to_string(number) : "") + ".mvi";
    if (!FileExists(candidate)) return candidate;
  }
  return {};
}

}  // namespace

std::optional<std::string> Scene::Save(const std::string& path, bool forceCompression) const {
  const bool compress = forceCompression || PrefBool(PREF_COMPRESS);
  // This text stands only if the callback never runs. A good WriteStream clears it, and a failure
  // after that is described from errno instead.
  std::optional<std::string> error = "couldn't open output file";
  const auto write = [&](const std::string& temporary) { return !(error = WriteStream(temporary, Root(), compress)); };
  if (WriteFileSafely(path, write, ".savetmp")) return std::nullopt;
  return error ? error : std::string("couldn't finish writing the output file: ") + std::strerror(errno);
}

namespace {

RecoveryCopy Failure(std::string error) { return RecoveryCopy{{}, std::move(error)}; }

RecoveryCopy CopyWithoutTrailer(const std::string& path) {
  constexpr int64_t kTrailerSize = 8;
  const auto failure = Failure;
  const std::string copy = FreeRecoveryPath(path);
  if (copy.empty()) return failure("Unable to find available recovery file name");
  const FilePtr input = OpenFile(path, "rb");
  if (!input) return failure("Failed to open input file: " + path);
  // A 100-byte file gives a copy of its first 92 bytes; one of 8 bytes or fewer leaves nothing to
  // copy.
  int64_t remaining = FileLength(path) - kTrailerSize;
  if (remaining <= 0) return failure("Input file is too small (must be larger than 8 bytes)");
  FilePtr output = OpenFile(copy, "wb");
  if (!output) return failure("Failed to open output file: " + copy);

  std::vector<char> block(1 << 16);
  while (remaining > 0) {
    const size_t piece = std::min<size_t>(remaining, block.size());
    if (std::fread(block.data(), 1, piece, input.get()) != piece) {
      return failure("Failed to read from input file: " + path);
    }
    // After a short write remaining stays above zero, which the test below the loop takes as the
    // failure.
    if (std::fwrite(block.data(), 1, piece, output.get()) != piece) break;
    remaining -= static_cast<int64_t>(piece);
  }
  // Closing comes first in the test, since buffered bytes may reach the disk only then and their
  // loss must count as a failure.
  if (!CloseFile(std::move(output)) || remaining > 0) return failure("Failed to write to output file: " + copy);
  return {copy, {}};
}

}  // namespace

RecoveryCopy MakeRecoveryCopy(const std::string& path) {
  try {
    return CopyWithoutTrailer(path);
  } catch (const std::exception& error) {
    return Failure(std::string("Exception: ") + error.what());
  } catch (...) {
    return Failure("Unknown exception occurred");
  }
}
