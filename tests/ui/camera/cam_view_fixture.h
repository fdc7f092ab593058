/*
 * Writes a twelve-frame synthetic sequence into the test's folder, opens it and hands back the
 * first listed camera view, its mapping updated.
 */
#pragma once

#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/camera/cam_view.h"
#include "ui/window/main_window.h"

/// A small shot open in the camera layout, painted without OpenGL unless asked.
class CamViewFixture : public AppTest {
 protected:
  CamView& OpenView(bool openGL = false) {
    synth::ShotOptions options;
    options.width = 320;
    options.height = 180;
    options.frames = 12;
    const synth::Shot shot(options);
    EXPECT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(folder.Path())));
    // Set ahead of ConfigureUI, which makes the main area's camera view anew.
    scene().openGLCameraView = openGL;
    ConfigureUI(scene());
    drive::Settle();
    // The reference holds only until the views are remade, as by another ConfigureUI.
    CamView& view = *FindCamViews(scene()).front();
    view.UpdateMapping();
    return view;
  }
};
