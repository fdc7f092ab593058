/*
 * Fills in what an item lacks: values, empty texts, tables, ids and key tracks are written only
 * where Needs reports the attribute absent, so stored data stays and each write counts as a
 * change.
 */
#include "scene/project/attribute_filler.h"

#include "core/base/unique_id.h"

void NewKeyedTrack(Scene& scene, const Address& at, const GenKey& defaultKey, GenKey key) {
  scene.NewList(defaultKey, at);
  // The defaults carry frame -1; the list's default element keeps it, while the stored key must
  // start at 0.
  key.frame = 0;
  scene.Put(key, at, 0);
}

void AttributeFiller::Text(int attribute, std::string_view text) {
  if (Needs(attribute)) scene_.PutS(text, item_, attribute);
}

void AttributeFiller::EmptyTexts(std::initializer_list<int> attributes) {
  for (const int attribute : attributes) Text(attribute, "");
}

void AttributeFiller::Tables(std::initializer_list<int> attributes) {
  for (const int attribute : attributes) {
    if (Needs(attribute)) scene_.NewNodeTab(item_, attribute);
  }
}

void AttributeFiller::FreshId(int attribute) {
  if (Needs(attribute)) scene_.Put(NewUniqueId(), item_, attribute);
}

void AttributeFiller::KeyedTrack(int attribute, const GenKey& defaultKey) {
  KeyedTrack(attribute, defaultKey, defaultKey.value[0]);
}

void AttributeFiller::KeyedTrack(int attribute, const GenKey& defaultKey, double value) {
  GenKey key = defaultKey;
  key.value[0] = value;
  if (Needs(attribute)) NewKeyedTrack(scene_, {item_, attribute}, defaultKey, key);
}
