// Signals and listeners. A signal is an empty static member function whose parameters are the signal's arguments:
//
//   class Slider : public Signaller {
//    public:
//     static void Moved(int /*position*/) {}
//     void Move(int position) { Emit(&Slider::Moved, position); }
//   };
//   Connect(slider, &Slider::Moved, this, &Panel::OnMoved);
//   Connect(slider, &Slider::Moved, [](int position) { ... });
//
// A slot takes all of the signal's arguments or none. Nothing here locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/unique_id.h"

using SignalKey = const void*;

template <typename... Args>
SignalKey KeyOfSignal(void (*signal)(Args...)) {
  return reinterpret_cast<SignalKey>(signal);
}

class Signaller {
 public:
  struct iListener : Identifiable {
    bool connected = true;
  };
  template <typename... Args>
  struct Listener : iListener {
    explicit Listener(std::function<void(Args...)> slot) : call(std::move(slot)) {}
    std::function<void(Args...)> call;
  };

  Signaller() = default;
  Signaller(const Signaller&) = delete;
  Signaller& operator=(const Signaller&) = delete;
  virtual ~Signaller();

  /// The control notification that a signal stands for, or -1.
  virtual int SignalCode(SignalKey /*signal*/) const { return -1; }
  /// Returns the id of the connection.
  virtual int64_t AddListener(SignalKey signal, std::shared_ptr<iListener> listener);
  /// A receiver that dies before its sender must do this.
  void Disconnect(int64_t connection);
  /// Disconnects `connection` if it listens to `signal`. True when the signal has had a listener here, whether or not
  /// `connection` was one; false for a signal never connected to.
  bool RemoveListener(SignalKey signal, int64_t connection);
  template <typename... Args>
  bool RemoveListener(void (*signal)(Args...), int64_t connection) {
    return RemoveListener(KeyOfSignal(signal), connection);
  }

  template <typename... Args>
  bool HasListeners(void (*signal)(Args...)) const {
    return !ListenersOf(KeyOfSignal(signal)).empty();
  }

  /// Calls the listeners in connection order and answers whether there were any. A listener may connect, disconnect
  /// or destroy the sender; those disconnected meanwhile are skipped.
  template <typename... Args>
  bool Emit(void (*signal)(Args...), std::type_identity_t<Args>... arguments) const {
    const auto listeners = ListenersOf(KeyOfSignal(signal));
    for (const auto& listener : listeners) {
      if (listener->connected) static_cast<Listener<Args...>&>(*listener).call(arguments...);
    }
    return !listeners.empty();
  }
  /// As Emit, with each listener called through `around`, which calls what it is given once.
  template <typename... Args>
  bool EmitThrough(void (*signal)(Args...), const std::function<void(const std::function<void()>&)>& around,
                   std::type_identity_t<Args>... arguments) const {
    const auto listeners = ListenersOf(KeyOfSignal(signal));
    for (const auto& listener : listeners) {
      if (listener->connected) around([&] { static_cast<Listener<Args...>&>(*listener).call(arguments...); });
    }
    return !listeners.empty();
  }

 private:
  std::vector<std::shared_ptr<iListener>> ListenersOf(SignalKey signal) const;

  std::vector<std::pair<SignalKey, std::shared_ptr<iListener>>> listeners_;
};

/// Connects a callable and returns the id of the connection.
template <typename... Args, typename Slot>
int64_t Connect(Signaller* sender, void (*signal)(Args...), Slot slot) {
  std::function<void(Args...)> call;
  if constexpr (std::is_invocable_v<Slot&, Args...>) {
    call = std::move(slot);
  } else {
    call = [slot = std::move(slot)](Args...) mutable { slot(); };
  }
  return sender->AddListener(KeyOfSignal(signal), std::make_shared<Signaller::Listener<Args...>>(std::move(call)));
}

/// Connects a member function of `receiver`, or a callable on its behalf. When the receiver's class has a member type
/// `SlotScope`, one is constructed from (Signaller* sender, SignalKey signal) around each call.
template <typename... Args, typename Receiver, typename Slot>
int64_t Connect(Signaller* sender, void (*signal)(Args...), Receiver* receiver, Slot slot) {
  auto call = [receiver, slot = std::move(slot)]([[maybe_unused]] Args... arguments) mutable {
    if constexpr (!std::is_member_function_pointer_v<Slot>) {
      (void)receiver;
      if constexpr (std::is_invocable_v<Slot&, Args...>) {
        slot(arguments...);
      } else {
        slot();
      }
    } else if constexpr (std::is_invocable_v<Slot, Receiver*, Args...>) {
      (receiver->*slot)(arguments...);
    } else {
      (receiver->*slot)();
    }
  };
  if constexpr (requires { typename Receiver::SlotScope; }) {
    return Connect(sender, signal, [sender, signal, call](Args... arguments) mutable {
      const typename Receiver::SlotScope scope(sender, KeyOfSignal(signal));
      call(arguments...);
    });
  } else {
    return Connect(sender, signal, std::move(call));
  }
}
