#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer, or when a
wx-free folder includes wx. Layers, lowest first:
platform < engine < core, input/imageformats < input/scan < core/wx < controls
< instruments, printer/model, printer/print, printer/chart, patchread/format,
patchread/strip, patchread/reading, display/format, display/model
< wizard < the workflows (printer, display, input, editor; none includes
another) < app; viewer/colour = viewer/geometry (they use each other).
Outside engine/, nothing includes lcms2 or an engine header that pulls it in.
A workflow's tests reach the program through its shell and the test
program handle (tests/support/ProgramUnderTest.h), never through app/."""
import os, re, sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))

# Longest prefix wins. The workflows share one rank between the wizard
# layer and the main program, and may not include each other.
RANKS = [
    ('platform', 0), ('engine', 1), ('core', 2), ('input/imageformats', 2), ('input/scan', 3),
    ('viewer/colour', 4), ('viewer/geometry', 4), ('viewer/model', 4.5),
    ('core/wx', 5), ('controls', 6),
    ('instruments', 7), ('printer/model', 7), ('printer/print', 7), ('printer/chart', 7),
    ('patchread/format', 7), ('patchread/strip', 7), ('patchread/reading', 7),
    ('display/format', 7), ('display/model', 7),
    ('wizard', 8),
    ('patchread', 9), ('printer', 9), ('display', 9), ('input', 9), ('editor', 9), ('app', 10),
    ('viewer/app', 8), ('viewer/earlier', 8), ('tools', 8),
]
# The windowed folders of each workflow, and the lower folders beneath them
# that any workflow may use.
WORKFLOWS = ['printer', 'display', 'input', 'editor', 'patchread']
SHARED_BELOW = ['printer/model', 'printer/print', 'printer/chart', 'patchread/format', 'patchread/strip',
                'patchread/reading', 'display/format', 'input/scan', 'input/imageformats']
WX_FREE = ['platform', 'engine', 'core', 'input/imageformats', 'input/scan', 'viewer/colour', 'viewer/geometry', 'viewer/model',
           'printer/model', 'printer/print', 'printer/chart', 'patchread/format', 'patchread/strip',
           'patchread/reading', 'display/format', 'display/model']
WX_ALLOWED = ['core/wx', 'instruments/wx']
# Folders where only some subfolders may use wx.
WX_FREE_EXCEPT_WX_SUBFOLDER = ['instruments']
# Test folders of workflows: no app/ header, directly or through the
# shell's own test headers (tests/app/).
WORKFLOW_TESTS = ['tests/printer', 'tests/patchread', 'tests/input', 'tests/display']
SKIP_TOP = {'tests', 'bench', 'build', 'build-asan', 'resources', 'scripts', 'cmake', 'fuzz'}


def folder_of(rel):
    best = None
    for prefix, rank in RANKS:
        if rel == prefix or rel.startswith(prefix + '/'):
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, rank)
    return best


def pulls_lcms(header, seen=None):
    """True when an engine header includes lcms2, itself or through another
    engine header."""
    seen = set() if seen is None else seen
    if header in seen:
        return False
    seen.add(header)
    path = os.path.join(ROOT, header)
    if not os.path.isfile(path):
        return False
    include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            m = include.match(line)
            if m and (m.group(1).startswith('lcms2') or
                      (m.group(1).startswith('engine/') and pulls_lcms(m.group(1), seen))):
                return True
    return False


def under(rel, prefixes):
    return any(rel == p or rel.startswith(p + '/') for p in prefixes)


def workflow_test_problems():
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
    problems = []
    for top in WORKFLOW_TESTS:
        for dp, dns, fns in os.walk(os.path.join(ROOT, top)):
            for fn in fns:
                if not fn.endswith(('.h', '.cpp', '.hpp', '.c')):
                    continue
                rel = os.path.relpath(os.path.join(dp, fn), ROOT)
                with open(os.path.join(dp, fn), encoding='utf-8', errors='replace') as f:
                    for n, line in enumerate(f, 1):
                        m = include.match(line)
                        if m and under(m.group(1), ['app', 'tests/app']):
                            problems.append(f'{rel}:{n}: a workflow\'s test includes the main program: {m.group(1)}')
    return problems


def main():
    include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
    problems = []
    for dp, dns, fns in os.walk(ROOT):
        rel_dir = os.path.relpath(dp, ROOT)
        if rel_dir == '.':
            dns[:] = [d for d in dns if d not in SKIP_TOP and not d.startswith(('.', 'build'))]
            continue
        for fn in fns:
            if not fn.endswith(('.h', '.cpp', '.hpp', '.c')):
                continue
            rel = os.path.join(rel_dir, fn)
            own = folder_of(rel)
            if own is None:
                continue
            wx_free = (under(rel, WX_FREE) and not under(rel, WX_ALLOWED)) or \
                (under(rel, WX_FREE_EXCEPT_WX_SUBFOLDER) and '/wx/' not in '/' + rel)
            with open(os.path.join(dp, fn), encoding='utf-8', errors='replace') as f:
                for n, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    kind, path = m.groups()
                    # Little CMS stays behind the engine's interfaces.
                    if not under(rel, ['engine']) and (
                            path.startswith('lcms2') or (path.startswith('engine/') and pulls_lcms(path))):
                        problems.append(f'{rel}:{n}: lcms2 outside the engine: {path}')
                    if kind == '<':
                        if wx_free and path.startswith('wx/'):
                            problems.append(f'{rel}:{n}: wx in a wx-free folder: {path}')
                        continue
                    target = folder_of(path)
                    if target is None:
                        continue
                    own_flow = next((w for w in WORKFLOWS if under(rel, [w])), None)
                    target_flow = next((w for w in WORKFLOWS if under(path, [w])), None)
                    if (own_flow and target_flow and own_flow != target_flow
                            and not under(path, SHARED_BELOW)):
                        problems.append(f'{rel}:{n}: workflow {own_flow} includes another workflow: {path}')
                    elif target[1] > own[1]:
                        problems.append(f'{rel}:{n}: {own[0]} includes higher layer {target[0]}: {path}')
                    elif wx_free and under(path, WX_ALLOWED + ['controls', 'app']):
                        problems.append(f'{rel}:{n}: wx-free folder includes wx code: {path}')
    problems += workflow_test_problems()
    for p in problems:
        print(p)
    print(f'{len(problems)} layering problem(s)' if problems else 'layers ok')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
