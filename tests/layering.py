#!/usr/bin/env python3
"""Fails when an #include or a link crosses the layers the wrong way.

Every folder of the tree names the folders its code may include from (besides
itself). A folder's tests may in addition use the shared test support and the
client library, which plays the peer. Links are checked with the same table:
a target may link only targets built in folders its folder may include from.

Usage: layering.py <source root>
"""
import pathlib
import re
import sys

LOW = ["platform"]
ALLOWED = {
    "platform": [],
    "outside/zip": [],
    "common": LOW + ["outside/zip"],
    "outside/ca": LOW,
    "outside/ssl": LOW + ["outside/ca"],
    "outside/vss": LOW + ["common"],
    "config": LOW + ["common"],
    "wire": LOW + ["common", "outside/zip"],
    "client": LOW + ["common", "config", "wire", "outside/ca", "outside/ssl", "outside/zip"],
    "service/log": LOW + ["common"],
    "service/net": LOW + ["common", "wire", "outside/ca", "outside/ssl", "outside/zip", "service/log"],
    "service/vss": LOW + ["common", "config", "outside/vss"],
    "service/context": LOW + ["common", "config", "wire", "outside/zip", "service/log", "service/vss",
                              "outside/vss"],
}
ALLOWED["service/session"] = ALLOWED["service/context"] + [
    "service/context", "service/net", "outside/ca", "outside/ssl"]
ALLOWED["service/login"] = ALLOWED["service/session"] + ["service/session"]
ALLOWED["service/host"] = ALLOWED["service/login"] + ["service/login"]
# Handlers to come sit beside login: on the session, never on each other's
# folders unless listed here.
# End-to-end tests and benchmarks drive the real programs and may use anything.
ANYTHING = {"tests", "bench", "testsupport", "scripts"}
TEST_EXTRAS = ["testsupport", "client", "outside/zip", "outside/ca"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FOLDERS = sorted(set(ALLOWED) | ANYTHING, key=len, reverse=True)


def folder_of(path):
    for folder in FOLDERS:
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def is_test_file(name):
    stem = pathlib.PurePath(name).stem
    return stem.endswith("_test") or "TestSupport" in stem or "TestFixture" in stem


def check_includes(root):
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(root).as_posix()
        if rel.startswith("build"):
            continue
        folder = folder_of(rel)
        if folder is None:
            problems.append(f"{rel}: its folder is not in the layering table")
            continue
        if folder in ANYTHING:
            continue
        allowed = set(ALLOWED[folder]) | {folder}
        if is_test_file(rel):
            allowed |= set(TEST_EXTRAS)
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            used = folder_of(target)
            if used is not None and used not in allowed:
                problems.append(f"{rel}: includes \"{target}\" ({folder} may not use {used})")
    return problems


TARGET = re.compile(r"add_(?:library|executable)\(\s*([A-Za-z0-9_]+)")
LINK = re.compile(r"target_link_libraries\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
TEST = re.compile(r"tlvv_add_test\(\s*([A-Za-z0-9_]+)[^)]*?LIBS([^)]*)\)", re.S)


def check_links(root):
    home = {}
    links = []
    for lists in sorted(root.rglob("CMakeLists.txt")):
        rel = lists.parent.relative_to(root).as_posix()
        if rel.startswith("build"):
            continue
        folder = folder_of(rel)
        text = re.sub(r"#.*", "", lists.read_text())
        for name in TARGET.findall(text):
            home[name] = folder
        for name, deps in LINK.findall(text):
            links.append((rel, name, deps.split(), False))
        for name, deps in TEST.findall(text):
            home[name] = folder
            links.append((rel, name, deps.split(), True))
    problems = []
    for rel, name, deps, is_test in links:
        folder = home.get(name)
        if folder is None or folder in ANYTHING:
            continue
        allowed = set(ALLOWED[folder]) | {folder}
        if is_test:
            allowed |= set(TEST_EXTRAS)
        for dep in deps:
            used = home.get(dep)
            if used is not None and used not in allowed:
                problems.append(f"{rel}/CMakeLists.txt: {name} links {dep} ({folder} may not use {used})")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = check_includes(root) + check_links(root)
    for line in problems:
        print(line)
    print(f"layering: {len(problems)} wrong-way use(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
