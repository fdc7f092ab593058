"""What Blender makes of an exported camera. Run inside Blender:

    blender -b --factory-startup [--python SCRIPT] --python camera_frames.py -- FILE KIND WIDTH HEIGHT OUT [FIT]

KIND is "fbx" or "abc", imported into an empty scene by Blender's own importer, or "py" for a script that has already
run and built the scene. OUT gets a line a frame, over the scene's frame range and two frames either side: the frame,
the camera's place, its right, up and backward axes in the world (the columns of its world matrix), the horizontal
field of view in degrees that its view frame covers at WIDTH by HEIGHT, its focal length and its sensor width in
millimetres. A Blender built without Alembic writes "no Alembic" instead. FIT, when given, is set as the camera's
sensor fit once the file is read, as a user would set it.
"""
import math
import sys

import bpy

path, kind, width, height, out, *fit = sys.argv[sys.argv.index("--") + 1:]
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
    camera.data.sensor_fit = fit[0]
with open(out, "w") as lines:
    for frame in range(scene.frame_start - 2, scene.frame_end + 3):
        scene.frame_set(frame)
        m = camera.matrix_world
        corners = camera.data.view_frame(scene=scene)
        half = (max(c.x for c in corners) - min(c.x for c in corners)) / 2
        fov = math.degrees(2 * math.atan(half / -corners[0].z))
        axes = [m.col[i].to_3d().normalized() for i in range(3)]
        values = [m.translation.x, m.translation.y, m.translation.z] + [v for a in axes for v in a]
        lines.write("%d %s %.9f %.9f %.9f\n" % (frame, " ".join("%.9f" % v for v in values), fov, camera.data.lens,
                                                  camera.data.sensor_width))
