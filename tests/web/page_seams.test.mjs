// The page's parts and their seams, read from their sources: each part's
// first lines say what it uses from which other part and what it gives,
// and the sources agree; a part uses only parts above it in the list; no
// part gives its constants; no two parts declare one name (they share one
// scope). And the site's page.js is joined in the list's order.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { partOrder, partSource } from './support/page_parts.mjs';

// A part's header, its top-level names, and its code without comments.
function readPart(name, source = partSource(name)) {
  const header = source.split('\n').filter((line) => line.startsWith('//')).join('\n');
  const uses = /^\/\/ Uses: ([^]*?)\.\n\/\/ Gives/m.exec(header);
  const gives = /^\/\/ Gives: ([^.]*)/m.exec(header);
  const listed = new Map();
  if (uses && uses[1] !== 'nothing from other parts') {
    for (const group of uses[1].replace(/\n\/\/\s*/g, ' ').split(';')) {
      const m = /^\s*(\w+) \(([^)]*)\)\s*$/.exec(group);
      listed.set(m ? m[1] : group.trim(), m ? m[2].split(',').map((n) => n.trim()) : null);
    }
  }
  const code = source.replace(/\/\/.*$/gm, '').replace(/'(?:[^'\\\n]|\\.)*'|`(?:[^`\\]|\\.)*`/g, "''");
  const declared = [...code.matchAll(/^(?:function|const|let|var|class)\s+([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]);
  return {
    name,
    uses: uses ? listed : null,
    gives: gives ? gives[1].split(',').map((n) => n.trim().split(' ')[0]).filter(Boolean) : null,
    declared,
    code,
  };
}

// What is wrong with the seams of `parts` (read, in their order), in words.
function seamFaults(parts) {
  const faults = [];
  const where = new Map();
  parts.forEach((p, i) => {
    if (!p.uses || !p.gives) faults.push(`${p.name}: its first lines do not say what it uses and gives`);
    for (const n of p.declared) {
      if (where.has(n)) faults.push(`${n} is declared by both ${where.get(n).name} and ${p.name}`);
      else where.set(n, { ...p, at: i });
    }
    for (const n of p.gives ?? []) {
      if (!p.declared.includes(n)) faults.push(`${p.name} gives ${n}, which it does not declare`);
      if (/^[A-Z][A-Z0-9_]*$/.test(n)) faults.push(`${p.name} gives its constant ${n}`);
    }
  });
  parts.forEach((p, i) => {
    const used = new Map();
    for (const [n, from] of where) {
      if (from.name === p.name || !new RegExp(`(?<![\\w$.])${n.replace('$', '\\$')}(?![\\w$])`).test(p.code)) continue;
      if (!used.has(from.name)) used.set(from.name, []);
      used.get(from.name).push(n);
      if (!(from.gives ?? []).includes(n)) faults.push(`${p.name} reaches into ${from.name} for ${n}, which it does not give`);
      if (from.at > i) faults.push(`${p.name} uses ${n} of ${from.name}, which comes after it`);
    }
    for (const [part, names] of used) {
      const said = p.uses?.get(part);
      for (const n of names) if (!said?.includes(n)) faults.push(`${p.name} uses ${part}'s ${n} and does not say so`);
    }
    for (const [part, names] of p.uses ?? []) {
      for (const n of names ?? [part]) {
        if (!used.get(part)?.includes(n)) faults.push(`${p.name} says it uses ${part}'s ${n}, and does not`);
      }
    }
  });
  return faults;
}

test("the page's parts say what they use and give, and keep to it", () => {
  assert.deepEqual(seamFaults(partOrder().map((n) => readPart(n))), []);
});

// A fixture of three parts, each with the fault named.
const part = (name, uses, gives, body) => readPart(name, `// ${name}\n// Uses: ${uses}.\n// Gives: ${gives}.\n${body}\n`);
const good = () => [
  part('a', 'nothing from other parts', 'line', "const GAP = 60;\nfunction line() { return GAP; }"),
  part('b', 'a (line)', 'press', 'function press() { return line(); }'),
  part('c', 'a (line); b (press)', 'page', 'function page() { return press() + line(); }'),
];
const faults = [
  ['a use not said', (p) => { p[1] = part('b', 'nothing from other parts', 'press', 'function press() { return line(); }'); },
    "b uses a's line and does not say so"],
  ['a use said and not made', (p) => { p[2] = part('c', 'a (line); b (press)', 'page', 'function page() { return press(); }'); },
    "c says it uses a's line, and does not"],
  ['a reach into a constant', (p) => { p[1] = part('b', 'a (line, GAP)', 'press', 'function press() { return line() + GAP; }'); },
    'b reaches into a for GAP, which it does not give'],
  ['a constant given', (p) => { p[0] = part('a', 'nothing from other parts', 'line, GAP', "const GAP = 60;\nfunction line() { return GAP; }"); },
    'a gives its constant GAP'],
  ['a use of a part below', (p) => { p.reverse(); }, 'b uses line of a, which comes after it'],
  ['one name in two parts', (p) => { p[2] = part('c', 'b (press)', 'page', 'function page() { return press(); }\nfunction line() {}'); },
    'line is declared by both a and c'],
  ['no header', (p) => { p[1] = readPart('b', 'function press() { return line(); }\n'); },
    'b: its first lines do not say what it uses and gives'],
  ['a name only in a comment or a string is no use', (p) => {
    p[2] = part('c', 'b (press)', 'page', "// line\nfunction page() { return press() + 'line'; }");
  }, null],
];
for (const [name, spoil, fault] of faults) {
  test(`the seams' check finds ${name}`, () => {
    const parts = good();
    assert.deepEqual(seamFaults(parts), [], 'the fixture itself');
    spoil(parts);
    const found = seamFaults(parts);
    if (fault === null) assert.deepEqual(found, []);
    else assert.ok(found.includes(fault), `${fault} not among ${JSON.stringify(found)}`);
  });
}

const site = process.env.LESSON_SITE;
test("the site's page.js joins the parts in the list's order", { skip: !site && 'no LESSON_SITE' }, () => {
  const joined = readFileSync(path.join(site, 'page.js'), 'utf8');
  const order = [...joined.matchAll(/^\/\/ ---- (\w+)\.js$/gm)].map((m) => m[1]);
  assert.deepEqual(order, partOrder());
});
