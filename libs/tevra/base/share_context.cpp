#include "tevra/base/share_context.h"

#include <memory>
#include <mutex>

namespace ShareContext {
namespace {

std::mutex runnerLock;
std::shared_ptr<const Runner> installed;

}  // namespace

void setRunner(Runner runner) {
  std::shared_ptr<const Runner> next = runner ? std::make_shared<const Runner>(std::move(runner)) : nullptr;
  const std::lock_guard guard(runnerLock);
  installed = std::move(next);
}

bool run(const std::function<void()>& query) {
  std::shared_ptr<const Runner> runner;
  {
    const std::lock_guard guard(runnerLock);
    runner = installed;
  }
  return runner && (*runner)(query);
}

}  // namespace ShareContext
