#include "tevra/base/translation.h"

#include <memory>
#include <mutex>

namespace Translation {
namespace {

std::mutex hookLock;
std::shared_ptr<const Hook> installed;

}  // namespace

void setHook(Hook hook) {
  std::shared_ptr<const Hook> next = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
  const std::lock_guard guard(hookLock);
  installed = std::move(next);
}

std::string translated(std::string_view context, std::string_view text) {
  std::shared_ptr<const Hook> hook;
  {
    const std::lock_guard guard(hookLock);
    hook = installed;
  }
  return hook ? (*hook)(context, text) : std::string(text);
}

}  // namespace Translation
