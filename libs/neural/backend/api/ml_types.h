// The value types and reference-counted interfaces that cross between the program, the machine-learning kit and an
// inference backend. The three are built apart and meet only here, so the order of the virtual operations and the
// values of the enumerations are fixed: never reorder them. An object is always destroyed by the library that made
// it, through its own virtual destructor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace ML {

/// The outcome of a call across the interface.
enum Status : int32_t {
  OK = 0,
  CANCELLED = 1,
  HOST_ERROR = 2,
  BACKEND_ERROR = 3,
  INTERNAL_ERROR = 4,
  MODEL_FILES_MISSING = 5,
};

/// The element type of a tensor or of an image channel. SIZE64 is the element type of shape arrays.
enum class DataType : int32_t { U8 = 0, I8, U16, I16, U32, I32, U64, I64, F16, F32, SIZE64 };

/// The root of every counted interface. A new object starts at 0; the first Ptr that takes it brings it to 1.
class Reference {
 public:
  virtual ~Reference() = default;
  virtual int32_t addRef() = 0;
  virtual int32_t removeRef() = 0;
};

/// The standard count: atomic, and the object deletes itself when it falls from 1 to 0.
class ReferenceImp : public virtual Reference {
 public:
  int32_t addRef() override { return count_.fetch_add(1) + 1; }
  int32_t removeRef() override {
    const int32_t before = count_.fetch_sub(1);
    if (before == 1) delete this;
    return before - 1;
  }

 private:
  std::atomic<int32_t> count_{0};
};

/// The owning handle of a counted interface.
template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  Ptr(T* object) : object_(object) { Acquire(); }
  Ptr(const Ptr& other) : object_(other.object_) { Acquire(); }
  Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U>
  Ptr(const Ptr<U>& other) : object_(other.get()) {
    Acquire();
  }
  ~Ptr() { Release(); }
  Ptr& operator=(const Ptr& other) {
    if (other.object_ != object_) {
      T* old = object_;
      object_ = other.object_;
      Acquire();
      if (old) AsReference(old)->removeRef();
    }
    return *this;
  }
  Ptr& operator=(Ptr&& other) noexcept {
    if (this != &other) {
      Release();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const Ptr& other) const { return object_ == other.object_; }
  void reset() { Release(); }

 private:
  static Reference* AsReference(T* object) { return static_cast<Reference*>(object); }
  void Acquire() {
    if (object_) AsReference(object_)->addRef();
  }
  void Release() {
    if (T* old = std::exchange(object_, nullptr)) AsReference(old)->removeRef();
  }
  T* object_ = nullptr;
};

/// A value type without a value, for results that only report success.
struct Void {};

/// A block of bytes.
class Handle {
 public:
  virtual ~Handle() = default;
  virtual Status alloc(size_t size) = 0;
  virtual Status free() = 0;
  virtual uint64_t size() const = 0;
  virtual void* get() = 0;
};

/// A handle that owns one zeroed heap block.
class HandleImp : public virtual Handle {
 public:
  Status alloc(size_t size) override {
    free();
    bytes_ = std::make_unique<uint8_t[]>(size);
    size_ = size;
    return OK;
  }
  Status free() override {
    bytes_.reset();
    size_ = 0;
    return OK;
  }
  uint64_t size() const override { return size_; }
  void* get() override { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint64_t size_ = 0;
};

template <class Char>
class StringT;

/// A counted text: `size` is its length in bytes, `get` the NUL-terminated characters.
template <>
class StringT<char> : public virtual Handle, public virtual Reference {
 public:
  virtual bool empty() const = 0;
};

template <class Char>
class StringTImp;

/// A copy of a text that cannot be resized through the handle interface.
template <>
class StringTImp<char> : public StringT<char>, public ReferenceImp {
 public:
  explicit StringTImp(std::string text) : text_(std::move(text)) {}
  Status alloc(size_t) override { return INTERNAL_ERROR; }
  Status free() override { return INTERNAL_ERROR; }
  uint64_t size() const override { return text_.size(); }
  void* get() override { return text_.data(); }
  bool empty() const override { return size() == 0; }

 private:
  std::string text_;
};

using String = StringT<char>;

/// A new counted text holding a copy of `text`.
inline Ptr<String> MakeString(std::string text) { return Ptr<String>(new StringTImp<char>(std::move(text))); }

/// The text of a counted string, copied; an empty text for a null pointer.
inline std::string Text(const Ptr<String>& text) {
  if (!text) return {};
  return std::string(static_cast<const char*>(text->get()), text->size());
}

template <DataType T>
class ArrayT;

/// An array of 8-byte elements: the extents of a tensor's shape.
template <>
class ArrayT<DataType::SIZE64> : public virtual Handle, public virtual Reference {
 public:
  virtual void resize(size_t count) = 0;
  virtual size_t length() const = 0;
  virtual int64_t& operator[](int index) = 0;
  virtual int64_t* data() = 0;
};

template <DataType T>
class ArrayTImp;

template <>
class ArrayTImp<DataType::SIZE64> : public ArrayT<DataType::SIZE64>, private HandleImp, public ReferenceImp {
 public:
  Status alloc(size_t size) override { return HandleImp::alloc(size); }
  Status free() override { return HandleImp::free(); }
  uint64_t size() const override { return HandleImp::size(); }
  void* get() override { return HandleImp::get(); }
  void resize(size_t count) override { alloc(count * 8); }
  size_t length() const override { return size() / 8; }
  int64_t& operator[](int index) override { return data()[index]; }
  int64_t* data() override { return static_cast<int64_t*>(get()); }
};

using ShapeArray = ArrayT<DataType::SIZE64>;
using ShapeArrayImp = ArrayTImp<DataType::SIZE64>;

/// A block of bytes that a model reads or fills: JSON results, cached data, model-specific inputs.
class Buffer : public virtual Reference {
 public:
  virtual uint64_t size() const = 0;
  /// Gives the buffer `size` uninitialised bytes; the old contents are not kept.
  virtual void resize(size_t size) = 0;
  virtual void* getData() = 0;
};

class BufferImp : public Buffer, public ReferenceImp {
 public:
  uint64_t size() const override { return size_; }
  void resize(size_t size) override {
    bytes_.reset(new uint8_t[size]);
    size_ = size;
  }
  void* getData() override { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint64_t size_ = 0;
};

/// An image: a rectangle in frame coordinates and its pixels, interleaved (HWC) or in planes (CHW).
class Image : public virtual Reference {
 public:
  /// Right and bottom are exclusive.
  struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
  };
  struct RectF {
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  enum ChannelFormat : int32_t { RGB = 0, RGBA = 1, R = 2, RG = 3, ARGB = 4, BGR = 5 };
  enum MemoryLayout : int32_t { HWC = 0, CHW = 1 };

  virtual Rect getRect() const = 0;
  virtual DataType getDataType() const = 0;
  virtual ChannelFormat getChannelFormat() const = 0;
  virtual MemoryLayout getMemoryLayout() const = 0;
  virtual const void* getData() const = 0;
  virtual void* getData() = 0;
  virtual void setData(void* data) = 0;
  virtual int32_t getRowBytes() const = 0;
  virtual int32_t getChannelBytes() const = 0;
};

/// The host's logger. Not counted: the host keeps it for the life of the process.
class Logger {
 public:
  enum Level : int32_t { ERROR = 0, WARNING = 1, INFO = 2, VERBOSE = 3 };
  virtual Level getLogLevel() const = 0;
  virtual void log(Ptr<String> line) = 0;
  virtual ~Logger() = default;
};

/// The outcome of a call that can fail: the status, an optional message, and the value when the status is OK.
template <class T>
struct Result {
  Status status = OK;
  Ptr<String> errorMessage;
  T value{};

  static Result Success(T value) { return Result{OK, nullptr, std::move(value)}; }
  static Result Failure(Status status, std::string message) {
    return Result{status, MakeString(std::move(message)), T{}};
  }
};

}  // namespace ML
