#pragma once

// Text files of named 3-D points, in the scene's axis setting. Both imports run in the caller's transaction, skip
// lines that they can't read, and do nothing with a file that can't be opened.

#include <functional>
#include <string>

class MrvI;

/// Adds an extra point for each line.
void ImportExtraPoints(MrvI& scene, const std::string& path);

/// Seeds and selects the tracker that each line names. One that doesn't exist is made on the active object, and
/// handed to `setUpNewTracker` to be given the tracker panel's settings and run at the current frame.
void ImportTrackerLocations(MrvI& scene, const std::string& path,
                            const std::function<void(int tracker)>& setUpNewTracker = {});
