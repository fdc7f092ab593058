// Counted handles of vision-library images. The count is the image's own first word (`reserved[0]`), changed
// atomically, so handles made independently for one image share it. The deleter runs when the count reaches 0;
// an observer hears the count pass between 1 and 2.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "kyrrel/image/image.h"

namespace Dlm {

namespace KyrImage {
/// A deleter that leaves the image alone: the wrap of an image someone else owns.
void dontDelete(Kyr_Image* image);
}  // namespace KyrImage

using KyrImageDeleter = std::function<void(Kyr_Image*)>;
using KyrImageObserver = std::function<void(int64_t before, int64_t after)>;

template <typename ImageType>
class BasicKyrImagePtr {
 public:
  BasicKyrImagePtr() = default;
  BasicKyrImagePtr(ImageType* image, KyrImageDeleter deleter) : image_(image), deleter_(std::move(deleter)) {
    if (image_) increment();
  }
  BasicKyrImagePtr(const BasicKyrImagePtr& other)
      : image_(other.image_), deleter_(other.deleter_), observer_(other.observer_) {
    if (image_ && increment() == 2 && observer_) observer_(1, 2);
  }
  /// A read-only handle from a writable one: counted without telling the observer.
  template <typename Other>
  requires(!std::is_same_v<Other, ImageType>) BasicKyrImagePtr(const BasicKyrImagePtr<Other>& other)
      : image_(other.get()), deleter_(other.deleter()) {
    if (image_) increment();
    observer_ = other.observer();
  }
  BasicKyrImagePtr& operator=(BasicKyrImagePtr other) {
    swap(other);
    return *this;
  }
  ~BasicKyrImagePtr() { release(); }

  void swap(BasicKyrImagePtr& other) {
    std::swap(image_, other.image_);
    std::swap(deleter_, other.deleter_);
    std::swap(observer_, other.observer_);
  }
  void setObserver(KyrImageObserver observer) { observer_ = std::move(observer); }

  ImageType* get() const { return image_; }
  ImageType* operator->() const { return image_; }
  explicit operator bool() const { return image_ != nullptr; }
  const KyrImageDeleter& deleter() const { return deleter_; }
  const KyrImageObserver& observer() const { return observer_; }
  /// The shared count of the image; 0 for an empty handle.
  int32_t useCount() const { return image_ ? counter().load() : 0; }

 private:
  std::atomic_ref<int32_t> counter() const {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(const_cast<uint32_t*>(&image_->reserved[0])));
  }
  int32_t increment() const { return counter().fetch_add(1) + 1; }
  void release() {
    if (!image_) return;
    const int32_t after = counter().fetch_sub(1) - 1;
    if (after == 1 && observer_) {
      observer_(2, 1);
    } else if (after == 0) {
      Kyr_Image* image = const_cast<Kyr_Image*>(image_);
      if (deleter_)
        deleter_(image);
      else if (image->free_func)
        image->free_func(image);
    }
    image_ = nullptr;
  }

  ImageType* image_ = nullptr;
  KyrImageDeleter deleter_;
  KyrImageObserver observer_;
};

using KyrImagePtr = BasicKyrImagePtr<Kyr_Image>;
using KyrImageCPtr = BasicKyrImagePtr<const Kyr_Image>;

}  // namespace Dlm
