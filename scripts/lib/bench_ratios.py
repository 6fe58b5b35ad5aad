#!/usr/bin/env python3
"""Prints the ratios of one benchmark run, each with its target, as scripts/bench shows them.

usage: bench_ratios.py WORK BENCH GUI
  WORK   the folder of the run: NAME.json of each benchmark executable, peak-memory.txt
  BENCH  the folder of the benchmark executables (the start-up probes are run from here)
  GUI    "yes" when the main window's benchmarks ran
"""
import json, os, statistics, subprocess, sys, time

work, bench, gui = sys.argv[1], sys.argv[2], sys.argv[3] == "yes"
print(f"machine: {os.cpu_count()} cores; times are medians of 3 repetitions")
SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

def seconds(name):
    """Median wall time per iteration, in seconds, of "EXECUTABLE:BENCHMARK"."""
    executable, benchmark = name.split(":")
    for run in json.load(open(os.path.join(work, executable + ".json")))["benchmarks"]:
        if run["run_name"].split("/min_time")[0] != benchmark:
            continue
        if run.get("error_occurred"):
            sys.exit(f"{name}: {run.get('error_message')}")
        if run.get("aggregate_name", "median") == "median":
            return run["real_time"] * SCALE[run["time_unit"]]
    sys.exit(f"{name}: not measured")

def median_run(executable, benchmark, threads=None):
    """The median aggregate of a benchmark (with `threads`, of that thread count)."""
    for run in json.load(open(os.path.join(work, executable + ".json")))["benchmarks"]:
        name = run["run_name"]
        if name.split("/")[0] != benchmark or run.get("aggregate_name") != "median":
            continue
        if threads is not None and f"/threads:{threads}" not in name:
            continue
        if run.get("error_occurred"):
            sys.exit(f"{executable}:{benchmark}: {run.get('error_message')}")
        return run
    sys.exit(f"{executable}:{benchmark}: not measured")

def ratio_line(label, value, target=None):
    print(f"{label}: {value:.2f}x" + (f" (target <= {target}x)" if target else ""))

link = "nakazy-bench-link:"
ratio_line("link run / bare call-in ($$DATA^NAKAZY(.P0))",
           seconds(link + "BM_LinkRun/data") / seconds(link + "BM_BareCallIn/data"), 1.5)
ratio_line("link run / bare call-in (\"1\")",
           seconds(link + "BM_LinkRun/one") / seconds(link + "BM_BareCallIn/one"), 1.5)
print(f"link run: {seconds(link + 'BM_LinkRun/data') * 1e6:.2f} us, "
      f"bare call-in: {seconds(link + 'BM_BareCallIn/data') * 1e6:.2f} us")
list_orders = seconds(link + "BM_ListOrders")
ratio_line("ListOrders / pure-M PIPP loop (100,000 orders)",
           list_orders / seconds(link + "BM_PippLoopInM"), 1.5)
print(f"ListOrders: {list_orders * 1e3:.0f} ms, "
      f"pure-M PIPP loop: {seconds(link + 'BM_PippLoopInM') * 1e3:.0f} ms")
ratio_line("  of which the call-in: PIPP over the bare call-in / pure-M PIPP loop",
           seconds(link + "BM_PippLoopBareCallIn") / seconds(link + "BM_PippLoopInM"))
print(f"card load (OrderExists + 5 ReadOrderField): {seconds(link + 'BM_CardLoad') * 1e6:.1f} us")

remote = "nakazy-bench-remote:"
print(f"one run nothing follows (the round trip): {seconds(remote + 'BM_RunRemote') * 1e6:.0f} us "
      f"over loopback TLS, {seconds(remote + 'BM_RunInProcess') * 1e6:.1f} us in process")
card_remote, card_local = seconds(remote + "BM_CardLoadRemote"), seconds(remote + "BM_CardLoadInProcess")
ratio_line("card load over loopback TLS / in process", card_remote / card_local, 10)
print(f"card load: {card_remote * 1e6:.0f} us over loopback TLS, {card_local * 1e6:.1f} us in process; "
      f"round trips {median_run('nakazy-bench-remote', 'BM_CardLoadRemote')['round_trips']:.0f} "
      "(target 1)")
list_remote = seconds(remote + "BM_ListOrdersRemote")
list_local = seconds(remote + "BM_ListOrdersInProcess")
ratio_line("ListOrders of 100,000 orders over loopback TLS / in process", list_remote / list_local, 2)
print(f"ListOrders: {list_remote * 1e3:.0f} ms over loopback TLS, {list_local * 1e3:.0f} ms in process; "
      f"round trips {median_run('nakazy-bench-remote', 'BM_ListOrdersRemote')['round_trips']:.0f} "
      "(target <= 202: one per 500 orders, plus two)")
one = median_run("nakazy-bench-remote", "BM_Workstations", 1)["runs"]
twenty = median_run("nakazy-bench-remote", "BM_Workstations", 20)["runs"]
ratio_line("20 workstations listing and writing at once / one, runs per second", twenty / one)
ratio_line("  per server worker (each workstation's process on the server)", twenty / one / 20)
print(f"runs per second: {one:.0f} with one workstation, {twenty:.0f} with 20 "
      f"(runs served from the answers made ahead count as runs)")

if not gui:
    print("main window benchmarks: not built (the main window FReestNAK is not there)")
    sys.exit(0)

gui_name = "nakazy-bench-gui:"
refresh = seconds(gui_name + "BM_RefreshOrderList")
alone = seconds(gui_name + "BM_ListOrdersAlone")
ratio_line("RefreshOrderList GUI share / ListOrders", (refresh - alone) / alone, 2)
ratio_line("RefreshOrderList / ListOrders alone", refresh / alone)
print(f"RefreshOrderList: {refresh * 1e3:.0f} ms, ListOrders alone: {alone * 1e3:.0f} ms "
      "(a GUI share near 0 is within the noise of the two times)")

peak = dict(line.split() for line in open(os.path.join(work, "peak-memory.txt")))
peak_mb = int(peak["peak_memory_kib"]) / 1024
print(f"peak memory: {peak_mb:.0f} MB (target <= 300 MB; "
      f"{int(peak['peak_memory_before_refresh_kib']) / 1024:.0f} MB before the first refresh)")

def startup(executable, runs=15):
    times = []
    for _ in range(runs):
        begin = time.perf_counter()
        done = subprocess.run([os.path.join(bench, executable)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        times.append(time.perf_counter() - begin)
        if done.returncode != 0:
            sys.exit(f"{executable} failed: {done.stderr}")
    return statistics.median(times)

startup("nakazy-bench-startup", 2)  # warms the file cache for both
startup("nakazy-bench-startup-empty", 2)
nakazy, empty = startup("nakazy-bench-startup"), startup("nakazy-bench-startup-empty")
ratio_line("start-up nakazy / empty Qt window", nakazy / empty)
print(f"start-up to the shown window: nakazy {nakazy * 1e3:.0f} ms, "
      f"empty Qt window {empty * 1e3:.0f} ms (medians of 15)")
