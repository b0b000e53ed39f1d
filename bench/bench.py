#!/usr/bin/env python3
"""Times the real launcher beside bare Qt 5 programs doing only the same job.

Every figure is taken from outside the process: from a process start, an
xdotool event or a write on a named pipe, to an effect another process sees
(a time stamp written by a started program, a log line, the end of the
process). Launcher and floor samples are interleaved in every round and the
table shows medians over the rounds. Run by bench/run.sh, which builds
everything first.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Load average per core above which the figures are printed but not judged.
BUSY_LOAD_PER_CORE = 1.5


def now():
    return time.monotonic_ns()


def wait_for(pred, timeout=10.0, step=0.0005):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    raise TimeoutError("timed out")


class Bench:
    def __init__(self, args):
        self.args = args
        self.launcher = os.path.abspath(os.path.join(args.build, "launcher", "launcher"))
        self.floors = os.path.abspath(args.floors)
        self.stamp = os.path.join(self.floors, "stamp")
        self.floor_list = os.path.join(self.floors, "floor_list")
        self.tmp = tempfile.mkdtemp(prefix="qw-bench-")
        self.shm_tmp = None  # the fake Kobo's folder, when in memory
        self.procs = []
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ)
        self.env["XDG_RUNTIME_DIR"] = runtime
        for key in ("QUILLWORKS_ROOT", "QUILLWORKS_FIFO1", "QUILLWORKS_FIFO2", "QT_QPA_PLATFORM", "DISPLAY"):
            self.env.pop(key, None)
        self.results = {}
        # Set once the load is known: figures taken on a busy machine are
        # printed but no goal is judged on them.
        self.busy = False

    # -- set-up -----------------------------------------------------------

    def make_root(self, name, entries, log_level=1):
        """A device root: entries catalogue lines starting the stamp program,
        a suspend.sh that stamps, the demo wallpapers, language chosen."""
        root = os.path.join(self.tmp, name)
        os.makedirs(os.path.join(root, "sleep"))
        out = os.path.join(root, "stamps")
        with open(os.path.join(root, "applications.ini"), "w") as f:
            for i in range(entries):
                f.write("Application %d = %s %s\n" % (i + 1, self.stamp, out))
        with open(os.path.join(root, "launcher.ini"), "w") as f:
            f.write("[General]\nlang=0\nlog_level=%d\n" % log_level)
        script = os.path.join(root, "suspend.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nexec %s %s\n" % (self.stamp, out))
        os.chmod(script, 0o755)
        for pic in os.listdir(os.path.join(REPO, "demo", "sleep")):
            if pic.endswith((".png", ".jpg")):
                shutil.copy(os.path.join(REPO, "demo", "sleep", pic), os.path.join(root, "sleep"))
        return root

    def root_env(self, root, platform, display=None):
        env = dict(self.env)
        env["QUILLWORKS_ROOT"] = root
        env["QUILLWORKS_FIFO1"] = os.path.join(root, "launcher.in")
        env["QUILLWORKS_FIFO2"] = os.path.join(root, "launcher.out")
        env["QT_QPA_PLATFORM"] = platform
        if display:
            env["DISPLAY"] = display
        return env

    def xserver(self):
        r, w = os.pipe()
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "600x800x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.procs.append(proc)
        return ":" + number.decode().strip()

    def spawn(self, argv, env, **kw):
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
        self.procs.append(proc)
        return proc

    def window_up(self, display, pid):
        """Waits until the process has a mapped window, then a little more
        for the first paint to settle."""
        wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                        env=dict(self.env, DISPLAY=display), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL).returncode == 0, timeout=90, step=0.05)
        time.sleep(0.5)

    def stop(self, proc, root=None):
        if proc.poll() is None and root:
            # As an application would end it: the launcher stores its state.
            self.fifo_write(os.path.join(root, "launcher.in"), b"exit\n")
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                pass
        if proc.poll() is None:
            proc.terminate()
            proc.wait(5)

    @staticmethod
    def fifo_write(path, data):
        fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        os.write(fd, data)
        os.close(fd)

    @staticmethod
    def stamps(root):
        try:
            with open(os.path.join(root, "stamps")) as f:
                return [int(x) for x in f.read().split()]
        except FileNotFoundError:
            return []

    def record(self, figure, who, value):
        self.results.setdefault(figure, {}).setdefault(who, []).append(value)

    # -- figures ----------------------------------------------------------

    def start_to_exit(self, root, argv, env, preload_exit):
        """Process start to process end. The launcher finds "exit" already
        waiting in its pipe, which it reads once its event loop runs."""
        if preload_exit:
            fifo = os.path.join(root, "launcher.in")
            if not os.path.exists(fifo):
                os.mkfifo(fifo, 0o600)
            # Read and write: holds the pipe open, so the word stays there.
            fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
            os.write(fd, b"exit\n")
        t0 = now()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        # wait4: the process's own CPU time beside the wall time, so that
        # time spent waiting off the CPU shows.
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = now() - t0
        proc.returncode = os.waitstatus_to_exitcode(status)
        if preload_exit:
            os.close(fd)
        if proc.returncode != 0:
            raise RuntimeError("%s ended with %d" % (argv[0], proc.returncode))
        self.last_cpu = (usage.ru_utime + usage.ru_stime) * 1000.0
        return elapsed / 1e6

    def timed_effect(self, root, action):
        """From an xdotool command to the next time stamp in root/stamps."""
        before = len(self.stamps(root))
        t0 = now()
        subprocess.run(action, env=self.env_x, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stamps = wait_for(lambda: (lambda s: s if len(s) > before else None)(self.stamps(root)))
        return (stamps[before] - t0) / 1e6

    def rss(self, pid):
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        raise RuntimeError("no VmRSS")

    def run(self):
        a = self.args
        start10 = self.make_root("start10", 10)
        start_big = self.make_root("start%d" % a.entries, a.entries)
        floor_root = os.path.join(self.tmp, "floor")
        os.mkdir(floor_root)

        # Long-lived instances, each on an X server of its own: the launcher
        # grabs the power key for the whole screen.
        live = self.make_root("live", 10)
        pipe_root = self.make_root("pipe", 10, log_level=2)
        rss_root = self.make_root("rss", 10)
        d_launcher, d_key, d_click, d_rss = (self.xserver() for _ in range(4))

        launcher = self.spawn([self.launcher], self.root_env(live, "xcb", d_launcher))
        floor_key = self.spawn([os.path.join(self.floors, "floor_key"), os.path.join(live, "suspend.sh")],
                               dict(self.env, QT_QPA_PLATFORM="xcb", DISPLAY=d_key))
        floor_click = self.spawn([os.path.join(self.floors, "floor_click"), self.stamp,
                                  os.path.join(floor_root, "stamps")],
                                 dict(self.env, QT_QPA_PLATFORM="xcb", DISPLAY=d_click))

        # The pipe: the launcher's log on stderr against a shell echoing what
        # it reads from a FIFO.
        p_read, p_write = os.pipe()
        pipe_launcher = self.spawn([self.launcher], self.root_env(pipe_root, "offscreen"), stderr=p_write)
        os.close(p_write)
        shell_fifo = os.path.join(self.tmp, "shell.fifo")
        os.mkfifo(shell_fifo, 0o600)
        s_read, s_write = os.pipe()
        shell = self.spawn(["sh", "-c", 'exec 3<>"$0"; while IFS= read -r l <&3; do printf "%s\\n" "$l" >&2; done',
                            shell_fifo], self.env, stderr=s_write)
        os.close(s_write)

        for proc, disp in ((launcher, d_launcher), (floor_key, d_key), (floor_click, d_click)):
            self.window_up(disp, proc.pid)
        wait_for(lambda: os.path.exists(os.path.join(pipe_root, "launcher.in")))
        time.sleep(0.5)

        # The pointer rests on the first button (the launcher's first
        # catalogue entry, the floor's only button) before any click is timed.
        for disp in (d_launcher, d_click):
            subprocess.run(["xdotool", "mousemove", "300", str(a.click_y)], env=dict(self.env, DISPLAY=disp))

        for r in range(a.rounds):
            print("round %d/%d" % (r + 1, a.rounds), file=sys.stderr, flush=True)
            order = (0, 1) if r % 2 == 0 else (1, 0)
            for who in order:
                if who == 0:
                    self.record("start", "launcher", self.start_to_exit(
                        start10, [self.launcher], self.root_env(start10, "offscreen"), True))
                    self.record("start cpu", "launcher", self.last_cpu)
                else:
                    self.record("start", "floor", self.start_to_exit(
                        floor_root, [os.path.join(self.floors, "floor_window")],
                        dict(self.env, QT_QPA_PLATFORM="offscreen"), False))
            big = self.start_to_exit(start_big, [self.launcher], self.root_env(start_big, "offscreen"), True)
            small = self.start_to_exit(start10, [self.launcher], self.root_env(start10, "offscreen"), True)
            self.record("big", "launcher", big)
            self.record("big", "per entry", (big - small) / (a.entries - 10))

            # Reference, not a goal: the same screen built as plainly as Qt
            # allows, to tell Qt's own cost from the launcher's.
            icons = os.path.join(REPO, "launcher", "icons")
            env = dict(self.env, QT_QPA_PLATFORM="offscreen")
            small = self.start_to_exit(floor_root, [self.floor_list, icons, "10"], env, False)
            big = self.start_to_exit(floor_root, [self.floor_list, icons, str(a.entries)], env, False)
            self.record("start", "same screen", small)
            self.record("big", "same screen", big)
            self.record("big", "same screen per entry", (big - small) / (a.entries - 10))

            for who in order:
                if who == 0:
                    self.env_x = dict(self.env, DISPLAY=d_launcher)
                    self.record("key", "launcher", self.timed_effect(live, ["xdotool", "key", "F1"]))
                    time.sleep(0.2)
                    # Wake it again; the wake-up ends the script's cycle.
                    subprocess.run(["xdotool", "key", "F1"], env=self.env_x)
                    time.sleep(0.5)
                    self.record("click", "launcher", self.timed_effect(live, ["xdotool", "click", "1"]))
                    time.sleep(0.5)
                else:
                    self.env_x = dict(self.env, DISPLAY=d_key)
                    self.record("key", "floor", self.timed_effect(live, ["xdotool", "key", "F1"]))
                    time.sleep(0.2)
                    self.env_x = dict(self.env, DISPLAY=d_click)
                    self.record("click", "floor", self.timed_effect(floor_root, ["xdotool", "click", "1"]))
                    time.sleep(0.5)

            for who in order:
                if who == 0:
                    out = subprocess.run([os.path.join(self.floors, "pipeprobe"), os.path.join(pipe_root, "launcher.in"),
                                          str(p_read), "fl+", "front_light_set_level(", str(a.pipe_samples)],
                                         pass_fds=(p_read,), capture_output=True, text=True, check=True)
                    self.record("pipe", "launcher", statistics.median(int(x) for x in out.stdout.split()) / 1e6)
                else:
                    out = subprocess.run([os.path.join(self.floors, "pipeprobe"), shell_fifo, str(s_read), "fl+",
                                          "fl+", str(a.pipe_samples)],
                                         pass_fds=(s_read,), capture_output=True, text=True, check=True)
                    self.record("pipe", "floor", statistics.median(int(x) for x in out.stdout.split()) / 1e6)

            for who in order:
                if who == 0:
                    proc = self.spawn([self.launcher], self.root_env(rss_root, "xcb", d_rss))
                else:
                    proc = self.spawn([os.path.join(self.floors, "floor_window"), "--stay"],
                                      dict(self.env, QT_QPA_PLATFORM="xcb", DISPLAY=d_rss))
                try:
                    self.window_up(d_rss, proc.pid)
                    time.sleep(a.idle)
                    self.record("rss", "launcher" if who == 0 else "floor", self.rss(proc.pid))
                except TimeoutError:
                    # A loaded machine can hold a start back for long; the
                    # round's sample is left out rather than the whole run.
                    print("round %d: no window within the time limit, memory sample left out" % (r + 1),
                          file=sys.stderr)
                self.stop(proc, rss_root if who == 0 else None)

        self.stop(launcher, live)
        self.stop(pipe_launcher, pipe_root)
        for proc in self.procs:
            if proc.poll() is None:
                proc.terminate()
                proc.wait(5)

    # -- e-ink (Kobo platform plugin on the fake frame buffer) ------------

    def eink(self):
        """Refreshes per user action on the kobo platform plugin, counted in
        the fake Kobo frame buffer's ioctl log (kobo/tests/fake/fakekobo.c):
        one "update ..." line per refresh, " FLASH" at the end of a flashing
        one, with the time of the request ("t=", microseconds of the
        monotonic clock). Two latencies per action: from the key event (or
        the pipe word) to the first refresh request, and from the frame the
        plugin was handed to that request (the plugin's "kobo.refresh" debug
        lines). Returns the table's lines, or None when the plugin or the fake
        device is not built."""
        plugin = os.path.join(os.path.dirname(self.launcher), "plugins", "platforms", "libkobo.so")
        # bench/run.sh's own build first: its framebuffer is mapped whole.
        fakes = [os.path.join(self.floors, "fakekobo.so"),
                 os.path.join(os.path.abspath(self.args.build), "kobo", "tests", "fake", "fakekobo.so")]
        fakes = [f for f in fakes if os.path.exists(f)]
        if not (os.path.exists(plugin) and fakes):
            return None
        fake = fakes[0]

        # In memory where the machine has it: a real framebuffer is mapped
        # whole, and a file on disk would charge each first write to a page
        # to the refresh.
        shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
        if shm:
            self.shm_tmp = tempfile.mkdtemp(prefix="qw-bench-kobo-", dir=shm)
        device = os.path.join(self.shm_tmp or self.tmp, "kobo-device")
        os.makedirs(os.path.join(device, "dev", "input"))
        os.makedirs(os.path.join(device, "sys", "class", "graphics", "fb0"))
        os.makedirs(os.path.join(device, "mnt", "onboard", ".kobo"))
        open(os.path.join(device, "dev", "fb0"), "w").close()
        with open(os.path.join(device, "sys", "class", "graphics", "fb0", "rotate"), "w") as f:
            f.write("0\n")
        width, height = self.args.kobo_width, self.args.kobo_height
        with open(os.path.join(device, "fake-device.conf"), "w") as f:
            f.write("width=%d\nheight=%d\nbpp=8\ngrey=1\ndriver=mxcfb2\nwait=ok\n" % (width, height))
        with open(os.path.join(device, "mnt", "onboard", ".kobo", "version"), "w") as f:
            f.write("N000000000000,4.1.15,4.30.18838,4.1.15,4.1.15,00000000-0000-0000-0000-000000000%03d\n"
                    % self.args.kobo_model)
        # Enough entries for a second page of the list.
        root = self.make_root("kobo", 40)
        # The key device: a FIFO that Qt's evdev handler reads as it would the
        # real one (input_event records, press and release, then EV_SYN).
        keys = os.path.join(device, "dev", "input", "event0")
        os.mkfifo(keys, 0o600)
        env = self.root_env(root, "kobo")
        env.update(LD_PRELOAD=fake, QUILLWORKS_DEVICE_ROOT=device, PRODUCT=self.args.kobo_product,
                   QT_LOGGING_RULES="kobo.refresh.debug=true")
        log = os.path.join(device, "fake-fb.log")
        stderr_path = os.path.join(device, "launcher-stderr.txt")
        fifo = os.path.join(root, "launcher.in")

        def lines():
            try:
                with open(log) as f:
                    return f.read().splitlines()
            except FileNotFoundError:
                return []

        def settle(before, pid):
            # An action is over once its first refresh has come and the log
            # has then been quiet for a second (or nothing came in 5 s).
            tag = " pid=%d " % pid
            end = time.monotonic() + 5
            while time.monotonic() < end and not any(tag in l for l in lines()[before:]):
                time.sleep(0.05)
            count, quiet = len(lines()), 0
            while quiet < 20:
                time.sleep(0.05)
                now_count = len(lines())
                quiet = quiet + 1 if now_count == count else 0
                count = now_count

        def press(code):
            record = lambda type_, code_, value: struct.pack("llHHi", 0, 0, type_, code_, value)
            data = record(1, code, 1) + record(0, 0, 0) + record(1, code, 0) + record(0, 0, 0)
            fd = os.open(keys, os.O_WRONLY | os.O_NONBLOCK)
            try:
                os.write(fd, data)
            finally:
                os.close(fd)

        rows = []

        def frames():
            """Marker to (frame, composed, request) times from the plugin's debug lines."""
            out = {}
            try:
                with open(stderr_path, errors="replace") as f:
                    for l in f:
                        m = re.search(r"refresh (\d+): frame at (\d+) us, composed at (\d+) us, requested at (\d+) us", l)
                        if m:
                            out[int(m.group(1))] = tuple(int(m.group(i)) for i in (2, 3, 4))
            except FileNotFoundError:
                pass
            return out

        def measure(name, before, pid, sent_us=None):
            # The launcher's own refreshes, not those of programs it starts.
            tag = " pid=%d " % pid
            updates = [l for l in lines()[before:] if l.startswith("update ") and tag in l]
            area = 0
            for u in updates:
                fields = dict(x.split("=", 1) for x in u.split() if "=" in x)
                area += int(fields.get("w", 0)) * int(fields.get("h", 0))
            flashes = sum(1 for u in updates if u.endswith(" FLASH"))
            event_ms = frame_ms = composed_ms = None
            if updates:
                first = dict(x.split("=", 1) for x in updates[0].split() if "=" in x)
                if sent_us is not None and "t" in first:
                    event_ms = (int(first["t"]) - sent_us) / 1000.0
                stamps = frames().get(int(first.get("marker", -1)))
                if stamps:
                    frame_ms = (stamps[2] - stamps[0]) / 1000.0
                    composed_ms = (stamps[2] - stamps[1]) / 1000.0
            rows.append((name, len(updates), flashes, area / float(width * height), event_ms, frame_ms, composed_ms))

        def session(words, count_start):
            """Starts the launcher, then sends each word on its pipe; every
            step is one action of the table."""
            if os.path.exists(fifo):
                os.unlink(fifo)
            before = len(lines())
            proc = self.spawn([self.launcher], env, stderr=open(stderr_path, "a"))
            try:
                wait_for(lambda: os.path.exists(fifo), timeout=30)
                settle(before, proc.pid)
                if count_start:
                    measure("start", before, proc.pid)
                for label, word in words:
                    before = len(lines())
                    sent_us = now() // 1000
                    if isinstance(word, int):
                        press(word)
                    else:
                        self.fifo_write(fifo, (word + "\n").encode())
                    if label:
                        settle(before, proc.pid)
                        measure(label, before, proc.pid, sent_us)
                    else:
                        time.sleep(0.3)
            finally:
                self.stop(proc, root)

        # Keys: power 116, Back 158 (closes a dialog), page forward 194 (F24).
        session([("page turn (page forward key)", 194),
                 ('"fld": the front light dialog opens', "fld"),
                 ("the dialog closes (Back key)", 158),
                 ("power key: sleep", 116),
                 ("power key: wake", 116),
                 ('"suspend": sleep', "suspend"),
                 ("power key: wake", 116)], True)
        session([(None, "dfu"),
                 ('after "dfu": page turn', 194),
                 ('after "dfu": the front light dialog opens', "fld"),
                 ('after "dfu": the dialog closes', 158),
                 ('after "dfu": sleep', 116),
                 ('after "dfu": wake', 116)], False)
        def ms(value):
            return "-" if value is None else "%.1f" % value

        out = ["| action | refreshes | flashes | refreshed area (share of the screen) "
               "| event to refresh request (ms) | frame to refresh request (ms) | composed frame to refresh request (ms) |",
               "|---|---|---|---|---|---|---|"]
        for name, count, flashes, share, event_ms, frame_ms, composed_ms in rows:
            out.append("| %s | %d | %d | %.2f | %s | %s | %s |" % (name, count, flashes, share, ms(event_ms),
                                                                 ms(frame_ms), ms(composed_ms)))
        composed = [r[6] for r in rows if r[6] is not None]
        out.append("Goal: one refresh per action, a flash only where the whole screen changed, no flash after \"dfu\"; "
                   "the refresh request within 5 ms of the composed frame (met: %s)."
                   % (self.met(max(composed) <= 5.0) if composed else "no figures"))
        out.append("Event: the key event written to the device (or the word to the pipe). Frame: the first change "
                   "a window handed to the screen; the time to its refresh includes waiting for the action's other "
                   "windows to paint. Composed frame: the screen's picture composed from the windows; what follows "
                   "is the copy into the frame buffer and the refresh request.")
        return out

    def table(self):
        def med(fig, who):
            return statistics.median(self.results[fig][who])

        rows = [
            ("start to exit, 10 catalogue entries", "start", "ms", "<= 1.15", 1.15),
            ("power key to suspend.sh running", "key", "ms", "<= 1.15", 1.15),
            ("click to the application running", "click", "ms", "<= 1.15", 1.15),
            ('"fl+" on the pipe to its effect', "pipe", "ms", "<= 1.5", 1.5),
            ("idle memory (RSS)", "rss", "MiB", "<= 1.10", 1.10),
        ]
        lines = ["| figure | launcher | bare Qt floor | ratio | difference | goal | met |",
                 "|---|---|---|---|---|---|---|"]
        for title, fig, unit, goal, limit in rows:
            l, f = med(fig, "launcher"), med(fig, "floor")
            digits = 2 if fig == "pipe" else 1
            ratio = l / f
            lines.append("| %s | %.*f %s | %.*f %s | %.3f | %+.*f %s | %s | %s |" % (
                title, digits, l, unit, digits, f, unit, ratio, digits, l - f, unit, goal,
                self.met(ratio <= limit)))
        big = med("big", "launcher")
        per = med("big", "per entry")
        lines.append("| catalogue of %d entries, start to exit | %.2f s | - | %.3f ms per entry | - | "
                     "linear, <= 0.03 ms per entry | %s |" % (self.args.entries, big / 1000.0, per,
                                                              self.met(per <= 0.03)))
        lines.append("")
        lines.append("The same first screen built as plainly as Qt allows (bench/floors/floor_list.cpp)")
        lines.append("| figure | launcher | same screen, plain Qt | ratio | goal | met |")
        lines.append("|---|---|---|---|---|---|")
        l, f = med("start", "launcher"), med("start", "same screen")
        lines.append("| start to exit, 10 entries | %.1f ms | %.1f ms | %.2f | <= 1.25 | %s |" % (
            l, f, l / f, self.met(l / f <= 1.25)))
        l, f = med("big", "per entry"), med("big", "same screen per entry")
        lines.append("| cost per catalogue entry | %.3f ms | %.3f ms | %.2f | <= 1.5 | %s |" % (
            l, f, l / f, self.met(l / f <= 1.5)))
        wall, cpu = med("start", "launcher"), med("start cpu", "launcher")
        lines.append("| launcher start to exit: wall time / its CPU time | %.1f ms | %.1f ms CPU | %.2f | <= 1.10 | %s |" % (
            wall, cpu, wall / cpu, self.met(wall / cpu <= 1.10)))
        return "\n".join(lines)

    def met(self, ok):
        """A goal's verdict, or none when the machine was too busy for the
        figures to count."""
        if self.busy:
            return "not judged (load)"
        return "yes" if ok else "no"


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="build folder of the launcher")
    p.add_argument("--floors", required=True, help="build folder of the floor programs and probes")
    p.add_argument("--rounds", type=int, default=6)
    p.add_argument("--entries", type=int, default=10000, help="size of the large catalogue")
    p.add_argument("--pipe-samples", type=int, default=40, help="pipe writes per round and side")
    p.add_argument("--idle", type=float, default=1.5, help="seconds idle before the memory is read")
    p.add_argument("--click-y", type=int, default=28, help="height of the first button on the screen")
    p.add_argument("--kobo-model", type=int, default=376, help="model id written to the fake device's version file")
    p.add_argument("--kobo-width", type=int, default=1072, help="panel width of the fake device")
    p.add_argument("--kobo-height", type=int, default=1448, help="panel height of the fake device")
    p.add_argument("--kobo-product", default="nova", help="$PRODUCT of the fake device")
    p.add_argument("--eink-only", action="store_true", help="only the e-ink refreshes on the fake Kobo")
    p.add_argument("--keep", action="store_true", help="keep the roots and logs in the temporary folder")
    args = p.parse_args()

    bench = Bench(args)
    try:
        if not args.eink_only:
            before = os.getloadavg()
            bench.run()
            load = os.getloadavg()
            cores = os.cpu_count() or 1
            # The run itself adds about one; a machine busier than 1.5 per
            # core besides gives figures that are not evidence.
            per_core = max(before[0], load[0] - 1.0) / cores
            bench.busy = per_core > BUSY_LOAD_PER_CORE
            print()
            print("%d rounds, medians; load average %.2f before, %.2f %.2f %.2f after, on %d cores" % (
                args.rounds, before[0], load[0], load[1], load[2], cores))
            if bench.busy:
                print("The machine was busy (%.2f per core, more than %.1f): the goals are not judged." % (
                    per_core, BUSY_LOAD_PER_CORE))
            print()
            print(bench.table())
        print()
        print("E-ink refreshes (kobo platform plugin on the fake Kobo frame buffer):")
        eink = bench.eink()
        print("\n".join(eink) if eink else "skipped: the kobo platform plugin or the fake frame buffer is not built")
    finally:
        for proc in bench.procs:
            if proc.poll() is None:
                proc.kill()
        kept = [d for d in (bench.tmp, bench.shm_tmp) if d]
        if args.keep:
            print("kept: " + " ".join(kept), file=sys.stderr)
        else:
            for d in kept:
                shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
