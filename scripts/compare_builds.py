#!/usr/bin/env python3
"""Times two builds of the program on the same work, rounds alternating which
build goes first, so that a change can be shown beside the figures before it.

    scripts/compare_builds.py BEFORE_BUILD AFTER_BUILD [--rounds 7] [--songs 100000] [--no-xcb]

Each build folder needs the targets library_bench, speedtricks_bench and
ZynPlayer (the program folder under build/program). Run it pinned to the
cores you mean, e.g. `taskset -c 6-7 scripts/compare_builds.py ...`; every
child inherits them. The same benchmark source should be built in both trees
(copy the newer one into the older tree) so the same work is timed.

Figures, each a fresh process of the build being timed:
  - library save and library load of the generated library (library_bench's
    child, timed inside it: wall and CPU of the save or load alone);
  - the library page opened to its first paint (speedtricks_bench's child);
  - the program started as a first copy, from exec to its first answer on
    the per-user socket, with an empty library and with the generated one,
    offscreen and (when Xvfb is installed) on xcb; CPU of the whole process,
    its quit included;
  - the program started as a first copy, from exec to the first frame of its
    main window (the first time Qt flushes the window's picture to the
    screen, as Qt's own painting log reports it on the process's standard
    error), empty library, offscreen and on xcb; CPU of the whole process;
  - the program started as a second copy (another copy holds the name), from
    exec to its exit.
One round of each side first, not counted (it warms the page cache).
"""
import argparse
import fcntl
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

NAME_BASE = "Zyn_Media_Player"  # the instance name, as the guard spells its files


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_of(ru):
    return ru.ru_utime + ru.ru_stime


def child_env(extra=None):
    env = dict(os.environ)
    env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin:" + env.get("PATH", "")
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env["SDL_AUDIODRIVER"] = "disk"
    env["SDL_DISKAUDIOFILE"] = "/dev/null"
    if os.getuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env.update(extra or {})
    return env


def run_child(argv, env):
    """A benchmark child that prints "wall x x cpu" (library_bench) or
    "wall cpu songs" (speedtricks_bench); returns its output's fields."""
    out = subprocess.run(argv, env=env, stdout=subprocess.PIPE, check=True, cwd=os.path.dirname(argv[0]))
    return out.stdout.decode().split()


def read_line(sock):
    """What arrives on `sock` up to and with its first newline (or its end)."""
    data = b""
    while b"\n" not in data:
        chunk = sock.recv(256)
        if not chunk:
            break
        data += chunk
    return data


def ask(sock_path, command, timeout):
    """Sends one command on the per-user socket; True when answered "ok"."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        s.connect(sock_path)
        s.sendall(command + b"\n")
        return read_line(s).startswith(b"ok\n")
    except OSError:
        return False
    finally:
        s.close()


def first_answer(exe, env, sock_path):
    """Exec to the first answer to "show"; then "quit" and the process's CPU."""
    t0 = time.perf_counter()
    p = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         cwd=os.path.dirname(exe))
    wall = None
    while time.perf_counter() - t0 < 60:
        if ask(sock_path, b"show", 0.2):
            wall = time.perf_counter() - t0
            break
        if p.poll() is not None:
            break
        time.sleep(0.0005)
    ask(sock_path, b"quit", 5)
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if wall is None:
        raise RuntimeError(f"{exe} never answered (exit {p.returncode})")
    return wall, cpu_of(ru)


# Qt's painting log names the widget whose picture it flushes to the screen
# ("Flushing <region> of QMainWindow(0x..., name="fmZynPlayer")"); the main
# window is the top-level widget of this object name.
MAIN_WINDOW_FLUSH = b'name="fmZynPlayer")'


def first_frame(exe, env, sock_path):
    """Exec to the first flush of the main window's picture; then "quit" and
    the process's CPU. Only Qt's painting category is switched on: it writes
    a line for every widget marked for repainting (some 230 before the first
    frame), a cost both builds pay alike."""
    env = dict(env, QT_LOGGING_RULES="qt.widgets.painting=true")
    t0 = time.perf_counter()
    p = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         cwd=os.path.dirname(exe))
    shown = threading.Event()
    at = []

    def read_log():
        # Read to the end, so the program never waits on a full pipe.
        for line in p.stderr:
            if not at and b"Flushing " in line and MAIN_WINDOW_FLUSH in line:
                at.append(time.perf_counter() - t0)
                shown.set()

    reader = threading.Thread(target=read_log, daemon=True)
    reader.start()
    while not shown.wait(0.05):
        if p.poll() is not None or time.perf_counter() - t0 > 60:
            break
    ask(sock_path, b"quit", 5)
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    reader.join()
    p.stderr.close()
    if not at:
        raise RuntimeError(f"{exe} never flushed its main window (exit {p.returncode})")
    return at[0], cpu_of(ru)


class HeldName:
    """Holds the instance name as a running copy does: its lock, and its
    socket answering "ok" to every line."""

    def __init__(self, runtime):
        self.lock_path = os.path.join(runtime, NAME_BASE + ".lock")
        self.sock_path = os.path.join(runtime, NAME_BASE + ".socket")
        self.fd = None
        self.server = None
        self.served = 0

    def __enter__(self):
        self.fd = os.open(self.lock_path, os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        if os.path.exists(self.sock_path):
            os.unlink(self.sock_path)
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.sock_path)
        self.server.listen(16)
        threading.Thread(target=self._serve, daemon=True).start()
        return self

    def _serve(self):
        while True:
            try:
                c, _ = self.server.accept()
            except OSError:
                return
            with c:
                c.settimeout(5)
                try:
                    read_line(c)
                    # Counted before the answer: the asking copy may end as soon as it has it.
                    self.served += 1
                    c.sendall(b"ok\n")
                except OSError:
                    pass

    def __exit__(self, *exc):
        self.server.close()
        if os.path.exists(self.sock_path):
            os.unlink(self.sock_path)
        fcntl.flock(self.fd, fcntl.LOCK_UN)
        os.close(self.fd)


def second_copy(exe, env):
    t0 = time.perf_counter()
    p = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         cwd=os.path.dirname(exe))
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - t0
    if p.returncode != 0:
        raise RuntimeError(f"{exe} as a second copy exited with {p.returncode}")
    return wall, cpu_of(ru)


def start_xvfb():
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, None
    for n in range(90, 140):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        p = subprocess.Popen([xvfb, f":{n}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                return p, f":{n}"
            if p.poll() is not None:
                break
            time.sleep(0.05)
        p.kill()
        p.wait()
    return None, None


class Side:
    def __init__(self, label, build, work, songs):
        self.label = label
        self.build = os.path.abspath(build)
        self.songs = songs
        self.libdir = os.path.join(work, label, "lib")  # library_bench's program folder
        self.prog_empty = os.path.join(work, label, "program-empty")
        self.prog_full = os.path.join(work, label, "program-full")
        self.home = os.path.join(work, label, "home")
        for d in (self.libdir, self.home):
            os.makedirs(d)
        built = os.path.join(self.build, "program")
        for dest in (self.prog_empty, self.prog_full):
            os.makedirs(dest)
            shutil.copy2(os.path.join(built, "ZynPlayer"), dest)
            if os.path.exists(os.path.join(built, "libzyn_webengine.so")):
                shutil.copy2(os.path.join(built, "libzyn_webengine.so"), dest)
            for folder in ("Languages", "Skins", "Images"):
                if os.path.isdir(os.path.join(built, folder)):
                    shutil.copytree(os.path.join(built, folder), os.path.join(dest, folder))

    def tool(self, name):
        return os.path.join(self.build, name)

    def save(self, env):
        v = run_child([self.tool("library_bench"), "--child", self.libdir, "save", str(self.songs)], env)
        if int(v[2]) != self.songs:
            raise RuntimeError(f"{self.label}: saved {v[2]} songs")
        # The program with the library finds the files as this save left them.
        saved = os.path.join(self.libdir, "Librarys")
        self.saved = os.path.join(self.home, "Librarys.saved")
        shutil.rmtree(self.saved, ignore_errors=True)
        shutil.copytree(saved, self.saved)
        return float(v[0]), float(v[3])

    def load(self, env):
        v = run_child([self.tool("library_bench"), "--child", self.libdir, "load", str(self.songs)], env)
        if int(v[2]) != self.songs:
            raise RuntimeError(f"{self.label}: loaded {v[2]} songs")
        return float(v[0]), float(v[3])

    def page(self, env):
        v = run_child([self.tool("speedtricks_bench"), "--child", "page", self.libdir], env)
        if int(v[2]) != self.songs:
            raise RuntimeError(f"{self.label}: the page showed {v[2]} songs")
        return float(v[0]), float(v[1])

    def program_env(self, env):
        return dict(env, HOME=self.home, XDG_CONFIG_HOME=self.home + "/config", XDG_DATA_HOME=self.home + "/data")

    def start(self, env, sock_path, full):
        prog = self.prog_full if full else self.prog_empty
        if full:
            # A run saves the library again when it quits: every run finds the saved files.
            shutil.rmtree(os.path.join(prog, "Librarys"), ignore_errors=True)
            shutil.copytree(self.saved, os.path.join(prog, "Librarys"))
        return first_answer(os.path.join(prog, "ZynPlayer"), self.program_env(env), sock_path)

    def frame(self, env, sock_path):
        return first_frame(os.path.join(self.prog_empty, "ZynPlayer"), self.program_env(env), sock_path)

    def second(self, env, runtime):
        with HeldName(runtime) as held:
            r = second_copy(os.path.join(self.prog_empty, "ZynPlayer"), self.program_env(env))
            if held.served != 1:
                raise RuntimeError(f"{self.label}: the second copy asked the held one {held.served} times")
            return r


def summary(values):
    return min(values), statistics.median(values), max(values)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--songs", type=int, default=100000)
    ap.add_argument("--no-xcb", action="store_true")
    ap.add_argument("--only", help="comma-separated figure keys: save,load,page,start,start-lib,frame,second,xcb,xcb-lib,xcb-frame")
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="compare-builds-")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    sock_path = os.path.join(runtime, NAME_BASE + ".socket")
    env = child_env({"XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "offscreen"})
    xvfb, display = (None, None) if a.no_xcb else start_xvfb()
    xenv = dict(env, QT_QPA_PLATFORM="xcb", DISPLAY=display) if display else None
    try:
        sides = [Side("before", a.before, work, a.songs), Side("after", a.after, work, a.songs)]
        figures = [
            ("save", "library save", lambda s: s.save(env)),
            ("load", "library load", lambda s: s.load(env)),
            ("page", "library page open to first paint", lambda s: s.page(env)),
            ("start", "start-up to first answer, empty library, offscreen",
             lambda s: s.start(env, sock_path, False)),
            ("start-lib", f"start-up to first answer, {a.songs} songs, offscreen",
             lambda s: s.start(env, sock_path, True)),
            ("frame", "start-up to first frame, empty library, offscreen",
             lambda s: s.frame(env, sock_path)),
            ("second", "start-up as a second copy, exec to exit, offscreen", lambda s: s.second(env, runtime)),
        ]
        if xenv:
            figures += [
                ("xcb", "start-up to first answer, empty library, xcb (Xvfb)",
                 lambda s: s.start(xenv, sock_path, False)),
                ("xcb-lib", f"start-up to first answer, {a.songs} songs, xcb (Xvfb)",
                 lambda s: s.start(xenv, sock_path, True)),
                ("xcb-frame", "start-up to first frame, empty library, xcb (Xvfb)",
                 lambda s: s.frame(xenv, sock_path)),
            ]
        else:
            print("xcb: left out (Xvfb missing or --no-xcb)")
        only = set(a.only.split(",")) if a.only else None
        # The save makes the files the others read: it always runs.
        figures = [f for f in figures if only is None or f[0] in only or f[0] == "save"]
        cpus = sorted(os.sched_getaffinity(0))
        print(f"compare_builds: {a.songs} songs, {a.rounds} rounds (+1 not counted), cores {cpus}")
        # Folders named from the checkout, so results read the same on any machine.
        checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        print(f"  before: {os.path.relpath(sides[0].build, checkout)}")
        print(f"  after:  {os.path.relpath(sides[1].build, checkout)}")
        print(f"load average at start: {load_average()}")
        sys.stdout.flush()
        results = {(key, s.label): ([], []) for key, _, _ in figures for s in sides}
        for r in range(a.rounds + 1):
            order = sides if r % 2 == 0 else sides[::-1]
            for key, _, run in figures:
                for s in order:
                    wall, cpu = run(s)
                    if r > 0:
                        results[(key, s.label)][0].append(wall)
                        results[(key, s.label)][1].append(cpu)
            print(f"  round {r} done{' (not counted)' if r == 0 else ''}, load average {load_average()}")
            sys.stdout.flush()
        print(f"load average at end: {load_average()}")
        same = subprocess.run(["diff", "-r", "-q", sides[0].saved, sides[1].saved],
                              stdout=subprocess.PIPE).returncode == 0
        print(f"library files saved by both builds byte for byte the same: {'yes' if same else 'NO'}")
        print()
        print(f"{'figure':60} {'':4} {'before median [min-max]':>28} {'after median [min-max]':>28} {'change':>8}")
        for key, title, _ in figures:
            for i, kind in enumerate(("wall", "CPU")):
                b = summary(results[(key, "before")][i])
                f = summary(results[(key, "after")][i])
                change = 100 * (f[1] - b[1]) / b[1] if b[1] else 0
                fmt = lambda v: f"{v[1] * 1000:8.1f} [{v[0] * 1000:7.1f}-{v[2] * 1000:7.1f}]"
                print(f"{title:60} {kind:4} {fmt(b) + ' ms':>28} {fmt(f) + ' ms':>28} {change:+7.1f}%")
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
