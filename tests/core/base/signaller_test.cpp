#include "core/base/signaller.h"

#include <gtest/gtest.h>

namespace {

std::string trace;

struct Slider : Signaller {
  static void Moved(int) {}
  static void Released(int) {}
};

struct Panel {
  struct SlotScope {
    SlotScope(Signaller*, SignalKey) { trace += "<"; }
    ~SlotScope() { trace += ">"; }
  };
  void OnMoved(int position) { trace += std::to_string(position); }
  void OnAnything() { trace += "*"; }
};

}  // namespace

TEST(Signaller, CallsTheListenersOfOneSignalInOrder) {
  trace.clear();
  Slider slider;
  Panel panel;
  const int64_t first = Connect(&slider, &Slider::Moved, &panel, &Panel::OnMoved);
  EXPECT_GT(Connect(&slider, &Slider::Moved, &panel, &Panel::OnAnything), first);
  EXPECT_FALSE(slider.Emit(&Slider::Released, 1));
  EXPECT_TRUE(slider.Emit(&Slider::Moved, 5));
  slider.Disconnect(first);
  slider.Emit(&Slider::Moved, 6);
  EXPECT_EQ(trace, "<5><*><*>");
}

// A connection is removed through its own signal only. The answer says whether the signal has an entry: one that
// ever had a listener keeps it, also once the connection is gone or when it was never there.
TEST(Signaller, RemovingAListenerNamesItsSignal) {
  trace.clear();
  Slider slider;
  Panel panel;
  const int64_t moved = Connect(&slider, &Slider::Moved, &panel, &Panel::OnMoved);
  const int64_t other = Connect(&slider, &Slider::Moved, &panel, &Panel::OnAnything);
  EXPECT_FALSE(slider.RemoveListener(&Slider::Released, moved));
  slider.Emit(&Slider::Moved, 1);
  EXPECT_TRUE(slider.RemoveListener(&Slider::Moved, moved));
  slider.Emit(&Slider::Moved, 2);
  EXPECT_TRUE(slider.RemoveListener(&Slider::Moved, moved));
  EXPECT_TRUE(slider.RemoveListener(&Slider::Moved, other));
  EXPECT_FALSE(slider.Emit(&Slider::Moved, 3));
  EXPECT_TRUE(slider.RemoveListener(&Slider::Moved, other));
  EXPECT_FALSE(slider.RemoveListener(&Slider::Released, other));
  EXPECT_EQ(trace, "<1><*><*>");
}

TEST(Signaller, AListenerMayDestroyTheSender) {
  auto slider = std::make_unique<Slider>();
  Connect(slider.get(), &Slider::Moved, [&] { slider.reset(); });
  Connect(slider.get(), &Slider::Moved, [](int) { ADD_FAILURE(); });
  slider->Emit(&Slider::Moved, 1);
}
