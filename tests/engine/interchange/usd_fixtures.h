// Hand-written USD stages that the USD tests share; each also has a binary twin written by the test crate writer.
#pragma once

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
