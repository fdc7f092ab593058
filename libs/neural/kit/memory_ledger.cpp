/*
 * Keeps running totals of backend memory by adding signed changes and taking them back when charge
 * objects die. A MemoryScope sets the thread's account name, currentAccount() turns it into an
 * account, and a charge holds that account, so later scope changes don't move it. Each change is
 * applied to the account and then to its parent, with a separate lock for each account.
 */
#include "neural/kit/memory_ledger.h"

#include "neural/kit/log.h"

#include <algorithm>
#include <cstdio>

namespace ML {
namespace {

thread_local std::string t_scope;

uint64_t applied(uint64_t value, int64_t change) {
  // A charge gives back exactly what it added, so a counter never goes below zero; clamp all the same.
  if (change < 0 && static_cast<uint64_t>(-change) > value) return 0;
  // Unsigned addition wraps, so a negative change subtracts: 10 plus the converted -3 gives 7.
  return value + static_cast<uint64_t>(change);
}

std::string megabytes(uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  return text;
}

}  // namespace

MemoryAccount::MemoryAccount(std::string name, std::shared_ptr<MemoryAccount> parent)
    : name_(std::move(name)), parent_(std::move(parent)) {}

// Returns a copy made under the lock, so its figures belong together.
MemoryTotals MemoryAccount::totals() const {
  std::lock_guard lock(lock_);
  return totals_;
}

void MemoryAccount::change(int64_t tensorBytes, int64_t tensorCount, int64_t weightBytes, int64_t modelCount,
                           int64_t scratchBytes, uint64_t scratchPeak) {
  {
    std::lock_guard lock(lock_);
    totals_.tensorBytes = applied(totals_.tensorBytes, tensorBytes);
    totals_.tensorCount = applied(totals_.tensorCount, tensorCount);
    totals_.weightBytes = applied(totals_.weightBytes, weightBytes);
    totals_.modelCount = applied(totals_.modelCount, modelCount);
    totals_.scratchBytes = applied(totals_.scratchBytes, scratchBytes);
    // Peaks only rise, and a scratchPeak of 0 leaves the value alone. The parent keeps the largest
    // peak reported to it, not a sum.
    totals_.scratchPeakBytes = std::max(totals_.scratchPeakBytes, scratchPeak);
    totals_.peakBytes = std::max(totals_.peakBytes, totals_.tensorBytes + totals_.weightBytes + totals_.scratchBytes);
  }
  // Called after the own lock is released, so no two account locks are held at once; for a moment
  // the total can lag behind.
  if (parent_) parent_->change(tensorBytes, tensorCount, weightBytes, modelCount, scratchBytes, scratchPeak);
}

MemoryLedger::MemoryLedger() : total_(std::make_shared<MemoryAccount>("total", nullptr)) {}

std::shared_ptr<MemoryAccount> MemoryLedger::account(const std::string& name) {
  std::lock_guard lock(lock_);
  // The first lookup inserts an empty pointer, filled on the next line. Entries are not removed,
  // so an account's peaks outlast its charges.
  auto& account = accounts_[name];
  if (!account) account = std::make_shared<MemoryAccount>(name, total_);
  return account;
}

std::shared_ptr<MemoryAccount> MemoryLedger::currentAccount() {
  const std::string name = MemoryScope::current();
  return account(name.empty() ? "unscoped" : name);
}

std::string MemoryLedger::describe(const std::string& name, const MemoryTotals& t) {
  return name + ": " + megabytes(t.tensorBytes + t.weightBytes + t.scratchBytes) + " (tensors " +
         megabytes(t.tensorBytes) + " x" + std::to_string(t.tensorCount) + ", weights " + megabytes(t.weightBytes) +
         " x" + std::to_string(t.modelCount) + " models, scratch " + megabytes(t.scratchBytes) + ", scratch peak " +
         megabytes(t.scratchPeakBytes) + "), peak " + megabytes(t.peakBytes);
}

std::string MemoryLedger::describe(const std::string& name) {
  const MemoryTotals own = account(name)->totals();
  return describe(name, own) + " | " + describe("total", total_->totals());
}

std::string MemoryLedger::summary() const {
  std::string text;
  {
    std::lock_guard lock(lock_);
    // Takes account locks while holding the ledger's. This can't deadlock, because MemoryAccount
    // never calls back into the ledger.
    for (const auto& [name, account] : accounts_) text += "  " + describe(name, account->totals()) + "\n";
  }
  return text + "  " + describe("total", total_->totals());
}

// Saves the outer name for the destructor to restore, so scopes must end in reverse order and on
// the thread that opened them.
MemoryScope::MemoryScope(std::string name) : previous_(std::exchange(t_scope, std::move(name))) {}
MemoryScope::~MemoryScope() { t_scope = std::move(previous_); }
void MemoryScope::set(std::string name) { t_scope = std::move(name); }
std::string MemoryScope::current() { return t_scope; }

TensorCharge::TensorCharge(std::shared_ptr<MemoryAccount> account, uint64_t bytes)
    : account_(std::move(account)), bytes_(bytes) {
  account_->change(static_cast<int64_t>(bytes_), 1, 0, 0, 0, 0);
}
TensorCharge::~TensorCharge() { account_->change(-static_cast<int64_t>(bytes_), -1, 0, 0, 0, 0); }

BackendCharge::BackendCharge(std::shared_ptr<MemoryAccount> account, bool countsAsModel)
    : account_(std::move(account)), countsAsModel_(countsAsModel) {
  if (countsAsModel_) account_->change(0, 0, 0, 1, 0, 0);
}

BackendCharge::~BackendCharge() {
  account_->change(0, 0, -static_cast<int64_t>(weightBytes_), countsAsModel_ ? -1 : 0,
                   -static_cast<int64_t>(scratchBytes_), 0);
}

// Charges only the difference from the last report: weights going from 100 to 130 bytes add 30,
// and an identical report adds nothing. The stored figures are replaced afterwards, as the
// destructor gives back exactly those.
void BackendCharge::update(const Backend::ModelMemoryStats& stats) {
  if (!stats.valid) return;
  account_->change(0, 0, static_cast<int64_t>(stats.weightBytes) - static_cast<int64_t>(weightBytes_), 0,
                   static_cast<int64_t>(stats.scratchBytes) - static_cast<int64_t>(scratchBytes_),
                   stats.peakScratchBytes);
  weightBytes_ = stats.weightBytes;
  scratchBytes_ = stats.scratchBytes;
}

SharedPoolCharge::SharedPoolCharge(Ptr<Backend::Context> context, std::shared_ptr<MemoryAccount> account)
    : context_(std::move(context)), charge_(std::move(account), false) {}

SharedPoolCharge::~SharedPoolCharge() = default;

void SharedPoolCharge::update() {
  // Covers both reading and charging; otherwise two threads could apply their readings in the
  // wrong order. A failed read keeps the previous charge.
  std::lock_guard lock(lock_);
  const auto stats = context_->sharedMemoryStats();
  if (stats.status != OK) {
    g_logWarning("Could not get the backend's shared memory stats: " + Text(stats.errorMessage));
    return;
  }
  charge_.update(stats.value);
}

}  // namespace ML
