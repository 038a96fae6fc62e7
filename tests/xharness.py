"""Running the real demo in a real X server (Xvfb): starting the server, finding the window,
taking screenshots, pressing keys. Shared by the end-to-end tests."""

import contextlib
import ctypes
import fcntl
import functools
import hashlib
import os
import pwd
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

WIDTH, HEIGHT = 500, 300
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A cross build's programs run through an emulator (qemu-user), given as a command prefix.
EMULATOR = os.environ.get("RIPPLES_EMULATOR", "").split()
# A sanitized build takes longer to end, as its leak check runs at exit; an emulated one
# takes longer to start and to end.
ESCAPE_SECONDS = 10 if os.environ.get("RIPPLES_SANITIZED") else 3 if EMULATOR else 1


# How long a window found must stay to be the demo's own, not sdl12-compat's first one, which
# an emulated or sanitized start leaves up longer.
SETTLING_SECONDS = 0.3 if os.environ.get("RIPPLES_SANITIZED") or EMULATOR else 0.1


def program(path, *arguments):
    """The command that runs one of the build's programs here."""
    return EMULATOR + [path, *arguments]


@contextlib.contextmanager
def one_server_starting():
    """Held while a test's X server picks its display number. Xvfb picks the first whose
    sockets it can bind (-displayfd) and leaves no lock file; weston's XWayland picks the first
    without a lock file, and takes it even where another server holds its abstract socket. So
    servers start one at a time, and each Xvfb's number gets a lock file: the two kinds never
    pick the same number, however many tests run at once. A server's sockets are checked while
    it is held too: an Xvfb trying numbers binds each one's socket file for a moment."""
    lock = os.open("/tmp/.ripples-tests-x-server-starting", os.O_RDONLY | os.O_CREAT, 0o644)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield
    finally:
        os.close(lock)


class Xvfb:
    """An X server of its own on a free display; -noreset so it survives its clients."""

    def __init__(self, depth=24, size="640x480", extra=()):
        read_end, write_end = os.pipe()
        with one_server_starting():
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", f"{size}x{depth}", *extra],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                self.display = ":" + pipe.readline().strip()
            # As X servers write theirs: the process id in ten characters. One already there is
            # a server's that has died (this one bound the number's sockets), which weston
            # would take as stale, and the number with it: replaced whole, in one step.
            self.lock_file = f"/tmp/.X{self.display[1:]}-lock"
            staged = f"/tmp/.X{self.display[1:]}-lock.{os.getpid()}"
            try:
                with open(staged, "w") as lock:
                    lock.write(f"{self.process.pid:10d}\n")
                os.replace(staged, self.lock_file)
            except OSError:
                self.lock_file = None  # another user's, which keeps weston away all the same
                with contextlib.suppress(OSError):
                    os.remove(staged)
            check_own_x_server(self.display, self.process.pid)

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("SDL_VIDEODRIVER", None)
        env.update(extra)
        return env

    def stop(self):
        self.process.terminate()
        self.process.wait()
        if self.lock_file is not None:
            # Only while it is still this server's: once a test has killed the server, weston
            # may have taken the number as stale, and written its own.
            with contextlib.suppress(OSError, ValueError):
                with open(self.lock_file) as lock:
                    if int(lock.read()) == self.process.pid:
                        os.remove(self.lock_file)
            self.lock_file = None


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rpartition(")")[2].split()[1])


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as line:
            return line.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "ended"


def check_own_x_server(display, server):
    """Fails unless every socket an X client would reach for this display (Xlib tries the
    abstract one first, then the one in /tmp/.X11-unix) is served by the process server or a
    child of it: a server that picks its display number without binding both could leave a
    client of the tests on another's display."""
    number = display.lstrip(":").split(".")[0]
    for address in ("\0/tmp/.X11-unix/X" + number, "/tmp/.X11-unix/X" + number):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            try:
                client.connect(address)
            except OSError:
                continue
            pid, _, _ = struct.unpack("3i", client.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
            if server not in (pid, parent_of(pid)):
                raise AssertionError(f"display {display} ({address.lstrip(chr(0))}) is served by process {pid}"
                                     f" ({command_line(pid)}), not by the tests' own server {server}")


# SDL 1.2 as Debian ships it, and sdl12-compat (SDL 1.2 over SDL 2), which takes its place
# through the library path.
RUNTIMES = ("classic", "compat")
COMPAT_FOLDER = f"/usr/lib/{os.environ.get('RIPPLES_MULTIARCH', 'x86_64-linux-gnu')}/sdl12-compat"


def runtime_env(runtime):
    """What to add to the environment for a runtime."""
    if runtime == "classic":
        return {}
    env = {"LD_LIBRARY_PATH": COMPAT_FOLDER}
    if os.environ.get("RIPPLES_SANITIZED"):
        # SDL 2 under sdl12-compat loads and unloads a GL driver whose own allocations then
        # show as leaks of no known module; the classic library's runs still check for leaks.
        env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def runtime_of(process):
    """Which SDL the running process has loaded, read off its memory map."""
    with open(f"/proc/{process.pid}/maps") as maps:
        return "compat" if "libSDL2" in maps.read() else "classic"


def x(env, *command):
    return subprocess.run(list(command), env=env, check=True, capture_output=True, text=True,
                          timeout=30).stdout


def find_window(process, env, seconds=10):
    """The demo's window once it is mapped and stays: sdl12-compat maps a first window and
    destroys it before the real one, which a slow (emulated) start shows. Fails at once if
    the demo has ended."""
    deadline = time.monotonic() + seconds
    seen = None
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise AssertionError(f"the demo ended with status {process.returncode}; it said: {said(process)!r}")
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "ripples"],
                               env=env, capture_output=True, text=True).stdout.split()
        if found and found[-1] == seen:
            return seen
        seen = found[-1] if found else None
        time.sleep(SETTLING_SECONDS if seen else 0.05)
    raise AssertionError("no window appeared")


def said(process):
    """What an ended process wrote on stderr, where it was kept."""
    if process.stderr is None or process.stderr.closed:
        return ""
    try:
        return process.communicate(timeout=5)[1] or ""
    except (subprocess.TimeoutExpired, ValueError):
        return ""


def window_geometry(env, window):
    """(x, y, width, height) of the window on the root window."""
    values = {}
    for line in x(env, "xdotool", "getwindowgeometry", "--shell", window).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]


def parse_ppm(data):
    magic, width, height, top, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and top == b"255", "an 8-bit PPM"
    width, height = int(width), int(height)
    return width, height, pixels[:width * height * 3]


def screenshot(env, window="root", crop=None):
    """(width, height, RGB bytes) of a window, or of part of the root window."""
    command = ["import", "-window", window]
    if crop is not None:
        left, top, width, height = crop
        command += ["-crop", f"{width}x{height}+{left}+{top}", "+repage"]
    data = subprocess.run(command + ["-depth", "8", "ppm:-"], env=env, check=True,
                          capture_output=True).stdout
    return parse_ppm(data)


def decoded_picture(path, over_black=False):
    """The picture as ImageMagick decodes it, as RGB bytes: its colours as stored, or, as the
    demo shows a picture, with its transparency over black (a screenshot's alpha is no
    transparency)."""
    composite = ["-background", "black", "-alpha", "remove"] if over_black else []
    data = subprocess.run(["convert", path, *composite, "-depth", "8", "ppm:-"], check=True,
                          capture_output=True).stdout
    return parse_ppm(data)


@functools.lru_cache(maxsize=None)
def reference_tools():
    """The versions of the decoders the references come from, which the kept ones are keyed on."""
    versions = []
    for command in (["convert", "-version"], ["avifdec", "--version"]):
        try:
            versions.append(subprocess.run(command, capture_output=True, text=True).stdout.split("\n")[0])
        except OSError:
            versions.append("")
    return "\n".join(versions)


def kept_reference(path, kind, make):
    """make(), or what it gave for the same picture before in this run: the references a
    picture is held to come from the same decoders every time, and the stages that show the
    corpus share them where RIPPLES_CORPUS_CACHE says (the test command's build folder)."""
    root = os.environ.get("RIPPLES_CORPUS_CACHE")
    if not root:
        return make()
    digest = hashlib.sha256(f"{kind}\n{reference_tools()}\n".encode())
    with open(path, "rb") as picture:
        digest.update(picture.read())
    kept = os.path.join(root, "references", digest.hexdigest()[:32])
    try:
        with open(kept, "rb") as reference:
            return reference.read()
    except FileNotFoundError:
        pass
    made = make()
    os.makedirs(os.path.dirname(kept), exist_ok=True)
    # Written aside and renamed, as other tests may be reading it at once.
    with tempfile.NamedTemporaryFile(dir=os.path.dirname(kept), delete=False) as aside:
        aside.write(made)
    os.replace(aside.name, kept)
    return made


def fitted_picture(path):
    """The picture as ImageMagick fits it to cover the window, cut evenly: RGB bytes, through
    the Lanczos-3 filter the demo uses, reducing or enlarging, turned upright by its
    orientation and its transparency over black. An AVIF is decoded by libavif's own avifdec
    first, whose chroma filter is the one browsers use (ImageMagick's, through libheif, takes
    the nearest chroma sample)."""
    return kept_reference(path, "fitted", lambda: fit_with_imagemagick(path))


def fit_with_imagemagick(path):
    with tempfile.TemporaryDirectory() as folder:
        with open(path, "rb") as picture:
            start = picture.read(32)
        if start[4:8] == b"ftyp" and b"avif" in start:
            decoded = os.path.join(folder, "decoded.png")
            subprocess.run(["avifdec", path, decoded], check=True, capture_output=True)
            path = decoded
        data = subprocess.run(["convert", path, "-auto-orient", "-background", "black", "-alpha", "remove",
                               "-filter", "Lanczos", "-resize", f"{WIDTH}x{HEIGHT}^", "-gravity", "center",
                               "-extent", f"{WIDTH}x{HEIGHT}", "-depth", "8", "ppm:-"],
                              check=True, capture_output=True).stdout
    return parse_ppm(data)[2]


def first_frame_of(path):
    """The demo's first frame on a picture, as the core draws it (frame_dump): RGB bytes."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "frame.rgb")
        subprocess.run(program(os.environ["FRAME_DUMP"], path, "1", out), check=True)
        with open(out, "rb") as frame:
            return frame.read()


def start(command, folder, env):
    """The demo (or a wrapper around it) in a process group of its own, with its output kept."""
    return subprocess.Popen(command, cwd=folder, env=env, start_new_session=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def end(process):
    """Kills what is left of the process group, and reads out and closes its output."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    process.communicate()


def hold_escape(env, window, process, seconds=ESCAPE_SECONDS):
    """Gives the window focus, holds Escape until the process ends or time runs out."""
    x(env, "xdotool", "windowfocus", "--sync", window)
    x(env, "xdotool", "mousemove", "--window", window, "250", "150")
    x(env, "xdotool", "keydown", "Escape")
    try:
        process.wait(timeout=seconds)
    finally:
        x(env, "xdotool", "keyup", "Escape")


def shows_picture(env, expected, tolerance, share, window="root", crop=None, seconds=None):
    """Screenshots until that share of the window matches the expected picture (the first
    frame may come a little after the window is mapped, a large photo's many seconds after
    under an emulator or the sanitizers): (fraction matched, last pixels)."""
    if seconds is None:
        seconds = 60 if EMULATOR or os.environ.get("RIPPLES_SANITIZED") else 15
    deadline = time.monotonic() + seconds
    while True:
        _, _, shown = screenshot(env, window, crop)
        close = matching_fraction(shown, expected, tolerance)
        if close > share or time.monotonic() > deadline:
            return close, shown
        time.sleep(0.1)


def first_frame(env, window, seconds):
    """Whether the window shows a frame (anything but the black of a window never drawn in)
    within the time given."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if any(screenshot(env, window)[2]):
            return True
        time.sleep(0.2)
    return False


def matching_fraction(shown, expected, tolerance, cap=254):
    """How much of the drawn region (inside the one-pixel border) matches the expected
    picture, 255 drawn as 254 (or as cap says), within a tolerance per channel."""
    capped = bytes(min(value, cap) for value in range(256))
    close = 0
    for row in range(1, HEIGHT - 1):
        start = (row * WIDTH + 1) * 3
        end = start + (WIDTH - 2) * 3
        # One flag a channel, then a pixel's three flags together, as bits of one number.
        near = bytes(abs(a - b) <= tolerance
                     for a, b in zip(shown[start:end], expected[start:end].translate(capped)))
        close += (int.from_bytes(near[0::3], "big") & int.from_bytes(near[1::3], "big") &
                  int.from_bytes(near[2::3], "big")).bit_count()
    return close / ((WIDTH - 2) * (HEIGHT - 2))


def fixture_colour(row, column):
    """An asymmetric picture with full-bright channels, so flips, swaps and the 254 cap show."""
    if (row // 50 + column // 50) % 4 == 0:
        return (255, 255, 255)
    return ((row * 3 + 7) % 256, (column * 5 + row) % 256, (column * 11 + 200) % 256)


def fixture_bytes():
    return bytes(channel for row in range(HEIGHT) for column in range(WIDTH)
                 for channel in fixture_colour(row, column))


def fixture_folder():
    """A temporary folder holding the fixture picture as background.jpg (a BMP, decoded by its
    content), for the demo to start in."""
    folder = tempfile.TemporaryDirectory()
    write_bmp(os.path.join(folder.name, "background.jpg"), WIDTH, HEIGHT, fixture_colour)
    return folder


def write_bmp(path, width, height, colour):
    """A 24-bit BMP: lossless, so the screen can be held against it exactly."""
    row_bytes = (width * 3 + 3) // 4 * 4
    rows = []
    for row in reversed(range(height)):
        line = bytearray()
        for column in range(width):
            red, green, blue = colour(row, column)
            line += bytes((blue, green, red))
        rows.append(bytes(line) + b"\0" * (row_bytes - width * 3))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


# ---- Limits, files and threads ---------------------------------------------------------------

def readable_copy(path, folder):
    """A copy of a program or file where any user may read it (a clone's own folder may not be)."""
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, os.path.basename(path))
    shutil.copy(path, copy)
    os.chmod(copy, 0o755)
    return copy


def readable_suppressions(options, folder):
    """LeakSanitizer's options with its suppressions file copied where any user reads it."""
    parts = []
    for option in options.split(":"):
        key, _, value = option.partition("=")
        if key == "suppressions" and value:
            option = f"suppressions={readable_copy(value, folder)}"
        parts.append(option)
    return ":".join(parts)


CLONE_NEWUSER = 0x10000000
LIBC = ctypes.CDLL(None, use_errno=True)  # loaded here, not in a child between fork and exec


@functools.lru_cache(maxsize=None)  # asked once a case, answered once a run
def no_process_limit_here():
    """Why a limit on processes cannot be tried here, or None: it counts every process of the
    user, so anyone but root needs a user namespace of their own to count only the program's."""
    if os.geteuid() == 0 or subprocess.run(["unshare", "--user", "true"], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL).returncode == 0:
        return None
    return "this user may make no user namespace, in which a process limit counts the program's processes alone"


def limited(file_size=None, processes=None):
    """What to run in the child before the program: resource limits. A limit on processes
    counts every process of the user: root, which it does not bind, runs the program as the
    ordinary user nobody, and anyone else in a user namespace of its own (where
    no_process_limit_here() allows one), where it counts only the program's own."""
    def apply():
        if processes is not None:
            if os.geteuid() == 0:
                nobody = pwd.getpwnam("nobody")
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
            elif LIBC.unshare(CLONE_NEWUSER) != 0:
                raise OSError(ctypes.get_errno(), "no user namespace for the process limit")
            resource.setrlimit(resource.RLIMIT_NPROC, (processes, processes))
        if file_size is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
    return apply


# What opens a file for writing, or makes, moves or removes one: strace's %file calls.
WRITING_CALLS = re.compile(r"^\d+ +(open|openat|creat|mkdir|mkdirat|rename|renameat2?|unlink|unlinkat|link|linkat|"
                           r"symlink|symlinkat|truncate|chmod|fchmodat|utimensat)\((.*)$")
WRITE_FLAGS = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC")


def files_written(strace_log):
    """The calls in an strace -f -e trace=%file log that write, make or remove a file outside
    /dev, /proc and /sys: what a program that writes no files never does."""
    found = []
    with open(strace_log) as log:
        for line in log:
            call = WRITING_CALLS.match(line)
            if call is None:
                continue
            name, rest = call.groups()
            if name in ("open", "openat") and not WRITE_FLAGS.search(rest.split(") =")[0]):
                continue
            paths = re.findall(r'"([^"]*)"', rest)
            if paths and all(path.startswith(("/dev/", "/proc/", "/sys/")) for path in paths):
                continue
            found.append(line.strip())
    return found


def traced(command, log):
    """The command under strace, every thread and child followed, its file calls in log."""
    return ["strace", "-f", "-qq", "-e", "trace=%file", "-o", log] + command


def traced_program(tracer):
    """The process id of the program a traced() command started."""
    with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as children:
        return int(children.read().split()[0])


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))
