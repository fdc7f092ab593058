/*
 * Keeps a running SHA-1 in an OpenSSL context and computes the digest only when a result or a
 * comparison needs it. The finished digest is cached in the state until addData or reset marks it
 * stale, so repeated requests do the final step once.
 */
#include "tevra/base/hash.h"

#include <openssl/evp.h>

#include <cstring>

namespace Dlm {

// The digest context is never finalised itself: a digest is taken from a copy, so feeding can go on after it.
struct HashSHA1::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  uint8_t digest[20] = {};
  State() {
    if (!context) throw std::bad_alloc();
  }
  ~State() { EVP_MD_CTX_free(context); }
  bool init() { return EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1; }
  void copyFrom(const State& other) {
    EVP_MD_CTX_copy_ex(context, other.context);
    // The cached digest goes along because the callers copy digestReady_ too; a set flag beside a
    // stale digest would give a wrong result.
    std::memcpy(digest, other.digest, sizeof digest);
  }
};

HashSHA1::HashSHA1() : state_(std::make_unique<State>()) { state_->init(); }

HashSHA1::HashSHA1(const HashSHA1& other)
    : state_(std::make_unique<State>()), noData_(other.noData_), digestReady_(other.digestReady_) {
  state_->copyFrom(*other.state_);
}

HashSHA1& HashSHA1::operator=(const HashSHA1& other) {
  if (this != &other) {
    noData_ = other.noData_;
    digestReady_ = other.digestReady_;
    state_->copyFrom(*other.state_);
  }
  return *this;
}

HashSHA1::~HashSHA1() = default;

bool HashSHA1::reset() {
  noData_ = true;
  digestReady_ = false;
  std::memset(state_->digest, 0, sizeof state_->digest);
  return state_->init();
}

HashSHA1& HashSHA1::addData(const void* bytes, uint64_t length) {
  // A call with length 0 still counts as data: hasData turns true although the digest stays that
  // of the bytes fed before.
  noData_ = false;
  digestReady_ = false;
  if (length) EVP_DigestUpdate(state_->context, bytes, length);
  return *this;
}

bool HashSHA1::finalise() const {
  if (digestReady_) return true;
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned size = 0;
  const bool ok = copy && EVP_MD_CTX_copy_ex(copy, state_->context) == 1 &&
                  EVP_DigestFinal_ex(copy, state_->digest, &size) == 1 && size == 20;
  EVP_MD_CTX_free(copy);
  digestReady_ = ok;
  return ok;
}

std::vector<uint8_t> HashSHA1::result() const {
  if (!finalise()) return {};
  return {state_->digest, state_->digest + 20};
}

bool HashSHA1::operator==(const HashSHA1& other) const {
  if (this == &other) return true;
  // Hashes without data are settled without a digest: two of them are equal, and one is never
  // equal to a hash that was fed.
  if (noData_ || other.noData_) return noData_ == other.noData_;
  if (!finalise() || !other.finalise()) return false;
  return std::memcmp(state_->digest, other.state_->digest, 20) == 0;
}

bool HashSHA1::equals(const Hash& other) const {
  if (const auto* sha = dynamic_cast<const HashSHA1*>(&other)) return *this == *sha;
  // Another implementation is compared by value, through its algorithm name and its digest bytes.
  return other.algorithmName() == algorithmName() && other.result() == result();
}

bool HashSHA1::assign(const Hash& other) {
  const auto* sha = dynamic_cast<const HashSHA1*>(&other);
  if (!sha) return false;
  *this = *sha;
  return true;
}

std::string toHex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    // The high half comes first: 0x4B becomes 4b.
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

}  // namespace Dlm
