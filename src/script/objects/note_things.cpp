/*
 * Gives scripts the scene's notes as objects whose members read and write rows of the NOTE table.
 * The list counts the rows, finds one by name or adds one, and answers with a MrvNoteThing that
 * holds the row's index, so later accesses go back to the scene. An attribute name is tried
 * against the computed members first, then the user's attributes, then the table of stored values.
 * Marking a note for deletion just puts its index into a set kept by the interpreter.
 */
#include "script/objects/note_things.h"

#include <cmath>

#include "scene/items/attributes/note.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/shot_things.h"

namespace {

const KeyedAttribute kStoredValues[] = {
    {"color", 0, NOTE_COLOR},      {"endFrame", 0, NOTE_END},
    {"location", 0, NOTE_POS},     {"number", 0, NOTE_NUMBER},
    {"shotID", 0, NOTE_SHOT},      {"show", 0, NOTE_SHOW},
    {"startFrame", 0, NOTE_START}, {"stationary", 0, NOTE_STATIONARY},
    {"text", 0, NOTE_TEXT},        {"uniqueID", KA_READONLY, NOTE_RUID},
};

std::string NameOf(const MrvI& scene, int note) {
  return "Note" + std::to_string(Db(scene).Get<int>(NOTE, note, NOTE_NUMBER));
}

int Channel(std::string_view name) { return name == "red" ? 0 : name == "green" ? 1 : name == "blue" ? 2 : -1; }

}  // namespace

int MrvNoteListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? Db(*scene).CountOrZero(NOTE) : 0;
}

// Names are built from the stored number, not the row index, so the rows are scanned in order and
// the first match wins. Empty rows are skipped before their number is read.
TslPtr MrvNoteListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  for (int note = 0; scene && note < Db(*scene).CountOrZero(NOTE); ++note) {
    if (Db(*scene).Has(NOTE, note) && NameOf(*scene, note) == key) return new MrvNoteThing(interp, note, atLine);
  }
  return nullptr;
}

TslPtr MrvNoteListThing::NewElement() {
  MrvI* scene = Scene();
  return scene ? new MrvNoteThing(interp, Notes(*scene).AddNote(), line) : nullptr;
}

TslPtr MrvNoteListThing::FunEval(std::string_view name, const TslCall& call) {
  TslPtr result;
  if (UserAttributeCall(name, NOTE, NOTE_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

TslPtr MrvNoteThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(NOTE)) return nullptr;
  MrvI& scene = *interp.scene;
  const TslCall reply{interp, {}, atLine};
  if (name == "nm") return reply.Result(NameOf(scene, first));
  if (name == "shot") {
    const int shot = Notes(scene).FindShotOfNote(first);
    return shot < 0 ? nullptr : new MrvShotThing(interp, shot, atLine);
  }
  // Red is the lowest byte: a color of 0x8040FF gives red 1.0, green 64/255 = 0.251 and blue
  // 128/255 = 0.502.
  if (const int channel = Channel(name); channel >= 0)
    return reply.Result((Db(scene).Get<int>(NOTE, first, NOTE_COLOR) >> (8 * channel) & 0xFF) / 255.0);
  if (name == "indexInNote") return reply.Result(first + 1);
  if (name == "willDelete") return reply.Result(IsMarkedForDelete());
  if (TslPtr own = GetUserAttribute(interp, NOTE, first, NOTE_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, NOTE, first);
}

bool MrvNoteThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // A write to a note that is gone counts as handled, so the name goes no further.
  if (!Live(NOTE)) return true;
  MrvI& scene = *interp.scene;
  if (name == "shot") {
    const MrvShotThing* shot = value.As<MrvShotThing>();
    // The note keeps the shot's unique id, not its index; a value that is no shot stores 0.
    Db(scene).Put(shot ? Shots(scene).GetShotUniqueId(shot->first) : Ruid(0), NOTE, first, NOTE_SHOT);
    return true;
  }
  if (const int channel = Channel(name); channel >= 0) {
    const std::optional<double> level = NumberOf(value);
    if (!level) return false;
    const int byte = ChannelByte(*level);
    // Clears this channel's byte and whatever lies above the low 24 bits. Setting green to byte
    // 0x80 in 0x123456 leaves 0x120056 here and stores 0x128056.
    const int color = Db(scene).Get<int>(NOTE, first, NOTE_COLOR) & 0xFFFFFF & ~(0xFF << (8 * channel));
    Db(scene).Put(color | byte << (8 * channel), NOTE, first, NOTE_COLOR);
    return true;
  }
  if (SetUserAttribute(interp, NOTE, first, NOTE_UATTR, name, value)) return true;
  return SetKeyedAttribute(interp, value, name, kStoredValues, NOTE, first);
}

bool MrvNoteThing::MarkForDelete() {
  if (!Live(NOTE)) return false;
  interp.DeferredDeletes(TslDeleteKind::Note).insert(first);
  return true;
}

bool MrvNoteThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Note).contains(first); }
