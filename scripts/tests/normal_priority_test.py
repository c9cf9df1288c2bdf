#!/usr/bin/env python3
"""scripts/normal-priority on a tree started at idle priority beside a busy
loop on the same core: the tree's processes, and those it starts afterwards,
run at the normal policy and niceness, and the tree ends.

    normal_priority_test.py SCRIPT
"""
import os
import subprocess
import sys
import time

script = sys.argv[1]
core = str(sorted(os.sched_getaffinity(0))[0])


def tree(pid):
    children = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    return [pid] + [p for child in children for p in tree(int(child))]


def priorities(pids):
    found = []
    for pid in pids:
        try:
            found.append((pid, os.sched_getscheduler(pid), os.getpriority(os.PRIO_PROCESS, pid)))
        except ProcessLookupError:
            pass
    return found


busy = subprocess.Popen(["taskset", "-c", core, sys.executable, "-c", "while True: pass"])
# The tree starts a child, then another once told to, and ends when its
# children do: starved beside the loop, it would never get that far.
build = subprocess.Popen(["taskset", "-c", core, "chrt", "--idle", "0", "nice", "-n", "19", "sh", "-c",
                          "sleep 0.5 & read go; sleep 0.5 & wait"], stdin=subprocess.PIPE)
try:
    time.sleep(0.3)
    before = priorities(tree(build.pid))
    assert all(policy == os.SCHED_IDLE for _, policy, _ in before), before
    subprocess.run([script, str(build.pid)], check=True, timeout=60)
    after = priorities(tree(build.pid))
    assert after and all(policy == os.SCHED_OTHER and nice == 0 for _, policy, nice in after), after
    build.stdin.write(b"go\n")
    build.stdin.close()
    assert build.wait(timeout=30) == 0
finally:
    busy.kill()
    build.kill()
print("normal-priority: the idle tree runs at normal priority and ends beside a busy loop")
