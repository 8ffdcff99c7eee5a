#!/usr/bin/env node
// Turns the PO files into the tables the programs carry (screens/language.h),
// so no catalogue is read at run time.
//   node po-tables.mjs <output.cpp> <language.po>...
// The language is the file's name without .po. Fuzzy and untranslated
// entries are left out: the English shows there.

import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { basename } from "node:path";

function fail(message) {
  console.error(`po-tables: ${message}`);
  process.exit(1);
}

// A PO string's quoted pieces, unescaped and joined.
function unquote(pieces, where) {
  let out = "";
  for (const piece of pieces) {
    const m = /^"((?:[^"\\]|\\.)*)"$/.exec(piece.trim());
    if (!m) fail(`${where}: not a quoted string: ${piece}`);
    out += m[1].replace(/\\(.)/g, (_, c) => ({ n: "\n", t: "\t", '"': '"', "\\": "\\" })[c] ?? fail(`${where}: unknown escape \\${c}`));
  }
  return out;
}

export function parsePo(text, where) {
  const entries = [];
  let entry = { fuzzy: false };
  let field = null;
  const finish = () => {
    if (entry.msgid !== undefined) entries.push(entry);
    entry = { fuzzy: false };
    field = null;
  };
  const lines = text.split("\n");
  lines.forEach((line, i) => {
    const at = `${where}:${i + 1}`;
    if (line.trim() === "") return finish();
    if (line.startsWith("#,")) {
      if (entry.msgid !== undefined) finish();
      if (/\bfuzzy\b/.test(line)) entry.fuzzy = true;
      return;
    }
    if (line.startsWith("#")) {
      if (entry.msgid !== undefined) finish();
      return;
    }
    const m = /^(msgctxt|msgid|msgstr)\s+(".*")$/.exec(line);
    if (m) {
      if (m[1] === "msgctxt" && entry.msgid !== undefined) finish();
      field = m[1];
      entry[field] = [m[2]];
      entry[`${field}At`] = at;
      return;
    }
    if (line.startsWith('"') && field) return void entry[field].push(line);
    fail(`${at}: cannot read: ${line}`);
  });
  finish();
  return entries.map((e) => ({
    fuzzy: e.fuzzy,
    context: e.msgctxt ? unquote(e.msgctxt, e.msgctxtAt) : null,
    english: unquote(e.msgid, e.msgidAt),
    text: e.msgstr ? unquote(e.msgstr, e.msgstrAt) : "",
  }));
}

// A C++ literal of the UTF-8 bytes: printable ASCII as is, the rest as
// three-digit octal escapes, which no following character can extend.
function literal(s) {
  let out = '"';
  for (const byte of Buffer.from(s, "utf8")) {
    const c = String.fromCharCode(byte);
    if (byte >= 0x20 && byte < 0x7f && c !== '"' && c !== "\\" && c !== "?") out += c;
    else out += "\\" + byte.toString(8).padStart(3, "0");
  }
  return out + '"';
}

if (process.argv[1] && basename(process.argv[1]) === "po-tables.mjs") {
  const [output, ...files] = process.argv.slice(2);
  if (!output) fail("usage: po-tables.mjs <output.cpp> <language.po>...");
  let source = "// Made by tools/po-tables.mjs from po/*.po.\n#include \"screens/language.h\"\n\nnamespace {\n";
  const table = [];
  files.sort().forEach((file, n) => {
    const language = basename(file, ".po");
    let text;
    try {
      text = readFileSync(file, "utf8");
    } catch (e) {
      fail(`cannot read ${file}: ${e.message}`);
    }
    const rows = parsePo(text, file).filter((e) => e.english !== "" && !e.fuzzy && e.text !== "");
    source += `constexpr screens::Translation t${n}[] = {\n`;
    for (const e of rows) source += `    {${literal(e.context ?? "")}, ${literal(e.english)}, ${literal(e.text)}},\n`;
    if (rows.length === 0) source += "    {},\n";
    source += "};\n";
    table.push(`    {${literal(language)}, t${n}},`);
  });
  source += `constexpr screens::Catalogue all[] = {\n${table.join("\n")}\n};\n}  // namespace\n\n`;
  source += "std::span<const screens::Catalogue> screens::catalogues() { return all; }\n";
  try {
    writeFileSync(`${output}.tmp`, source);
    renameSync(`${output}.tmp`, output);
  } catch (e) {
    fail(`cannot write ${output}: ${e.message}`);
  }
}
