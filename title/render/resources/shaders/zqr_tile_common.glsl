// The board's tile hardware as the tile layer programs (shader set entry 3) implement it.
//
// Tile-map entry (16 bits, low byte first in the tile-map texture): bits 0-13 the pattern (tile)
// number, bit 14 the priority (1: in front of the board's polygons), bit 15 mirrors the tile
// horizontally. The patterns come in runs of 64 that share a palette of 16 colours: the colour
// index of a pixel is (pattern >> 6) x 16 + its 4-bit value, and value 0 is transparent.
//
// Page target texel, as the page pass writes it: red the colour index's low 8 bits, green its
// high 4 bits (over 255), blue the priority, alpha 1 for an opaque pixel and 0 for a
// transparent one.
//
// Line-table entry (16 bits, high byte first): a signed 10-bit offset added to the horizontal
// position of that line of the layer target. Layer masks: a texel of 255 hides the eight pixels
// of the layer's line above it.

// The 16-bit value of a two-channel texel of 8-bit channels (luminance in red, second byte in
// alpha): low byte first when little is true.
uint ZqrTexelWord(vec4 t, bool little) {
  uint b0 = uint(t.r * 255.0 + 0.5);
  uint b1 = uint(t.a * 255.0 + 0.5);
  return little ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
}

uint ZqrTexelByte(vec4 t) { return uint(t.r * 255.0 + 0.5); }
