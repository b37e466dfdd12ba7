#!/usr/bin/env python3
"""Runs a command and prints the peak of its process tree's total PSS, KiB.

    pss.py [--also PID] COMMAND...

PSS (proportional set size) counts a page shared by n processes as 1/n in
each, so the sum over a tree counts every page once: pages that forked
workers share copy-on-write are not counted once per worker, as resident
sizes are. --also adds a process that is not the command's (a daemon) and
its own tree. Sampled every 20 ms from /proc/PID/smaps_rollup.
"""
import os
import subprocess
import sys
import time


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as text:
                found += [int(child) for child in text.read().split()]
    except OSError:
        pass
    return found


def pss(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as text:
            for line in text:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss(root):
    total, pending = 0, [root]
    while pending:
        pid = pending.pop()
        total += pss(pid)
        pending += children(pid)
    return total


def main():
    args = sys.argv[1:]
    also = []
    while args[:1] == ["--also"]:
        also.append(int(args[1]))
        args = args[2:]
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while process.poll() is None:
        peak = max(peak, tree_pss(process.pid) + sum(tree_pss(pid) for pid in also))
        time.sleep(0.02)
    print(peak)


main()
