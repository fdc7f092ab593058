// The end of a long run that worked on a thread of its own behind a modal progress dialog.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class MrvI;

/// Called once the dialog has ended. The worker's last message may still be on its way, or the program is quitting
/// and ended the dialog early: a worker still running is told to stop (`cancel`) and its calls to the main thread
/// are served until it is done. Then it is joined, the scene is free again, and what the worker threw is thrown here.
void FinishDialogWorker(MrvI& scene, std::thread& worker, const std::atomic<bool>& finished,
                        const std::function<void()>& cancel, const std::exception_ptr& failure);
