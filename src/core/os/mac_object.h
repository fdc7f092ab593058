// The base of every object that the Win32-style interface hands out as a handle.
#pragma once

#include <cstdint>
#include <memory>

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
  /// 0xFFFFFFFF: only kernel objects can be waited for.
  virtual uint32_t Wait(uint32_t /*timeout*/) { return 0xFFFFFFFF; }
  virtual int Close() { return 0; }

  int32_t handleCount = 0;  // handle records that point to a kernel object; 0 for drawing objects
  bool stock = false;       // stock drawing objects are never deleted
};

/// Cursors.
class MacUserObject : public MacObject {};

/// Semaphores, events, open files and folder searches, which are waited for and closed through handles.
class MacKernelObject : public MacObject {};

/// Accepted where the interface takes one and never read.
struct SECURITY_ATTRIBUTES;

/// A kernel object's handle: a record that points to the object. Null is no handle.
struct HandleRecord {
  MacObject* object = nullptr;
  void* reserved = nullptr;  // always null
};
using HANDLE = HandleRecord*;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t(0));

/// Takes the object and answers its first handle (the object's count becomes 1).
HANDLE NewHandle(MacKernelObject* object);
/// Calls the object's Close, drops the handle and deletes the object with its last handle. Answers Close's answer;
/// null and the all-ones pseudo handles -1 and -2 answer 0 and change nothing.
int CloseHandle(HANDLE handle);
/// The object's Wait: for a semaphore or event 0 once a signal is taken; 0xFFFFFFFF for other objects. A null
/// handle, or one without an object, answers 0 at once. The only time-out served is INFINITE: any other stops the
/// process.
uint32_t WaitForSingleObject(HANDLE handle, uint32_t timeout);

/// Closes its handle with CloseHandle.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<HandleRecord, HandleCloser>;
