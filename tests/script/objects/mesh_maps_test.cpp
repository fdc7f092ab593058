#include <gtest/gtest.h>

#include "scene/items/attributes/mesh.h"
#include "script/objects/scene_interp.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

// Vertices 1 and 3 share a position; in the order of z, then y, then x the positions are those of 4, 2 and 1.
constexpr char kMake[] =
    "axisMode = 0 m = new Mesh m.SetVtx(1, Vector(0, 0, 1)) m.SetVtx(2, Vector(5, 0, 0)) m.SetVtx(3, Vector(0, 0, 1))"
    " m.SetVtx(4, Vector(1, 0, 0)) ";
constexpr char kShow[] = "function Show(l) for (x in l) x; end \" \"; end ";

class MeshMapsTest : public SceneTest {
 protected:
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, std::string(kShow) + script);
  }
  void PutOriginalVertices(std::initializer_list<int> numbers) {
    int vertex = 0;
    for (const int number : numbers) scene.Put(number, MESH, 0, MESH_ORIG_VTX, vertex++);
  }
};

TEST_F(MeshMapsTest, DistinctPositionsAndTheirLoops) {
  Run(kMake);
  EXPECT_EQ(Run("m = Mesh[1] Show(m.ToUniqueVertexMap()) Show(m.FromUniqueVertexMap()) Show(m.RepeatedVertexLoops())"
                " typeof(m.ToUniqueNormalMap()); typeof(m.FromUniqueTextureMap())"),
            "3231 423 3010 nullnull");
  // A move is seen once the maps are rebuilt.
  EXPECT_EQ(Run("m = Mesh[1] m.SetVtx(3, Vector(9, 9, 9)) m.UpdateVertexMaps() Show(m.ToUniqueVertexMap())"
                " Show(m.RepeatedVertexLoops())"),
            "3241 0000 ");
}

TEST_F(MeshMapsTest, OriginalNumbersReadAndWrite) {
  Run(kMake);
  PutOriginalVertices({0, 0, 2});  // one short: not present
  EXPECT_EQ(Run("m = Mesh[1] m.OriginalVertex(1); m.SetOriginalVertex(1, 5) typeof(m.ToOriginalVertexMap())"),
            "-1null");
  PutOriginalVertices({0, 0, 2, 0});
  const struct {
    const char* script;
    const char* output;
  } cases[] = {
      {"Show(m.ToOriginalVertexMap()) Show(m.FromOriginalVertexMap())", "1131 403 "},
      {"m.SetOriginalVertex(2, 6.6) m.OriginalVertex(2); m.OriginalVertex(5); m.OriginalVertex(0); "
       "Show(m.FromOriginalVertexMap())",
       "7-1-14030002 "},
      {"m.OriginalNormal(1); typeof(m.FromOriginalNormalMap())", "-1null"},
      {"m.ClearOriginalVertexNumbers() m.OriginalVertex(1); typeof(m.FromOriginalVertexMap())", "-1null"},
      {"m.OriginalVertex()", "Call, but not a function, or no member functions"},
  };
  for (const auto& c : cases) {
    PutOriginalVertices({0, 0, 2, 0});
    const std::string output = Run(std::string("m = Mesh[1] ") + c.script);
    EXPECT_NE(output.find(c.output), std::string::npos) << c.script << " gave " << output;
  }
}

}  // namespace
