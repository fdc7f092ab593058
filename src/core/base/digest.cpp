#include "core/base/digest.h"

#include <openssl/evp.h>

#include "core/os/assertion.h"

namespace {

const unsigned char* In(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }
unsigned char* Out(std::string& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }

}  // namespace

std::string Md5(std::string_view bytes) {
  std::string digest(16, '\0');
  const bool hashed = EVP_Digest(bytes.data(), bytes.size(), Out(digest), nullptr, EVP_md5(), nullptr) == 1;
  MV_ASSERT(hashed);
  return digest;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
  text.resize(EVP_EncodeBlock(Out(text), In(bytes), int(bytes.size())));
  return text;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  if (EVP_DecodeBlock(Out(bytes), In(text), int(text.size())) < 0) return std::nullopt;
  bytes.resize(bytes.size() - text.ends_with('=') - text.ends_with("=="));
  if (EncodeBase64(bytes) != text) return std::nullopt;
  return bytes;
}
