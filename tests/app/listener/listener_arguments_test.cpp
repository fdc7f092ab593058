// Words given values that the program must not take as they come: frames past the shot, faces past the mesh.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "app/listener/listener_client.h"
#include "core/base/files.h"
#include "listener_fixture.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "script/objects/mesh_things.h"
#include "script/objects/scene_interp.h"

namespace {

TEST_F(ListenerTest, ThePlaybackRangeStaysWithinTheShot) {
  SetShotLength(50);
  struct Case {
    const char* words;
    const char* range;
  };
  for (const Case& c : {
           Case{"-2147483648 SETANIMSTART1 2147483647 SETANIMEND1", "0 49 "},
           Case{"10 SETANIMSTART1 40 SETANIMEND1", "10 40 "},
           Case{"45 SETANIMSTART1", "45 45 "},  // a start past the end takes the end along
           Case{"5 SETANIMEND1", "5 5 "},       // and an end before the start the start
           Case{"2147483647 SETANIMSTART1 -2147483648 SETANIMEND1", "0 0 "},
       }) {
    AsClient([&] {
      Client client;
      EXPECT_EQ(client.Ask(std::string(c.words) + " ANIMSTART ANIMEND"), c.range) << c.words;
    });
    EXPECT_LE(UiState(scene()).playStart, UiState(scene()).playEnd) << c.words;
    Redraw(mainWindow());  // the time bar draws the marks of the range
  }
}

// A face is checked the same on the port and in a script: its corners are vertices of the mesh.
TEST_F(ListenerTest, AFaceOutsideItsMeshIsRefusedAndNotStored) {
  const std::string obj = folder.File("tri.obj");
  ASSERT_TRUE(WriteWholeFile(obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("\"" + obj + "\" -1 READOBJ2"), "0 ");
    const std::string refused = "RAISE \"Run-time error, vertex index out of range\" ";
    for (const char* face : {"1 2 9 7", "0 2 3 7", "1 -5 3 7", "1 2 2147483647 7"}) {
      EXPECT_EQ(client.Ask(std::string(face) + R"( "FACE" 2 1 "face" 0 "MESH" SETTSLMESHATTRvar)"), refused) << face;
      EXPECT_EQ(client.Ask(std::string(face) + R"( "FACE" 3 2 "face" 0 "MESH" SETTSLMESHATTRvar)"), refused) << face;
    }
    // Nothing was stored: the face is as read, and no second one was added.
    EXPECT_EQ(client.Ask(R"(2 1 "face" 0 "MESH" GETTSLMESHATTRvar)"), R"("FACE" 1 2 3 7 )");
    EXPECT_TRUE(
        client.Ask(R"(3 2 "face" 0 "MESH" GETTSLMESHATTRvar)").starts_with("RAISE \"Run-time error, Vertex range"));
    EXPECT_EQ(
        client.Ask(R"(3 2 1 3 "FACE" 2 1 "face" 0 "MESH" SETTSLMESHATTRvar 2 1 "face" 0 "MESH" GETTSLMESHATTRvar)"),
        R"("FACE" 3 2 1 3 )");
  });
}

// A face given as FACE is made for the script operation a command calls; as a result it has no type word.
TEST_F(ListenerTest, AConstantFaceIsNoTypedReply) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  {
    ListenerClient client(sockets[0], "pin");
    SceneInterp interp(&scene());
    client.ReplyValue(new MrvMeshConstantFaceThing(interp, 1, 2, 3, 7), false);
    client.EndReply();
  }
  char reply[64] = {};
  const long received = ReceiveBytes(sockets[1], reply, sizeof reply - 1);
  EXPECT_EQ(std::string(reply, size_t(std::max(received, 0L))), "RAISE \"BADTYPE\" \r\n");
  CloseSocket(sockets[0]);
  CloseSocket(sockets[1]);
}

}  // namespace
