#!/usr/bin/env python3
"""Prints the C++ sources that the device build compiles, one per line, each
with the LOG_TAG its module gives it: the srcs of every cc_* module and
filegroup of the Android.bp files named, globs expanded, references to other
modules (":name") followed into the filegroups of those files."""
import glob
import os
import re
import sys

MODULE = re.compile(r'^(\w+)\s*\{(.*?)^\}', re.S | re.M)
LIST = r'\b%s\s*:\s*\[(.*?)\]'


def strings(text):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', text)


def main(paths):
    modules = []
    for path in paths:
        text = re.sub(r'//[^\n]*', '', open(path).read())
        for kind, body in MODULE.findall(text):
            name = re.search(r'\bname\s*:\s*"([^"]+)"', body)
            srcs = re.search(LIST % 'srcs', body, re.S)
            cflags = re.search(LIST % 'cflags', body, re.S)
            modules.append((kind, name.group(1) if name else '', os.path.dirname(path),
                            strings(srcs.group(1)) if srcs else [],
                            strings(cflags.group(1)) if cflags else []))
    groups = {name: (base, srcs) for kind, name, base, srcs, _ in modules if kind == 'filegroup'}
    for kind, name, base, srcs, cflags in modules:
        if not kind.startswith('cc_'):
            continue
        tag = next((f.split('=', 1)[1].replace('\\"', '') for f in cflags
                    if f.startswith('-DLOG_TAG=')), '')
        for src in srcs:
            where = base
            if src.startswith(':'):
                if src[1:] not in groups:  # a genrule: made by the device build
                    continue
                where, expanded = groups[src[1:]]
            else:
                expanded = [src]
            for pattern in expanded:
                for found in sorted(glob.glob(os.path.join(where, pattern))):
                    if found.endswith('.cpp'):
                        print(f'{tag}\t{os.path.normpath(found)}')


if __name__ == '__main__':
    main(sys.argv[1:])
