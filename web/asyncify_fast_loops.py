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

usage: asyncify_fast_loops.py [--wasm-dis PATH] [--wasm-as PATH] FILE
FILE is a .wasm, or a .js with the WebAssembly inside as a base64 data URL
(-sSINGLE_FILE); it is rewritten in place. Prints how many loops it gave a
fast path. Needs binaryen's wasm-dis and wasm-as (Debian's binaryen, which
emscripten brings), by default from PATH.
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


def guarded(expr, state):
    """The code of `if (state == 0) code` with no else; None otherwise."""
    if isinstance(expr, list) and len(expr) == 3 and expr[0] == 'if' and is_state_zero(expr[1], state):
        return expr[2]
    return None


def rare_condition(expr, state):
    """x of `if (x || state == 2) ...` with x a local; None otherwise."""
    if not (isinstance(expr, list) and len(expr) == 3 and expr[0] == 'if'):
        return None
    cond = expr[1]
    if not (isinstance(cond, list) and len(cond) == 3 and cond[0] == 'i32.or'):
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


def fast_loop(loop, state, n):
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
    inner = ['loop', fast] + relabel(flat(a), label, fast) + [['br_if', slow, x]] + relabel(flat(b), label, fast)
    entry = ['if', ['i32.eqz', ['global.get', state]], ['block', slow, inner, ['br', done]]]
    return ['block', done, ['loop', label, entry, rare, loop[4]]]


def rewrite(wat):
    """The text with the fast paths, and how many loops got one."""
    sets = set(re.findall(r'\(global\.set (\$[^\s()]+)\s*\(i32\.const 2\)\s*\)', wat))
    if len(sets) != 1:
        return wat, 0  # no ASYNCIFY, or a state this cannot tell apart
    state = sets.pop()
    lines = wat.split('\n')
    count = 0
    starts = [i for i, line in enumerate(lines) if re.fullmatch(r'\s*\(loop \$[^\s()]+', line)]
    for start in reversed(starts):
        depth, end = 0, None
        for j in range(start, len(lines)):
            depth += lines[j].count('(') - lines[j].count(')')
            if depth == 0:
                end = j
                break
        if end is None:
            continue
        try:
            loop = parse(tokens('\n'.join(lines[start:end + 1])))
            new = fast_loop(loop, state, count)
            if new is None:
                continue
            indent = len(lines[start]) - len(lines[start].lstrip())
            text = show(new, indent)
        except ValueError:
            continue  # a form this does not read: the loop stays as it is
        lines[start:end + 1] = text.split('\n')
        count += 1
    return '\n'.join(lines), count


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


def fast_module(wasm, dis, asm):
    """The module with its loops' fast paths, and how many loops got one;
    the module as it was, and 0, where the text cannot be trusted."""
    names = any(is_names for is_names, _ in sections(wasm))
    with tempfile.TemporaryDirectory() as tmp:
        def assemble(text, name):
            with open(os.path.join(tmp, name + '.wat'), 'w') as f:
                f.write(text)
            subprocess.run([asm] + (['-g'] if names else []) + [os.path.join(tmp, name + '.wat'), '-o',
                           os.path.join(tmp, name + '.wasm')], check=True, capture_output=True)
            with open(os.path.join(tmp, name + '.wasm'), 'rb') as f:
                return f.read()

        with open(os.path.join(tmp, 'in.wasm'), 'wb') as f:
            f.write(wasm)
        wat = subprocess.run([dis, os.path.join(tmp, 'in.wasm')], check=True, capture_output=True, text=True).stdout
        # The text must give back the very module, or a rewrite of it could
        # change more than the loops.
        if without_names(assemble(wat, 'back')) != without_names(wasm):
            return wasm, 0, 'the module does not read back the same'
        new, count = rewrite(wat)
        if not count:
            return wasm, 0, None
        try:
            return assemble(new, 'out'), count, None
        except subprocess.CalledProcessError as e:
            return wasm, 0, 'wasm-as refused the rewrite: ' + e.stderr.decode(errors='replace').strip()[:500]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--wasm-dis')
    parser.add_argument('--wasm-as')
    parser.add_argument('file')
    args = parser.parse_args()
    path = args.file
    with open(path, 'rb') as f:
        data = f.read()
    found = DATA_URL.search(data) if path.endswith('.js') else None
    if path.endswith('.js') and not found:
        sys.exit(f'{path}: no WebAssembly inside')
    wasm = base64.b64decode(found.group(1)) if found else data
    new, count, trouble = fast_module(wasm, tool(args.wasm_dis, 'wasm-dis'), tool(args.wasm_as, 'wasm-as'))
    name = os.path.basename(path)
    if trouble:
        # The program runs as linked, only slower; the tests say so.
        print(f'{name}: {trouble}; left as linked', file=sys.stderr)
    if count:
        data = data[:found.start(1)] + base64.b64encode(new) + data[found.end(1):] if found else new
        with open(path + '.tmp', 'wb') as f:
            f.write(data)
        os.replace(path + '.tmp', path)
    print(f'{name}: {count} loop(s) given a fast path')


if __name__ == '__main__':
    main()
