#!/usr/bin/env python3
"""Finds sources that are not safe in a batch of a unity build.

In a batch every source is one translation unit with the others: a helper
of an unnamed namespace (or a static one, or a macro) of one file is seen by
the files after it. Where another file of the target, or a header of the
target's folders, names the same thing, the batch may fail to compile or,
worse, compile a call to the other file's helper (a nearer name hides the
one a header declares). Such a file must compile apart from the batches: it
belongs in ZYN_UNITY_SEPARATE of cmake/unity.cmake, on its own or joined to
files it shares no helper name with.

    scripts/unity_check.py <build folder>

Prints each such file with the names at stake; exits 1 when there is one.
The test is by name, so it errs on the safe side.
"""
import collections
import glob
import json
import os
import re
import sys

KEYWORDS = set("""if for while return switch sizeof alignof decltype static_assert operator
template typename const constexpr static inline struct class enum union using namespace extern
auto void int bool char unsigned signed long short double float new delete noexcept override
final public private protected virtual explicit friend typedef this uint32_t int64_t""".split())


def strip(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'R"(\w*)\((.*?)\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    return re.sub(r"'(\\.|[^'\\\n])*'", "''", text)


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def local_names(path):
    """Names a file gives its unnamed namespaces, its static declarations
    at namespace scope, and its macros."""
    raw = read(path)
    # A macro the file undefines again is gone before the next file starts.
    names = set(re.findall(r'^\s*#\s*define\s+(\w+)', raw, re.M)) - \
        set(re.findall(r'^\s*#\s*undef\s+(\w+)', raw, re.M))
    text = re.sub(r'^\s*#[^\n]*', '', strip(raw), flags=re.M)
    scopes = []

    def record(head):
        head = ' '.join(head.split())
        if not head or not all(s in ('ns', 'anon') for s in scopes):
            return
        unnamed = 'anon' in scopes
        m = re.match(r'(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)', head)
        if m:
            if unnamed:
                names.add(m.group(1))
            return
        m = re.match(r'using\s+(\w+)\s*=', head)
        if m:
            if unnamed:
                names.add(m.group(1))
            return
        if head.startswith(('namespace', 'using', 'extern "', 'TEST', 'TYPED_TEST', 'INSTANTIATE', 'ZYN_CHILD_ENTRY',
                            'static_assert', 'Q_')):
            return
        if not (unnamed or head.startswith('static ')):
            return
        m = re.match(r'([^(={\[;]*?)(\w+)\s*(\(|=|\{|\[|;|$)', head)
        # A member of a class defined outside it (Class::member) names
        # nothing new: the class's own name is what another file may meet.
        if m and m.group(1).rstrip().endswith('::'):
            return
        # GoogleTest finds a PrintTo for a value by its type's namespace, so
        # overloads for the types of different files never meet.
        if m and m.group(2) not in KEYWORDS and m.group(2) != 'PrintTo':
            names.add(m.group(2))

    head = ''
    for ch in text:
        if ch == '{':
            h = head.strip()
            if re.fullmatch(r'(inline\s+)?namespace', h):
                scopes.append('anon')
            elif re.match(r'(inline\s+)?namespace\b', h):
                scopes.append('ns')
            else:
                record(h)
                scopes.append('other')
            head = ''
        elif ch == '}':
            if scopes:
                scopes.pop()
            head = ''
        elif ch == ';':
            record(head)
            head = ''
        else:
            head += ch
    return names


def words(path):
    return set(re.findall(r'\b[A-Za-z_]\w*\b', strip(read(path))))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build'
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(build, 'compile_commands.json')) as f:
        commands = json.load(f)
    # A target's batches are checked as one: a file added to the target
    # moves the files after it into other batches. A group of files listed
    # joined ("apart" batches) keeps its files, and is checked on its own.
    batched = collections.defaultdict(list)
    for entry in commands:
        unit = entry['file']
        if '/Unity/' not in unit:
            continue
        target = unit.split('CMakeFiles/')[-1].split('.dir')[0]
        group = re.search(r'unity_(apart\d+)_', unit)
        batched[(target, group.group(1) if group else '')] += re.findall(r'#include "([^"]+)"', read(unit))
    found = 0
    for (target, _), files in sorted(batched.items()):
        if len(files) < 2:
            continue
        headers = set()
        folders = {os.path.dirname(f) for f in files} | {os.path.join(source, 'tests', 'support')}
        for folder in folders:
            for h in glob.glob(os.path.join(folder, '*.h')):
                headers |= words(h)
        named = {f: words(f) for f in files}
        for f in files:
            mine = local_names(f)
            clash = set()
            for other in files:
                if other != f:
                    clash |= mine & named[other]
            clash |= mine & headers
            if clash:
                found += 1
                print(f'{target} {os.path.basename(f)}: {", ".join(sorted(clash))}')
    if found:
        print(f'{found} source(s) to list in ZYN_UNITY_SEPARATE of cmake/unity.cmake')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
