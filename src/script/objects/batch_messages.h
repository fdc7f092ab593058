// Where scripts' batch messages go. The batch window, while it is open, takes them into its log; otherwise the user
// is shown each one.
#pragma once

#include <functional>
#include <string>

using BatchMessageSink = std::function<void(const std::string& text)>;

/// An empty sink stands for a closed batch window. Safe on any thread.
void SetBatchMessageSink(BatchMessageSink sink);
/// False when no batch window is open.
bool SendBatchMessage(const std::string& text);
