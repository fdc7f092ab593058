#include "core/base/signaller.h"

#include <algorithm>

// A signal's first listener is preceded by an empty entry of the signal, which stays when its listeners go: it marks
// the signal as known to RemoveListener. Nothing else sees it.

Signaller::~Signaller() {
  for (const auto& [signal, listener] : listeners_)
    if (listener) listener->connected = false;
}

int64_t Signaller::AddListener(SignalKey signal, std::shared_ptr<iListener> listener) {
  if (std::ranges::find(listeners_, signal, &decltype(listeners_)::value_type::first) == listeners_.end())
    listeners_.emplace_back(signal, nullptr);
  return listeners_.emplace_back(signal, std::move(listener)).second->Id();
}

void Signaller::Disconnect(int64_t connection) {
  std::erase_if(listeners_, [connection](const auto& entry) {
    if (!entry.second || entry.second->Id() != connection) return false;
    entry.second->connected = false;
    return true;
  });
}

bool Signaller::RemoveListener(SignalKey signal, int64_t connection) {
  bool known = false;
  std::erase_if(listeners_, [signal, connection, &known](const auto& entry) {
    if (entry.first != signal) return false;
    known = true;
    if (!entry.second || entry.second->Id() != connection) return false;
    entry.second->connected = false;
    return true;
  });
  return known;
}

std::vector<std::shared_ptr<Signaller::iListener>> Signaller::ListenersOf(SignalKey signal) const {
  std::vector<std::shared_ptr<iListener>> found;
  for (const auto& [key, listener] : listeners_) {
    if (key == signal && listener) found.push_back(listener);
  }
  return found;
}
