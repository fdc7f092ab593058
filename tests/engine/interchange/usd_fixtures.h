// Hand-written USD stages that the USD tests share; each also has a binary twin written by the test crate writer.
#pragma once

// Holds four complete stages as raw text, which tests parse directly, write to a temporary folder
// for import, or turn into binary crates. Each opens with its #usda header, because a text without
// one is refused. Tests look prims up by name and path and compare worked values, so an edit here
// reaches their expectations: the rig's focal lengths, 35 at frame 1 and 70 at frame 3, blend to
// 52.5 at frame 2, where half the 36 wide aperture gives a view angle of 2 atan(18 / 52.5). The
// rig is also cut at 400 bytes as a broken file, so that cut must leave a block open.
inline constexpr const char* kUsdRigStage = R"(#usda 1.0
(
    doc = "a rig, a camera on it, a plate and a cloud"
    metersPerUnit = 0.01
    upAxis = "Y"
    startTimeCode = 1
    endTimeCode = 3
    timeCodesPerSecond = 24
    framesPerSecond = 24
    customLayerData = { string writer = "hand"; double version = 2 }
)

def Xform "World"
{
    def Xform "cam_rig"
    {
        double3 xformOp:translate.timeSamples = { 1: (1, 2, 3), 2: (2, 2, 3), 3: (3, 2, 3), }
        uniform token[] xformOpOrder = ["xformOp:translate"]

        def Camera "cam"
        {
            float focalLength.timeSamples = { 1: 35, 3: 70 }
            float horizontalAperture = 36
            float verticalAperture = 24
            float2 clippingRange = (0.1, 100000)
            float3 xformOp:rotateXYZ = (0, 90, 0)  # looks along -x
            uniform token[] xformOpOrder = ["xformOp:rotateXYZ"]
        }
    }
    def Mesh "plate" (prepend apiSchemas = ["MaterialBindingAPI"])
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)]
        normal3f[] normals = [(0, 0, 1)] (interpolation = "uniform")
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (
            interpolation = "faceVarying"
        )
        uniform token subdivisionScheme = "none"
        rel material:binding = </World/Looks/Mat>
        double3 xformOp:translate = (0, 0, -5)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def Points "cloud"
    {
        point3f[] points = [(1, 0, 0), (0, 1, 0)]
    }
    def Scope "Looks"
    {
        def Material "Mat"
        {
            token outputs:surface.connect = </World/Looks/Mat/PBR.outputs:surface>
        }
    }
    def Xform "hidden" (active = false)
    {
    }
}
)";

/// A three-joint skeleton whose hips slide and whose spine bends over frames 1 to 4; the head keeps its rest pose.
/// The mesh's points are in the skeleton's space, two influences a point.
inline constexpr const char* kUsdSkinStage = R"(#usda 1.0
(
    defaultPrim = "Model"
    metersPerUnit = 1
    upAxis = "Y"
    startTimeCode = 1
    endTimeCode = 4
    timeCodesPerSecond = 24
    framesPerSecond = 24
)

def SkelRoot "Model" (prepend apiSchemas = ["SkelBindingAPI"])
{
    rel skel:skeleton = </Model/Skel>

    def Skeleton "Skel"
    {
        uniform token[] joints = ["Hips", "Hips/Spine", "Hips/Spine/Head"]
        uniform matrix4d[] bindTransforms = [((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,2,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,3,0,1))]
        uniform matrix4d[] restTransforms = [((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1))]
        rel skel:animationSource = </Model/Skel/Anim>

        def SkelAnimation "Anim"
        {
            uniform token[] joints = ["Hips", "Hips/Spine"]
            float3[] translations.timeSamples = {
                1: [(0, 1, 0), (0, 1, 0)],
                2: [(0.5, 1, 0), (0, 1, 0)],
                3: [(1, 1.25, 0), (0, 1, 0)],
                4: [(1.5, 1, -0.5), (0, 1, 0)],
            }
            quatf[] rotations.timeSamples = {
                1: [(1, 0, 0, 0), (1, 0, 0, 0)],
                2: [(1, 0, 0, 0), (0.9961947, 0, 0, 0.0871557)],
                3: [(0.9914449, 0, 0.1305262, 0), (0.9659258, 0, 0, 0.2588190)],
                4: [(0.9659258, 0.2588190, 0, 0), (0.8660254, 0, 0.5, 0)],
            }
            half3[] scales = [(1, 1, 1), (1, 1, 1)]
        }
    }

    def Mesh "Body"
    {
        int[] faceVertexCounts = [4, 4, 4]
        int[] faceVertexIndices = [0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6]
        point3f[] points = [(-0.5, 0.5, 0), (0.5, 0.5, 0), (-0.5, 1.5, 0), (0.5, 1.5, 0), (-0.5, 2.5, 0), (0.5, 2.5, 0), (-0.5, 3.5, 0.25), (0.5, 3.5, 0.25)]
        int[] primvars:skel:jointIndices = [0, 1, 0, 1, 0, 1, 0, 1, 1, 2, 1, 2, 2, 1, 2, 1] (
            elementSize = 2
            interpolation = "vertex"
        )
        float[] primvars:skel:jointWeights = [1, 0, 1, 0, 0.5, 0.5, 0.5, 0.5, 0.7, 0.3, 0.7, 0.3, 1, 0, 1, 0] (
            elementSize = 2
            interpolation = "vertex"
        )
        matrix4d primvars:skel:geomBindTransform = ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1))
        uniform token subdivisionScheme = "none"
    }
}
)";

/// Two time codes a frame: a quad whose points move (sampled at frames 1, 2 and 4, so frame 3 lies between), a
/// triangle that gains a point, and one whose faces turn over.
inline constexpr const char* kUsdAnimatedStage = R"(#usda 1.0
(
    metersPerUnit = 1
    upAxis = "Y"
    startTimeCode = 2
    endTimeCode = 8
    timeCodesPerSecond = 48
    framesPerSecond = 24
)

def Xform "Geo"
{
    double3 xformOp:translate = (0, 0, -5)
    uniform token[] xformOpOrder = ["xformOp:translate"]

    def Mesh "Blob"
    {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points.timeSamples = {
            2: [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)],
            4: [(0, 0, 1), (1, 0, 1), (1, 1.5, 1), (0, 1, 0.5)],
            8: [(2, 0, 1), (3, 0, 1), (3, 2.5, 1), (2, 1, -0.5)],
        }
        uniform token subdivisionScheme = "none"
    }
    def Mesh "Grow"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points.timeSamples = {
            2: [(0, 0, 0), (1, 0, 0), (0, 1, 0)],
            8: [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)],
        }
    }
    def Mesh "Flip"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices.timeSamples = { 2: [0, 1, 2], 8: [2, 1, 0] }
        point3f[] points.timeSamples = {
            2: [(0, 0, 0), (1, 0, 0), (0, 1, 0)],
            8: [(0, 0, 1), (1, 0, 1), (0, 1, 1)],
        }
    }
}
)";

/// Preview-surface materials of every kind the mesh reader meets, and meshes bound to some of them.
inline constexpr const char* kUsdMaterialStage = R"(#usda 1.0
(
    upAxis = "Z"
)

def Xform "World"
{
    def Mesh "Box" (prepend apiSchemas = ["MaterialBindingAPI"])
    {
        int[] faceVertexCounts = [4, 3]
        int[] faceVertexIndices = [0, 1, 2, 3, 3, 2, 4]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 2, 0)]
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1), (0.5, 1)] (interpolation = "vertex")
        texCoord2f[] primvars:st0 = [(0, 0), (0.5, 0), (0.5, 0.5), (0, 0.5), (0.25, 1)] (interpolation = "vertex")
        rel material:binding = </World/Looks/Glow>
    }
    def Mesh "Plain" (prepend apiSchemas = ["MaterialBindingAPI"])
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 1), (1, 0, 1), (0, 1, 1)]
        rel material:binding = </World/Looks/Plain>
    }
    def Scope "Looks"
    {
        def Material "Plain"
        {
            token outputs:surface.connect = </World/Looks/Plain/PBR.outputs:surface>
            def Shader "PBR"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor = (0.8, 0.1, 0.1)
                token outputs:surface
            }
        }
        def Material "Wood"
        {
            token outputs:surface.connect = </World/Looks/Wood/PBR.outputs:surface>
            def Shader "PBR"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor.connect = </World/Looks/Wood/Tex.outputs:rgb>
                float3 inputs:emissiveColor.connect = </World/Looks/Wood/Tex.outputs:rgb>
                token outputs:surface
            }
            def Shader "Tex"
            {
                uniform token info:id = "UsdUVTexture"
                asset inputs:file = @tex/wood.png@
                float2 inputs:st.connect = </World/Looks/Wood/UV.outputs:result>
                float3 outputs:rgb
            }
            def Shader "UV"
            {
                uniform token info:id = "UsdPrimvarReader_float2"
                token inputs:varname = "st"
                float2 outputs:result
            }
        }
        def Material "Bare"
        {
            def Shader "PBR"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor.connect = </World/Looks/Bare/Tex.outputs:rgb>
                color3f inputs:emissiveColor.connect = </World/Looks/Bare/Other.outputs:rgb>
            }
            def Shader "Tex"
            {
                uniform token info:id = "UsdUVTexture"
                asset inputs:file.connect = </World/Looks/Bare.inputs:file>
                float3 outputs:rgb
            }
            def Shader "Other"
            {
                uniform token info:id = "UsdUVTexture_2"
                asset inputs:file = @other.png@
                float3 outputs:rgb
            }
        }
        def Material "Glow"
        {
            token inputs:uvSet = "st0"
            token outputs:surface.connect = </World/Looks/Glow/PBR.outputs:surface>
            def Shader "PBR"
            {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor = (0.2, 0.4, 0.6)
                color3f inputs:emissiveColor.connect = </World/Looks/Glow/Tex.outputs:rgb>
                token outputs:surface
            }
            def Shader "Tex"
            {
                uniform token info:id = "UsdUVTexture"
                asset inputs:file = @./glow.png@
                float2 inputs:st.connect = </World/Looks/Glow/UV.outputs:result>
                float3 outputs:rgb
            }
            def Shader "UV"
            {
                uniform token info:id = "UsdPrimvarReader_float2"
                token inputs:varname.connect = </World/Looks/Glow.inputs:uvSet>
                float2 outputs:result
            }
        }
    }
}
)";
