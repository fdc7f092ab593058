// One artist's session with the footage, preprocessor, mesh and interchange features together, in the real windows: a
// rendered shot is opened; the image preprocessor blurs it, gets a check line drawn in its preview and a colour
// curve point dragged in its Rivada editor; a box is imported from a PLY file and a ground plane from a USD stage by a
// script; the box's motion is written as a USD point cache, which an independent reader reads, and the scene as an
// Alembic archive through the shipped exporter; distortion maps are written for the compositor; the project is saved,
// the program quits, and the project named on its command line comes back as it was left, with the preprocessor
// showing the same check line in the camera view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/color/shot_color.h"
#include "engine/formats/image_file.h"
#include "engine/frames/shot_cache.h"
#include "engine/interchange/alembic/archive_reader.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/project/project.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/independent_usd_reader.h"
#include "support/core/test_folders.h"
#include "ui/camera/cam_view.h"
#include "ui/preprocess/prep_fixture.h"
#include "ui/preprocess/rivada.h"
#include "ui/window/action_ids.h"

namespace {

/// A box 1 wide, 2 deep and 3 tall in the file's Y-up axes, its six sides as quads.
constexpr const char* kBoxPly = R"(ply
format ascii 1.0
element vertex 8
property float x
property float y
property float z
element face 6
property list uchar int vertex_indices
end_header
0 0 0
1 0 0
1 2 0
0 2 0
0 0 3
1 0 3
1 2 3
0 2 3
4 0 3 2 1
4 4 5 6 7
4 0 1 5 4
4 1 2 6 5
4 2 3 7 6
4 3 0 4 7
)";

/// A ground plane 4 by 2 in a Y-up stage: it lies in the stage's XZ plane, towards -Z.
constexpr const char* kGroundStage = R"(#usda 1.0
(
    upAxis = "Y"
    metersPerUnit = 1
)
def Mesh "ground"
{
    point3f[] points = [(0, 0, 0), (4, 0, 0), (4, 0, -2), (0, 0, -2)]
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3]
}
)";

class FootageSession : public PrepFixture {
 protected:
  /// Runs a script file as File > Run Script does, one undo step named after it.
  bool RunScript(const std::string& name, const std::string& script) {
    return RunScriptFile(scene(), folder.Write(name, script));
  }

  /// Each axis's least and greatest vertex coordinate.
  static std::pair<Vector, Vector> Bounds(const MeshGeometry& geometry) {
    Vector low = geometry.vertices.front(), high = low;
    for (const Vector& v : geometry.vertices) {
      low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
      high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
    return {low, high};
  }

  /// The mesh with that name, or -1.
  int MeshNamed(const std::string& name) const {
    for (int mesh = 0; mesh < scene().Count(MESH); ++mesh)
      if (scene().GetS(MESH, mesh, MESH_NAME) == name) return mesh;
    return -1;
  }

  /// What the session must find again after the program starts anew.
  struct Kept {
    double blur = 0;
    size_t curvePoints = 0;
    std::vector<MvPoint> checkline;
    size_t boxVertices = 0, groundVertices = 0;
  };
  Kept Snapshot() {
    Kept kept;
    kept.blur = scene().Track(SHOT, 0, SHOT_PREBLUR).Get(0);
    kept.curvePoints = GetCurvePoints(scene(), 0, 0, 0).size();
    const int camera = scene().GetShotCamera(0);
    for (int end = 0; end < scene().CountOrZero(OBJECT, camera, OBJ_CKLINE); ++end)
      kept.checkline.push_back(scene().Get<MvPoint>(OBJECT, camera, OBJ_CKLINE, end));
    if (const int box = MeshNamed("box"); box >= 0) kept.boxVertices = GetMeshGeometry(scene(), box).vertices.size();
    if (const int ground = MeshNamed("ground_ground"); ground >= 0)
      kept.groundVertices = GetMeshGeometry(scene(), ground).vertices.size();
    return kept;
  }
};

TEST_F(FootageSession, ShotPreprocessorMeshesAndUsdSurviveASaveAndAFreshStart) {
  // The footage: the rendered frames are there in their size.
  ASSERT_EQ(scene().GetShotEnd(0) - scene().GetShotStart(0) + 1, 3);
  const ImgPtr first = GetShotCache(scene(), 0).GetImage(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Width(), 96);
  EXPECT_EQ(first->Height(), 54);

  // The preprocessor: a blur, a check line across the preview and a point on the luma curve, kept by OK as one step.
  const size_t curveBefore = GetCurvePoints(scene(), 0, 0, 0).size();
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabFiltering);
    Enter(prep.page, IDC_PREP_BLURSPN, 2);
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    const POINT middle = drive::CenterOf(prep.view->window);
    drive::Drag(prep.view->window, {middle.x - 50, middle.y + 20}, {middle.x + 50, middle.y - 20});
    drive::Click(GetDlgItem(prep.controls, IDC_PREP_ADDCKL));
    if (!prep.rivada) prep.ShowRivada(1);
    drive::Settle();
    ASSERT_TRUE(prep.editor);
    Rivada& editor = *prep.editor;
    const auto at = [&](double input, double output) {
      return POINT{int(std::lround(editor.CurveToScreenX(input))), int(std::lround(editor.Y(output)))};
    };
    drive::Drag(editor.window, at(0.3, 0.3), at(0.3, 0.45));
    drive::Settle();
  });
  EXPECT_EQ(UndoName(), "Image Preprocessor");
  const Kept preprocessed = Snapshot();
  EXPECT_EQ(preprocessed.blur, 2);
  EXPECT_EQ(preprocessed.curvePoints, curveBefore + 1);
  ASSERT_EQ(preprocessed.checkline.size(), 2u);
  // Dragged from lower left to upper right of the preview, the line rises from its start to its end in the image.
  EXPECT_LT(preprocessed.checkline[0].x, preprocessed.checkline[1].x);

  // The box from its PLY file, turned to our Z-up axes: (x, y, z) of the file becomes (x, z, -y).
  const std::string boxFile = folder.Write("box.ply", kBoxPly);
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::ChooseFile(boxFile); });
  Send(IDM_IMP_MESH);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(UndoName(), "Mesh Import");
  const int box = MeshNamed("box");
  ASSERT_GE(box, 0);
  const MeshGeometry boxGeometry = GetMeshGeometry(scene(), box);
  EXPECT_EQ(boxGeometry.vertices.size(), 8u);
  EXPECT_EQ(boxGeometry.faces.size(), 12u);
  const auto [low, high] = Bounds(boxGeometry);
  EXPECT_EQ(low, (Vector{0, 0, -2}));
  EXPECT_EQ(high, (Vector{1, 3, 0}));

  // The ground from a USD stage, imported by a script: the stage's XZ plane becomes our XY plane.
  const std::string stage = folder.Write("ground.usda", kGroundStage);
  EXPECT_TRUE(RunScript("import_ground.tsl", "Scene.ImportUSD(\"" + stage + "\", \"$15;w\")"));
  const int ground = MeshNamed("ground_ground");
  ASSERT_GE(ground, 0) << "meshes: " << scene().Count(MESH);
  const auto [groundLow, groundHigh] = Bounds(GetMeshGeometry(scene(), ground));
  EXPECT_NEAR(groundHigh.x - groundLow.x, 4, 1e-6);
  EXPECT_NEAR(groundHigh.y - groundLow.y, 2, 1e-6);
  EXPECT_NEAR(groundHigh.z - groundLow.z, 0, 1e-6);

  // The box's motion as a point cache, which the independent reader reads with a sample on each frame.
  const std::string cache = folder.File("box_cache.usda");
  EXPECT_TRUE(RunScript("box_cache.tsl",
                        StringPrintf("Mesh[%d].WriteUSDCache(\"%s\", \"box\", \"Mesh\", 0, 2, 0, 24, 0.01, 0, Cam[1])",
                                     box + 1, cache.c_str())));
  const IndependentUsdReader reader;
  ASSERT_TRUE(reader.Available()) << reader.Missing();
  std::string error;
  const std::optional<std::string> printed = reader.Print(cache, &error);
  ASSERT_TRUE(printed) << error;
  EXPECT_NE(printed->find("def Mesh \"box\""), std::string::npos) << *printed;
  for (const char* sample : {"0: [", "1: [", "2: ["})
    EXPECT_NE(printed->find(sample), std::string::npos) << sample << " in " << *printed;

  // The scene through the shipped Alembic exporter, with its settings as they stand: an Ogawa archive.
  const std::vector<std::string> folders = ExtraScriptFolders();
  ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
  ReloadScriptLists(scene());
  const int alembic = FindScriptByTitle(Scripts().exporters, "Alembic");
  ExtraScriptFolders() = folders;
  ASSERT_GE(alembic, 0);
  const std::string archive = folder.File("session.abc");
  std::string result;
  EXPECT_TRUE(RunExporter(scene(), {.exporter = alembic, .outputFile = archive}, {.result = &result, .noDialogs = 1}))
      << result;
  EXPECT_TRUE(ReadWholeFile(archive).value_or("").starts_with("Ogawa"));
  abc::IArchive written;
  ASSERT_TRUE(written.Open(archive)) << written.Error();
  const std::string camera = scene().GetObjName(0);
  ASSERT_NE(written.Top().Child(camera), nullptr);
  // The camera is not solved, so it stands still: its transform has a sample.
  EXPECT_GE(written.Top().Child(camera)->properties.Find(".xform")->Find(".vals")->samples, 1u);

  // Distortion maps for the compositor through Shot > Write Distortion Maps: the undistortion map and its redistortion
  // twin. Nothing bends this shot's images, so each pixel points at its own centre: R = (x + 0.5) / W and
  // G = 1 - (y + 0.5) / H, in 16 bits.
  const std::string maps = folder.File("lens.png");
  bool named = false;
  drive::WhenModal([&] { named = drive::ChooseFile(maps); });
  Send(IDM_SHOT_WRDISUVMAP);
  ASSERT_TRUE(named);
  EXPECT_EQ(UndoName(), "Set UVMap file name");
  for (const std::string& map : {maps, folder.File("lensRedistort.png")}) {
    const ImgPtr read = ReadImageFile(map, {.depth = kDepthOfSource});
    ASSERT_TRUE(read) << map;
    ASSERT_EQ(read->Width(), 96);
    uint16_t pixel[4];
    read->GetRow16(10, 5, 1, pixel);
    EXPECT_EQ(pixel[0], std::lround(10.5 / 96 * 65535)) << map;
    EXPECT_EQ(pixel[1], std::lround((1 - 5.5 / 54) * 65535)) << map;
    EXPECT_EQ(pixel[2], 0) << map;
  }

  // Saved, quit, and opened from the command line of a fresh start.
  const Kept before = Snapshot();
  scene().save_file = folder.File("session.mvi");
  ASSERT_TRUE(SaveProject(scene()));
  Restart({folder.File("session.mvi")});
  ASSERT_EQ(scene().save_file, folder.File("session.mvi"));
  const Kept after = Snapshot();
  EXPECT_EQ(after.blur, before.blur);
  EXPECT_EQ(after.curvePoints, before.curvePoints);
  EXPECT_EQ(after.checkline, before.checkline);
  EXPECT_EQ(after.boxVertices, 8u);
  EXPECT_EQ(after.groundVertices, 4u);
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_UVMAP_FILE), maps);

  // The preprocessor opens on the reopened shot with the same line, and the camera view shows it while it is open.
  Send(IDK_LAYOUT_CAMERA);
  RunPreprocessor([&](PrepUI& prep) {
    EXPECT_EQ(prep.view->enable, false);
    ASSERT_EQ(PrepCheckLines().lines.size(), 1u);
    const std::optional<std::vector<CheckLine>> shown = CheckLinesBeingEdited(scene(), scene().GetShotCamera(0));
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_NEAR((*shown)[0].start.x, before.checkline[0].x, 1e-5);
    EXPECT_NEAR((*shown)[0].end.y, before.checkline[1].y, 1e-5);
  });
}

}  // namespace
