// An action of the user's that can't go on now, for a reason the user must be told.
#pragma once

#include <stdexcept>
#include <string>

/// Thrown where an action meets a state in which it can't run, deep inside the handler that the user's key, click or
/// drop reached: the window procedure that the action came through stops there, and the text goes to the status line.
/// The state is one that the action's code can't foresee, such as a scene whose transaction another program holds.
class RefusedAction : public std::runtime_error {
 public:
  explicit RefusedAction(const std::string& why) : std::runtime_error(why) {}
};
