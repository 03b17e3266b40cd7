"""What every benchmark here shares: the release build (built only when a binary is
missing), the machine's load, a time limit, interleaved pairs of runs reported as median
and minimum, the child's CPU time and peak memory, nginx on loopback for an ordinary
user and for root, and a loopback-only network namespace for whatever opens a
BitTorrent session.
"""
import os
import resource
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_BUILD = ROOT / "build" / "release"
MIN_PAIRS = 5


def build_dir(argument=None):
    return Path(argument).resolve() if argument else DEFAULT_BUILD


def ensure_built(build, targets):
    """Builds the release preset's `targets` only when one of their files is missing in
    `build`: a measurement never rebuilds what it is about to measure."""
    missing = [t for t in targets if not (build / t).exists()]
    if not missing:
        return
    if build != DEFAULT_BUILD:
        sys.exit(f"missing in {build}: {', '.join(missing)}")
    print(f"building what is missing ({', '.join(missing)}) ...", file=sys.stderr)
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "-j", str(os.cpu_count())],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def time_limit(seconds):
    """Ends the whole benchmark after `seconds` (BENCH_TIME_LIMIT_S overrides), so that a
    hung run does not hold the machine. The process group goes with it."""
    seconds = int(os.environ.get("BENCH_TIME_LIMIT_S", seconds))

    def expired(*_):
        print(f"time limit of {seconds} s reached; stopping", file=sys.stderr, flush=True)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        os.killpg(0, signal.SIGTERM)  # the running child and servers, not this process
        raise SystemExit(124)  # leaves through the `with` blocks, which remove the work

    def stopped(*_):
        raise SystemExit(143)

    try:
        os.setpgid(0, 0)
    except OSError:
        pass  # already a group leader
    signal.signal(signal.SIGALRM, expired)
    signal.signal(signal.SIGTERM, stopped)
    signal.alarm(seconds)
    return seconds


def load_line():
    with open("/proc/loadavg") as f:
        one, five, fifteen = f.read().split()[:3]
    # Inside the namespace an ordinary user is mapped to root: isolate() notes who started it.
    user = os.environ.get("BENCH_STARTED_AS") or (
        "root" if os.geteuid() == 0 else "an ordinary user")
    return (f"machine: nproc {os.cpu_count()}, load average {one} {five} {fifteen}, "
            f"running as {user}")


class Sample:
    """One run: wall seconds, CPU seconds (user + system of it and its children), peak
    resident memory of its largest process in MiB."""

    def __init__(self, wall, cpu, peak_mib):
        self.wall, self.cpu, self.peak_mib = wall, cpu, peak_mib


def run(command, limit_s=600, **kwargs):
    """Runs `command` to its end and measures it; raises when it fails. GNU time starts
    it: a child forked straight from this interpreter would count the interpreter's
    memory in its peak."""
    fd, report = tempfile.mkstemp(prefix="bench-time-")
    os.close(fd)
    try:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report, *map(str, command)],
                              stdin=subprocess.DEVNULL, timeout=limit_s, **kwargs)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(map(str, command))} ended with {done.returncode}")
        user, system, peak_kib = Path(report).read_text().split()[-3:]
    finally:
        os.unlink(report)
    return Sample(wall, float(user) + float(system), int(peak_kib) / 1024)


def pairs(count, ours, reference, prepare=None):
    """Runs `count` (at least MIN_PAIRS) interleaved pairs, the reference first in odd
    pairs and ours first in even ones, so that neither always finds the cache or the
    disk as the other left it. `prepare(which)` runs untimed before each run."""
    count = max(count, MIN_PAIRS)
    results = {"ours": [], "reference": []}
    for n in range(count):
        order = [("reference", reference), ("ours", ours)]
        if n % 2:
            order.reverse()
        for which, measure in order:
            if prepare:
                prepare(which)
            results[which].append(measure())
    return results["ours"], results["reference"]


def summary(samples):
    walls = [s.wall for s in samples]
    return {
        "median": statistics.median(walls), "min": min(walls),
        "cpu": statistics.median(s.cpu for s in samples),
        "peak": max(s.peak_mib for s in samples),
    }


def report(title, ours_name, ours, reference_name, reference, unit=None):
    """Prints both sides and the ratio reference / ours (above 1: ours is faster), of the
    medians and of the minimums."""
    a, b = summary(ours), summary(reference)
    print(f"== {title} ({len(ours)} interleaved pairs)")
    for name, s in ((ours_name, a), (reference_name, b)):
        extra = f"  {unit(s['median']):>10}" if unit else ""
        print(f"  {name:36} median {s['median']:8.3f} s  min {s['min']:8.3f} s  "
              f"cpu {s['cpu']:7.2f} s  peak {s['peak']:8.1f} MiB{extra}")
    median_ratio, min_ratio = b["median"] / a["median"], b["min"] / a["min"]
    print(f"  ratio {reference_name} / {ours_name}: median {median_ratio:.2f}x, "
          f"min {min_ratio:.2f}x")
    return median_ratio


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def user_directive():
    """nginx started as root (also root mapped in a user namespace, where `nobody` does not
    exist) would switch its workers to `nobody`; told to stay, it serves the same files
    for root as for an ordinary user. An ordinary user cannot switch and gets no directive."""
    return "user root root;\n" if os.geteuid() == 0 else ""


class Nginx:
    """nginx on 127.0.0.1 serving `root` from a config of its own in `work`."""

    def __init__(self, work, root, extra_http=""):
        self.work = Path(work)
        self.port = free_port()
        (self.work / "logs").mkdir(parents=True, exist_ok=True)
        (self.work / "nginx.conf").write_text(
            f"{user_directive()}daemon off;\nworker_processes 1;\npid logs/nginx.pid;\n"
            "error_log logs/error.log;\nevents { worker_connections 256; }\n"
            "http {\n  access_log off;\n  sendfile on;\n  default_type application/octet-stream;\n"
            "  client_body_temp_path logs/body; proxy_temp_path logs/proxy;\n"
            "  fastcgi_temp_path logs/fcgi; uwsgi_temp_path logs/uwsgi; scgi_temp_path logs/scgi;\n"
            f"  {extra_http}\n"
            f"  server {{ listen 127.0.0.1:{self.port}; root {root}; max_ranges 64; }}\n}}\n")
        self.process = start_nginx(self.work, "nginx.conf", self.port)
        self.url = f"http://127.0.0.1:{self.port}"

    def stop(self):
        stop_nginx(self.process)


def start_nginx(prefix, conf, port):
    process = subprocess.Popen(["nginx", "-p", str(prefix), "-e", "logs/error.log", "-c", conf],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return process
        except OSError:
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                log = Path(prefix) / "logs/error.log"
                sys.exit("nginx did not start: " + (log.read_text() if log.exists() else ""))
            time.sleep(0.02)


def stop_nginx(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def only_loopback():
    links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    return all(": lo:" in line for line in links.splitlines() if line.strip())


def isolate():
    """Re-runs this script inside a new network namespace whose only device is loopback
    (mapping the user to root when not root), unless it already runs in one."""
    if os.environ.get("BENCH_ISOLATED") == "1":
        if not only_loopback():
            sys.exit("BENCH_ISOLATED=1 but a device other than loopback is up")
        return
    mapping = [] if os.geteuid() == 0 else ["--map-root-user"]
    started_as = "root" if os.geteuid() == 0 else "an ordinary user (mapped to root)"
    os.execvp("unshare", ["unshare", "--net", *mapping, "--", "env", "BENCH_ISOLATED=1",
                          f"BENCH_STARTED_AS={started_as}",
                          "bash", "-c", 'ip link set lo up && exec "$@"', "isolated",
                          sys.executable, *sys.argv])


def max_rss_mib():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
