#!/usr/bin/env python3
"""Lists what a unity build of the engine modules (ENGINE_UNITY) could change
without a compile error: file-local names (anonymous namespace, static) that
two files of one module both define with other parameters, so that one file's
call may pick the neighbour's overload, and macros a .cpp defines that a
neighbour's text names. Files in cmake/UnityAlone.cmake are left out. Read
each line printed: a real clash puts a file in that list (or gives the helper
a distinct name); a harmless one joins `reviewed` below. Exits 1 while any
line is printed. Needs universal-ctags.

Usage: scripts/unity-clashes.py   (from anywhere in the checkout)"""
import collections
import json
import os
import re
import subprocess
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
os.chdir(root)

# Module folders, from the engine_module() calls.
mods = []
for cm, base in (("Engine/CMakeLists.txt", "Engine"), ("platform/CMakeLists.txt", "platform")):
    text = open(cm).read()
    for folder in re.findall(r"^engine_module\(\w+ (\S+)", text, re.M):
        folder = folder.replace("${E}", "Engine").replace("${CMAKE_CURRENT_SOURCE_DIR}", base)
        folder = folder.replace("${CMAKE_SOURCE_DIR}/", "")
        mods.append(folder)
# Read and harmless: other arity, parameter types with no conversion between
# them, one extern function declared in both, a macro named only in a string,
# one macro defined alike twice.
reviewed = {
    ("Engine/interface", "CopyText"), ("Engine/scripting", "Report"), ("platform/gfx", "GfxLog"),
    ("Engine/particles", "P"), ("Engine/scripting", "SYNTAX"),
}
alone = set(re.findall(r"^\s+(\S+\.cpp)\s*$", open("cmake/UnityAlone.cmake").read(), re.M))


def module_of(path):
    best = ""
    for m in mods:
        if path.startswith(m + "/") and len(m) > len(best):
            best = m
    return best


listed = subprocess.run(["git", "ls-files", "*.cpp"], capture_output=True, text=True, check=True).stdout.split()
files = [f for f in listed if f not in alone and module_of(f)]
tags = subprocess.run(["ctags", "--output-format=json", "--fields=+fKSsZ", "--c++-kinds=+pd", "-o", "-"] + files,
                      capture_output=True, text=True, check=True).stdout
local = collections.defaultdict(set)
macros = collections.defaultdict(set)
for line in tags.splitlines():
    t = json.loads(line)
    if t.get("_type") != "tag":
        continue
    key = (module_of(t["path"]), t["name"])
    if t["kind"] == "macro":
        macros[key].add(t["path"])
    elif t["kind"] in ("function", "variable", "prototype"):
        scope = t.get("scope", "")
        in_anon = t.get("scopeKind") == "namespace" and scope.split("::")[-1].startswith("__anon")
        if in_anon or (t.get("file") is True and not scope):
            local[key].add(t["path"])

found = 0
for (m, name), where in sorted(local.items()):
    if len(where) > 1 and (m, name) not in reviewed:
        print(f"{m}: local {name} in", " ".join(sorted(where)))
        found += 1
text = {f: open(f, errors="replace").read() for f in files}
for (m, name), where in sorted(macros.items()):
    users = [f for f in files if module_of(f) == m and f not in where
             and re.search(r"\b%s\b" % re.escape(name), text[f])]
    if (len(where) > 1 or users) and (m, name) not in reviewed:
        print(f"{m}: macro {name} defined in", " ".join(sorted(where)), "named in", " ".join(users) or "-")
        found += 1
sys.exit(1 if found else 0)
