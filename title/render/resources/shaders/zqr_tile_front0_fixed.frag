#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 3, layer pass pixel program (see zqr_tile_layer.glsl).
#define ZQR_LAYER 0
#define ZQR_FRONT 1
#define ZQR_FIXED 1
#define ZQR_LINES 0
#include "zqr_tile_layer.glsl"
