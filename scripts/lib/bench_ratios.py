#!/usr/bin/env python3
"""Prints the ratios of one benchmark run, each with its target, as scripts/bench shows them.
The command line's and the start-up's timings are taken here, by running the programs.

usage: bench_ratios.py WORK BENCH DISPLAY
  WORK     the folder of the run: NAME.json of each benchmark executable, peak-*.txt
  BENCH    the folder of the benchmark executables and bench-paths.json
  DISPLAY  the X display of the xcb platform; "" when the main window's benchmarks did not run
The register is the one gtmgbldir names; NAKAZY_BENCH_SIZES names its years' sizes.
"""
import json, os, statistics, subprocess, sys, time

work, bench, display = sys.argv[1], sys.argv[2], sys.argv[3]
paths = json.load(open(os.path.join(bench, "bench-paths.json")))
sizes = [int(size) for size in os.environ["NAKAZY_BENCH_SIZES"].split(",")]
SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
build_type = "?"
with open(os.path.join(os.path.dirname(os.path.abspath(bench)), "CMakeCache.txt")) as cache:
    for line in cache:
        if line.startswith("CMAKE_BUILD_TYPE:"):
            build_type = line.split("=", 1)[1].strip()
print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} now; {build_type} "
      "build; a benchmark's time is the best of its 5 repetitions (another program only ever "
      "adds time)")


def year_of(size):
    """The benchmarks' year of `size` orders: 2010 for 10,000, each tenfold size the next."""
    year, at = 2010, 10000
    while at < size:
        year, at = year + 1, at * 10
    return str(year)


def seconds(name):
    """The best wall time per iteration, in seconds, of "RUN:BENCHMARK" (RUN: a NAME.json)."""
    run_file, benchmark = name.split(":")
    times = []
    for run in json.load(open(os.path.join(work, run_file + ".json")))["benchmarks"]:
        if run["run_name"].split("/min_time")[0].split("/iterations")[0] != benchmark:
            continue
        if run.get("error_occurred"):
            sys.exit(f"{name}: {run.get('error_message')}")
        if run.get("run_type") == "iteration":
            times.append(run["real_time"] * SCALE[run["time_unit"]])
    if not times:
        sys.exit(f"{name}: not measured")
    return min(times)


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
    verdict = ""
    if target is not None:
        verdict = f" (target <= {target}x: {'met' if value <= target else 'NOT met'})"
    print(f"{label}: {value:.2f}x{verdict}")


def run_timed(argv, env, stdout=subprocess.DEVNULL):
    """Wall time in seconds and peak resident memory in KiB of one run of a program."""
    begin = time.perf_counter()
    process = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - begin
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"{argv[0]} failed ({process.returncode}): {error}")
    return elapsed, usage.ru_maxrss


# ---- the link ----
link = "nakazy-bench-link:"
print("\n== the link")
ratio_line("link run / bare call-in ($$DATA^NAKAZY(.P0), its shape's entry)",
           seconds(link + "BM_LinkRun/data") / seconds(link + "BM_BareCallIn/data"), 1.5)
ratio_line("link run / bare call-in (\"1\", the general runner)",
           seconds(link + "BM_LinkRun/one") / seconds(link + "BM_BareCallIn/one"), 1.5)
print(f"  link run: {seconds(link + 'BM_LinkRun/data') * 1e6:.2f} us, "
      f"bare call-in: {seconds(link + 'BM_BareCallIn/data') * 1e6:.2f} us")
for size in sizes:
    listing = seconds(link + f"BM_ListOrders/{size}")
    bare = seconds(link + f"BM_PippBareCallIns/{size}")
    in_m = seconds(link + f"BM_PippLoopInM/{size}")
    ratio_line(f"ListOrders / bare call-ins of the same PIPP runs ({size:,} orders)",
               listing / bare, 1.15)
    print(f"  ListOrders {listing * 1e3:.0f} ms ({listing / size * 1e6:.2f} us an order), "
          f"bare call-ins {bare * 1e3:.0f} ms, the same walk in M alone {in_m * 1e3:.0f} ms "
          f"(bare call-ins / M alone: {bare / in_m:.2f}x)")
fresh, same = seconds(link + "BM_CardLoadFresh"), seconds(link + "BM_CardLoadSame")
ratio_line(f"card load of fresh numbers / of the same number ({sizes[-1]:,}-order year)",
           fresh / same, 1.3)
print(f"  card load (OrderExists + 5 ReadOrderField): fresh {fresh * 1e6:.1f} us, "
      f"same {same * 1e6:.1f} us")
m_fresh = seconds(link + "BM_CardLoadsInM/fresh") / 1000  # 1000 card loads to a call-in
m_same = seconds(link + "BM_CardLoadsInM/same") / 1000
print(f"  the same card loads in M alone: fresh {m_fresh * 1e6:.1f} us, same {m_same * 1e6:.1f} us "
      f"(fresh / same {m_fresh / m_same:.2f}x: the database's own share); the link around the six "
      f"runs: fresh {(fresh - m_fresh) * 1e6:.1f} us, same {(same - m_same) * 1e6:.1f} us")
print(f"save (five journaled writes): {seconds(link + 'BM_Save') * 1e3:.2f} ms")

# ---- the remote register ----
remote = "nakazy-bench-remote:"
print("\n== the remote register")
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

# ---- the command line ----
print("\n== nakazy-cli orders (wall time of the whole process, output to /dev/null; "
      "the best of 3 runs, the three programs in turn)")
m_env = dict(os.environ, gtm_dist=paths["gtm_dist"], gtm_chset="UTF-8", LC_ALL="C.UTF-8",
             gtm_icu_version=paths["gtm_icu_version"], gtmroutines=paths["gtmroutines"])
cli_env = {k: v for k, v in os.environ.items() if k not in ("gtmroutines", "gtm_dist")}
for size in sizes:
    year = year_of(size)
    programs = {
        "cli": ([paths["cli"], "orders", year], cli_env),
        "print": ([paths["mumps"], "-run", "PRINT^NKZBENCH", year], m_env),
        "walk": ([paths["mumps"], "-run", "WALK^NKZBENCH", year], m_env),
    }
    if size == sizes[0]:  # the command line and the M program print the same lines
        outputs = {}
        for name in ("cli", "print"):
            with open(os.path.join(work, f"{name}.out"), "wb") as out:
                run_timed(*programs[name], stdout=out)
            outputs[name] = open(os.path.join(work, f"{name}.out"), "rb").read()
        if outputs["cli"] != outputs["print"]:
            sys.exit("nakazy-cli orders and PRINT^NKZBENCH print different lines")
    times = {name: [] for name in programs}
    peaks = []
    for _ in range(3):
        for name, (argv, env) in programs.items():
            elapsed, peak = run_timed(argv, env)
            times[name].append(elapsed)
            if name == "cli":
                peaks.append(peak)
    cli, printing, walk = (min(times[name]) for name in ("cli", "print", "walk"))
    ratio_line(f"nakazy-cli orders / M program printing the same lines ({size:,})",
               cli / printing, 0.8)
    ratio_line(f"nakazy-cli orders / the same walk in M, no output ({size:,})", cli / walk, 1.2)
    print(f"  nakazy-cli {cli * 1e3:.0f} ms, M printing {printing * 1e3:.0f} ms, "
          f"M walk {walk * 1e3:.0f} ms; nakazy-cli peak memory {max(peaks) / 1024:.1f} MB "
          f"(target < 40 MB at every size)")

if not display:
    print("\nmain window benchmarks: not built (the main window FReestNAK is not there)")
    sys.exit(0)

# ---- the main window ----
for platform in ("offscreen", "xcb"):
    gui = f"nakazy-bench-gui-{platform}:"
    print(f"\n== the main window's list, {platform}")
    for size in sizes:
        refresh = seconds(gui + f"BM_RefreshOrderList/{size}")
        alone = seconds(gui + f"BM_ListOrdersAlone/{size}")
        ratio_line(f"RefreshOrderList / ListOrders alone ({size:,})", refresh / alone, 1.2)
        print(f"  RefreshOrderList {refresh * 1e3:.0f} ms, ListOrders alone {alone * 1e3:.0f} ms")
    for size in sizes:
        peak = dict(line.split() for line in open(os.path.join(work, f"peak-{platform}-{size}.txt")))
        before, one, three = (int(peak[key]) for key in
                              ("peak_before_kib", "peak_after_one_kib", "peak_after_three_kib"))
        answers = int(peak["answer_bytes"])
        beyond = ((one - before) * 1024 - answers) / size
        print(f"peak memory ({size:,}): {before / 1024:.0f} MB before the first refresh, "
              f"{one / 1024:.0f} MB after one, {three / 1024:.0f} MB after three")
        verdict = "met" if beyond <= 150 else "NOT met"
        print(f"  per listed order beyond its answer's {answers / size:.0f} UTF-8 bytes: "
              f"{beyond:.0f} bytes (target <= 150: {verdict}); three refreshes raise the peak "
              f"by {(three - one) / 1024:.1f} MB (target 0: {'met' if three <= one else 'NOT met'})")

# ---- start-up ----
print("\n== start-up to the first paint, xcb (medians of 15 runs, the two programs in turn)")
x_env = dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=display)
probes = {"nakazy": os.path.join(bench, "nakazy-bench-startup"),
          "empty": os.path.join(bench, "nakazy-bench-startup-empty")}
for probe in probes.values():  # warms the file cache for both
    run_timed([probe], x_env)
starts = {name: [] for name in probes}
for _ in range(15):
    for name, probe in probes.items():
        starts[name].append(run_timed([probe], x_env)[0])
nakazy, empty = statistics.median(starts["nakazy"]), statistics.median(starts["empty"])
ratio_line("start-up nakazy / empty Qt window of the same size", nakazy / empty)
print(f"  nakazy {nakazy * 1e3:.0f} ms, empty window {empty * 1e3:.0f} ms")
