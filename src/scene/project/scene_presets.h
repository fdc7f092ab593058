#pragma once

// The "Scene" source of the preset store, which travels in the project as a preset document.

#include <string>
#include <string_view>

class MrvI;

/// While one lives, the store reads and writes its Scene source in this scene. The application keeps one for the open
/// scene; the functions below bind theirs for as long as they need.
class ScenePresetBinding {
 public:
  explicit ScenePresetBinding(MrvI& scene);
  ScenePresetBinding(const ScenePresetBinding&) = delete;
  ~ScenePresetBinding();

 private:
  MrvI* previous_;
};

/// Gives the Scene source the user's defaults, and writes them into the new scene.
void ResetScenePresets(MrvI& scene);
/// Fills the Scene source from a project that was just read.
void LoadScenePresets(MrvI& scene);
/// Writes it into the scene, inside the open transaction if there is one.
void SaveScenePresets(MrvI& scene);

/// A text value of the current project, such as "Project Name"; empty when there is none.
std::string ProjectValue(std::string_view name);
