#!/usr/bin/env python3
"""A seeded campaign over every fuzz target (run by scripts/fuzz-campaign.sh).

Usage: fuzz_campaign.py SECONDS JOBS BUILD_DIR OUT_DIR

The targets, their seed directories and input timeouts are the CTest smoke
runs of BUILD_DIR (label fuzz), disabled ones included; with
TESSARIN_FUZZ_TARGETS set, only those whose name the regular expression
matches (re.search). Each target runs for
SECONDS from an empty corpus and its seeds, at most JOBS at once, in fork
mode so that a finding is kept and the run goes on. Each target's binary is
copied first, so a rebuild during the campaign changes nothing. OUT_DIR/
<target>/ keeps its log, corpus and findings; the table goes to stdout and
OUT_DIR/table.md.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

STATS = re.compile(r"^#(\d+): cov: (\d+) ft: (\d+) corp: (\d+) exec/s (\d+) oom/timeout/crash: (\d+)/(\d+)/(\d+) time: (\d+)s")
FINDING = re.compile(r"^(crash|leak|timeout|oom|slow-unit)-")
# Frames that name no code of ours or of a library we call.
RUNTIME = re.compile(r"__sanitizer|__asan|__ubsan|__interceptor|__wrap_|fuzzer::|\bin (memmove|memcpy|memset|memcmp|strlen|abort|raise)\b|libc\.so|fuzz::fail|sigil_fuzz::fail|LLVMFuzzerTestOneInput")


def targets(build_dir):
    out = subprocess.run(["ctest", "--test-dir", build_dir, "-N", "-V", "-L", "fuzz"], check=True,
                         capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        m = re.match(r"^\d+: Test command: (.*)$", line)
        if not m:
            continue
        argv = shlex.split(m.group(1))
        binary = argv[0]
        timeout = next((a for a in argv[1:] if a.startswith("-timeout=")), "-timeout=10")
        dirs = [a for a in argv[1:] if not a.startswith("-")]
        found.append((os.path.basename(binary), binary, timeout, dirs[1:]))
    return found


def signature(binary, artifact, workdir):
    """ERROR kind and first frame of ours (or of a library) for one finding."""
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:symbolize=1")
    try:
        run = subprocess.run([binary, artifact], cwd=workdir, env=env, capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return "timeout on replay"
    text = run.stderr
    kind = re.search(r"ERROR: (?:AddressSanitizer|LeakSanitizer|libFuzzer): ([\w-]+)", text)
    kind = kind.group(1) if kind else "no report on replay"
    broken = re.search(r"^\S+: (.+)$", text, re.M)
    for line in text.splitlines():
        m = re.match(r"^\s+#\d+ 0x[0-9a-f]+ in (\S+)", line)
        if m and not RUNTIME.search(line):
            return f"{kind} in {m.group(1)}"
    if "runtime error" in text:
        return "UBSan: " + re.search(r"runtime error: (.*)", text).group(1)[:60]
    return kind if broken is None else f"{kind}: {broken.group(1)[:60]}"


def prepare(out_dir, target):
    """A fresh work folder with the target's own copies of its binary and
    seeds, so that a rebuild or checkout during the campaign changes nothing
    (copied before any run starts: a copy still open while another run forks
    is a busy text file)."""
    name, binary, _, seeds = target
    workdir = os.path.join(out_dir, name)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(os.path.join(workdir, "corpus"))
    shutil.copy2(binary, os.path.join(workdir, name))
    for i, seed in enumerate(seeds):
        shutil.copytree(seed, os.path.join(workdir, "seeds", str(i)))


def write_coverage(local, workdir, corpus, seeds, env):
    """Which functions the final corpus and the seeds reach, one line each."""
    run = subprocess.run([local, "-runs=0", "-print_coverage=1", "-rss_limit_mb=2048", corpus] + seeds, cwd=workdir,
                         env=env, capture_output=True, text=True, errors="replace", timeout=1800, check=False)
    lines = [l for l in run.stderr.splitlines() if re.match(r"^(COVERED|UNCOVERED)_FUNC: ", l)]
    with open(os.path.join(workdir, "coverage.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def run_target(seconds, out_dir, target):
    name, _, timeout, seed_dirs = target
    workdir = os.path.join(out_dir, name)
    corpus = os.path.join(workdir, "corpus")
    local = os.path.join(workdir, name)
    seeds = [os.path.join(workdir, "seeds", str(i)) for i in range(len(seed_dirs))]
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    cmd = [local, "-fork=1", "-ignore_crashes=1", "-ignore_timeouts=1", "-ignore_ooms=1", f"-max_total_time={seconds}",
           timeout, "-rss_limit_mb=2048", f"-artifact_prefix={workdir}/", corpus] + seeds
    start = time.monotonic()
    with open(os.path.join(workdir, "log"), "w") as log:
        subprocess.run(cmd, cwd=workdir, env=env, stdout=log, stderr=subprocess.STDOUT,
                       timeout=seconds + 600, check=False)
    elapsed = time.monotonic() - start
    write_coverage(local, workdir, corpus, seeds, env)
    last = None
    with open(os.path.join(workdir, "log"), errors="replace") as log:
        for line in log:
            m = STATS.match(line)
            if m:
                last = m
    execs = int(last.group(1)) if last else 0
    cov = int(last.group(2)) if last else 0
    artifacts = sorted(f for f in os.listdir(workdir) if FINDING.match(f))
    kinds = {}
    for a in artifacts[:40]:
        s = signature(local, os.path.join(workdir, a), workdir)
        kinds[s] = kinds.get(s, 0) + 1
    if len(artifacts) > 40:
        kinds[f"{len(artifacts) - 40} more not replayed"] = 0
    return {
        "name": name,
        "execs": execs,
        "rate": execs / elapsed if elapsed > 0 else 0,
        "cov": cov,
        "corpus": len(os.listdir(corpus)),
        "findings": len(artifacts),
        "kinds": kinds,
    }


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    seconds, jobs = int(sys.argv[1]), int(sys.argv[2])
    build_dir, out_dir = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    found = targets(build_dir)
    chosen = os.environ.get("TESSARIN_FUZZ_TARGETS")
    if chosen:
        found = [t for t in found if re.search(chosen, t[0])]
    if not found:
        what = f"matching {chosen!r} " if chosen else ""
        print(f"no fuzz targets {what}in {build_dir} (a clang build with -DTESSARIN_FUZZ=ON)", file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    for t in found:
        prepare(out_dir, t)
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(lambda t: run_target(seconds, out_dir, t), found))
    lines = [
        f"{len(results)} targets, {seconds} s each from their seeds, {jobs} at once "
        "(ASan + UBSan, leak checks on, fork mode).",
        "",
        "| target | executions | exec/s | coverage | corpus | findings |",
        "|---|---:|---:|---:|---:|---|",
    ]
    for r in results:
        what = "none" if r["findings"] == 0 else f"{r['findings']}: " + "; ".join(
            f"{k} ({n})" if n else k for k, n in sorted(r["kinds"].items(), key=lambda kv: -kv[1]))
        lines.append(f"| {r['name']} | {r['execs']:,} | {r['rate']:,.0f} | {r['cov']:,} | {r['corpus']:,} | {what} |")
    table = "\n".join(lines) + "\n"
    sys.stdout.write(table)
    with open(os.path.join(out_dir, "table.md"), "w") as f:
        f.write(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
