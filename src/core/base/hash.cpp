#include "core/base/hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

struct StreamHash64::State {
  XXH64_state_t xxh;
};

StreamHash64::StreamHash64(uint64_t seed) : state_(std::make_unique<State>()) { XXH64_reset(&state_->xxh, seed); }

StreamHash64::~StreamHash64() = default;

void StreamHash64::Update(const void* data, size_t length) {
  if (data) XXH64_update(&state_->xxh, data, length);
}

uint64_t StreamHash64::Digest() const { return XXH64_digest(&state_->xxh); }
