#!/usr/bin/env python3
"""Instructions per operation of every road of bench_cipher_db's cases, counted
by callgrind: the same count at every run, whatever else the machine does,
where the benchmark's CPU times resolve about 1 %.

Each case runs in a process of its own under callgrind, instrumented only
while the roads take their timed slices (each road's slices run in a function
of its own, road_slice<N>); opening, building and warming run uninstrumented.
Slices hold a fixed number of reads, so that nothing depends on timing.
The counts are of user space: every road of a case makes the same system
calls, which callgrind does not see.

    bench/cipher_db_instructions.py [--bench build/bench/bench_cipher_db]
        [--rounds N] [--slice-reads N] [case ...]

The cases are bench_cipher_db's names (peer/point_read, point_read/32MiB, ...),
by default the peer comparison's three reads.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

PEER_ROADS = ["plain-3.40", "plain-3.40-1k", "ours-sqlcipher3", "ours-sqlcipher3-unwiped", "plain-3.15",
              "plain-3.15-1k", "sqlcipher-3.4.1"]
MAIN_ROADS = ["plain", "encrypted"]
DEFAULT_CASES = ["peer/point_read", "peer/range_scan", "peer/fts_query"]


def operations(log: str, case: str) -> int:
    """Operations each road ran in its timed slices, from the case's summary line."""
    found = re.search(rf"^{re.escape(case)}: (\d+) rounds of (\d+) (?:slices of (\d+) reads|transactions)", log, re.M)
    if not found:
        raise RuntimeError(f"{case}: no summary line in the benchmark's output")
    rounds, slices, reads = int(found[1]), int(found[2]), int(found[3] or 1)
    return rounds * slices * reads


def road_instructions(profile: pathlib.Path) -> dict[int, int]:
    """Inclusive instructions of each road_slice<N>."""
    report = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", str(profile)],
                            check=True, capture_output=True, text=True).stdout
    counts: dict[int, int] = {}
    for line in report.splitlines():
        found = re.match(r"\s*([\d,]+) .*road_slice<(\d+)ul?>", line)
        if found:
            counts[int(found[2])] = int(found[1].replace(",", ""))
    return counts


def run_case(bench: str, case: str, rounds: int, slice_reads: int,
             directory: pathlib.Path) -> tuple[list[str], list[float]]:
    profile = directory / (case.replace("/", "-") + ".callgrind")
    command = ["valgrind", "--tool=callgrind", "--instr-atstart=no", f"--callgrind-out-file={profile}", bench,
               f"--only={case}", f"--rounds={rounds}", f"--insert-rounds={rounds}",
               f"--slice-reads={slice_reads}"]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{case}: {' '.join(command)} failed:\n{done.stderr[-2000:]}")
    count = operations(done.stderr, case)
    roads = PEER_ROADS if case.startswith("peer/") else MAIN_ROADS
    counts = road_instructions(profile)
    if sorted(counts) != list(range(len(roads))):
        raise RuntimeError(f"{case}: callgrind counted roads {sorted(counts)}")
    return roads, [counts[n] / count for n in range(len(roads))]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", default="build/bench/bench_cipher_db")
    parser.add_argument("--rounds", type=int, default=2, help="rounds of each case (the counts barely vary)")
    parser.add_argument("--slice-reads", type=int, default=16, help="reads per slice")
    parser.add_argument("cases", nargs="*", default=DEFAULT_CASES)
    options = parser.parse_args()
    print("Instructions per operation (a read, or a transaction of 1,000 rows), user space, counted by callgrind")
    with tempfile.TemporaryDirectory(prefix="corvantile-cipher-instructions-") as directory:
        for case in options.cases:
            roads, per_operation = run_case(options.bench, case, options.rounds, options.slice_reads,
                                            pathlib.Path(directory))
            print(f"\n{case}")
            for road, value in zip(roads, per_operation):
                print(f"  {road:<26}{value:>16,.0f}")
            if roads is MAIN_ROADS:
                print(f"  encrypted/plain {per_operation[1] / per_operation[0]:.4f}x")
                continue
            plain_new, plain_new_small, wiping, unwiped, plain_old, plain_old_small, peer = per_operation
            baselines = (("1k pages", plain_new_small, plain_old_small), ("default pages", plain_new, plain_old))
            for pages, new, old in baselines:
                print(f"  against plain SQLite with {pages}: peer {peer / old:.4f}x")
                for label, ours in (("wiping", wiping), ("unwiped", unwiped)):
                    print(f"    ours ({label}) {ours / new:.4f}x, overhead ours/peer {ours / new / (peer / old):.4f}x")
            for label, ours in (("wiping", wiping), ("unwiped", unwiped)):
                print(f"  ours ({label})/peer {ours / peer:.4f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
