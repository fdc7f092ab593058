#include "core/base/user_id.h"

#include <cstring>
#include <random>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"

namespace {

int64_t LoadOrMakeUserId() {
  const std::string folder = ApplicationFolder(), path = folder + "/machtoken.dat";
  int64_t id = 0;
  if (const auto bytes = ReadWholeFile(path); bytes && bytes->size() == sizeof id)
    std::memcpy(&id, bytes->data(), sizeof id);
  if (id != 0) return id;
  std::random_device entropy;
  id = std::uniform_int_distribution<int64_t>(1)(entropy);
  if (!folder.empty() && !WriteWholeFile(path, {reinterpret_cast<const char*>(&id), sizeof id}))
    LogQuietText("Could not write " + path);
  return id;
}

}  // namespace

int64_t GetUserId() {
  static const int64_t id = LoadOrMakeUserId();
  return id;
}
