#include "core/base/signaller.h"

Signaller::~Signaller() {
  for (const auto& [signal, listener] : listeners_) listener->connected = false;
}

int64_t Signaller::AddListener(SignalKey signal, std::shared_ptr<iListener> listener) {
  return listeners_.emplace_back(signal, std::move(listener)).second->Id();
}

void Signaller::Disconnect(int64_t connection) {
  std::erase_if(listeners_, [connection](const auto& entry) {
    if (entry.second->Id() != connection) return false;
    entry.second->connected = false;
    return true;
  });
}

bool Signaller::RemoveListener(SignalKey signal, int64_t connection) {
  return std::erase_if(listeners_, [signal, connection](const auto& entry) {
           if (entry.first != signal || entry.second->Id() != connection) return false;
           entry.second->connected = false;
           return true;
         }) > 0;
}

std::vector<std::shared_ptr<Signaller::iListener>> Signaller::ListenersOf(SignalKey signal) const {
  std::vector<std::shared_ptr<iListener>> found;
  for (const auto& [key, listener] : listeners_) {
    if (key == signal) found.push_back(listener);
  }
  return found;
}
