// The enumerations that the host code and the kernel sources share, written once: the host's headers include this
// file inside namespace GPU, and the kernel sources include it as "CLType.cl" (the build embeds it in the source
// table, after the contraction pragma every kernel source starts with). It reads as C++ and as OpenCL C.
#ifndef CL_TYPE_DEFINED
#define CL_TYPE_DEFINED
#ifdef __cplusplus
#define CL_ENUM_BASE : int32_t
#else
#define CL_ENUM_BASE
#endif
// The element types of device buffers; a float3 is held in 16 bytes, as OpenCL lays it out.
typedef enum CL_ENUM_BASE {
  CL_TYPE_UCHAR = 0, CL_TYPE_UCHAR4 = 1, CL_TYPE_CHAR = 2, CL_TYPE_USHORT = 3, CL_TYPE_SHORT = 4, CL_TYPE_UINT = 5,
  CL_TYPE_INT = 6, CL_TYPE_INT2 = 7, CL_TYPE_INT4 = 8, CL_TYPE_FLOAT = 9, CL_TYPE_FLOAT2 = 10, CL_TYPE_FLOAT3 = 11,
  CL_TYPE_FLOAT4 = 12, CL_TYPE_DOUBLE = 13
} CL_Type;
typedef enum CL_ENUM_BASE {
  CL_TRACK_AFFINE = 0, CL_TRACK_PROJECTIVE = 1, CL_TRACK_TRANSLATION = 2, CL_TRACK_TRANSROTSCALE = 3, CL_TRACK_TRANSSCALE = 4
} CL_TrackModel;
// The illumination models of the normal equations: none, or reference = a target + b.
typedef enum CL_ENUM_BASE { CL_ILLUMINATION_CONSTANT = 0, CL_ILLUMINATION_LINEAR = 1 } CL_IlluminationModel;
// Channel data types as the host tells them to image kernels: the device-side query is not reliable everywhere,
// so the host reads the image's format and passes the code.
typedef enum CL_ENUM_BASE {
  CL_CHANNEL_SIGNED_INT8 = 0, CL_CHANNEL_SIGNED_INT16 = 1, CL_CHANNEL_SIGNED_INT32 = 2, CL_CHANNEL_UNSIGNED_INT8 = 3,
  CL_CHANNEL_UNSIGNED_INT16 = 4, CL_CHANNEL_UNSIGNED_INT32 = 5, CL_CHANNEL_UNORM_INT8 = 6, CL_CHANNEL_UNORM_INT16 = 7,
  CL_CHANNEL_SNORM_INT8 = 8, CL_CHANNEL_SNORM_INT16 = 9, CL_CHANNEL_FLOAT = 10
} CL_ImageChannelType;
typedef enum CL_ENUM_BASE {
  CL_LOGICAL_SUBTRACT = 0, CL_LOGICAL_OR = 1, CL_LOGICAL_AND = 2, CL_LOGICAL_NOT = 3
} CL_Logical_Operation;
typedef enum CL_ENUM_BASE { CL_REDUCE_MIN = 0, CL_REDUCE_MAX = 1, CL_REDUCE_SUM = 2, CL_REDUCE_NON_ZERO = 3 } CL_ReduceOperation;
#undef CL_ENUM_BASE
#ifndef __cplusplus
#define float2from(a, b) ((float2)((a), (b)))
#define float3from(a, b, c) ((float3)((a), (b), (c)))
#define float4from(a, b, c, d) ((float4)((a), (b), (c), (d)))
#define int2from(a, b) ((int2)((a), (b)))
#define int3from(a, b, c) ((int3)((a), (b), (c)))
#endif
#endif
