#!/usr/bin/env node
// Unwraps a WOFF 1.0 font into the plain sfnt (TrueType/OpenType) it holds, so
// FreeType and GDI's AddFontMemResourceEx can both take it from memory.
//   node woff-to-ttf.mjs <input.woff> <output.ttf> <sha256 of input> [<more.woff> <sha256>]...
// Each input is checked against its pinned digest first: the build embeds
// whatever comes out, so a changed package must not slip in unnoticed.
// Further inputs are other subsets of the same face (Latin Extended beside
// Latin): their glyphs for the characters the first lacks join it, so one
// face draws every language we ship, on both hosts.

import { createHash } from "node:crypto";
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { basename } from "node:path";
import { inflateSync } from "node:zlib";

function fail(message) {
  console.error(`woff-to-ttf: ${message}`);
  process.exit(1);
}

const [input, output, pinned, ...more] = process.argv.slice(2);
if (!input || !output || !pinned || more.length % 2)
  fail("usage: woff-to-ttf.mjs <input.woff> <output.ttf> <sha256> [<more.woff> <sha256>]...");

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

// The tables of one pinned WOFF file, unpacked and checked.
function unwrap(input, pinned) {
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
  return { flavor, tables, where };
}

// Appends the glyphs of another subset of the same face for the characters
// the base lacks: their outlines (composites pointing at the new places), their
// advance widths and the character map. The base's layout tables keep their
// own glyphs, whose numbers do not change.
function mergeFace(base, extra, where) {
  const get = (tables, tag) => {
    const t = tables.find((x) => x.tag === tag);
    if (!t) fail(`${where}: no ${tag} table to merge`);
    return t.data;
  };
  const glyphsOf = (tables) => {
    const head = get(tables, "head");
    const long = head.readInt16BE(50) === 1;
    const maxp = get(tables, "maxp");
    const count = maxp.readUInt16BE(4);
    const loca = get(tables, "loca");
    const glyf = get(tables, "glyf");
    const hhea = get(tables, "hhea");
    const hmtx = get(tables, "hmtx");
    const metrics = hhea.readUInt16BE(34);
    const glyphs = [];
    for (let g = 0; g < count; ++g) {
      const from = long ? loca.readUInt32BE(g * 4) : loca.readUInt16BE(g * 2) * 2;
      const to = long ? loca.readUInt32BE(g * 4 + 4) : loca.readUInt16BE(g * 2 + 2) * 2;
      const m = Math.min(g, metrics - 1);
      const advance = hmtx.readUInt16BE(m * 4);
      const lsb = g < metrics ? hmtx.readInt16BE(g * 4 + 2) : hmtx.readInt16BE(metrics * 4 + (g - metrics) * 2);
      glyphs.push({ data: Buffer.from(glyf.subarray(from, to)), advance, lsb });
    }
    return glyphs;
  };
  // Format 4 (3,1) or 12 (3,10) subtable: code point -> glyph.
  const mapOf = (tables) => {
    const cmap = get(tables, "cmap");
    const map = new Map();
    const n = cmap.readUInt16BE(2);
    for (let i = 0; i < n; ++i) {
      const platform = cmap.readUInt16BE(4 + i * 8), encoding = cmap.readUInt16BE(6 + i * 8);
      const at = cmap.readUInt32BE(8 + i * 8);
      const format = cmap.readUInt16BE(at);
      if (platform !== 3 || (encoding !== 1 && encoding !== 10)) continue;
      if (format === 4) {
        const segs = cmap.readUInt16BE(at + 6) / 2;
        const ends = at + 14, starts = ends + segs * 2 + 2, deltas = starts + segs * 2, ranges = deltas + segs * 2;
        for (let s = 0; s < segs; ++s) {
          const end = cmap.readUInt16BE(ends + s * 2), start = cmap.readUInt16BE(starts + s * 2);
          const delta = cmap.readInt16BE(deltas + s * 2), range = cmap.readUInt16BE(ranges + s * 2);
          for (let c = start; c <= end && c !== 0xffff; ++c) {
            let g;
            if (range === 0) g = (c + delta) & 0xffff;
            else {
              g = cmap.readUInt16BE(ranges + s * 2 + range + (c - start) * 2);
              if (g !== 0) g = (g + delta) & 0xffff;
            }
            if (g !== 0 && !map.has(c)) map.set(c, g);
          }
        }
      } else if (format === 12) {
        const groups = cmap.readUInt32BE(at + 12);
        for (let k = 0; k < groups; ++k) {
          const first = cmap.readUInt32BE(at + 16 + k * 12), last = cmap.readUInt32BE(at + 20 + k * 12);
          const glyph = cmap.readUInt32BE(at + 24 + k * 12);
          for (let c = first; c <= last; ++c) if (!map.has(c)) map.set(c, glyph + c - first);
        }
      }
    }
    if (map.size === 0) fail(`${where}: no Unicode character map`);
    return map;
  };

  const glyphs = glyphsOf(base);
  const map = mapOf(base);
  const extraGlyphs = glyphsOf(extra);
  const extraMap = mapOf(extra);
  // The extra glyphs needed: those of new characters, and their components.
  const moved = new Map();
  const take = (g) => {
    if (moved.has(g)) return moved.get(g);
    const glyph = extraGlyphs[g];
    if (!glyph) fail(`${where}: the merged face points at a glyph it lacks`);
    const at = glyphs.length;
    moved.set(g, at);
    glyphs.push({ ...glyph, data: Buffer.from(glyph.data) });
    const data = glyphs[at].data;
    if (data.length > 0 && data.readInt16BE(0) < 0) {
      // A composite: renumber each component (flags, glyph, arguments, transform).
      let p = 10;
      for (;;) {
        const flags = data.readUInt16BE(p);
        data.writeUInt16BE(take(data.readUInt16BE(p + 2)), p + 2);
        p += 4 + (flags & 0x1 ? 4 : 2) + (flags & 0x8 ? 2 : flags & 0x40 ? 4 : flags & 0x80 ? 8 : 0);
        if (!(flags & 0x20)) break;
      }
    }
    return at;
  };
  for (const [c, g] of [...extraMap].sort((a, b) => a[0] - b[0])) if (!map.has(c)) map.set(c, take(g));
  if (glyphs.length > 0xffff) fail(`${where}: too many glyphs to merge`);

  // glyf and a long loca; every glyph keeps its full metrics.
  const pad2 = (b) => (b.length % 2 ? Buffer.concat([b, Buffer.alloc(1)]) : b);
  const glyf = Buffer.concat(glyphs.map((g) => pad2(g.data)));
  const loca = Buffer.alloc((glyphs.length + 1) * 4);
  const hmtx = Buffer.alloc(glyphs.length * 4);
  let offset = 0;
  glyphs.forEach((g, i) => {
    loca.writeUInt32BE(offset, i * 4);
    offset += pad2(g.data).length;
    hmtx.writeUInt16BE(g.advance, i * 4);
    hmtx.writeInt16BE(g.lsb, i * 4 + 2);
  });
  loca.writeUInt32BE(offset, glyphs.length * 4);

  // A format 4 map, one segment per run of consecutive characters, each glyph listed.
  const codes = [...map.keys()].filter((c) => c < 0xffff).sort((a, b) => a - b);
  const runs = [];
  for (const c of codes) {
    const last = runs[runs.length - 1];
    if (last && c === last.end + 1) last.end = c;
    else runs.push({ start: c, end: c });
  }
  runs.push({ start: 0xffff, end: 0xffff });
  const segs = runs.length;
  const listed = runs.slice(0, -1).reduce((n, r) => n + r.end - r.start + 1, 0);
  const length = 16 + segs * 8 + listed * 2;
  const sub = Buffer.alloc(length);
  let power = 1, selector = 0;
  while (power * 2 <= segs) (power *= 2), ++selector;
  sub.writeUInt16BE(4, 0);
  sub.writeUInt16BE(length, 2);
  sub.writeUInt16BE(segs * 2, 6);
  sub.writeUInt16BE(power * 2, 8);
  sub.writeUInt16BE(selector, 10);
  sub.writeUInt16BE(segs * 2 - power * 2, 12);
  const ends = 14, starts = ends + segs * 2 + 2, deltas = starts + segs * 2, ranges = deltas + segs * 2;
  let list = ranges + segs * 2;
  runs.forEach((r, s) => {
    sub.writeUInt16BE(r.end, ends + s * 2);
    sub.writeUInt16BE(r.start, starts + s * 2);
    if (r.start === 0xffff) {
      sub.writeInt16BE(1, deltas + s * 2);
      return;
    }
    sub.writeUInt16BE(list - (ranges + s * 2), ranges + s * 2);
    for (let c = r.start; c <= r.end; ++c, list += 2) sub.writeUInt16BE(map.get(c), list);
  });
  const cmap = Buffer.alloc(12);
  cmap.writeUInt16BE(1, 2);
  cmap.writeUInt16BE(3, 4);
  cmap.writeUInt16BE(1, 6);
  cmap.writeUInt32BE(12, 8);

  const replaced = new Map([
    ["glyf", glyf],
    ["loca", loca],
    ["hmtx", hmtx],
    ["cmap", Buffer.concat([cmap, sub])],
  ]);
  const head = Buffer.from(get(base, "head"));
  head.writeInt16BE(1, 50);  // long loca
  const extraHead = get(extra, "head");
  head.writeInt16BE(Math.min(head.readInt16BE(36), extraHead.readInt16BE(36)), 36);
  head.writeInt16BE(Math.min(head.readInt16BE(38), extraHead.readInt16BE(38)), 38);
  head.writeInt16BE(Math.max(head.readInt16BE(40), extraHead.readInt16BE(40)), 40);
  head.writeInt16BE(Math.max(head.readInt16BE(42), extraHead.readInt16BE(42)), 42);
  replaced.set("head", head);
  const hhea = Buffer.from(get(base, "hhea"));
  hhea.writeUInt16BE(glyphs.length, 34);
  hhea.writeUInt16BE(Math.max(...glyphs.map((g) => g.advance)), 10);
  replaced.set("hhea", hhea);
  // maxp: the glyph count, and each limit the larger of the two.
  const maxp = Buffer.from(get(base, "maxp"));
  const extraMaxp = get(extra, "maxp");
  maxp.writeUInt16BE(glyphs.length, 4);
  for (let at = 6; at + 2 <= Math.min(maxp.length, extraMaxp.length); at += 2)
    maxp.writeUInt16BE(Math.max(maxp.readUInt16BE(at), extraMaxp.readUInt16BE(at)), at);
  replaced.set("maxp", maxp);
  // post: without glyph names, which the merged glyphs would lack.
  const post = Buffer.from(get(base, "post").subarray(0, 32));
  post.writeUInt32BE(0x00030000, 0);
  replaced.set("post", post);
  // OS/2: the last character now covered.
  const os2 = Buffer.from(get(base, "OS/2"));
  os2.writeUInt16BE(Math.min(0xffff, codes[codes.length - 1]), 66);
  replaced.set("OS/2", os2);
  return base.map((t) => (replaced.has(t.tag) ? { ...t, data: replaced.get(t.tag) } : t));
}

let { flavor, tables, where } = unwrap(input, pinned);
for (let i = 0; i < more.length; i += 2) tables = mergeFace(tables, unwrap(more[i], more[i + 1]).tables, where);

// The directory must be sorted by tag; the data keeps the original order.
const directory = [...tables].sort((a, b) => (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
for (let i = 1; i < directory.length; ++i)
  if (directory[i].tag === directory[i - 1].tag) fail(`${where}: table ${directory[i].tag} appears twice`);
const inFileOrder = [...tables].sort((a, b) => a.offset - b.offset);

const pad4 = (n) => (n + 3) & ~3;
const numTables = tables.length;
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
  // head's checksum is taken with its checkSumAdjustment field zeroed.
  const summed = t.tag === "head" ? Buffer.concat([t.data.subarray(0, 8), Buffer.alloc(4), t.data.subarray(12)]) : t.data;
  sfnt.writeUInt32BE(checksum(summed), at + 4);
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
