#!/usr/bin/env node
// Unwraps a WOFF 1.0 font into the plain sfnt (TrueType/OpenType) it holds, so
// FreeType and GDI's AddFontMemResourceEx can both take it from memory.
//   node woff-to-ttf.mjs <input.woff> <output.ttf> <sha256 of input>
// The input is checked against the pinned digest first: the build embeds
// whatever comes out, so a changed package must not slip in unnoticed.

import { createHash } from "node:crypto";
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { basename } from "node:path";
import { inflateSync } from "node:zlib";

function fail(message) {
  console.error(`woff-to-ttf: ${message}`);
  process.exit(1);
}

const [input, output, pinned] = process.argv.slice(2);
if (!input || !output || !pinned) fail("usage: woff-to-ttf.mjs <input.woff> <output.ttf> <sha256>");

let woff;
try {
  woff = readFileSync(input);
} catch (e) {
  fail(`cannot read ${input}: ${e.message}`);
}

const digest = createHash("sha256").update(woff).digest("hex");
if (digest !== pinned.toLowerCase()) {
  fail(
    `${basename(input)} has SHA-256 ${digest}, expected ${pinned.toLowerCase()}.\n` +
      `  The installed font package differs from the pinned one; run \`npm ci\` ` +
      `or, if the change is intended, update the pinned digest.`,
  );
}

const where = basename(input);
if (woff.length < 44 || woff.toString("latin1", 0, 4) !== "wOFF") fail(`${where}: not a WOFF 1.0 file`);
const flavor = woff.readUInt32BE(4);
if (woff.readUInt32BE(8) !== woff.length) fail(`${where}: length field does not match the file size`);
const numTables = woff.readUInt16BE(12);
if (numTables === 0 || 44 + numTables * 20 > woff.length) fail(`${where}: bad table count ${numTables}`);

// Sum of big-endian 32-bit words, the data padded with zeros to 4 bytes.
function checksum(data) {
  let sum = 0;
  for (let i = 0; i < data.length; i += 4) {
    let word = 0;
    for (let k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.length ? data[i + k] : 0);
    sum = (sum + (word >>> 0)) >>> 0;
  }
  return sum;
}

const tables = [];
for (let i = 0; i < numTables; ++i) {
  const at = 44 + i * 20;
  const tag = woff.toString("latin1", at, at + 4);
  const offset = woff.readUInt32BE(at + 4);
  const compLength = woff.readUInt32BE(at + 8);
  const origLength = woff.readUInt32BE(at + 12);
  const origChecksum = woff.readUInt32BE(at + 16);
  if (offset + compLength > woff.length) fail(`${where}: table ${tag} runs past the end of the file`);
  if (compLength > origLength) fail(`${where}: table ${tag} is longer stored than unpacked`);
  const stored = woff.subarray(offset, offset + compLength);
  let data;
  try {
    data = compLength < origLength ? inflateSync(stored) : Buffer.from(stored);
  } catch (e) {
    fail(`${where}: table ${tag} does not inflate: ${e.message}`);
  }
  if (data.length !== origLength) fail(`${where}: table ${tag} unpacks to ${data.length} bytes, not ${origLength}`);
  // head's checksum is taken with its checkSumAdjustment field zeroed.
  const summed = tag === "head" ? Buffer.concat([data.subarray(0, 8), Buffer.alloc(4), data.subarray(12)]) : data;
  if (checksum(summed) !== origChecksum) fail(`${where}: table ${tag} fails its checksum`);
  tables.push({ tag, offset, data, origChecksum });
}

// The directory must be sorted by tag; the data keeps the original order.
const directory = [...tables].sort((a, b) => (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
for (let i = 1; i < directory.length; ++i)
  if (directory[i].tag === directory[i - 1].tag) fail(`${where}: table ${directory[i].tag} appears twice`);
const inFileOrder = [...tables].sort((a, b) => a.offset - b.offset);

const pad4 = (n) => (n + 3) & ~3;
let size = 12 + 16 * numTables;
for (const t of inFileOrder) {
  t.at = size;
  size += pad4(t.data.length);
}

const sfnt = Buffer.alloc(size);
let power = 1;
let entrySelector = 0;
while (power * 2 <= numTables) {
  power *= 2;
  ++entrySelector;
}
sfnt.writeUInt32BE(flavor, 0);
sfnt.writeUInt16BE(numTables, 4);
sfnt.writeUInt16BE(power * 16, 6);
sfnt.writeUInt16BE(entrySelector, 8);
sfnt.writeUInt16BE(numTables * 16 - power * 16, 10);
directory.forEach((t, i) => {
  const at = 12 + i * 16;
  sfnt.write(t.tag, at, 4, "latin1");
  sfnt.writeUInt32BE(t.origChecksum, at + 4);
  sfnt.writeUInt32BE(t.at, at + 8);
  sfnt.writeUInt32BE(t.data.length, at + 12);
});
for (const t of inFileOrder) t.data.copy(sfnt, t.at);

// The whole-font checksum depends on the layout, so it is set for this one.
const head = tables.find((t) => t.tag === "head");
if (!head || head.data.length < 12) fail(`${where}: no usable head table`);
sfnt.writeUInt32BE(0, head.at + 8);
sfnt.writeUInt32BE((0xb1b0afba - checksum(sfnt)) >>> 0, head.at + 8);

try {
  writeFileSync(`${output}.tmp`, sfnt);
  renameSync(`${output}.tmp`, output);
} catch (e) {
  fail(`cannot write ${output}: ${e.message}`);
}
