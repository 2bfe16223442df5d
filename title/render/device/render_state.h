// The render layer's copy of the fixed-function state: one record of state groups with
// change bits, the current record with the 16 saved records of the attribute stack, and the
// two program switches outside the record.
#pragma once

#include <cstdint>

namespace title::render {

// Change bits of `changedGroups` (and the masks of the attribute stack).
inline constexpr uint32_t kPointGroupBit = 0x2;
inline constexpr uint32_t kLineGroupBit = 0x4;
inline constexpr uint32_t kPolygonGroupBit = 0x8;
inline constexpr uint32_t kLightingGroupBit = 0x40;
inline constexpr uint32_t kFogGroupBit = 0x80;
inline constexpr uint32_t kDepthGroupBit = 0x100;
inline constexpr uint32_t kStencilGroupBit = 0x400;
inline constexpr uint32_t kViewportGroupBit = 0x800;
inline constexpr uint32_t kTransformGroupBit = 0x1000;
inline constexpr uint32_t kEnableGroupBit = 0x2000;
inline constexpr uint32_t kColorGroupBit = 0x4000;
inline constexpr uint32_t kTextureGroupBit = 0x40000;
inline constexpr uint32_t kScissorGroupBit = 0x80000;

inline constexpr uint32_t kLightCount = 8;
inline constexpr uint32_t kTextureUnitCount = 16;

struct LightSourceState {
  uint8_t enabled;
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float position[4];  // transformed by the model-view matrix when set
  float constantAttenuation;
  float linearAttenuation;
  float quadraticAttenuation;
  float spotExponent;
  float spotDirection[3];  // transformed when set
  float spotCutoffCos;     // the cosine of the cutoff angle
  float spare[4];
};

struct MaterialFaceState {
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float emission[4];
  float shininess[4];
};

struct ColorGroup {
  float clearColor[4];
  uint32_t clearColorPacked;  // A << 24 | R << 16 | G << 8 | B
  uint8_t colorWriteMask[4];
  uint32_t colorWriteMaskBits;
  uint8_t alphaTestEnabled;
  uint32_t alphaFunc;
  float alphaRef;
  uint32_t logicOp;
  uint8_t logicOpEnabled;
  uint8_t ditherEnabled;
  uint8_t colorAuxFlag;
  uint8_t blendEnabled;
  float blendColor[4];
  uint32_t blendSrcColor;
  uint32_t blendEquationColor;
  uint32_t blendDstColor;
  uint32_t blendSrcAlpha;
  uint32_t blendEquationAlpha;
  uint32_t blendDstAlpha;
  uint32_t blendControl;  // the device's blend word
};

struct DepthGroup {
  uint32_t depthFunc;
  float clearDepth;
  uint8_t depthTestEnabled;
  uint8_t depthWriteEnabled;
  uint8_t depthAuxFlag;
};

struct FogGroup {
  uint8_t fogEnabled;
  float fogColor[4];
  float fogDensity;
  float fogStart;
  float fogEnd;
  float fogScale;
  float fogIndex;
  uint32_t fogMode;
};

struct LightingGroup {
  LightSourceState lights[kLightCount];
  float lightModelAmbient[4];
  float lightModelSpare[8];
  MaterialFaceState frontMaterial;
  MaterialFaceState backMaterial;
  uint8_t lightingEnabled;
  uint32_t shadeModel;
  uint8_t colorMaterialEnabled;
  uint32_t colorMaterialFace;
  uint32_t colorMaterialParameter;
};

struct PointGroup {
  float pointSize;
  float pointAttenuation[3];
  float pointSizeMin;
  float pointSizeMax;
  float pointFadeThreshold;
  uint8_t pointSpriteEnabled;
  uint8_t pointCoordReplace[kTextureUnitCount];
  uint32_t pointSpriteRMode;   // parameter 2507: 0, 412 or 414
  uint32_t pointSpriteOrigin;  // parameter 785: 786 or 787
};

struct PolygonGroup {
  uint32_t frontFace;
  uint32_t polygonModeFront;
  uint32_t polygonModeBack;
  uint8_t cullFaceEnabled;
  uint32_t cullFace;
  uint8_t polygonOffsetFillEnabled;
  float polygonOffsetFactor;
  float polygonOffsetUnits;
  float polygonOffsetBias;
};

struct ScissorGroup {
  uint8_t scissorTestEnabled;
  int32_t scissorRect[4];  // x, y, width, height
};

struct TransformGroup {
  uint32_t transformMatrixMode;
  uint8_t normalizeEnabled;
};

struct ViewportGroup {
  int32_t viewport[4];  // x, y, width, height
  float depthRangeNear;
  float depthRangeFar;
};

struct RenderStateRecord {
  uint32_t pushMask;  // in a saved record: the mask of its push (0xFFFFFFFF: all)
  uint32_t changedGroups;
  ColorGroup color;
  DepthGroup depth;
  FogGroup fog;
  LightingGroup lighting;
  float lineWidth;
  PointGroup point;
  PolygonGroup polygon;
  ScissorGroup scissor;
  uint32_t clearStencil;
  uint8_t textureEnabled[kTextureUnitCount];
  TransformGroup transform;
  ViewportGroup viewport;
};

inline constexpr uint32_t kAttributeStackDepth = 16;

struct RenderStateBlock {
  RenderStateRecord current;
  uint8_t vertexProgramEnabled;  // capability 1095, never saved
  uint8_t pixelProgramEnabled;   // capability 1163, never saved
  RenderStateRecord stack[kAttributeStackDepth];
  int32_t stackDepth;
  // Pushes past the stack's depth: counted so that their pops stay paired (ours).
  uint32_t overflowDepth;
};

}  // namespace title::render
