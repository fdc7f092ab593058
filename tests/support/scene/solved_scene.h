#pragma once

class MrvI;

struct SolvedSceneOptions {
  int firstFrame = 0, frames = 30;
  int trackers = 20;
  double rate = 24;
  bool zoom = false;
  /// Adds object 1, which tumbles in front of the camera with trackers of its own.
  bool movingObject = false;
};

/// Turns a new scene into one that looks solved, in the open transaction: camera 0 circles the origin by more than half
/// a turn, and each tracker lies exactly where its point is seen. There is no footage.
void MakeSolvedScene(MrvI& scene, const SolvedSceneOptions& options = {});
