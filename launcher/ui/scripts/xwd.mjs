// Reads the screen dump that Xvfb keeps in its -fbdir folder (XWD format) and
// writes pictures as PNG, so the window check needs no image tools.
import { deflateSync } from 'node:zlib';

const HEADER_FIELDS = [
  'headerSize', 'fileVersion', 'pixmapFormat', 'pixmapDepth', 'width', 'height', 'xOffset', 'byteOrder',
  'bitmapUnit', 'bitmapBitOrder', 'bitmapPad', 'bitsPerPixel', 'bytesPerLine', 'visualClass', 'redMask',
  'greenMask', 'blueMask', 'bitsPerRgb', 'colormapEntries', 'ncolors',
];

function maskShift(mask) {
  let shift = 0;
  while (mask && !(mask & 1)) {
    mask >>>= 1;
    shift += 1;
  }
  return { shift, max: mask };
}

// Returns { width, height, rgb } with three bytes per pixel, or throws on a
// dump that this reader does not understand.
export function decodeXwd(buffer) {
  if (buffer.length < 100) throw new Error('screen dump too short');
  const header = {};
  HEADER_FIELDS.forEach((name, i) => {
    header[name] = buffer.readUInt32BE(i * 4);
  });
  const { width, height, bitsPerPixel, bytesPerLine } = header;
  if (header.fileVersion !== 7) throw new Error(`unexpected XWD version ${header.fileVersion}`);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`unsupported ${bitsPerPixel} bits per pixel`);
  const start = header.headerSize + header.ncolors * 12;
  if (start + bytesPerLine * height > buffer.length) throw new Error('screen dump shorter than its header says');
  const channels = [header.redMask, header.greenMask, header.blueMask].map(maskShift);
  const bytes = bitsPerPixel / 8;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = start + y * bytesPerLine + x * bytes;
      let pixel = 0;
      for (let b = 0; b < bytes; b += 1) {
        const byte = buffer[header.byteOrder === 0 ? at + b : at + bytes - 1 - b];
        pixel += byte * 2 ** (8 * b);
      }
      const out = (y * width + x) * 3;
      channels.forEach(({ shift, max }, c) => {
        rgb[out + c] = Math.round((((pixel >>> shift) & max) * 255) / (max || 1));
      });
    }
  }
  return { width, height, rgb };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(data) {
  let c = 0xffffffff;
  for (const byte of data) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

export function encodePng({ width, height, rgb }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // truecolour
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
