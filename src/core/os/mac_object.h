// The base of every object that the Win32-style interface hands out as a handle.
#pragma once

#include <cstdint>

class MacObject {
 public:
  enum KindCode {
    kBitmap = 0,
    kBrush = 1,
    kFont = 2,
    kPen = 4,
    kCursor = 7,
    kEvent = 10,
    kFile = 11,
    kFindFile = 12,
    kDrawDib = 13,
    kSemaphore = 15,
  };

  virtual ~MacObject() = default;
  virtual int Kind() const = 0;
  /// Copies the object's description into `buffer` and answers the bytes written.
  virtual int GetObject(int /*size*/, void* /*buffer*/) const { return 0; }
  virtual uint32_t Wait(uint32_t /*timeout*/) { return 0xFFFFFFFF; }
  virtual int Close() { return 0; }

  bool stock = false;  // stock drawing objects are never deleted
};
