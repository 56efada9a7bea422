#!/usr/bin/env python3
"""Apply plausible one-line faults to the tree one at a time and report the ones no test catches.

usage: tests/mutation/run_mutations.py [--build DIR] [--only N,M] [--shards K] [--timeout S]
                                      [--confirm] [PATH ...]

Each PATH is a fault file or a folder of them (default tests/mutation/faults, one file per
source file). A fault file holds blocks separated by blank lines, and '#' comments:
    file: platform/device/output_merger.cpp
    find: exact text that occurs once in the file (⏎ stands for a line break)
    replace: the faulty text
    tests: device_test effect_test        (test binaries, fastest first)
Each mutation is applied to the working tree, the tree is rebuilt, the named binaries run (sharded,
stopping at the first failure), and the file is restored byte for byte from memory. A test that
runs past --timeout is killed and counts as catching the fault, as CTest's timeout would. --only
numbers the blocks of all PATHs in the order given, from 1. Run it on a
tree whose own work is committed; it never touches git. Not part of CI: a full run takes long.
"""
import argparse
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]


def parse_mutations(path):
    blocks, current = [], {}
    for line in path.read_text().splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                blocks.append(current)
                current = {}
            continue
        key, _, value = line.partition(":")
        value = value[1:] if value.startswith(" ") else value
        current[key.strip()] = value.replace("\u23ce", "\n")
    for b in blocks:
        missing = {"file", "find", "replace", "tests"} - b.keys()
        if missing:
            sys.exit(f"mutation {b} lacks {sorted(missing)}")
    return blocks


def fault_files(paths):
    files = []
    for p in paths:
        p = pathlib.Path(p)
        files += sorted(p.rglob("*.txt")) if p.is_dir() else [p]
    return files


def binary_paths(build):
    found = {}
    for p in (build / "tests").rglob("*"):
        if p.is_file() and os.access(p, os.X_OK) and p.suffix == "":
            found.setdefault(p.name, p)
    return found


def run_binary(path, shards, timeout):
    # Each shard writes to a file of its own, not a pipe: a shard that prints much would block
    # on a full pipe while another is waited for, and a server a killed test leaves behind
    # would hold a pipe open.
    procs, logs = [], []
    for i in range(shards):
        env = dict(os.environ, GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(i))
        log = tempfile.TemporaryFile(mode="w+", errors="replace")
        logs.append(log)
        # Own process group, so a hung test and the programs it started can all be killed.
        # A shard stops at its first failure: one is all the verdict needs.
        procs.append(subprocess.Popen([str(path), "--gtest_brief=1", "--gtest_fail_fast"],
                                      cwd=path.parent, env=env, stdout=log,
                                      stderr=subprocess.STDOUT, start_new_session=True))
    deadline = time.time() + timeout
    try:
        for p in procs:
            p.wait(timeout=max(1, deadline - time.time()))
    except subprocess.TimeoutExpired:
        # SIGKILL: the layer turns SIGTERM into a window close, which a blocked test ignores.
        for q in procs:
            try:
                os.killpg(q.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for q in procs:
            q.wait()
        return [f"timed out after {timeout} s"]
    finally:
        outputs = []
        for log in logs:
            log.seek(0)
            outputs.append(log.read())
            log.close()
    for p, out in zip(procs, outputs):
        if p.returncode != 0:
            return [l for l in out.splitlines() if "FAILED" in l][:1] or [f"exit {p.returncode}"]
    return None


def try_mutation(m, build, binaries, args):
    target = ROOT / m["file"]
    original = target.read_bytes()
    text = original.decode()
    if text.count(m["find"]) != 1:
        return "bad", f"'find' occurs {text.count(m['find'])} times"
    target.write_bytes(text.replace(m["find"], m["replace"]).encode())
    try:
        names = m["tests"].split()
        # The whole tree, since end-to-end tests run the demos and tools they do not link.
        b = subprocess.run(["cmake", "--build", str(build), "--parallel", "6"],
                           capture_output=True, text=True, errors="replace")
        if b.returncode != 0:
            return "invalid", "does not compile (warnings are errors): rewrite the mutation"
        for n in names:
            failed = run_binary(binaries[n], args.shards, args.timeout)
            if failed:
                return "killed", f"{n}: {failed[0].strip()}"
        if args.confirm:
            # The named binaries missed it: the whole suite has the last word.
            c = subprocess.run(["ctest", "--test-dir", str(build), "--parallel", "8",
                                "--stop-on-failure", "--timeout", str(args.timeout)],
                               capture_output=True, text=True, errors="replace")
            if c.returncode != 0:
                failed = [l for l in c.stdout.splitlines() if "***Failed" in l or "(Failed)" in l]
                return "killed", "suite: " + (failed[0].strip() if failed else "a test failed")
        return "SURVIVED", ""
    finally:
        target.write_bytes(original)
        os.utime(target)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="*", default=[str(ROOT / "tests/mutation/faults")])
    ap.add_argument("--build", default=str(ROOT / "build/release"))
    ap.add_argument("--only", default="")
    ap.add_argument("--shards", type=int, default=4)
    ap.add_argument("--timeout", type=int, default=900,
                    help="seconds a test binary may run (end-to-end binaries need minutes)")
    ap.add_argument("--confirm", action="store_true",
                    help="run the whole suite on what the named binaries miss")
    args = ap.parse_args()
    # A kill unwinds through try_mutation's finally, which puts the file back.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    build = pathlib.Path(args.build)
    muts = [m for f in fault_files(args.paths) for m in parse_mutations(f)]
    only = {int(x) for x in args.only.split(",") if x}
    binaries = binary_paths(build)
    unknown = sorted({n for m in muts for n in m["tests"].split()} - binaries.keys())
    if unknown:
        sys.exit(f"no test binaries named {unknown} in {build}")
    survivors = 0
    for i, m in enumerate(muts, 1):
        if only and i not in only:
            continue
        start = time.time()
        verdict, detail = try_mutation(m, build, binaries, args)
        survivors += verdict == "SURVIVED"
        print(f"{i:3} {verdict:8} {time.time() - start:5.0f}s {m['file']}: "
              f"{m['find'].strip()[:50]!r} -> {m['replace'].strip()[:40]!r} {detail}", flush=True)
    # Rebuild once more so the tree's binaries match the restored sources.
    subprocess.run(["cmake", "--build", str(build), "--parallel", "6"], capture_output=True)
    print(f"{survivors} survived")
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
