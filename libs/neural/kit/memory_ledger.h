// Accounts of backend memory by name: tensors, model weights and scratch, each charged to the account of the work
// that made it (a MemoryScope names it per thread) and to the total.
#pragma once

#include "neural/backend/api/backend_api.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ML {

struct MemoryTotals {
  uint64_t tensorBytes = 0;
  uint64_t tensorCount = 0;
  uint64_t weightBytes = 0;
  uint64_t modelCount = 0;
  uint64_t scratchBytes = 0;
  uint64_t scratchPeakBytes = 0;
  /// The largest tensor + weight + scratch bytes seen after any change.
  uint64_t peakBytes = 0;
};

/// One named account; every change goes to it and then to its parent, the ledger's total.
class MemoryAccount {
 public:
  MemoryAccount(std::string name, std::shared_ptr<MemoryAccount> parent);
  const std::string& name() const { return name_; }
  MemoryTotals totals() const;
  /// Signed changes of the counters; the peak and scratch peak follow.
  void change(int64_t tensorBytes, int64_t tensorCount, int64_t weightBytes, int64_t modelCount, int64_t scratchBytes,
              uint64_t scratchPeak);

 private:
  std::string name_;
  std::shared_ptr<MemoryAccount> parent_;
  mutable std::mutex lock_;
  MemoryTotals totals_;
};

class MemoryLedger {
 public:
  MemoryLedger();
  /// The account of `name`, made with the total as parent on first use.
  std::shared_ptr<MemoryAccount> account(const std::string& name);
  /// The account of the innermost MemoryScope of this thread, or "unscoped".
  std::shared_ptr<MemoryAccount> currentAccount();
  const std::shared_ptr<MemoryAccount>& total() const { return total_; }
  std::string describe(const std::string& name);
  static std::string describe(const std::string& name, const MemoryTotals& totals);
  std::string summary() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<MemoryAccount> total_;
  std::map<std::string, std::shared_ptr<MemoryAccount>> accounts_;
};

/// Names the account that new charges of this thread go to, until it ends.
class MemoryScope {
 public:
  explicit MemoryScope(std::string name);
  ~MemoryScope();
  MemoryScope(const MemoryScope&) = delete;
  MemoryScope& operator=(const MemoryScope&) = delete;
  /// Switches the name of this scope while it lives.
  void set(std::string name);
  static std::string current();

 private:
  std::string previous_;
};

/// The bytes of one tensor's storage; given back when the last view of it goes.
class TensorCharge {
 public:
  TensorCharge(std::shared_ptr<MemoryAccount> account, uint64_t bytes);
  ~TensorCharge();
  TensorCharge(const TensorCharge&) = delete;
  TensorCharge& operator=(const TensorCharge&) = delete;

 private:
  std::shared_ptr<MemoryAccount> account_;
  uint64_t bytes_;
};

/// The weights and scratch of one loaded model, moved to what the backend reports after each run.
class BackendCharge {
 public:
  BackendCharge(std::shared_ptr<MemoryAccount> account, bool countsAsModel);
  ~BackendCharge();
  BackendCharge(const BackendCharge&) = delete;
  BackendCharge& operator=(const BackendCharge&) = delete;
  void update(const Backend::ModelMemoryStats& stats);

 private:
  std::shared_ptr<MemoryAccount> account_;
  bool countsAsModel_;
  uint64_t weightBytes_ = 0;
  uint64_t scratchBytes_ = 0;
};

/// The backend's shared scratch pool, charged to "sharedScratch".
class SharedPoolCharge {
 public:
  SharedPoolCharge(Ptr<Backend::Context> context, std::shared_ptr<MemoryAccount> account);
  ~SharedPoolCharge();
  /// Re-reads the pool's figures from the backend.
  void update();

 private:
  Ptr<Backend::Context> context_;
  std::mutex lock_;
  BackendCharge charge_;
};

}  // namespace ML
