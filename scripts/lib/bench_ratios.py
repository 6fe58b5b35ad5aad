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


def median_seconds(name):
    """The median wall time per iteration, in seconds, of "RUN:BENCHMARK"."""
    run_file, benchmark = name.split(":")
    times = [run["real_time"] * SCALE[run["time_unit"]]
             for run in json.load(open(os.path.join(work, run_file + ".json")))["benchmarks"]
             if run["run_name"].split("/min_time")[0].split("/iterations")[0] == benchmark
             and run.get("run_type") == "iteration"]
    if not times:
        sys.exit(f"{name}: not measured")
    return statistics.median(times)


def both_line(label, numerator, denominator, target=None):
    """A ratio of benchmarks as best against best and median against median."""
    best = seconds(numerator) / seconds(denominator)
    median = median_seconds(numerator) / median_seconds(denominator)
    verdict = ""
    if target is not None:
        verdict = f" (target <= {target}x: {'met' if best <= target else 'NOT met'})"
    print(f"{label}: {best:.2f}x best, {median:.2f}x median{verdict}")


def times_line(label, numerator, denominator, target=None):
    """The same for lists of timings taken in turn."""
    best = min(numerator) / min(denominator)
    median = statistics.median(numerator) / statistics.median(denominator)
    verdict = ""
    if target is not None:
        verdict = f" (target <= {target}x: {'met' if best <= target else 'NOT met'})"
    print(f"{label}: {best:.2f}x best, {median:.2f}x median{verdict}")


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

def median_counter(name, counter):
    """The median of a counter over the repetitions of "RUN:BENCHMARK"."""
    run_file, benchmark = name.split(":")
    values = [run[counter] for run in json.load(open(os.path.join(work, run_file + ".json")))["benchmarks"]
              if run["run_name"].split("/min_time")[0].split("/iterations")[0] == benchmark
              and run.get("run_type") == "iteration"]
    if not values:
        sys.exit(f"{name}: no {counter}")
    return statistics.median(values)


def ratio_line(label, value, target=None):
    verdict = ""
    if target is not None:
        verdict = f" (target <= {target}x: {'met' if value <= target else 'NOT met'})"
    print(f"{label}: {value:.2f}x{verdict}")


def run_timed(argv, env, stdout=subprocess.DEVNULL):
    """Wall time in seconds, peak resident memory in KiB and page faults of one run of a
    program."""
    begin = time.perf_counter()
    process = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - begin
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"{argv[0]} failed ({process.returncode}): {error}")
    return elapsed, usage.ru_maxrss, usage.ru_minflt + usage.ru_majflt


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
    both_line(f"ListOrders / PIPP called in a loop from M, same process ({size:,} orders)",
              link + f"BM_ListOrders/{size}", link + f"BM_PippLoopInM/{size}", 1.15)
    print(f"  ListOrders {listing * 1e3:.0f} ms ({listing / size * 1e6:.2f} us an order), "
          f"PIPP in M {in_m * 1e3:.0f} ms ({in_m / size * 1e6:.2f} us), one call-in a run "
          f"{bare * 1e3:.0f} ms ({bare / size * 1e6:.2f} us)")
fresh, same = seconds(link + "BM_CardLoadFresh"), seconds(link + "BM_CardLoadSame")
m_fresh = seconds(link + "BM_CardLoadsInM/fresh") / 1000  # 1000 card loads to a call-in
m_same = seconds(link + "BM_CardLoadsInM/same") / 1000
m_fresh_median = median_seconds(link + "BM_CardLoadsInM/fresh") / 1000
ratio = fresh / m_fresh
print(f"card load, numbers not in the buffers / the same reads in M, numbers drawn alike "
      f"({sizes[-1]:,}-order year): {ratio:.2f}x best, "
      f"{median_seconds(link + 'BM_CardLoadFresh') / m_fresh_median:.2f}x median "
      f"(target <= 1.3x: {'met' if ratio <= 1.3 else 'NOT met'})")
print(f"  card load (OrderExists + 5 ReadOrderField): fresh {fresh * 1e6:.1f} us, "
      f"same {same * 1e6:.1f} us; in M alone: fresh {m_fresh * 1e6:.1f} us, same {m_same * 1e6:.1f} us")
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
card_m = seconds(remote + "BM_CardLoadInM") / 1000  # 1000 card loads to a call-in
card_m_median = median_seconds(remote + "BM_CardLoadInM") / 1000
loopback = seconds(remote + "BM_LoopbackRoundTrip")
print(f"card load over loopback TLS / the same reads in M ($D + five $G): "
      f"{card_remote / card_m:.0f}x best, "
      f"{median_seconds(remote + 'BM_CardLoadRemote') / card_m_median:.0f}x median "
      f"({card_m * 1e6:.2f} us in M)")
print(f"  against a bare loopback TCP round trip ({loopback * 1e6:.0f} us) and those reads: "
      f"{card_remote / (loopback + card_m):.2f}x (target <= 2x: "
      f"{'met' if card_remote <= 2 * (loopback + card_m) else 'NOT met'})")
round_remote = min(run["real_time"] * SCALE[run["time_unit"]] for run in
                   json.load(open(os.path.join(work, "nakazy-bench-remote.json")))["benchmarks"]
                   if run["run_name"].startswith("BM_Workstations/")
                   and run["run_name"].endswith("/threads:1") and run.get("run_type") == "iteration")
round_m = seconds(remote + "BM_RoundInM")
print(f"one workstation's rounds (list 200, a card, a save) / an M process's: "
      f"{round_m / round_remote:.2f}x ({1 / round_remote:.0f} against {1 / round_m:.0f} rounds "
      f"a second; target >= 0.5x: {'met' if round_m / round_remote >= 0.5 else 'NOT met'})")
save_remote = seconds(remote + "BM_SaveRemote")
save_m = seconds(remote + "BM_SaveInM/real_time") / 100  # 100 saves to a call-in
print(f"a save through the server / the same five fields in one transaction in M: "
      f"{save_remote / save_m:.1f}x ({save_remote * 1e3:.2f} against {save_m * 1e3:.2f} ms; "
      f"target <= 2x: {'met' if save_remote <= 2 * save_m else 'NOT met'})")
list_remote = seconds(remote + "BM_ListOrdersRemote")
list_local = seconds(remote + "BM_ListOrdersInProcess")
both_line("remote ListOrders of 100,000 orders over loopback TLS / in process",
          remote + "BM_ListOrdersRemote", remote + "BM_ListOrdersInProcess", 1.1)
server_us = median_run("nakazy-bench-remote", "BM_ListOrdersRemote")["server_us_per_order"]
print(f"server processor time per listed order: {server_us:.2f} us (median; target <= 4 us: "
      f"{'met' if server_us <= 4 else 'NOT met'})")
print(f"ListOrders: {list_remote * 1e3:.0f} ms over loopback TLS, {list_local * 1e3:.0f} ms in process; "
      f"round trips {median_run('nakazy-bench-remote', 'BM_ListOrdersRemote')['round_trips']:.0f} "
      "(target <= 202: one per 500 orders, plus two)")
one = median_run("nakazy-bench-remote", "BM_Workstations", 1)["runs"]
twenty = median_run("nakazy-bench-remote", "BM_Workstations", 20)["runs"]
ratio_line("20 workstations listing and writing at once / one, runs per second", twenty / one)
ratio_line("  per server worker (each workstation's process on the server)", twenty / one / 20)
print(f"runs per second: {one:.0f} with one workstation, {twenty:.0f} with 20 "
      f"(runs served from the answers made ahead count as runs)")

show_runs = [run for run in json.load(open(os.path.join(work, "nakazy-bench-remote.json")))["benchmarks"]
             if run["run_name"].startswith("BM_ShowWholeProcess") and run.get("run_type") == "iteration"]
if show_runs:
    # "held": the benchmark's process has the register open, every timed process only attaches
    # GT.M's shared memory; "alone": nobody else has it open, each process creates it (the
    # issue's own measurement, an office's first command of the day).
    for way, label_way in (("alone", "register nobody holds"), ("held", "register held open")):
        names = [f"{name}_{way}" for name in ("remote", "local", "m")]
        if f"{names[2]}_ms_min" not in show_runs[0]:
            continue
        best = {name: min(run[f"{name}_ms_min"] for run in show_runs) for name in names}
        middle = {name: statistics.median(run[f"{name}_ms_median"] for run in show_runs)
                  for name in names}
        m = names[2]
        for name, label, target in ((names[0], "through the server", 1.6),
                                    (names[1], "in process", 1.3)):
            value = best[name] / best[m]
            print(f"nakazy-cli show {label}, {label_way}, whole process / an M process reading "
                  f"the order: {value:.2f}x best, {middle[name] / middle[m]:.2f}x median "
                  f"(target <= {target}x: {'met' if value <= target else 'NOT met'})")
        print(f"  show through the server {best[names[0]]:.1f} ms, in process "
              f"{best[names[1]]:.1f} ms, M {best[m]:.1f} ms (best; the six in turn, 15 rounds "
              f"a repetition)")

# ---- the register on two hosts ----
print("\n== the register on two hosts (nakazy-bench-replication: two servers on loopback, GT.M's "
      "replication over its TLS)")
replication = {}
for line in open(os.path.join(work, "replication.txt")):
    name, *values = line.split()
    replication[name] = [float(value) for value in values]
alone, paired = replication["save_without_standby_ms"], replication["save_with_standby_ms"]
added, added_median = min(paired) - min(alone), statistics.median(paired) - statistics.median(alone)
print(f"a save with a standby / without: {min(paired) / min(alone):.2f}x best, "
      f"{statistics.median(paired) / statistics.median(alone):.2f}x median; added {added:.2f} ms "
      f"best, {added_median:.2f} ms median (target <= 30 ms added: "
      f"{'met' if added <= 30 else 'NOT met'})")
print(f"  a save (five writes through the server): {min(paired):.2f} ms with a standby, "
      f"{min(alone):.2f} ms without (the mean of a round of saves, best of "
      f"{len(paired)} rounds taken in turn)")
if "m_one_transaction_ms" in replication:
    times_line("a save through the server (no standby) / its five fields in one transaction in M "
               "on the server's register", alone, replication["m_one_transaction_ms"], 2)
    print(f"  {min(alone):.2f} against {min(replication['m_one_transaction_ms']):.2f} ms best, "
          f"{statistics.median(alone):.2f} against "
          f"{statistics.median(replication['m_one_transaction_ms']):.2f} ms median")
if "bare_pair_received_ms" in replication:
    commit = replication["bare_pair_commit_ms"]
    for what, series in (("receive pool", "bare_pair_received_ms"),
                         ("update process (applied)", "bare_pair_applied_ms")):
        wait = [value - floor for value, floor in zip(replication[series], commit)]
        print(f"  GT.M's own floor, a bare pair (no nakazy process): a commit, then the standby's "
              f"{what} has it: {min(wait):.2f} ms best, {statistics.median(wait):.2f} ms median "
              f"beyond the commit ({min(commit):.2f} ms)")
    applied = replication["bare_pair_applied_ms"]
    print(f"a save with a standby (its wait for the applied number) / the bare pair's commit and "
          f"the same wait: {min(paired):.2f} against {min(applied):.2f} ms best, "
          f"{statistics.median(paired):.2f} against {statistics.median(applied):.2f} median "
          f"(target <= the floor + 1 ms: {'met' if min(paired) <= min(applied) + 1 else 'NOT met'})")
    floor = min(applied) - min(commit)
    print(f"  the save's wait alone (with a standby less without) / the bare pair's beyond its "
          f"commit: {added:.2f} against {floor:.2f} ms best "
          f"({'within' if added <= floor + 1 else 'beyond'} the floor + 1 ms)")
if "postgres_remote_apply_ms" in replication:
    local = replication["postgres_local_ms"]
    print("  PostgreSQL 15, a primary and a streaming standby on loopback (five rows in one "
          "statement, a connection kept open; by synchronous_commit):")
    for wait in ("local", "remote_write", "on", "remote_apply"):
        series = replication[f"postgres_{wait}_ms"]
        print(f"    {wait}: {min(series):.2f} ms best, {statistics.median(series):.2f} median; "
              f"{min(series) - min(local):.2f} ms beyond local")
    times_line("a save with a standby / PostgreSQL's save with remote_apply", paired,
               replication["postgres_remote_apply_ms"])
elif "bare_pair_received_ms" in replication:
    print("  PostgreSQL: not measured (no libpq in the build, or no PostgreSQL's programs)")
lag_tx, lag_ms = replication["lag_transactions"], replication["lag_ms"]
probe = statistics.median(replication["lag_probe_ms"])
print(f"the standby's lag under 20 writers ({replication['lag_saves_per_second'][0]:.0f} saves, "
      f"{replication['lag_transactions_per_second'][0]:.0f} transactions a second; "
      f"{len(lag_ms)} samples): {statistics.median(lag_tx):.0f} transactions median, "
      f"{max(lag_tx):.0f} at most; {statistics.median(lag_ms):.1f} ms median, "
      f"{max(lag_ms):.1f} ms at most (each sample counts one reading of the standby's number, "
      f"a mupip run of {probe:.1f} ms median); everything applied "
      f"{replication['lag_caught_up_ms'][0]:.0f} ms after the last save")
promote, first, every = (replication[name] for name in
                         ("failover_promote_ms", "failover_first_save_ms", "failover_every_save_ms"))
worst = max(every) / 1000
print(f"the primary killed, to workstations writing again: promote done "
      f"{', '.join(f'{value / 1000:.1f}' for value in promote)} s after the kill (retried every "
      f"0.1 s); beyond it, the first workstation's save {max(first) / 1000:.2f} s at most, every "
      f"one of 20 {worst:.2f} s at most, in {len(every)} rounds (target < 10 s beyond the "
      f"promote: {'met' if worst < 10 else 'NOT met'})")

# ---- the command line ----
print("\n== nakazy-cli orders and show (wall time of the whole process, output to /dev/null; "
      "best and median of 5 runs, the programs in turn)")
m_env = dict(os.environ, gtm_dist=paths["gtm_dist"], gtm_chset="UTF-8", LC_ALL="C.UTF-8",
             gtm_icu_version=paths["gtm_icu_version"], gtmroutines=paths["gtmroutines"])
cli_env = {k: v for k, v in os.environ.items() if k not in ("gtmroutines", "gtm_dist")}
gui = os.path.join(bench, "nakazy-bench-gui")
gui_env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
cli_orders = {}
walk_faults, refresh_faults = {}, {}
for size in sizes:
    year = year_of(size)
    programs = {
        "cli": ([paths["cli"], "orders", year], cli_env),
        "print": ([paths["mumps"], "-run", "PRINT^NKZBENCH", year], m_env),
        "tuned": ([paths["mumps"], "-run", "PRINTFAST^NKZBENCH", year], m_env),
        "walk": ([paths["mumps"], "-run", "WALK^NKZBENCH", year], m_env),
    }
    if size == sizes[0]:  # the command line and the M programs print the same lines
        outputs = {}
        for name in ("cli", "print", "tuned"):
            with open(os.path.join(work, f"{name}.out"), "wb") as out:
                run_timed(*programs[name], stdout=out)
            outputs[name] = open(os.path.join(work, f"{name}.out"), "rb").read()
        for name in ("print", "tuned"):
            if outputs["cli"] != outputs[name]:
                sys.exit(f"nakazy-cli orders and the M program {name} print different lines")
    times = {name: [] for name in programs}
    first_refresh, later_refresh = [], []
    peaks = []
    for _ in range(5):
        for name, (argv, env) in programs.items():
            elapsed, peak, faults = run_timed(argv, env)
            times[name].append(elapsed)
            if name == "cli":
                peaks.append(peak)
            if name == "walk":
                walk_faults[size] = faults
        if display and os.access(gui, os.X_OK):  # the window's first refresh, in its own process
            with open(os.path.join(work, "first-refresh.txt"), "wb") as out:
                run_timed([gui, "--peak-memory", str(size)], gui_env, stdout=out)
            measured = dict(line.split() for line in open(os.path.join(work, "first-refresh.txt")))
            first_refresh.append(float(measured["first_refresh_s"]))
            later_refresh.append(float(measured["second_refresh_s"]))
            refresh_faults[size] = (int(measured["faults_through_first_refresh"]),
                                    int(measured["faults_first_refresh"]),
                                    int(measured["faults_second_refresh"]))
    cli_orders[size] = times["cli"]
    times_line(f"nakazy-cli orders / the same walk in M, no output ({size:,})",
               times["cli"], times["walk"], 2.5)
    times_line(f"nakazy-cli orders / an M program writing the same bytes, tuned ({size:,})",
               times["cli"], times["tuned"], 0.8)
    times_line(f"nakazy-cli orders / M program printing the same lines, plain ({size:,})",
               times["cli"], times["print"])
    if first_refresh:
        times_line(f"window's first refresh (offscreen) / nakazy-cli orders ({size:,})",
                   first_refresh, times["cli"], 1.1)
        times_line(f"window's second refresh / nakazy-cli orders ({size:,})",
                   later_refresh, times["cli"])
    print(f"  nakazy-cli {min(times['cli']) * 1e3:.0f} ms, M tuned {min(times['tuned']) * 1e3:.0f} ms, "
          f"M plain {min(times['print']) * 1e3:.0f} ms, M walk {min(times['walk']) * 1e3:.0f} ms"
          + (f", first refresh {min(first_refresh) * 1e3:.0f} ms, second {min(later_refresh) * 1e3:.0f} ms"
             if first_refresh else "")
          + f"; nakazy-cli peak memory {max(peaks) / 1024:.1f} MB (target < 40 MB at every size)")

print("\n== page faults of a listing (the kernel's minor and major ones)")
for size in sizes:
    listing = median_counter(f"nakazy-bench-link:BM_ListOrders/{size}", "page_faults")
    in_m = median_counter(f"nakazy-bench-link:BM_PippLoopInM/{size}", "page_faults")
    print(f"  ListOrders of {size:,} orders in process: {listing:,.0f} (PIPP's loop in M in the "
          f"same process: {in_m:,.0f}, its pages touched already)")
for size, (through, first, second) in sorted(refresh_faults.items()):
    ratio_line(f"the window's process through its first refresh / an M process walking the year "
               f"({size:,}), whole processes", through / walk_faults[size], 10)
    print(f"  {through:,} against {walk_faults[size]:,}; the first refresh itself {first:,}, "
          f"the second {second:,}")

year = year_of(sizes[-1])
number = str(sizes[-1] // 3)
show = {"cli": ([paths["cli"], "show", year, number], cli_env),
        "m": ([paths["mumps"], "-run", "SHOW^NKZBENCH", f"{year} {number}"], m_env)}
outputs = {}
for name, (argv, env) in show.items():
    with open(os.path.join(work, f"show-{name}.out"), "wb") as out:
        run_timed(argv, env, stdout=out)
    outputs[name] = open(os.path.join(work, f"show-{name}.out"), "rb").read()
if outputs["cli"] != outputs["m"]:
    sys.exit("nakazy-cli show and SHOW^NKZBENCH print different lines")
show_times = {name: [] for name in show}
for _ in range(15):
    for name, (argv, env) in show.items():
        show_times[name].append(run_timed(argv, env)[0])
times_line("nakazy-cli show, whole process / an M process opening the register and reading the "
           "order (15 runs each)", show_times["cli"], show_times["m"], 1.3)
print(f"  nakazy-cli show {min(show_times['cli']) * 1e3:.1f} ms, M {min(show_times['m']) * 1e3:.1f} ms")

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
