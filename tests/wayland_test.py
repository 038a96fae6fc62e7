#!/usr/bin/env python3
"""The real demo on a Wayland desktop, in weston's headless compositor with a seat of the
test's own (seat_module.c) for keys and close requests: sdl12-compat (SDL 1.2 over SDL 2)
natively, and classic SDL through XWayland. Natively, where SDL 2 draws through OpenGL: the
compositor killed mid-run ends it in one line, it runs in at most 3 threads, writes no files,
says nothing on stderr, and under file size and process limits runs or refuses in one line.

Needs RIPPLES and SEAT_MODULE in the environment; weston, weston-screenshooter and Xwayland on
PATH, ImageMagick for reading the screenshot, and Debian's libsdl1.2-compat."""

import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402

RIPPLES = os.environ["RIPPLES"]
SEAT_MODULE = os.environ["SEAT_MODULE"]
KEY_ESC = 1  # the evdev key code

# Nothing moves on the compositor's side: no animation can stand between the demo's frame
# and the screenshot.
WESTON_INI = """[core]
idle-time=0
[shell]
animation=none
close-animation=none
startup-animation=none
focus-animation=none
"""


# What weston's XWayland module logs once it has its display number.
X_DISPLAY_CHOSEN = re.compile(r"xserver listening on display (:\d+)")


class Weston:
    """A headless weston of its own, with the kiosk shell: one output, one window at a time.
    SDL 2 scales a window of fixed size to fill an output larger than it; an X window gets
    the shell's decorations around it. XWayland only where asked for, so that no other weston
    holds an X display number meanwhile."""

    def __init__(self, width, height, xwayland=False):
        self.folder = tempfile.TemporaryDirectory()
        self.runtime_dir = os.path.join(self.folder.name, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.fifo = os.path.join(self.folder.name, "seat")
        os.mkfifo(self.fifo)
        config = os.path.join(self.folder.name, "weston.ini")
        with open(config, "w") as out:
            out.write(WESTON_INI)
        self.socket = "ripples-test"
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir, RIPPLES_SEAT_FIFO=self.fifo)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        # --debug turns on the screenshot protocol. XWayland's display number is chosen as
        # weston starts, before anything uses it: no other test's server starts meanwhile.
        with xharness.one_server_starting():
            self.process = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={width}",
                 f"--height={height}", "--shell=kiosk-shell.so", f"--socket={self.socket}",
                 f"--modules={SEAT_MODULE}" + (",xwayland.so" if xwayland else ""), "--debug", f"--config={config}",
                 f"--log={os.path.join(self.folder.name, 'weston.log')}"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while not os.path.exists(os.path.join(self.runtime_dir, self.socket + ".lock")) or \
                    not os.path.exists(os.path.join(self.runtime_dir, self.socket)) or \
                    xwayland and X_DISPLAY_CHOSEN.search(self.log()) is None:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise AssertionError("weston did not start: " + self.log())
                time.sleep(0.05)

    def log(self):
        try:
            with open(os.path.join(self.folder.name, "weston.log")) as log:
                return log.read()
        except OSError:
            return "(no log)"

    def env(self, **extra):
        """What a client of the compositor has: its Wayland socket, and no X display."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SDL_VIDEODRIVER")}
        env.update(XDG_RUNTIME_DIR=self.runtime_dir, WAYLAND_DISPLAY=self.socket, **extra)
        return env

    def x_env(self, **extra):
        """What an X client of the compositor has: XWayland's display, started on first use."""
        found = X_DISPLAY_CHOSEN.search(self.log())  # there since weston started
        # Not while another test's Xvfb tries display numbers: it binds each one's socket file
        # for a moment, weston's too.
        with xharness.one_server_starting():
            xharness.check_own_x_server(found.group(1), self.process.pid)
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env.update(DISPLAY=found.group(1), **extra)
        return env

    def command(self, line):
        with open(self.fifo, "w") as fifo:
            fifo.write(line + "\n")

    def screenshot(self, expected):
        """The window's pixels as RGB bytes, cut out of the output's through weston's own
        screenshooter (what lies off the output black), or None while no part of the output
        shows the picture's first or last drawn row."""
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env(), check=True,
                           capture_output=True, timeout=30)
            shot, = glob.glob(os.path.join(folder, "*.png"))
            width, height, pixels = xharness.decoded_picture(shot)
        # The shell places the window, and decorates an X one, as it sees fit, partly off the
        # output at times: find it by a stretch of the picture's row 1 or row 298, which ripples
        # reach last, clear of the pointer's corner.
        first, last = 200, 400
        for drawn_row in (1, xharness.HEIGHT - 2):
            at = (xharness.WIDTH * drawn_row + first) * 3
            row = bytes(min(channel, 254) for channel in expected[at:at + (last - first) * 3])
            found = pixels.find(row)
            while found >= 0 and (found % 3 != 0 or found // 3 % width > width - (last - first)):
                found = pixels.find(row, found + 1)
            if found >= 0:
                left, top = found // 3 % width - first, found // 3 // width - drawn_row
                break
        else:
            return None
        shown = bytearray(xharness.WIDTH * xharness.HEIGHT * 3)
        for r in range(max(0, -top), min(xharness.HEIGHT, height - top)):
            start, end = max(0, -left), min(xharness.WIDTH, width - left)
            source = ((top + r) * width + left) * 3
            shown[(r * xharness.WIDTH + start) * 3:(r * xharness.WIDTH + end) * 3] = \
                pixels[source + start * 3:source + end * 3]
        return bytes(shown)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.folder.cleanup()


class OneConnectionProxy:
    """A Wayland socket of its own in front of the compositor's that passes the first connection
    through, descriptors and all, and refuses any other ("refuse") or takes it and closes it at
    once ("close")."""

    def __init__(self, weston, mode):
        self.path = os.path.join(weston.runtime_dir, "proxy-" + mode)
        self.target = os.path.join(weston.runtime_dir, weston.socket)
        self.mode = mode
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(4)
        self.threads = [threading.Thread(target=self.serve, daemon=True)]
        self.threads[0].start()

    def serve(self):
        client, _ = self.listener.accept()
        upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        upstream.connect(self.target)
        for source, sink in ((client, upstream), (upstream, client)):
            thread = threading.Thread(target=self.carry, args=(source, sink), daemon=True)
            thread.start()
            self.threads.append(thread)
        if self.mode == "refuse":
            self.listener.close()
            return
        while True:
            try:
                other, _ = self.listener.accept()
            except OSError:
                return
            other.close()

    @staticmethod
    def carry(source, sink):
        try:
            while True:
                data, fds, _, _ = socket.recv_fds(source, 1 << 16, 28)
                if not data:
                    break
                socket.send_fds(sink, [data], fds)
                for fd in fds:
                    os.close(fd)
        except OSError:
            pass
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def stop(self):
        self.listener.close()


class NativeWayland(unittest.TestCase):
    def setUp(self):
        self.folder = xharness.fixture_folder()
        self.addCleanup(self.folder.cleanup)

    def test_shows_the_picture_ignores_a_close_request_and_ends_on_escape(self):
        # (runtime, display, the output's size)
        cases = [("compat", "Wayland", (xharness.WIDTH, xharness.HEIGHT)), ("classic", "XWayland", (640, 480))]
        for runtime, display, output in cases:
            with self.subTest(runtime=runtime, display=display):
                self.weston = Weston(*output, xwayland=display == "XWayland")
                self.addCleanup(self.weston.stop)
                extra = xharness.runtime_env(runtime)
                env = self.weston.env(**extra) if display == "Wayland" else self.weston.x_env(**extra)
                process = xharness.start(xharness.program(RIPPLES), self.folder.name, env)
                self.addCleanup(xharness.end, process)
                self.check_run(process, runtime)

    def check_run(self, process, runtime):
        expected = xharness.fixture_bytes()
        # XWayland starts with its first client: on a loaded machine that alone takes seconds.
        deadline = time.monotonic() + 30
        while True:
            if process.poll() is not None:
                self.fail(f"the demo ended with status {process.returncode}; it said: {xharness.said(process)!r}\n"
                          f"weston's log ends: {self.weston.log()[-2000:]}")
            shown = self.weston.screenshot(expected)
            close = 0 if shown is None else xharness.matching_fraction(shown, expected, 0)
            if close > 0.8 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertGreater(close, 0.8, f"{close:.0%} of the picture shown; the demo's window is "
                           f"{'unseen' if shown is None else 'on screen'}; weston's log ends: {self.weston.log()[-2000:]}")
        self.assertEqual(xharness.runtime_of(process), runtime)

        self.weston.command("close")
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "a close request must be ignored")

        self.weston.command(f"key down {KEY_ESC}")
        try:
            process.wait(timeout=xharness.ESCAPE_SECONDS)
        finally:
            self.weston.command(f"key up {KEY_ESC}")
        self.assertEqual(process.returncode, 0)

class NativeWaylandLight(unittest.TestCase):
    """sdl12-compat natively on Wayland, on an output of the window's size."""

    def setUp(self):
        self.folder = xharness.fixture_folder()
        self.addCleanup(self.folder.cleanup)
        self.weston = Weston(xharness.WIDTH, xharness.HEIGHT)
        self.addCleanup(self.weston.stop)

    def start(self, command=None, folder=None, **options):
        env = options.pop("env", None) or self.weston.env(**xharness.runtime_env("compat"),
                                                          **options.pop("extra_env", {}))
        process = subprocess.Popen(command or xharness.program(RIPPLES), cwd=folder or self.folder.name, env=env,
                                   start_new_session=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, **options)
        self.addCleanup(xharness.end, process)
        return process

    def shown(self, process):
        """Waits for the picture on the output; fails, with what the demo said, if it ended."""
        expected = xharness.fixture_bytes()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise AssertionError(f"the demo ended with status {process.returncode}: {process.communicate()[1]!r}"
                                     f"\nweston's log ends: {self.weston.log()[-2000:]}")
            shown = self.weston.screenshot(expected)
            if shown is not None and xharness.matching_fraction(shown, expected, 0) > 0.8:
                return
            time.sleep(0.1)
        raise AssertionError("the picture never showed; weston's log ends: " + self.weston.log()[-2000:])

    def escape_ends(self, process, weston=None):
        weston = weston or self.weston
        weston.command(f"key down {KEY_ESC}")
        try:
            process.wait(timeout=xharness.ESCAPE_SECONDS)
        finally:
            weston.command(f"key up {KEY_ESC}")
        self.assertEqual(process.returncode, 0, "frames go on, and Escape ends them")

    def ends_in_one_line(self, process, display):
        _, error = process.communicate(timeout=max(1, xharness.ESCAPE_SECONDS))
        self.assertEqual(process.returncode, 1)
        self.assertEqual(error, f"ripples: display: lost the connection to the {display}\n")

    def test_a_socket_handed_over_is_the_display_watched(self):
        """WAYLAND_SOCKET, a connection a compositor hands its client: alone, it is the display;
        beside a WAYLAND_DISPLAY naming another compositor, it is still the one drawn on and the
        one whose loss ends the demo, whichever of the two goes."""
        other = Weston(xharness.WIDTH, xharness.HEIGHT)
        self.addCleanup(other.stop)
        for case, display, killed in [("alone", None, None), ("beside another, which goes", other.socket, other),
                                      ("beside another, and it goes", other.socket, self.weston)]:
            with self.subTest(case):
                handed = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                handed.connect(os.path.join(self.weston.runtime_dir, self.weston.socket))
                env = self.weston.env(**xharness.runtime_env("compat"), WAYLAND_SOCKET=str(handed.fileno()))
                env.pop("WAYLAND_DISPLAY")
                if display is not None:
                    env.update(WAYLAND_DISPLAY=display, XDG_RUNTIME_DIR=other.runtime_dir)
                process = self.start(env=env, pass_fds=(handed.fileno(),))
                handed.close()
                self.shown(process)
                if killed is None:
                    self.escape_ends(process)
                elif killed is other:
                    other.process.kill()
                    time.sleep(0.5)
                    self.assertIsNone(process.poll(), "another compositor going changes nothing")
                    self.escape_ends(process)
                else:
                    self.weston.process.kill()
                    self.ends_in_one_line(process, f"Wayland display handed over on descriptor {env['WAYLAND_SOCKET']}")

    def test_a_proxy_that_takes_one_connection_only(self):
        """A proxy in front of the compositor that refuses a second connection, or takes it and
        closes it: the demo asks for none, draws, and ends in one line when the compositor goes."""
        for mode in ("refuse", "close"):
            with self.subTest(mode):
                self.weston = Weston(xharness.WIDTH, xharness.HEIGHT)
                self.addCleanup(self.weston.stop)
                proxy = OneConnectionProxy(self.weston, mode)
                self.addCleanup(proxy.stop)
                env = self.weston.env(**xharness.runtime_env("compat"))
                env["WAYLAND_DISPLAY"] = proxy.path
                process = self.start(env=env)
                self.shown(process)
                time.sleep(0.5)
                self.assertIsNone(process.poll())
                self.weston.process.kill()
                self.ends_in_one_line(process, f"Wayland display {proxy.path}")

    def test_a_lost_compositor_ends_it_in_one_line(self):
        process = self.start()
        self.shown(process)
        self.weston.process.kill()
        output, error = process.communicate(timeout=xharness.ESCAPE_SECONDS)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(error, f"ripples: display: lost the connection to the Wayland display {self.weston.socket}\n")
        self.assertEqual(output, "")

    def test_few_threads_no_files_and_nothing_on_stderr(self):
        log = os.path.join(self.weston.folder.name, "strace.log")
        process = self.start(xharness.traced(xharness.program(RIPPLES), log))
        self.shown(process)
        time.sleep(1)
        self.assertLessEqual(xharness.thread_count(xharness.traced_program(process)), 3, "threads after a second")
        self.escape_ends(process)
        self.assertEqual(xharness.files_written(log), [])
        self.assertEqual(process.communicate()[1], "", "nothing but the program's own lines on stderr")

    def test_a_file_size_limit_is_refused_in_one_line_and_a_process_limit_leaves_it_running(self):
        folder = tempfile.mkdtemp(prefix="ripples-limits-")
        self.addCleanup(shutil.rmtree, folder)
        demo = xharness.readable_copy(RIPPLES, folder)
        os.mkdir(os.path.join(folder, "run"))
        xharness.readable_copy(os.path.join(self.folder.name, "background.jpg"), os.path.join(folder, "run"))
        # The compositor's socket, for the ordinary user the process limit runs the demo as.
        for path in (self.weston.folder.name, self.weston.runtime_dir):
            os.chmod(path, 0o755)
        os.chmod(os.path.join(self.weston.runtime_dir, self.weston.socket), 0o777)
        extra = {}
        if os.environ.get("LSAN_OPTIONS"):
            extra["LSAN_OPTIONS"] = xharness.readable_suppressions(os.environ["LSAN_OPTIONS"], folder)
        # Mesa shares each frame with the compositor in a file in memory, and libwayland-cursor
        # the pointer's images at XCURSOR_SIZE in another, each counted by a file size limit: a
        # limit too small for either is refused before SDL starts. llvmpipe in one thread needs
        # no processes.
        refused = "ripples: display: the file size limit (ulimit -f) of {} bytes is less than the {} that "
        megabyte = 1 << 20
        for what, limit, cursor, refusal in [
                ("ulimit -f 0", xharness.limited(file_size=0), "24", refused.format(0, 1179648)),
                ("ulimit -f 1 MB", xharness.limited(file_size=megabyte), "24", refused.format(megabyte, 1179648)),
                ("ulimit -f 4 MB", xharness.limited(file_size=4 * megabyte), "24", None),
                ("ulimit -f 1 MB", xharness.limited(file_size=megabyte), "48", refused.format(megabyte, 4718592)),
                ("ulimit -f 4 MB", xharness.limited(file_size=4 * megabyte), "48", refused.format(4 * megabyte, 4718592)),
                ("ulimit -u 4", xharness.limited(processes=4), "24", None)]:
            with self.subTest(limit=what, XCURSOR_SIZE=cursor):
                if what.startswith("ulimit -u") and xharness.no_process_limit_here():
                    self.skipTest(xharness.no_process_limit_here())
                process = self.start([demo], folder=os.path.join(folder, "run"), preexec_fn=limit,
                                     extra_env=dict(extra, XCURSOR_SIZE=cursor))
                if refusal is None:
                    self.shown(process)
                    self.weston.command("motion 250 150")  # the pointer over the window
                    time.sleep(0.5)
                    self.escape_ends(process)
                else:
                    _, error = process.communicate(timeout=10)
                    self.assertEqual(process.returncode, 1)
                    self.assertTrue(error.startswith(refusal) and error.count("\n") == 1, error)


if __name__ == "__main__":
    unittest.main(verbosity=2)
