// An FBX scene: objects with typed properties, joined by connections.
#pragma once

#include <deque>
#include <string_view>

#include "core/math/color.h"
#include "core/math/vector.h"
#include "engine/interchange/fbx/fbx_record.h"

/// The frame rate of a time line, as FBX knows it.
struct FbxTimeMode {
  static constexpr int kCustom = 14;
  /// Ticks a second under the legacy time definition ("TCDefinition" 127) and under the one of 2020 files (0).
  static constexpr double kLegacyTicksPerSecond = 46186158000.0, kTicksPerSecond = 141120000.0;
  static constexpr int kLegacyTimeDefinition = 127;
  static double TicksPerSecond(int timeDefinition) {
    return timeDefinition == kLegacyTimeDefinition ? kLegacyTicksPerSecond : kTicksPerSecond;
  }
  /// The standard mode within 0.001 of the rate, else a custom one.
  static FbxTimeMode ForRate(double framesPerSecond);
  int64_t TimeOfFrame(int frame) const;

  int code = kCustom;
  double rate = 24;
  double ticksPerSecond = kLegacyTicksPerSecond;
};

Vector FbxColor(PackedColor color);

/// A "Properties70" block. Setting a property again replaces it.
class FbxProperties {
 public:
  void SetBool(std::string_view name, bool value) { Set(name, "bool", "", "", {int32_t(value)}); }
  void SetInt(std::string_view name, int value) { Set(name, "int", "Integer", "", {value}); }
  void SetEnum(std::string_view name, int value) { Set(name, "enum", "", "", {value}); }
  void SetDouble(std::string_view name, double value) { Set(name, "double", "Number", "", {value}); }
  void SetTime(std::string_view name, int64_t value) { Set(name, "KTime", "Time", "", {value}); }
  void SetText(std::string_view name, std::string text) { Set(name, "KString", "", "", {std::move(text)}); }
  void SetPath(std::string_view name, std::string path) { Set(name, "KString", "XRefUrl", "", {std::move(path)}); }
  void SetRgb(std::string_view name, const Vector& c) { Set(name, "ColorRGB", "Color", "", {c.x, c.y, c.z}); }
  /// These can be animated. Some properties, such as "FieldOfView" and "Lcl Rotation", are types of their own.
  void SetNumber(std::string_view name, double value, std::string_view type = "Number") {
    Set(name, type, "", "A", {value});
  }
  void SetTriple(std::string_view name, const Vector& v, std::string_view type) {
    Set(name, type, "", "A", {v.x, v.y, v.z});
  }
  void SetColor(std::string_view name, const Vector& color) { SetTriple(name, color, "Color"); }
  void Set(std::string_view name, std::string_view type, std::string_view label, std::string_view flags,
           std::vector<FbxValue> values);

  void MarkAnimated(std::string_view name);
  /// The value of a property that holds doubles.
  double Component(std::string_view name, int component) const;
  const FbxRecord& Record() const { return record_; }

 private:
  int Find(std::string_view name) const;

  FbxRecord record_{"Properties70", {}, {}};
};

struct FbxObject {
  int64_t id = 0;
  /// Such as "Model", "Model" and "Camera"; or "NodeAttribute", "NodeAttribute" and "Light".
  std::string recordName, objectClass, subclass;
  std::string name;
  FbxProperties properties;
  /// Its children are the object's records other than the properties.
  FbxRecord fields;
  /// Of a node; null under the root.
  FbxObject* parent = nullptr;
};

/// Linear keys of up to three channels that share their times.
struct FbxKeys {
  void Add(int64_t time, const Vector& value) { times.push_back(time), values.push_back(value); }

  std::vector<int64_t> times;
  std::vector<Vector> values;
};

/// Owns its objects, which stay where they are. All curves are on one layer of one animation stack.
class FbxDocument {
 public:
  FbxDocument(std::string_view name, std::string_view stackName, std::string_view layerName);

  FbxObject& NewObject(std::string_view recordName, std::string_view name, std::string_view subclass,
                       std::string_view objectClass = {});
  /// A node of the scene's hierarchy, which takes its kind from the attribute or geometry that it carries.
  FbxObject& NewNode(std::string_view name, const FbxObject& attribute, FbxObject* parent);
  /// `kind` is "Camera", "Light", "Null", "Marker", or a kind of bone.
  FbxObject& NewAttribute(std::string_view kind, std::string_view typeFlags = {});
  /// Makes `source` a member of `target` or, given a property, what drives that.
  void Connect(const FbxObject& source, const FbxObject& target, std::string_view property = {});

  /// Gives a property that is already set one curve for each letter of `channels`. Without any, the property is a
  /// single number and takes the keys' x.
  void Animate(FbxObject& object, std::string_view property, const FbxKeys& keys, std::string_view channels = "XYZ");
  /// The span from the first frame to the end frame in the mode; the rate is the shot's own, recorded as it is.
  void SetTimeSpan(const FbxTimeMode& mode, double frameRate, int firstFrame, int endFrame);

  /// Uses up the document.
  FbxRecord TakeRecords(int version, std::string_view creator);

  FbxProperties information, settings;

 private:
  FbxRecord HeaderRecord(int version, std::string_view creator) const;

  std::string name_;
  std::deque<FbxObject> objects_;
  FbxRecord connections_{"Connections", {}, {}};
  FbxObject* stack_;
  FbxObject* layer_;
};
