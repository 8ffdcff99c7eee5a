// Waits for something to be drawn on a virtual display, then saves it as PNG:
//   node tools/xvfb-screenshot.mjs FRAMEBUFFER OUT.png TIMEOUT_SECONDS [PID]
// FRAMEBUFFER is the file Xvfb keeps its screen in when started with -fbdir
// (an XWD image it updates in place), so this needs no X client tools.
// Exits 1 with a message when nothing appears in time, or when process PID,
// the program expected to draw, has ended first.
import { readFileSync, writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const [framebuffer, out, timeout, pid] = process.argv.slice(2);
if (!framebuffer || !out || !timeout) {
  console.error("usage: xvfb-screenshot.mjs FRAMEBUFFER OUT.png TIMEOUT_SECONDS [PID]");
  process.exit(2);
}

// An XWD file: a header of big-endian 32-bit fields, the window name, a colour
// map, then the pixels. Xvfb writes TrueColor at 24 or 32 bits per pixel.
function decode(file) {
  const field = (i) => file.readUInt32BE(i * 4);
  const [headerSize, format, width, height, byteOrder, bitsPerPixel, bytesPerLine, visualClass, colours] = [
    field(0), field(2), field(4), field(5), field(7), field(11), field(12), field(13), field(19)];
  const masks = [field(14), field(15), field(16)];
  if (format !== 2 || visualClass !== 4 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) {
    throw new Error(`${framebuffer}: not a TrueColor screen (format ${format}, class ${visualClass}, ${bitsPerPixel} bits)`);
  }
  const shifts = masks.map((m) => 31 - Math.clz32(m & -m));
  const step = bitsPerPixel / 8;
  const start = headerSize + colours * 12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = start + y * bytesPerLine + x * step;
      const pixel = step === 4 ? (byteOrder === 0 ? file.readUInt32LE(at) : file.readUInt32BE(at))
                               : (byteOrder === 0 ? file.readUIntLE(at, 3) : file.readUIntBE(at, 3));
      for (let c = 0; c < 3; c++) rgb[(y * width + x) * 3 + c] = (pixel & masks[c]) >>> shifts[c];
    }
  }
  return { width, height, rgb };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
  return n >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
function png({ width, height, rgb }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, no interlace
  const rows = Buffer.alloc(height * (width * 3 + 1)); // filter byte 0 before each row
  for (let y = 0; y < height; y++) rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

// The screen starts in one colour (Xvfb -br); the picture is taken once it
// shows more than that and has stayed the same for a moment, so a window
// caught half drawn is not saved.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const pixels = (file) => file.subarray(file.readUInt32BE(0) + file.readUInt32BE(19 * 4) * 12);
const uniform = (p) => p.equals(Buffer.alloc(p.length, p.subarray(0, 4)));
// An ended child its parent has not yet waited for is a zombie, still in /proc.
function running(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "latin1").split(") ").pop()[0] !== "Z";
  } catch {
    return false;
  }
}
const deadline = Date.now() + Number(timeout) * 1000;
let previous = null;
for (;;) {
  const file = readFileSync(framebuffer);
  const now = pixels(file);
  if (previous && !uniform(now) && now.equals(previous)) {
    writeFileSync(out, png(decode(file)));
    break;
  }
  if (pid && !running(pid)) {
    console.error("the program ended before it drew anything");
    process.exit(1);
  }
  if (Date.now() > deadline) {
    console.error(`nothing was drawn on the virtual display within ${timeout} s`);
    process.exit(1);
  }
  previous = now;
  await sleep(250);
}
