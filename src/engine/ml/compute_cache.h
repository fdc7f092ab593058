// The buffers the plug-in asks its host to keep between calls: image encodings, per-frame propagation states, flow
// fields. Keyed by text, least recently used first out; one cache and one lock per host, and a thread that trims a
// cache nobody used for a minute.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "neural/backend/api/ml_types.h"

/// Calls an action about every `interval` on a thread of its own, holding its own mutex, until destroyed.
class RepeatingTimer {
 public:
  RepeatingTimer(std::chrono::milliseconds interval, std::function<void()> action);
  /// Returns after at most one more call of the action.
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

 private:
  void ThreadMain();

  std::mutex lock_;
  std::condition_variable wake_;
  std::chrono::milliseconds interval_;
  bool stop_ = false;
  std::function<void()> action_;
  std::thread thread_;
};

class MLComputeCache {
 public:
  /// Eviction needs at least this many entries and more than this many bytes.
  static constexpr uint64_t kEntryLimit = 6;
  static constexpr uint64_t kByteLimit = 4'000'000'000;
  /// A cache idle this long is trimmed to kIdleKeep entries.
  static constexpr double kIdleSeconds = 60;
  static constexpr size_t kIdleKeep = 2;

  struct Slot {
    std::mutex lock;
    ML::Ptr<ML::Buffer> buffer;
  };

  MLComputeCache();
  ~MLComputeCache();

  /// Guards everything below; held while a compute function runs.
  std::mutex& Lock() { return lock_; }

  // The callers hold Lock().
  /// The buffer under `key`, moved to the front; null on a miss.
  ML::Ptr<ML::Buffer> Find(const std::string& key);
  /// Adds a computed buffer, first evicting the oldest entry when both limits are exceeded.
  void Insert(const std::string& key, ML::Ptr<ML::Buffer> buffer);
  void EvictOldest();
  /// Evicts the oldest entries until at most `keep` remain, and restarts the statistics.
  void Trim(size_t keep);
  /// Records a use now, and starts the idle-flush thread with `flush` on the first use.
  void Touch(const std::function<void()>& flush);
  /// Whether the cache has gone unused for longer than kIdleSeconds; if so the clock is pushed far ahead, so that it
  /// answers yes once until the next use.
  bool TakeIdle();

  size_t Count() const { return entries_.size(); }
  uint64_t BytesInUse() const { return bytesInUse_; }
  uint64_t PeakBytes() const { return peakBytes_; }
  uint64_t Recomputations() const { return recomputations_; }
  bool Contains(const std::string& key) const { return entries_.count(key) != 0; }
  bool HasIdleThread() const { return idleThread_ != nullptr; }
  /// For tests: pretends the last use was `seconds` ago.
  void AgeLastAccess(double seconds);
  /// Stops the idle-flush thread; the host's destructor calls it first.
  void StopIdleThread();

 private:
  struct Entry {
    std::shared_ptr<Slot> slot;
    std::list<std::string>::iterator position;
  };
  static uint64_t SizeOf(const Entry& entry);

  std::map<std::string, Entry> entries_;
  std::list<std::string> useOrder_;  // most recently used first
  std::set<std::string> knownKeys_;
  uint64_t bytesInUse_ = 0;
  uint64_t peakBytes_ = 0;
  uint64_t peakEntries_ = 0;
  uint64_t recomputations_ = 0;
  std::unique_ptr<RepeatingTimer> idleThread_;
  std::chrono::steady_clock::time_point lastAccess_;
  std::mutex lock_;
};
