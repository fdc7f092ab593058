"""What Blender makes of an exported camera. Run inside Blender:

    blender -b --factory-startup [--python SCRIPT] --python camera_frames.py -- FILE KIND WIDTH HEIGHT OUT [FIT [PIXEL]]

KIND is "fbx" or "abc", imported into an empty scene by Blender's own importer, or "py" for a script that has already
run and built the scene. OUT gets a line a frame, over the scene's frame range and two frames either side: the frame,
the camera's place, its right, up and backward axes in the world (the columns of its world matrix), the horizontal
field of view in degrees that its view frame covers at WIDTH by HEIGHT, its focal length and its sensor width in
millimetres, then the view frame's aspect (its width over its height) and where the camera's axis meets the frame,
across and up, as fractions of the frame's half width and half height from its middle. A Blender built without
Alembic writes "no Alembic" instead. FIT, when given (and not "-"), is set as the camera's sensor fit once the file is
read, and PIXEL as the render's pixel aspect, as a user would set them.
"""
import math
import sys

import bpy

path, kind, width, height, out, *settings = sys.argv[sys.argv.index("--") + 1:]
fit = settings[0] if settings and settings[0] != "-" else None
pixel = float(settings[1]) if len(settings) > 1 else None
if kind != "py":
    bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
if kind == "fbx":
    bpy.ops.import_scene.fbx(filepath=path)
elif kind == "abc":
    if not bpy.app.build_options.alembic:
        open(out, "w").write("no Alembic\n")
        sys.exit(0)
    bpy.ops.wm.alembic_import(filepath=path, as_background_job=False)
scene.render.resolution_x, scene.render.resolution_y = int(width), int(height)
camera = scene.camera or next(item for item in scene.objects if item.type == 'CAMERA')
if fit:
    camera.data.sensor_fit = fit
if pixel:
    # Blender keeps each at 1 or more.
    scene.render.pixel_aspect_x, scene.render.pixel_aspect_y = (pixel, 1) if pixel >= 1 else (1, 1 / pixel)
with open(out, "w") as lines:
    for frame in range(scene.frame_start - 2, scene.frame_end + 3):
        scene.frame_set(frame)
        m = camera.matrix_world
        corners = camera.data.view_frame(scene=scene)
        left, right = min(c.x for c in corners), max(c.x for c in corners)
        bottom, top = min(c.y for c in corners), max(c.y for c in corners)
        fov = math.degrees(2 * math.atan((right - left) / 2 / -corners[0].z))
        axes = [m.col[i].to_3d().normalized() for i in range(3)]
        values = [m.translation.x, m.translation.y, m.translation.z] + [v for a in axes for v in a]
        axis = [-(right + left) / (right - left), -(top + bottom) / (top - bottom)]
        values += [fov, camera.data.lens, camera.data.sensor_width, (right - left) / (top - bottom)] + axis
        lines.write("%d %s\n" % (frame, " ".join("%.9f" % v for v in values)))
