#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/app/app_test.h"

/// The whole application, for cases that give commands as the menus and keys give them.
class CommandStepFixture : public AppTest {
 protected:
  /// Sends the command and expects exactly one undo step of that name.
  void Step(int command, const std::string& name) {
    const int steps = scene().UndoCount();
    Send(command);
    EXPECT_EQ(scene().UndoCount(), steps + 1) << name;
    EXPECT_EQ(UndoName(), name);
  }
};
