// A stereo pair's node and the sub-node that shows one kind of its channels, as the scene and a phase both present
// them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "scene/db/address.h"
#include "scene/items/object_access.h"
#include "scene/items/shot_access.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/scene_channels.h"

/// Names, flags, units and the scene address of a stereo pair's locks, weights, values, actuals or differences.
/// `Base` is the channel node it is built on; the curves are left to the class that derives from this one.
template <class Base>
class StereoSubChannel : public Base {
 public:
  /// `camera` is the left shot's camera object, -1 when it has none; `args` go on to `Base`.
  template <class... BaseArgs>
  StereoSubChannel(int left, int camera, int kind, BaseArgs&&... args)
      : Base(std::forward<BaseArgs>(args)...), left_(left), camera_(camera), kind_(kind) {}

  std::string GetName() const override { return kind_ >= 0 && kind_ < 5 ? kStereoKindNames[kind_] : "????"; }
  std::string GetPathName() const override {
    return (this->parent ? this->parent->GetPathName() + "/" : "") + GetName();
  }
  uint32_t GetFlags() const override { return kind_ >= kStereoActuals ? 0x9020 : 0x5020; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = 225 + kind_, attr = -1;
    cls = kind_ >= kStereoActuals ? OBJECT : SHOT;
    item = kind_ >= kStereoActuals ? camera_ : left_;
    // Without a left camera the actuals and differences are kept on the object list, as the fork keeps its own.
    return true;
  }
  int SubCount() const override { return kind_ == kStereoLocks ? 8 : 6; }
  std::string GetSubName(int sub) const override { return sub >= 0 && sub < 8 ? kStereoNames[sub] : "???"; }
  uint32_t GetDrawnDefaults() const override { return kind_ == kStereoActuals ? 9 : 0; }
  int GetSubUnit(int sub) const override { return StereoSubUnit(kind_, sub); }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(12, 30, kind_ * 6 + sub); }
  int GetSubColorPref(int sub) const override { return sub >= 0 && sub < 8 ? kStereoColors[sub] : 0; }
  int GetShotIndex() const override { return left_; }

 protected:
  int left_, camera_, kind_;
};

/// A stereo pair, named for its two cameras and addressed by its left shot, with a node for each of the five kinds of
/// its channels, which the class that derives from this one makes. `Base` is the channel node it is built on.
template <class Base>
class StereoPairChannel : public Base {
 public:
  /// `args` go on to `Base`.
  template <class... BaseArgs>
  explicit StereoPairChannel(int left, BaseArgs&&... args) : Base(std::forward<BaseArgs>(args)...), left_(left) {
    right_ = Shots(this->scene).GetStereoRight(left);
    leftCamera_ = CameraOfShot(this->scene, left);
    rightCamera_ = right_ >= 0 ? CameraOfShot(this->scene, right_) : -1;
  }
  std::string GetName() const override {
    const auto name = [&](int o) { return o >= 0 ? Objects(this->scene).GetObjName(o) : std::string(); };
    return name(leftCamera_) + "/" + name(rightCamera_) + " Pair";
  }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = 224, cls = SHOT, item = left_, attr = -1;
    return true;
  }
  int ChildCount() const override { return kStereoKinds; }
  int GetShotIndex() const override { return left_; }

 protected:
  static constexpr int kStereoKinds = 5;
  int left_, right_, leftCamera_, rightCamera_;
};
