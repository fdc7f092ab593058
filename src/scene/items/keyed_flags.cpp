/*
 * Edits flags held as one word per frame: the flags in the low bits and, shifted by keyShift,
 * marks for those keyed there.
 */
#include "scene/items/keyed_flags.h"

#include <algorithm>

void KeyedFlagList::SetKey(int frame, int flags, int mask, int length) {
  mask &= allFlags;
  // Flags keyed here but outside the mask lose their key and fall back to the previous frame's
  // state, so they too must be carried on, each up to its next key.
  int carried = mask | Marks(frame);
  flags = (flags & mask) | (Flags(frame - 1) & ~mask);
  scene.Put(mask << keyShift | flags, list, frame);
  while (++frame < length && (carried &= ~Marks(frame)))
    scene.Put((Word(frame) & ~carried) | (flags & carried), list, frame);
}

void KeyedFlagList::Truncate(int frame, int mask, int length) {
  mask &= allFlags;
  const int held = Flags(frame - 1) & mask, end = std::max(length, scene.Count(list));
  for (frame = std::max(frame, 0); frame < end; ++frame) {
    const int word = held | (Word(frame) & ~(mask | mask << keyShift));
    if (word != Word(frame)) scene.Put(word, list, frame);
  }
}

int KeyedFlagList::Summary(int first, int last) const {
  int any = 0, all = allFlags;
  for (int frame = first; frame <= last; ++frame) {
    any |= Flags(frame);
    all &= Flags(frame);
  }
  // Here the high bits mark flags set on some frames but not all: flags 3 and 1 give 3, with 2
  // shifted up.
  return any | (any & ~all) << keyShift;
}
