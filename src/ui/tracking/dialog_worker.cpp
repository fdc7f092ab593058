/*
 * Ends a worker thread behind a modal dialog. Messages are pumped until `finished` is set, since a
 * worker blocked in SendMessage to this thread would never end under a bare join.
 */
#include "ui/tracking/dialog_worker.h"

#include <chrono>

#include "core/platform/application.h"
#include "ui/window/main_window.h"

void FinishDialogWorker(MrvI& scene, std::thread& worker, const std::atomic<bool>& finished,
                        const std::function<void()>& cancel, const std::exception_ptr& failure) {
  if (worker.joinable() && !finished) {
    cancel();
    while (!finished) {
      PumpMessages(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (worker.joinable()) worker.join();
  WindowState(scene).sceneBusy = false;
  if (failure) std::rethrow_exception(failure);
}
