#pragma once

#include <cstdint>

/// The current time in FILETIME ticks, or the last id plus one: strictly increasing within the process. Any thread.
int64_t NewUniqueId();

class Identifiable {
 public:
  virtual ~Identifiable() = default;
  static int64_t NewId() { return NewUniqueId(); }
  int64_t Id() const { return id_; }

 private:
  int64_t id_ = NewId();
};
