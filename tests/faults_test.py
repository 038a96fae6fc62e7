#!/usr/bin/env python3
"""What desktops and launchers do to a program, on both SDL runtimes (classic SDL 1.2 and
sdl12-compat): the display killed or stopped under it, no display or one that refuses (or
whose name holds a newline), stderr closed at start, memory, file size and process limits,
and Escape held while the mouse moves. Each ends in one line and a failing status, by the
signal sent, or with 0 on Escape; none hangs. On every screen, also the 30-bit one, it runs in
at most 3 threads, without OpenGL, and writes no files.

Needs RIPPLES and MOVE_POINTER (the XTest pointer mover) in the environment; Xvfb and
xdotool on PATH, and Debian's libsdl1.2-compat."""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402

RIPPLES = os.environ["RIPPLES"]
MOVE_POINTER = os.environ["MOVE_POINTER"]
SANITIZED = bool(os.environ.get("RIPPLES_SANITIZED"))
# Everything here ends within a second; a sanitized build's exit takes longer.
END_SECONDS = xharness.ESCAPE_SECONDS
# (runtime, depth): where SDL draws into a framebuffer of its own, and the 30-bit screen where
# SDL 2 has none for the screen's own visual (it is given a 32-bit one instead, where it has).
SCREENS = [("classic", 24), ("compat", 24), ("compat", 30)]
# libheif and libavif, the codecs they decode with and the encoders Debian's builds of them bring.
VIDEO_LIBRARIES = re.compile(r"^lib(heif|avif|de265|dav1d|aom|x265|rav1e|SvtAv1\w*|gav1|yuv)\.so")
MULTIARCH = os.environ.get("RIPPLES_MULTIARCH", "x86_64-linux-gnu")


def without_display(**extra):
    """The caller's environment with no display in it: nor the runtime folder a desktop or an
    ssh session sets, where a Wayland display would be looked for."""
    unset = ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER")
    env = {k: v for k, v in os.environ.items() if k not in unset}
    env.update(extra)
    return env


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = xharness.fixture_folder()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def start(self, env, command=None, **options):
        process = subprocess.Popen(command or xharness.program(RIPPLES), cwd=options.pop("cwd", self.folder.name), env=env,
                                   start_new_session=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, **options)
        self.addCleanup(xharness.end, process)
        return process

    def running(self, runtime, depth=24):
        """An Xvfb of its own and the demo on it with its window up, on the runtime asked for."""
        xvfb = xharness.Xvfb(depth=depth)
        self.addCleanup(xvfb.stop)
        # A stopped server must be running again before it can be stopped for good.
        self.addCleanup(xvfb.process.send_signal, signal.SIGCONT)
        env = xvfb.env(**xharness.runtime_env(runtime))
        process = self.start(env)
        window = xharness.find_window(process, env)
        self.assertEqual(xharness.runtime_of(process), runtime)
        return xvfb, env, process, window

    def test_display_killed_mid_run_ends_it_in_one_line(self):
        for runtime, depth in SCREENS:
            with self.subTest(runtime=runtime, depth=depth):
                xvfb, _, process, _ = self.running(runtime, depth)
                xvfb.process.kill()
                output, error = process.communicate(timeout=END_SECONDS)
                self.assertEqual(process.returncode, 1)
                self.assertEqual(error, f"ripples: display: lost the connection to the X display {xvfb.display}\n")
                self.assertEqual(output, "")

    def test_stop_signal_ends_it_while_the_display_is_stopped(self):
        for runtime in xharness.RUNTIMES:
            with self.subTest(runtime=runtime):
                xvfb, _, process, _ = self.running(runtime)
                xvfb.process.send_signal(signal.SIGSTOP)
                time.sleep(0.5)  # long enough for the demo to be waiting on the server
                process.send_signal(signal.SIGTERM)
                process.wait(timeout=END_SECONDS)
                self.assertEqual(process.returncode, -signal.SIGTERM)

    def test_no_display_or_a_refusing_one_gives_one_line_before_any_frame(self):
        cases = [
            ({}, r"no display to open a window on \(neither DISPLAY nor WAYLAND_DISPLAY is set\)"),
            ({"DISPLAY": ":4321"}, r"cannot open the X display :4321: [^\n]+"),
            ({"WAYLAND_DISPLAY": "wayland-4321", "XDG_RUNTIME_DIR": tempfile.gettempdir()},
             r"cannot open the Wayland display wayland-4321: [^\n]+"),
            ({"WAYLAND_DISPLAY": "wayland-4321"},
             r"the Wayland display wayland-4321 is in XDG_RUNTIME_DIR, which is not set"),
            # What libwayland would print a line of its own for is checked before SDL starts.
            ({"SDL_VIDEODRIVER": "wayland"}, r"the Wayland display wayland-0 is in XDG_RUNTIME_DIR, which is not set"),
            ({"WAYLAND_DISPLAY": "wayland-0", "XDG_RUNTIME_DIR": "run"},
             r"XDG_RUNTIME_DIR \(run\) is not an absolute path"),
            ({"WAYLAND_DISPLAY": "/" + "w" * 107},
             r"the Wayland display /w+'s socket path is 108 bytes long, more than the 107 a socket's path may have"),
            ({"WAYLAND_DISPLAY": "w" * 100, "XDG_RUNTIME_DIR": "/run/user"},
             r"the Wayland display w+'s socket path is 110 bytes long, more than the 107 a socket's path may have"),
            ({"WAYLAND_SOCKET": "99"}, r"WAYLAND_SOCKET \(99\) is not an open descriptor"),
            ({"WAYLAND_SOCKET": "3x", "WAYLAND_DISPLAY": "wayland-0"}, r"WAYLAND_SOCKET \(3x\) is not an open descriptor"),
            # A name with a newline in it is written out, so the message stays one line.
            ({"DISPLAY": ":4321\nripples: forged"}, r"cannot open the X display :4321\\nripples: forged: [^\n]+"),
        ]
        for runtime in xharness.RUNTIMES:
            for extra, reason in cases:
                with self.subTest(runtime=runtime, env=extra):
                    process = self.start(without_display(**extra, **xharness.runtime_env(runtime)))
                    output, error = process.communicate(timeout=10)
                    self.assertEqual(process.returncode, 1)
                    self.assertRegex(error, r"\Aripples: display: " + reason + r"\n\Z")
                    self.assertEqual(output, "", "nothing is drawn on the terminal")

    def test_a_refused_cookie_and_a_second_screen(self):
        """An X server that wants a cookie the client has not got: Xlib's reason, once, in the
        demo's line. A second screen of 30 bits named in DISPLAY: the demo runs."""
        with tempfile.TemporaryDirectory() as folder:
            cookies = os.path.join(folder, "cookies")
            subprocess.run(["xauth", "-f", cookies, "add", ":0", "MIT-MAGIC-COOKIE-1", "0123456789abcdef" * 2],
                           check=True, capture_output=True)
            guarded = xharness.Xvfb(extra=["-auth", cookies])
            self.addCleanup(guarded.stop)
            two_screens = xharness.Xvfb(extra=["-screen", "1", "640x480x30"])
            self.addCleanup(two_screens.stop)
            for runtime in xharness.RUNTIMES:
                with self.subTest(runtime=runtime, case="no cookie"):
                    env = guarded.env(XAUTHORITY=os.path.join(folder, "none"), **xharness.runtime_env(runtime))
                    process = self.start(env)
                    _, error = process.communicate(timeout=END_SECONDS + 1)
                    self.assertEqual(process.returncode, 1)
                    self.assertEqual(error, f"ripples: display: cannot open the X display {guarded.display}: "
                                            "Authorization required, but no authorization protocol specified\n")
                with self.subTest(runtime=runtime, case="screen 1"):
                    env = two_screens.env(DISPLAY=two_screens.display + ".1", **xharness.runtime_env(runtime))
                    process = self.start(env)
                    window = None
                    for screen in (".1", ".0"):
                        try:
                            window = xharness.find_window(process, dict(env, DISPLAY=two_screens.display + screen), 3)
                            env["DISPLAY"] = two_screens.display + screen
                            break
                        except AssertionError as missing:
                            if process.poll() is not None:
                                raise missing
                    self.assertIsNotNone(window, "a window on one of the screens")
                    xharness.hold_escape(env, window, process, seconds=END_SECONDS + 1)
                    self.assertEqual(process.returncode, 0)
                    self.assertEqual(process.communicate()[1], "", "nothing on stderr")

    def test_a_failing_start_with_stderr_closed_still_ends(self):
        for runtime in xharness.RUNTIMES:
            with self.subTest(runtime=runtime), tempfile.TemporaryDirectory() as empty:
                xvfb = xharness.Xvfb()
                self.addCleanup(xvfb.stop)
                # No picture in the folder: the message has nowhere to go, the status still says.
                process = self.start(xvfb.env(**xharness.runtime_env(runtime)), ["sh", "-c", "exec " + " ".join(xharness.program(RIPPLES)) + " 2>&-"],
                                     cwd=empty)
                process.wait(timeout=10)
                self.assertEqual(process.returncode, 1)

    def test_escape_held_while_the_mouse_moves_ends_it(self):
        for runtime in xharness.RUNTIMES:
            with self.subTest(runtime=runtime):
                _, env, process, window = self.running(runtime)
                # 200 motions a second, a fast mouse, for longer than the test can take.
                mover = subprocess.Popen(xharness.program(MOVE_POINTER, window, "200", "30"), env=env)
                self.addCleanup(mover.wait)
                self.addCleanup(mover.kill)
                time.sleep(1.5)  # more motion than SDL's queue can hold, had it been kept
                self.assertIsNone(process.poll())
                xharness.hold_escape(env, window, process, seconds=END_SECONDS)
                self.assertEqual(process.returncode, 0)

    @unittest.skipIf(xharness.EMULATOR, "strace cannot follow the program inside an emulator")
    def test_few_threads_and_no_files_written(self):
        for runtime, depth in SCREENS:
            with self.subTest(runtime=runtime, depth=depth), tempfile.TemporaryDirectory() as folder:
                xvfb = xharness.Xvfb(depth=depth)
                self.addCleanup(xvfb.stop)
                env = xvfb.env(**xharness.runtime_env(runtime))
                if SANITIZED:  # LeakSanitizer does not run under a tracer
                    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
                log = os.path.join(folder, "strace.log")
                process = self.start(env, xharness.traced(xharness.program(RIPPLES), log))
                window = xharness.find_window(process, env)
                time.sleep(1)
                demo = xharness.traced_program(process)
                self.assertLessEqual(xharness.thread_count(demo), 3, "threads after a second")
                with open(f"/proc/{demo}/maps") as maps:
                    # On X every runtime draws into a framebuffer, on a 30-bit screen too.
                    self.assertNotIn("_dri.so", maps.read(), "no OpenGL driver is loaded")
                xharness.hold_escape(env, window, process, seconds=END_SECONDS)
                self.assertEqual(process.returncode, 0)
                self.assertEqual(xharness.files_written(log), [])
                self.assertEqual(process.communicate()[1], "", "nothing but the program's own lines on stderr")

    def test_a_video_codecs_library_is_mapped_by_the_process_that_decodes_its_picture_alone(self):
        # On a JPEG nothing of them is loaded; a HEIC's or an AVIF's is loaded by the process
        # that decodes it, which ends once it is shown: the program itself never maps them.
        xvfb = xharness.Xvfb()
        self.addCleanup(xvfb.stop)
        env = xvfb.env()
        fixtures = os.path.join(xharness.ROOT, "tests", "fixtures")
        for picture in (os.path.join(self.folder.name, "background.jpg"), os.path.join(fixtures, "photo.heic"),
                        os.path.join(fixtures, "photo.avif")):
            with self.subTest(picture=os.path.basename(picture)), tempfile.TemporaryDirectory() as folder:
                shutil.copy(picture, os.path.join(folder, "background.jpg"))
                process = self.start(env, cwd=folder)
                window = xharness.find_window(process, env)
                with open(f"/proc/{process.pid}/maps") as maps:
                    mapped = {os.path.basename(line.split()[-1]) for line in maps if "/" in line}
                self.assertEqual(sorted(name for name in mapped if VIDEO_LIBRARIES.match(name)), [])
                xharness.hold_escape(env, window, process, seconds=END_SECONDS)
                self.assertEqual(process.returncode, 0)

    @unittest.skipIf(xharness.EMULATOR, "the emulator's libraries are another machine's")
    def test_without_libheif_a_heic_is_refused_in_one_line_that_names_its_package(self):
        library = os.path.realpath(f"/usr/lib/{MULTIARCH}/libheif.so.1")
        # libheif's file hidden under an empty one, in a mount namespace of the test's own.
        hidden = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                  'mount --bind /dev/null "$0" && exec "$@"', library]
        if subprocess.run(hidden + ["true"], capture_output=True).returncode != 0:
            self.skipTest("no user and mount namespace of the test's own here, where libheif could be hidden")
        xvfb = xharness.Xvfb()
        self.addCleanup(xvfb.stop)
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(os.path.join(xharness.ROOT, "tests", "fixtures", "photo.heic"),
                        os.path.join(folder, "background.jpg"))
            process = self.start(xvfb.env(), hidden + xharness.program(RIPPLES), cwd=folder)
            _, error = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(error, "ripples: background.jpg: cannot decode the HEIC picture: libheif.so.1 cannot be "
                                "loaded; install Debian's package libheif1\n")

    @unittest.skipIf(xharness.EMULATOR, "another user may not reach an emulator's libraries in the build folder")
    def test_file_and_process_limits_leave_it_running(self):
        folder = tempfile.mkdtemp(prefix="ripples-limits-")
        self.addCleanup(shutil.rmtree, folder)
        demo = xharness.readable_copy(RIPPLES, folder)
        os.mkdir(os.path.join(folder, "run"))
        picture = xharness.readable_copy(os.path.join(self.folder.name, "background.jpg"), os.path.join(folder, "run"))
        env_extra = {}
        if os.environ.get("LSAN_OPTIONS"):
            env_extra["LSAN_OPTIONS"] = xharness.readable_suppressions(os.environ["LSAN_OPTIONS"], folder)
        limits = [("ulimit -f 0", xharness.limited(file_size=0)), ("ulimit -u 4", xharness.limited(processes=4)),
                  ("ulimit -u 8", xharness.limited(processes=8))]
        for runtime, depth in SCREENS:
            xvfb = xharness.Xvfb(depth=depth)
            self.addCleanup(xvfb.stop)
            env = xvfb.env(**xharness.runtime_env(runtime), **env_extra)
            for what, limit in limits:
                with self.subTest(runtime=runtime, depth=depth, limit=what):
                    if what.startswith("ulimit -u") and xharness.no_process_limit_here():
                        self.skipTest(xharness.no_process_limit_here())
                    # On X nothing the demo needs is counted by these: it runs, in one thread.
                    process = self.start(env, [demo], cwd=os.path.dirname(picture), preexec_fn=limit)
                    window = xharness.find_window(process, env)
                    xharness.hold_escape(env, window, process, seconds=END_SECONDS)
                    self.assertEqual(process.returncode, 0, "frames go on, and Escape ends them")

    @unittest.skipIf(SANITIZED or xharness.EMULATOR,
                     "a sanitized build, or an emulator, reserves more address space than any of these limits")
    def test_under_a_memory_limit_it_runs_or_refuses_in_one_line(self):
        # Below about 28 MB the system's loader cannot map the program's libraries, and says so
        # itself; sdl12-compat then aborts as it fails to load SDL 2, before the program starts.
        loader_messages = ("error while loading shared libraries", "cannot allocate TLS data structures",
                           "Failed loading SDL2 library.")
        for runtime in xharness.RUNTIMES:
            xvfb = xharness.Xvfb()
            self.addCleanup(xvfb.stop)
            env = xvfb.env(**xharness.runtime_env(runtime))
            for megabytes in (24, 29, 31, 34, 40, 64, 256):
                with self.subTest(runtime=runtime, megabytes=megabytes):
                    limit = megabytes << 20
                    process = self.start(env, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                    try:
                        window = xharness.find_window(process, env)
                    except AssertionError:  # it ended before a window appeared
                        _, error = process.communicate(timeout=10)
                    else:
                        xharness.hold_escape(env, window, process, seconds=END_SECONDS)
                        self.assertEqual(process.returncode, 0)
                        continue
                    if any(message in error for message in loader_messages):
                        continue
                    self.assertEqual(process.returncode, 1)
                    self.assertRegex(error, r"\Aripples: [^\n]+\n\Z")


if __name__ == "__main__":
    unittest.main(verbosity=2)
