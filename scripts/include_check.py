#!/usr/bin/env python3
"""Each source file compiles on its own: the check that keeps a build with -DZUB_UNITY=OFF working.

A unity build compiles a folder's files in batches, one after another in one translation unit, so a
file that calls a function of a project header it never includes still compiles there when an
earlier file of its batch included that header. Compiling all ~650 files on their own costs about
as much as another whole build; this compiles only the files that may need it.

1. From every header under src/, tests/, bench/ and fuzz/ it reads the names declared at
   namespace scope (a function, class, struct, enum or alias whose declaration begins its line).
2. For every .cpp of a unity batch it follows its own #include lines through the project's
   headers, and takes the names it uses that only headers it does not reach declare: a call
   `name(`, or a CamelCase type name, unqualified or qualified by one of the project's
   namespaces; a name the file declares itself (a local `out`, a lambda) is not taken. So is a
   namespace alias (`fs::`) that neither the file nor a header it reaches makes.
3. Each file with such a name is compiled on its own (-fsyntax-only) with the flags of its unity
   batch in BUILD_DIR. Only a file the compiler refuses fails the check; a name that was not the
   header's after all costs a compile and nothing else.

What it cannot see is left to the build with -DZUB_UNITY=OFF: a missing standard or third-party
header, a macro, or a project name the file also declares for itself.

usage: include_check.py PROJECT_DIR BUILD_DIR [JOBS]
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

DECLARED = re.compile(
    r"^(?:template\s*<[^;{]*>\s*)?(?:(?:inline|constexpr|static|extern|\[\[nodiscard\]\])\s+)*"
    r"(?:(?:class|struct|enum class|enum)\s+(\w+)|using\s+(\w+)\s*=|[\w:<>,\s*&]*?[\w>*&]\s+[*&]?(\w+)\s*\()")
NOT_A_DECLARATION = re.compile(r"^(?:return|if|for|while|switch|namespace|else|case|#|//|\}|using namespace)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')


def project_files(root, suffix):
    for top in ("src", "tests", "bench", "fuzz"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith(suffix):
                    yield os.path.join(folder, name)


def declared_names(header):
    names = set()
    with open(header, encoding="utf-8", errors="replace") as f:
        for line in f:
            if not line[:1].isalpha() and not line.startswith("[["):
                continue
            if NOT_A_DECLARATION.match(line):
                continue
            m = DECLARED.match(line)
            if m:
                names.add(m.group(1) or m.group(2) or m.group(3))
    names.discard(None)
    return names


def resolve(root, including, name):
    for base in (os.path.dirname(including), os.path.join(root, "src"), os.path.join(root, "tests")):
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            return path
    return None


def reached(root, source, includes_of):
    seen, todo = set(), [source]
    while todo:
        path = todo.pop()
        if path not in includes_of:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            includes_of[path] = [p for p in (resolve(root, path, n) for n in INCLUDE.findall(text)) if p]
        for header in includes_of[path]:
            if header not in seen:
                seen.add(header)
                todo.append(header)
    return seen


def used_names(source, namespaces):
    """The names the file calls or names as a type, less those it declares itself."""
    with open(source, encoding="utf-8", errors="replace") as f:
        text = STRING.sub('""', COMMENT.sub(" ", f.read()))
    # A qualified name counts when its qualifier is one of the project's namespaces: std::,
    # nlohmann:: or boost:: names may share a project function's name.
    calls = {name for qualifier, name in re.findall(r"(?<![\w.>:])(?:(\w+)::)?(\w+)\s*\(", text)
             if not qualifier or qualifier in namespaces}
    types = {name for qualifier, name in re.findall(r"(?:(\w+)::|[<(\s])([A-Z]\w*)(?=[\s&*>{(:])", text)
             if not qualifier or qualifier in namespaces}
    members = {a or b for a, b in re.findall(r"->\s*(\w+)|\.\s*(\w+)", text)}
    own = set(re.findall(r"[\w>*&]\s+[*&]?(\w+)\s*(?:[(\[{;=,)]|$)", text, re.M))
    own |= set(re.findall(r"(?:class|struct|enum|namespace)\s+(\w+)", text))
    own |= set(re.findall(r"\[(?:[^\]]*[,&=\s])?(\w+)\s*[,\]=]", text))  # lambda captures
    return ((calls - members) | types) - own


def unity_commands(build):
    """The compile command of each file compiled in a unity batch, from its batch's command."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        batch = entry["file"]
        if "/Unity/" not in batch:
            continue
        with open(batch) as f:
            members = re.findall(r'#include "([^"]+)"', f.read())
        words = shlex.split(entry["command"])
        for member in members:
            alone = []
            skip = False
            for word in words:
                if skip:
                    skip = False
                    continue
                if word in ("-o", "-MT", "-MF", "-MQ"):  # each with its argument
                    skip = True
                    continue
                if word in ("-c", "-MD", batch):
                    continue
                alone.append(word)
            commands[os.path.normpath(member)] = (entry["directory"], alone + ["-fsyntax-only", member])
    return commands


ALIAS = re.compile(r"\bnamespace\s+(\w+)\s*=")


def aliases_in(path, cache):
    if path not in cache:
        with open(path, encoding="utf-8", errors="replace") as f:
            cache[path] = set(ALIAS.findall(f.read()))
    return cache[path]


def unaliased(source, reach, known_aliases, alias_cache):
    """The namespace aliases (`fs::`) the file uses that neither it nor a header it reaches makes:
    in a unity batch an earlier file's alias serves it."""
    with open(source, encoding="utf-8", errors="replace") as f:
        text = STRING.sub('""', COMMENT.sub(" ", f.read()))
    made = aliases_in(source, alias_cache).union(*(aliases_in(h, alias_cache) for h in reach))
    return {q for q in re.findall(r"(?<![\w:])(\w+)::", text) if q in known_aliases and q not in made}


def suspects(root, build, commands):
    """Each file that uses a name only headers it does not reach declare, with those names."""
    declared_in = {}
    namespaces = set()
    for header in project_files(root, ".hpp"):
        for name in declared_names(header):
            declared_in.setdefault(name, set()).add(os.path.normpath(header))
        with open(header, encoding="utf-8", errors="replace") as f:
            namespaces |= set(re.findall(r"^namespace\s+([\w:]+)\s*\{", f.read(), re.M))
    namespaces = {part for name in namespaces for part in name.split("::")}
    alias_cache = {}
    known_aliases = set()
    for path in list(project_files(root, ".hpp")) + list(project_files(root, ".cpp")):
        known_aliases |= aliases_in(path, alias_cache)
    known_aliases -= namespaces
    includes_of = {}
    found = []
    for source in sorted(commands):
        # Files the build generates are left out: they are the build's, not the sources'.
        if not source.startswith(root + os.sep) or source.startswith(build + os.sep) or not os.path.isfile(source):
            continue
        reach = reached(root, source, includes_of)
        missing = sorted(n for n in used_names(source, namespaces) if n in declared_in and not declared_in[n] & reach)
        missing += sorted(q + "::" for q in unaliased(source, reach, known_aliases, alias_cache))
        if missing:
            found.append((source, missing))
    return found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count()
    commands = unity_commands(build)
    suspects_found = suspects(root, build, commands)
    print(f"{len(commands)} files compiled in unity batches; {len(suspects_found)} compiled on their own")

    def compile_alone(item):
        source, _ = item
        directory, command = commands[source]
        run = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return item, run.returncode, run.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(jobs, 1)) as pool:
        for (source, missing), code, err in pool.map(compile_alone, suspects_found):
            if code == 0:
                continue
            failed += 1
            shown = os.path.relpath(source, root)
            print(f"{shown} does not compile on its own (it may use, without including: {', '.join(missing)}):")
            print("\n".join(err.splitlines()[:20]))
    if failed:
        print(f"{failed} files compile only inside their unity batch: include what they use", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
