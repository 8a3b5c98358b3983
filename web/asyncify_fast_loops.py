#!/usr/bin/env python3
"""Gives the program's hot loops under ASYNCIFY a fast path without state checks.

ASYNCIFY makes every function that can reach a sleep able to stop and resume:
each piece of its code runs only when the program is not resuming
("if (state == 0) ..."), and each call that can sleep is entered when it is
made or resumed. A loop that calls such a function only now and then, as the
lesson's pause calls the pace every 30,000 event checks, so reads the state
three times in every pass:

    loop L
      if (state == 0) { A }                   ; the event check's count, x = due
      if (x || state == 2) { the call ... }   ; the pace, resumed or called
      if (state == 0) { B: br_if L ... }      ; the loop's test
    end

Here, in each such loop, the passes that make no call run in a loop of their
own, where nothing can change the state, before the loop as it was:

    block done
      loop L
        if (state == 0)
          block slow
            loop fast { A; br_if slow x; B with L as fast }
            br done
          end
        if (x || state == 2) { the call ... }
        if (state == 0) { B }
      end
    end

A resuming program (state 2) passes the fast loop by and reaches the call as
before; a pass that makes the call leaves the fast loop with A done, as the
old loop had it. The rest of the program is as the linker wrote it.

The state is the global that ASYNCIFY's exported asyncify_start_rewind sets
to 2 and asyncify_start_unwind sets to 1 (in a .js, by the short export names
its glue calls them by). An `if` may be printed as binaryen long did,
`(if c A B)`, or in the standard form `(if c (then A) (else B))` that newer
binaryen prints; the rewrite is written back in the form it was read in.
Whatever this cannot be sure of stops it with a message and nothing written:
a module that does not read back the same from its text, no one state, an
`if` of neither form, and (with --expect) a function that was to get a fast
path and did not. A build that runs it after each link so fails rather than
ship a page whose pause pays every check in full.

usage: asyncify_fast_loops.py [--wasm-dis PATH] [--wasm-as PATH]
                              [--symbols MAP] [--expect NAME]... FILE
FILE is a .wasm, a .js with the WebAssembly inside as a base64 data URL
(-sSINGLE_FILE), or binaryen's text of a module (.wat); it is rewritten in
place. Prints how many loops it gave a fast path, and the function of each:
its name from MAP (emscripten's --emit-symbol-map), else from the module's
names, else its index. Each NAME must be part of one of those names. Needs
binaryen's wasm-dis and wasm-as (Debian's binaryen, which emscripten
brings) for a .wasm or a .js, by default from PATH.
"""

import argparse
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile

DATA_URL = re.compile(rb'data:application/octet-stream;base64,([A-Za-z0-9+/=]+)')


def tokens(text):
    """The S-expression tokens of wasm-dis output inside a function: (, ) and atoms."""
    return re.findall(r'\(|\)|"(?:[^"\\]|\\.)*"|[^\s()]+', text)


def parse(toks):
    """Nested lists from tokens; the text must be one expression."""
    stack = [[]]
    for t in toks:
        if t == '(':
            stack.append([])
        elif t == ')':
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(t)
    if len(stack) != 1 or len(stack[0]) != 1:
        raise ValueError('unbalanced expression')
    return stack[0][0]


def show(expr, indent=0):
    pad = ' ' * indent
    if not isinstance(expr, list):
        return pad + expr
    if all(not isinstance(e, list) for e in expr):
        return pad + '(' + ' '.join(expr) + ')'
    head = [e for e in expr if not isinstance(e, list)]
    lines = [pad + '(' + ' '.join(head)]
    for e in expr:
        if isinstance(e, list):
            lines.append(show(e, indent + 1))
    # Atoms after a list (none in what is rewritten here) would move: refuse.
    first_list = next(i for i, e in enumerate(expr) if isinstance(e, list))
    if any(not isinstance(e, list) for e in expr[first_list:]):
        raise ValueError('atom after a list')
    return '\n'.join(lines) + ')'


def is_state_zero(expr, state):
    return expr == ['i32.eqz', ['global.get', state]]


def is_resuming(expr, state):
    return expr == ['i32.eq', ['global.get', state], ['i32.const', '2']]


def arms(expr):
    """(condition, then, else) of an `if` as lists of instructions, the
    else None when it has none, in either printed form: binaryen's own
    `(if c A B)`, its arms one instruction or a plain block each, or the
    standard `(if c (then ...) (else ...))` that newer binaryen prints.
    None for what is no `if`, or one with a result."""
    if not (isinstance(expr, list) and len(expr) in (3, 4) and expr[0] == 'if' and isinstance(expr[1], list)):
        return None
    if expr[1] and expr[1][0] == 'result':
        return None
    parts = expr[2:]
    if all(isinstance(p, list) and p and p[0] in ('then', 'else') for p in parts):
        if parts[0][0] != 'then' or (len(parts) == 2 and parts[1][0] != 'else'):
            raise ValueError('an if whose arms are not then and else')
        return expr[1], parts[0][1:], parts[1][1:] if len(parts) == 2 else None
    if any(isinstance(p, list) and p and p[0] in ('then', 'else') for p in parts):
        raise ValueError('an if with a then or an else on one arm only')
    return expr[1], flat(parts[0]), flat(parts[1]) if len(parts) == 2 else None


def make_if(cond, code, standard):
    """`if (cond) code`, printed as the module's text has its ifs."""
    if standard:
        return ['if', cond, ['then'] + code]
    return ['if', cond, code[0] if len(code) == 1 else ['block'] + code]


def guarded(expr, state):
    """The code of `if (state == 0) code` with no else; None otherwise."""
    found = arms(expr)
    if found and found[2] is None and is_state_zero(found[0], state):
        return found[1]
    return None


def rare_condition(expr, state):
    """x of `if (x || state == 2) ...` with x a local, and no else; None otherwise."""
    found = arms(expr)
    if not found or found[2] is not None:
        return None
    cond = found[0]
    if not (len(cond) == 3 and cond[0] == 'i32.or'):
        return None
    for a, b in ((cond[1], cond[2]), (cond[2], cond[1])):
        if is_resuming(b, state) and isinstance(a, list) and len(a) == 2 and a[0] == 'local.get':
            return a
    return None


def mentions(expr, atom):
    if isinstance(expr, list):
        return any(mentions(e, atom) for e in expr)
    return expr == atom


def relabel(expr, old, new):
    if isinstance(expr, list):
        return [relabel(e, old, new) for e in expr]
    return new if expr == old else expr


def flat(code):
    """The instructions of a piece of code: a plain block's, or the one."""
    if isinstance(code, list) and code and code[0] == 'block' and (len(code) < 2 or isinstance(code[1], list)):
        return code[1:]
    return [code]


def fast_loop(loop, state, n, standard):
    """The loop with its fast path, or None when it has not the shape."""
    if len(loop) != 5 or not isinstance(loop[1], str) or not loop[1].startswith('$'):
        return None
    label = loop[1]
    a, rare, b = guarded(loop[2], state), loop[3], guarded(loop[4], state)
    x = rare_condition(rare, state)
    if a is None or b is None or x is None:
        return None
    # Nothing in the fast loop may change the state. ASYNCIFY guards only
    # code that cannot, but a call or a global set is left out all the same;
    # and a loop inside is one given its fast path already.
    for code in (a, b):
        if any(mentions(code, op) for op in ('call', 'call_indirect', 'global.set', 'loop')):
            return None
    # The loop's test: B ends in a branch back.
    if not mentions(b, label):
        return None
    fast, slow, done = f'$fast_loop{n}', f'$fast_loop{n}_call', f'$fast_loop{n}_done'
    for name in (fast, slow, done):
        if mentions(loop, name):
            return None
    inner = ['loop', fast] + relabel(a, label, fast) + [['br_if', slow, x]] + relabel(b, label, fast)
    entry = make_if(['i32.eqz', ['global.get', state]], [['block', slow, inner, ['br', done]]], standard)
    return ['block', done, ['loop', label, entry, rare, loop[4]]]


class Refusal(Exception):
    """The module is not one this can give its fast paths with certainty."""


def starts(lines, opening):
    return [i for i, line in enumerate(lines) if opening.fullmatch(line)]


def end_of(lines, start):
    """The last line of the expression that opens on line `start`, as
    wasm-dis prints: one instruction a line, each closing paren on the line
    of its instruction's end."""
    depth = 0
    for j in range(start, len(lines)):
        depth += lines[j].count('(') - lines[j].count(')')
        if depth == 0:
            return j
    raise Refusal(f'line {start + 1} opens an expression that never closes')


def blocks(lines, opening):
    """(first, last) line of each expression that opens on a line matching `opening`."""
    return [(start, end_of(lines, start)) for start in starts(lines, opening)]


def expression(lines, first, last):
    try:
        return parse(tokens('\n'.join(lines[first:last + 1])))
    except ValueError as e:
        raise Refusal(f'lines {first + 1}-{last + 1}: {e}') from e


FUNC = re.compile(r' \(func (\$[^\s()]+).*')
LOOP = re.compile(r'\s*\(loop (\$[^\s()]+)')


def state_global(wat, lines, rewind, unwind):
    """ASYNCIFY's state: the global its exported start of a rewind sets to 2,
    the one its start of an unwind sets to 1."""
    def func_of(export):
        found = re.findall(r'\(export "' + re.escape(export) + r'" \(func (\$[^\s()]+)\)\)', wat)
        if len(found) != 1:
            raise Refusal(f'the module exports no function "{export}" (ASYNCIFY\'s), so its state is unknown')
        for first, last in blocks(lines, FUNC):
            if FUNC.fullmatch(lines[first]).group(1) == found[0]:
                return expression(lines, first, last)
        raise Refusal(f'no function {found[0]} for the export "{export}"')

    def set_to(func, value):
        sets = set()

        def walk(e):
            if isinstance(e, list):
                if len(e) == 3 and e[0] == 'global.set' and e[2] == ['i32.const', value]:
                    sets.add(e[1])
                for x in e:
                    walk(x)
        walk(func)
        return sets

    to2, to1 = set_to(func_of(rewind), '2'), set_to(func_of(unwind), '1')
    if len(to2) != 1 or to2 != to1:
        raise Refusal(f'ASYNCIFY\'s start of a rewind sets {sorted(to2)} to 2 and of an unwind {sorted(to1)} to 1, '
                      'not one state')
    return to2.pop()


def rewrite(wat, state):
    """The text with the fast paths, and the function of each loop given one:
    its position in the module's function index space, and its name in
    the text."""
    lines = wat.split('\n')
    standard = bool(re.search(r'\(then\b', wat))
    imports = len(re.findall(r'^ \(import "[^"]*" "[^"]*" \(func ', wat, re.M))
    funcs = list(blocks(lines, FUNC))
    rewritten = []
    # From the last function and its last loop, so that earlier lines keep their places.
    for index in reversed(range(len(funcs))):
        first, last = funcs[index]
        name = FUNC.fullmatch(lines[first]).group(1)
        inner = lines[first:last + 1]
        # A loop's end is found once the loops inside it have their new text.
        for start in reversed(starts(inner, LOOP)):
            end = end_of(inner, start)
            try:
                new = fast_loop(expression(inner, start, end), state, len(rewritten), standard)
            except ValueError as e:
                raise Refusal(f'{name}, line {first + start + 1}: {e}') from e
            if new is None:
                continue
            indent = len(inner[start]) - len(inner[start].lstrip())
            try:
                text = show(new, indent)
            except ValueError as e:
                raise Refusal(f'{name}: {e}') from e
            inner[start:end + 1] = text.split('\n')
            rewritten.append((imports + index, name))
        lines[first:last + 1] = inner
    return '\n'.join(lines), list(reversed(rewritten))


def sections(wasm):
    """(is the "name" section, its bytes) for each section of a module."""
    i = 8
    while i < len(wasm):
        start, kind = i, wasm[i]
        i += 1
        size = shift = 0
        while True:
            byte = wasm[i]
            i += 1
            size |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                break
        yield kind == 0 and wasm[i + 1:i + 1 + wasm[i]] == b'name', wasm[start:i + size]
        i += size


def without_names(wasm):
    """The module without its "name" section, which wasm-as -g writes its own way."""
    return wasm[:8] + b''.join(body for is_names, body in sections(wasm) if not is_names)


def tool(given, name):
    path = given or shutil.which(name)
    if not path:
        sys.exit(f'{name} is missing (Debian package binaryen)')
    return path


def glue_export(js, name):
    """The export that emscripten's glue calls `name` by: its own name, or
    the short one a minifying link gave it."""
    found = re.search(rb'\b_' + name.encode() + rb'\s*=([^;]*)', js)
    if not found:
        return name
    keys = {k.decode() for k in re.findall(rb'\[\s*["\']([^"\']+)["\']\s*\]', found.group(1))}
    keys = {k for k in keys if 'asyncify' not in k and k != 'asm'}
    if len(keys) != 1:
        raise Refusal(f'the glue calls {name} by {sorted(keys) or "no export"}, not by one')
    return keys.pop()


def symbol_map(path):
    """Function index to name, from emscripten's --emit-symbol-map."""
    names = {}
    with open(path, encoding='utf8') as f:
        for line in f:
            index, _, name = line.rstrip('\n').partition(':')
            if index.isdigit():
                names[int(index)] = re.sub(r'\\([0-9a-fA-F]{2})', lambda m: chr(int(m.group(1), 16)), name)
    return names


def fast_module(wasm, js, dis, asm):
    """The module with its loops' fast paths, and the functions whose loops
    got one; raises Refusal where the text cannot be trusted."""
    names = any(is_names for is_names, _ in sections(wasm))
    with tempfile.TemporaryDirectory() as tmp:
        def assemble(text, name):
            with open(os.path.join(tmp, name + '.wat'), 'w') as f:
                f.write(text)
            done = subprocess.run([asm] + (['-g'] if names else []) + [os.path.join(tmp, name + '.wat'), '-o',
                                  os.path.join(tmp, name + '.wasm')], capture_output=True)
            if done.returncode:
                raise Refusal('wasm-as refused the text: ' + done.stderr.decode(errors='replace').strip()[:500])
            with open(os.path.join(tmp, name + '.wasm'), 'rb') as f:
                return f.read()

        with open(os.path.join(tmp, 'in.wasm'), 'wb') as f:
            f.write(wasm)
        wat = subprocess.run([dis, os.path.join(tmp, 'in.wasm')], check=True, capture_output=True, text=True).stdout
        # The text must give back the very module, or a rewrite of it could
        # change more than the loops.
        if without_names(assemble(wat, 'back')) != without_names(wasm):
            raise Refusal('the module does not read back the same from its text')
        lines = wat.split('\n')
        state = state_global(wat, lines, glue_export(js, 'asyncify_start_rewind'),
                             glue_export(js, 'asyncify_start_unwind'))
        new, rewritten = rewrite(wat, state)
        return (assemble(new, 'out') if rewritten else wasm), rewritten


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--wasm-dis')
    parser.add_argument('--wasm-as')
    parser.add_argument('--symbols', help="emscripten's symbol map of FILE, for the functions' names")
    parser.add_argument('--expect', action='append', default=[], metavar='NAME',
                        help='fail unless a function whose name holds NAME gets a fast path (repeatable)')
    parser.add_argument('file')
    args = parser.parse_args()
    path = args.file
    name = os.path.basename(path)
    with open(path, 'rb') as f:
        data = f.read()

    def refuse(why):
        sys.exit(f'{name}: {why}; the pauses would run at the full cost of ASYNCIFY\'s checks (nothing written)')

    try:
        if path.endswith('.wat'):
            # Text in, text out: binaryen's printed form as it is, with no
            # module to read back.
            wat = data.decode()
            new, rewritten = rewrite(wat, state_global(wat, wat.split('\n'), 'asyncify_start_rewind',
                                                       'asyncify_start_unwind'))
            out = new.encode()
        else:
            found = DATA_URL.search(data) if path.endswith('.js') else None
            if path.endswith('.js') and not found:
                refuse('no WebAssembly inside')
            wasm = base64.b64decode(found.group(1)) if found else data
            new, rewritten = fast_module(wasm, data if found else b'', tool(args.wasm_dis, 'wasm-dis'),
                                         tool(args.wasm_as, 'wasm-as'))
            out = data[:found.start(1)] + base64.b64encode(new) + data[found.end(1):] if found else new
    except Refusal as e:
        refuse(str(e))
    symbols = symbol_map(args.symbols) if args.symbols else {}
    # The text's own name, unless it is only a number.
    shown = [symbols.get(index) or (text if not re.fullmatch(r'\$\d+', text) else f'function {index}')
             for index, text in rewritten]
    missing = [want for want in args.expect if not any(want in s for s in shown)]
    if missing:
        refuse(f'no loop of a function named with {", ".join(map(repr, missing))} got a fast path '
               f'(given one: {", ".join(shown) or "none"})')
    if rewritten:
        with open(path + '.tmp', 'wb') as f:
            f.write(out)
        os.replace(path + '.tmp', path)
    print(f'{name}: {len(rewritten)} loop(s) given a fast path' + ''.join(f'\n  in {s}' for s in shown))


if __name__ == '__main__':
    main()
