// Fingerprints of data: SHA-1 through OpenSSL's digest interface. A hash is fed incrementally and can give its
// digest at any time without ending the feeding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Dlm {

class Hash {
 public:
  virtual ~Hash() = default;
  /// Starts again with no data.
  virtual bool reset() = 0;
  virtual bool hasData() const = 0;
  virtual Hash& addData(const void* bytes, uint64_t length) = 0;
  /// The digest of everything fed so far; empty when it cannot be computed.
  virtual std::vector<uint8_t> result() const = 0;
  virtual std::string algorithmName() const = 0;
  virtual bool equals(const Hash& other) const = 0;
  /// Takes over the other's state when it is of the same kind.
  virtual bool assign(const Hash& other) = 0;
};

class HashSHA1 final : public Hash {
 public:
  HashSHA1();
  HashSHA1(const HashSHA1& other);
  HashSHA1& operator=(const HashSHA1& other);
  ~HashSHA1() override;

  bool reset() override;
  bool hasData() const override { return !noData_; }
  HashSHA1& addData(const void* bytes, uint64_t length) override;
  std::vector<uint8_t> result() const override;
  std::string algorithmName() const override { return "SHA1"; }
  bool equals(const Hash& other) const override;
  bool assign(const Hash& other) override;

  bool operator==(const HashSHA1& other) const;
  bool operator!=(const HashSHA1& other) const { return !(*this == other); }

 private:
  struct State;
  bool finalise() const;
  std::unique_ptr<State> state_;
  bool noData_ = true;
  mutable bool digestReady_ = false;
};

/// Lowercase hexadecimal text of bytes, without separators.
std::string toHex(const std::vector<uint8_t>& bytes);

}  // namespace Dlm
