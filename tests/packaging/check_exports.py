#!/usr/bin/env python3
"""Checks that a shared library's dynamic symbol table holds its public interface alone.

The interface is read from the library's public headers: every declaration marked with an
export macro (a macro defined there as __attribute__((visibility("default")))) at namespace
scope, the functions and variables by name and the classes whole (members, vtable,
typeinfo, thunks). Functions declared inside extern "C" must be exported under their plain
names, the others under their mangled names.

Classes exported without a public header are named with --class NAME (all their members,
and every instance when NAME is a template).

usage: check_exports.py [--class NAME]... LIBRARY HEADER...
"""
import re
import subprocess
import sys

DEFAULT_VISIBILITY = re.compile(
    r'#\s*define\s+(\w+)\s+__attribute__\s*\(\(\s*visibility\s*\(\s*"default"\s*\)\s*\)\)')
TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\w+|::|\S')


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def parse_header(text, macros, api):
    """Adds the header's exported declarations to api: {name: 'C' | 'C++' | 'class'}."""
    text = strip_comments(text)
    text = '\n'.join(l for l in text.split('\n') if not l.lstrip().startswith('#'))
    tokens = TOKEN.findall(text)
    scopes = []      # entries (kind, names): kind namespace / class / externC / block
    pending = []     # tokens of the declaration being read
    i = 0
    while i < len(tokens):
        tok = tokens[i]
        if tok == '{':
            head = pending
            pending = []
            if head[:1] == ['namespace']:
                scopes.append(('namespace', [t for t in head[1:] if t != '::']))
            elif head[:2] == ['extern', '"C"']:
                scopes.append(('externC', []))
            elif head[:1] in (['class'], ['struct']) and '(' not in head:
                exported = any(t in macros for t in head)
                names = [t for t in head[1:] if t not in macros and t != 'final']
                name = names[0].split(':')[0] if names else ''
                if exported:
                    api['::'.join(namespace(scopes) + [name])] = 'class'
                scopes.append(('class', [name]))
            else:
                if any(t in macros for t in head) and '(' in head and not in_class(scopes):
                    record_declaration(head, scopes, api)
                scopes.append(('block', []))
            i += 1
            continue
        if tok == '}':
            if scopes:
                scopes.pop()
            pending = []
        elif tok == ';':
            if any(t in macros for t in pending) and not in_class(scopes) \
                    and pending[:1] not in (['class'], ['struct']):
                record_declaration(pending, scopes, api)
            pending = []
        else:
            pending.append(tok)
        i += 1


def in_class(scopes):
    return any(kind in ('class', 'block') for kind, _ in scopes)


def namespace(scopes):
    return [n for kind, names in scopes if kind == 'namespace' for n in names]


def record_declaration(tokens, scopes, api):
    if '(' in tokens:
        name = tokens[tokens.index('(') - 1]
        kind = 'C' if any(k == 'externC' for k, _ in scopes) else 'C++'
    else:
        # Variables at global scope keep their plain names in either language.
        name = [t for t in tokens if re.match(r'\w+$', t)][-1]
        kind = 'C' if not namespace(scopes) else 'C++'
    api['::'.join(namespace(scopes) + [name])] = kind


SPECIAL = ('vtable for ', 'typeinfo for ', 'typeinfo name for ', 'non-virtual thunk to ',
           'virtual thunk to ', 'construction vtable for ', 'covariant return thunk to ',
           'guard variable for ', 'TLS init function for ', 'TLS wrapper function for ')


def entity(demangled):
    """The qualified name a demangled symbol belongs to, without parameters or templates."""
    for prefix in SPECIAL:
        if demangled.startswith(prefix):
            demangled = demangled[len(prefix):]
    depth, out = 0, ''
    for ch in demangled:
        if ch == '<':
            depth += 1
        elif ch == '>':
            depth -= 1
        elif ch == '(' and depth == 0:
            break
        elif depth == 0:
            out += ch
    return out.strip()


def main(argv):
    args = argv[1:]
    extra_classes = []
    while len(args) >= 2 and args[0] == '--class':
        extra_classes.append(args[1])
        args = args[2:]
    if len(args) < 2:
        print(__doc__)
        return 2
    library, headers = args[0], args[1:]
    texts = [open(h, encoding='utf-8').read() for h in headers]
    macros = set(m for t in texts for m in DEFAULT_VISIBILITY.findall(t))
    if not macros:
        print('no export macro in', ' '.join(headers))
        return 1
    api = {name: 'class' for name in extra_classes}
    for text in texts:
        parse_header(text, macros, api)
    if not api:
        print('no exported declarations in', ' '.join(headers))
        return 1

    nm = subprocess.run(['nm', '-D', '--defined-only', library], capture_output=True, text=True)
    if nm.returncode != 0 or not nm.stdout.strip():
        print('nm failed on', library, nm.stderr)
        return 1
    symbols = [line.split()[-1] for line in nm.stdout.splitlines() if line.strip()]
    mangled = [s for s in symbols if s.startswith('_Z')]
    filt = subprocess.run(['c++filt'], input='\n'.join(mangled), capture_output=True, text=True)
    demangled = dict(zip(mangled, filt.stdout.splitlines()))

    classes = [n for n, kind in api.items() if kind == 'class']
    unexpected, seen = [], set()
    for sym in symbols:
        if sym in demangled:
            name = entity(demangled[sym])
            owner = next((c for c in classes if name == c or name.startswith(c + '::')), None)
            if owner:
                seen.add(owner)
            elif api.get(name) == 'C++':
                seen.add(name)
            else:
                unexpected.append(f'{sym}  ({demangled[sym]})')
        elif api.get(sym) == 'C':
            seen.add(sym)
        else:
            unexpected.append(sym)
    missing = sorted(n for n in api if n not in seen)

    for sym in unexpected:
        print('exported but not declared public:', sym)
    for name in missing:
        print(f'declared public but not exported ({api[name]}):', name)
    print(f'{library}: {len(symbols)} symbols, {len(api)} public declarations, '
          f'{len(unexpected)} unexpected, {len(missing)} missing')
    return 1 if unexpected or missing else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
