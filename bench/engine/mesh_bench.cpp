/*
 * Times mesh import into a new scene: a written OBJ grid against the assimp command line, and a
 * text point cloud that must also stay within a memory limit. The files are written before the
 * clock starts, so only reading and building count.
 */
#include <fstream>

#include "bench/bench.h"
#include "core/os/process.h"
#include "engine/mesh/mesh_files.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"

namespace {

void Import(const std::string& path) {
  MrvI scene;
  NewScene(scene);
  scene.Begin();
  ImportMesh(scene, path, -1, true).value();
  scene.Accept("Mesh Import");
}

}  // namespace

MV_BENCH(mesh_obj) {
  constexpr int kSide = 708;
  const TempFolder folder;
  const std::string path = folder.File("grid.obj");
  std::ofstream file(path);
  for (int i = 0; i < kSide * kSide; ++i) file << "v " << i % kSide * 0.013 << ' ' << i / kSide * 0.017 << " 0.5\n";
  // OBJ counts vertices from 1. The last i, 500,555, reaches vertex i + 709 = 501,264, which is
  // the last one written; two faces for each i make 1,001,110 triangles.
  for (int i = 1; i < kSide * (kSide - 1); ++i) {
    file << "f " << i << ' ' << i + 1 << ' ' << i + kSide << "\nf " << i + 1 << ' ' << i + kSide + 1 << ' ' << i + kSide
         << '\n';
  }
  // Flushes the file before either program reads it.
  file.close();
  bench::AtMost("a million triangles, time against assimp info",
                bench::Seconds([&] { Import(path); }) / bench::Seconds([&] {
                  RunProgram({"assimp", "info", path, "-r"}).value();
                }),
                1);
}

MV_BENCH(mesh_lidar) {
  const TempFolder folder;
  std::ofstream file(folder.File("cloud.xyz"));
  for (int i = 0; i < 10'000'000; ++i) file << i % 997 << ".5 " << i % 991 << ".25 " << i % 83 << " 10 200 30\n";
  file.close();
  bench::Report("ten million points", bench::Seconds([&] { Import(folder.File("cloud.xyz")); }, 1), "s");
  bench::AtMost("peak memory, MB", bench::PeakMegabytes(), 1000);
}
