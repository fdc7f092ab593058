#pragma once

/// What a Thing names, and the values of SCENE_SELECTEDKIND. These are not scene classes.
enum ThingKind : int {
  THING_SPLINES_ROW = -2,   ///< The hierarchy's group rows of an object.
  THING_TRACKERS_ROW = -1,  ///< In SCENE_SELECTEDKIND, no selection.
  THING_TRACKER = 1,
  THING_SEED = 2,
  THING_EXTRA = 3,
  THING_MESH = 4,
  THING_CAMERA = 6,
  THING_OBJECT = 7,
  THING_LIGHT = 8,
  THING_FLEX = 9,
  THING_CURVE = 10,
  THING_CHECKLINE = 11,
  THING_SPLINE = 12,
  THING_CONSTRAINT = 13,
  THING_MULTI_MESH = 14,
};

/// The index of a light, flex or curve holds the item and one of its parts; part -1 is the whole item.
constexpr int PackThingIndex(int item, int part = -1) { return item << 16 | (part & 0xFFFF); }
constexpr int PackedItem(int index) { return index >> 16; }
constexpr int PackedPart(int index) { return static_cast<short>(index); }

/// A checkline's index holds its object, its line, and part 0 (start), 1 (end) or -1 (the whole line).
constexpr int PackChecklineIndex(int object, int line, int part = -1) { return object << 18 | line << 2 | (part + 1); }
constexpr int ChecklineObject(int index) { return static_cast<int>(static_cast<unsigned>(index) >> 18); }
constexpr int ChecklineLine(int index) { return index >> 2 & 0xFFFF; }
constexpr int ChecklinePart(int index) { return (index & 3) - 1; }

/// The scene class whose items a kind names, or -1.
int SceneClassOfThing(int kind);
