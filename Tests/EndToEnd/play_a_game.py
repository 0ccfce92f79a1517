#!/usr/bin/env python3
"""End to end through a real X server: starts the real nuvik with a temporary home under its own Xvfb
and drives it with real input events (xdotool) as a person would: accepts the terms and closes the
setup offer, adds a MinGW-built game from its folder through the Add Game menu and the folder panel,
presses Play on the game's page, which opens while the game's new environment is set up, confirms the
launch sheet that follows once it is, finds the game running with the metrics overlay loaded but
hidden, finds the game's output in its log file and, copied from the console, on the Diagnostics tab, quits, and checks that nothing of
this home is left running: no Wine process and no session bus (the app runs under a session bus of
the test's own).

With the distribution's Wine it also proves the setup road: the wizard's engine step reads installed,
the component step runs against a loopback server standing in for the download hosts, Setup shows no
badge, a MinGW-built setup program chosen through "Install from Setup File…" installs its game into
a new environment and the game plays, the wizard does not reopen on the next start, and a store's
"Install…" opens its confirmation, in which Ctrl+Q quits.

Buttons drawn as light capsules are found on the screen itself; the few others are placed from the
window's fixed layout. Every wait polls what the application writes or shows."""

import argparse
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

GREETING = "nuvik end-to-end game: hello from Windows"
FAREWELL = "nuvik end-to-end game: goodbye"
EXITED = "[Nuvik] Exited normally (code 0)"
MANGOHUD_LIBRARY = "/usr/lib/x86_64-linux-gnu/mangohud/libMangoHud.so"
GAME_NAME = "Harbour Lights"
# The window's fixed layout, in pixels from its top-left corner: the top bar's bottom edge (menu bar
# and bar), the Advanced page's Diagnostics segment, and the Later button's centre to the left of the
# wizard's install capsule.
PAGE_TOP = 65
DIAGNOSTICS_SEGMENT = (-38, 36)  # from the window's centre line and the page top
LATER_LEFT_OF_INSTALL = 48
# The log console sits above the Diagnostics tab's export capsule.
CONSOLE_ABOVE_EXPORT = 60

# The setup road: the game a setup program installs, and the hosts of the Windows component
# installers that the test's loopback server answers for.
SETUP_GAME_NAME = "Lighthouse Keeper"
SETUP_FILE_NAME = "setup_lighthouse_keeper.exe"
COMPONENT_HOSTS = ("aka.ms", "download.visualstudio.microsoft.com", "dl.winehq.org")
# The colours of a finished step and of a problem (the setup rows' status, the Setup tab's badge).
POSITIVE = (92, 217, 153)
CAUTION = (255, 209, 51)
# The wizard panel's size and its footer's margins around the install capsule.
WIZARD_SIZE = (680, 620)
WIZARD_FOOTER_MARGIN = (24, 14)
# The width of the step rows' status column at the panel's right edge.
STATUS_COLUMN = 120
# The centre of the library's second cover card, from the window's left edge and the page top.
SECOND_COVER = (321, 476)


class Failure(Exception):
    pass


def step(text):
    print(f"-- {text}", flush=True)


def wait_for(what, condition, timeout, interval=0.25):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Box:
    def __init__(self, left, top, right, bottom):
        self.left, self.top, self.right, self.bottom = left, top, right, bottom

    @property
    def centre(self):
        return (self.left + self.right) // 2, (self.top + self.bottom) // 2

    def __repr__(self):
        return f"Box({self.left}, {self.top}, {self.right}, {self.bottom})"


class Display:
    """A private Xvfb; its number is read from -displayfd. Its screen is kept in a file (-fbdir),
    which is read for pictures and to find buttons."""

    def __init__(self, folder):
        self.folder = folder
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             "-fbdir", folder],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.name = f":{number}"

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()

    def screen(self):
        """The screen's XWD image: (width, height, bytes per line, pixel data) of 32-bit BGRX pixels."""
        with open(os.path.join(self.folder, "Xvfb_screen0"), "rb") as file:
            data = file.read()
        header = struct.unpack(">25I", data[:100])
        header_size, width, height, bytes_per_line, colours = header[0], header[4], header[5], header[12], header[19]
        return width, height, bytes_per_line, data[header_size + colours * 12:]

    def fingerprint(self, box=None):
        width, height, line, pixels = self.screen()
        box = box or Box(0, 0, width, height)
        digest = hashlib.sha1()
        for y in range(max(box.top, 0), min(box.bottom, height)):
            digest.update(pixels[y * line + box.left * 4:y * line + box.right * 4])
        return digest.digest()

    def wait_for_change(self, box, before, timeout):
        """True once the screen inside `box` differs from `before`, its earlier fingerprint; false after
        the time-out."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.1)
            if self.fingerprint(box) != before:
                return True
        return False

    def settle(self, quiet=0.6, timeout=10):
        """Waits until the screen stops changing (or the time-out: a spinner never stops)."""
        deadline = time.monotonic() + timeout
        last, since = self.fingerprint(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.15)
            now = self.fingerprint()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return

    def capsules(self, region, light=225, min_width=50, min_height=18, max_gap=24):
        """Light filled capsules (the application's main buttons) inside `region`, top to bottom:
        runs of at least `min_width` light pixels on rows at most `max_gap` apart, joined into boxes."""
        width, height, line, pixels = self.screen()
        left, right = max(region.left, 0), min(region.right, width)
        mask = bytes(1 if value >= light else 0 for value in range(256))
        run = re.compile(b"\x01{%d,}" % min_width)
        boxes, open_boxes = [], []
        for y in range(max(region.top, 0), min(region.bottom, height)):
            row = pixels[y * line + left * 4:y * line + right * 4]
            # Light in all three channels.
            channels = [int.from_bytes(row[c::4].translate(mask), "big") for c in range(3)]
            both = (channels[0] & channels[1] & channels[2]).to_bytes(right - left, "big")
            runs = [(left + m.start(), left + m.end()) for m in run.finditer(both)]
            still_open = []
            for start, end in runs:
                for box in open_boxes:
                    if start < box.right and end > box.left:
                        box.left, box.right, box.bottom = min(box.left, start), max(box.right, end), y + 1
                        still_open.append(box)
                        break
                else:
                    box = Box(start, y, end, y + 1)
                    boxes.append(box)
                    still_open.append(box)
            # A label splits the rows it crosses: a box stays open across such a gap.
            open_boxes = [box for box in open_boxes + still_open if y + 1 - box.bottom <= max_gap]
            open_boxes = list({id(box): box for box in open_boxes}.values())
        return [box for box in boxes if box.bottom - box.top >= min_height]

    def colour_bands(self, region, colours, tolerance=40, min_pixels=3, max_gap=6):
        """Horizontal bands of `region` holding pixels of one of `colours` (RGB), top to bottom, each as
        (top, bottom, index of its colour)."""
        width, height, line, pixels = self.screen()
        left, right = max(region.left, 0), min(region.right, width)
        bands = []
        for y in range(max(region.top, 0), min(region.bottom, height)):
            row = pixels[y * line + left * 4:y * line + right * 4]
            counts = [0] * len(colours)
            for x in range(0, len(row), 4):
                b, g, r = row[x], row[x + 1], row[x + 2]
                for i, (cr, cg, cb) in enumerate(colours):
                    if abs(r - cr) <= tolerance and abs(g - cg) <= tolerance and abs(b - cb) <= tolerance:
                        counts[i] += 1
            best = max(range(len(colours)), key=lambda i: counts[i])
            if counts[best] < min_pixels:
                continue
            if bands and y - bands[-1][1] <= max_gap and bands[-1][2] == best:
                bands[-1][1] = y + 1
            else:
                bands.append([y, y + 1, best])
        return [tuple(band) for band in bands]

    def picture(self, path):
        """Writes the screen as a PNG."""
        width, height, line, pixels = self.screen()
        rows = bytearray()
        for y in range(height):
            row = pixels[y * line:y * line + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
            rows += b"\x00" + rgb

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as file:
            file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                       chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


class Session:
    def __init__(self, nuvik, display, home, environment=None):
        self.display = display
        self.home = home
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NUVIK_SNAPSHOT_DIR", "WINEPREFIX", "WINESERVER",
                    "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(key, None)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env.update({
            "DISPLAY": display.name,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "WINEDEBUG": "-all",
        })
        self.env.update(environment or {})
        self.support = os.path.join(self.env["XDG_DATA_HOME"], "Nuvik")
        self.output_path = os.path.join(home, "nuvik-output.txt")
        self.output = open(self.output_path, "a")
        # A session bus of the test's own, ended with the app: without one, D-Bus would auto-launch a
        # daemon into this home that outlives the test.
        self.process = subprocess.Popen(["dbus-run-session", "--", nuvik], env=self.env, stdout=self.output,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, cwd=home,
                                        start_new_session=True)
        self.main = None

    def xdotool(self, *arguments, check=True):
        result = subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise Failure(f"xdotool {' '.join(arguments)} failed: {result.stderr.strip()}")
        return result.stdout.strip()

    def app_pid(self):
        """The pid of nuvik itself: the session bus's runner starts it as its child."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", "rb") as file:
                    stat = file.read()
            except OSError:
                continue
            # The name sits in parentheses and may hold spaces; the parent's pid is the second field after it.
            name = stat[stat.index(b"(") + 1:stat.rindex(b")")]
            fields = stat[stat.rindex(b")") + 2:].split()
            if name == b"nuvik" and int(fields[1]) == self.process.pid:
                return int(entry)
        raise Failure("nuvik is not running under its session bus")

    def ensure_running(self):
        if self.process.poll() is not None:
            raise Failure(f"nuvik ended early with status {self.process.returncode}")

    def visible(self, title):
        found = self.xdotool("search", "--onlyvisible", "--name", title, check=False)
        return found.split()[0] if found else None

    def window(self, title, timeout=60):
        def find():
            self.ensure_running()
            return self.visible(title)
        return wait_for(f"the window {title!r}", find, timeout)

    def gone(self, title, timeout=30):
        def check():
            self.ensure_running()
            return not self.visible(title)
        wait_for(f"the window {title!r} to close", check, timeout)

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return Box(values["X"], values["Y"], values["X"] + values["WIDTH"], values["Y"] + values["HEIGHT"])

    def click(self, point):
        self.xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
        self.xdotool("click", "1")

    def key(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window, check=False)
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.2)

    def type(self, window, text):
        self.xdotool("windowfocus", "--sync", window, check=False)
        self.xdotool("type", "--delay", "15", text)

    def quit_from(self, window):
        """Ctrl+Q in the window; nuvik must end with status 0."""
        self.key(window, "ctrl+q")
        status = wait_for("nuvik to quit", lambda: self.process.poll() is not None and [self.process.returncode], 30)[0]
        if status != 0:
            raise Failure(f"nuvik quit with status {status}")

    def said(self):
        if not self.output.closed:
            self.output.flush()
        with open(self.output_path, errors="replace") as file:
            return file.read()

    def read_support(self, *parts):
        try:
            with open(os.path.join(self.support, *parts), errors="replace") as file:
                return file.read()
        except OSError:
            return ""

    def log_text(self, prefix):
        """The text of the log files whose names start with `prefix`."""
        logs = os.path.join(self.support, "Logs")
        text = ""
        if os.path.isdir(logs):
            for name in sorted(os.listdir(logs)):
                if name.startswith(prefix):
                    text += self.read_support("Logs", name)
        return text

    def initialised_environments(self):
        prefixes = os.path.join(self.support, "Prefixes")
        if not os.path.isdir(prefixes):
            return []
        return [name for name in os.listdir(prefixes) if os.path.isfile(os.path.join(prefixes, name, "system.reg"))]

    def clipboard(self):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True,
                                text=True, timeout=10)
        return result.stdout if result.returncode == 0 else ""

    def wine_processes(self):
        """Processes whose environment places them in this home, other than the session bus's runner while
        it runs: nuvik, Wine and its server, the session bus."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or (int(entry) == self.process.pid and self.process.poll() is None):
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as file:
                    environ = file.read().split(b"\0")
                with open(f"/proc/{entry}/cmdline", "rb") as file:
                    command = file.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if f"HOME={self.home}".encode() in environ:
                found.append(f"{entry}: {command}")
        return found

    def close(self):
        if self.process.poll() is None:
            # The whole session: the bus runner, its daemon and nuvik.
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except OSError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        # Whatever this home started and left behind is this test's to end, and no one else's.
        for line in self.wine_processes():
            try:
                os.kill(int(line.split(":")[0]), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        self.output.close()


class ComponentServer:
    """The loopback server standing in for Microsoft's and WineHQ's download hosts: their names reach it
    through the program's loopback variables, with a certificate made for them now. The Visual C++ short
    links redirect to Microsoft's server with the file's SHA-256 in the path, as the real ones do; the
    Wine Mono release the runtime pins cannot be made here, so its address answers 404."""

    def __init__(self, folder, installer):
        self.folder = folder
        self.log = os.path.join(folder, "requests.log")
        root = os.path.join(folder, "root")
        os.makedirs(os.path.join(root, "vc"))
        names = ",".join(f"DNS:{host}" for host in COMPONENT_HOSTS)
        self.cert = os.path.join(folder, "cert.pem")
        key = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-subj", "/CN=nuvik-e2e", "-addext",
                        f"subjectAltName=IP:127.0.0.1,{names}", "-keyout", key, "-out", self.cert],
                       check=True, capture_output=True, timeout=60)
        with open(installer, "rb") as file:
            program = file.read()
        digest = hashlib.sha256(program).hexdigest()
        routes = os.path.join(folder, "routes.txt")
        with open(routes, "w") as table:
            for architecture in ("x64", "x86"):
                name = f"VC_redist.{architecture}.exe"
                with open(os.path.join(root, "vc", name), "wb") as file:
                    file.write(program)
                final = f"/download/pr/{digest}/{name}"
                table.write(f"/vs/17/release/vc_redist.{architecture}.exe "
                            f"/redirect-to?https://download.visualstudio.microsoft.com{final}\n")
                table.write(f"{final} /files/vc/{name}\n")
        open(self.log, "w").close()
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "loopback-server.py")
        self.process = subprocess.Popen([sys.executable, script, "--root", root, "--cert", self.cert, "--key", key,
                                         "--log", self.log, "--routes", routes],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ports = self.process.stdout.readline().split()
        if len(ports) != 4:
            raise Failure("the loopback server did not start")
        self.https_port = int(ports[3])

    def environment(self):
        return {"NUVIK_DOWNLOAD_CONNECT_TO": ",".join(f"{host}:443:127.0.0.1:{self.https_port}"
                                                      for host in COMPONENT_HOSTS),
                "NUVIK_DOWNLOAD_CA_FILE": self.cert}

    def requests(self):
        with open(self.log) as file:
            return file.read().split()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def wizard_status(display, install):
    """The colours of the wizard's step statuses, top to bottom ("ready" or "problem"), read from the
    status column at the panel's right edge; the panel is placed from its install capsule."""
    right = install.right + WIZARD_FOOTER_MARGIN[0]
    bottom = install.bottom + WIZARD_FOOTER_MARGIN[1]
    column = Box(right - STATUS_COLUMN, bottom - WIZARD_SIZE[1] + 60, right - 20, install.top - 30)
    return [("ready", "problem")[index] for _, _, index in display.colour_bands(column, [POSITIVE, CAUTION])]


def engine_and_components(session, display, page, server, picture):
    """On the wizard's install page: the survey finds the distribution's Wine, so the Mac, Rosetta and
    engine steps read ready and the components wait; Install Everything runs the component step against
    the loopback server, which it reaches for both Visual C++ installers and Wine Mono; the step ends
    with a plain problem (the pinned Wine Mono is not there), and the wizard stays closable. Leaves the
    wizard open on its install page."""
    step("the wizard's engine step reads installed with the distribution's Wine")
    install = wait_for("the wizard's install button", lambda: display.capsules(page), 20)[-1]
    wait_for("three ready steps (the Mac, Rosetta, the engine) and the components waiting",
             lambda: wizard_status(display, install) == ["ready"] * 3, 60, interval=0.5)
    display.settle()
    picture("01b-wizard-engine-installed")

    step("Install Everything runs the component step against the loopback server")
    session.click(install.centre)
    wanted = ("/vs/17/release/vc_redist.x64.exe", "/vs/17/release/vc_redist.x86.exe", "/wine/wine-mono/")

    def reached():
        asked = server.requests()
        return all(any(path.startswith(w) for path in asked) for w in wanted)
    wait_for("the component downloads to reach the loopback server", reached, 120, interval=0.5)
    vcredist = os.path.join(session.support, "Downloads", "vcredist")
    wait_for("both Visual C++ installers in the downloads folder",
             lambda: all(os.path.isfile(os.path.join(vcredist, f"VC_redist.{a}.exe")) for a in ("x64", "x86")), 30)
    wait_for("the component step to end with a plain problem",
             lambda: wizard_status(display, install) == ["ready"] * 3 + ["problem"], 60, interval=0.5)
    display.settle()
    picture("01c-wizard-components-ran")


def setup_has_no_badge(display, frame, page):
    """The top bar shows no count on Setup and no "Engine needed": nothing there in the caution colour."""
    step("Setup shows no badge")
    bar = Box(frame.left, frame.top, frame.right, page.top)
    found = display.colour_bands(bar, [CAUTION], tolerance=30, min_pixels=4)
    if found:
        raise Failure(f"the top bar shows something in the caution colour (the Setup badge?) at {found}")


def install_from_setup_file(session, display, frame, page, installer_folder, picture):
    """Add Game → "Install from Setup File…" (enabled with the engine) → the setup program in the file
    panel → Install in the sheet: the setup runs in a new environment and its game joins the library."""
    step("Install from Setup File… offers the file panel")
    environments_before = set(os.listdir(os.path.join(session.support, "Prefixes")))
    bar = Box(frame.right - 320, frame.top, frame.right, page.top)
    add_game = wait_for("the Add Game button", lambda: display.capsules(bar), 10)[0]
    below = Box(add_game.left - 200, add_game.bottom, frame.right, add_game.bottom + 120)
    before = display.fingerprint(below)
    session.click(add_game.centre)
    if not display.wait_for_change(below, before, 10):
        raise Failure("the Add Game menu did not open")
    display.settle(quiet=0.4)
    # The menu's second entry; a disabled one would be passed over and the store sheet open instead.
    session.xdotool("key", "Down", "Down", "Return")
    panel = session.window("^Open$|Choose Setup", timeout=30)
    display.settle()
    picture("08-setup-file-panel")
    session.key(panel, "ctrl+a")
    session.type(panel, os.path.join(installer_folder, SETUP_FILE_NAME))
    session.key(panel, "Return")
    time.sleep(1)
    if session.visible("^Open$|Choose Setup"):
        session.key(panel, "Return")

    step("the install sheet's Install runs the setup program")
    sheet = session.window("^Install a Windows Game$", timeout=30)
    wait_for("the sheet's Install button", lambda: display.capsules(session.geometry(sheet)), 20)
    display.settle()
    picture("09-install-sheet")
    session.key(sheet, "Return")
    session.gone("^Install a Windows Game$")
    wait_for(f"{SETUP_GAME_NAME} in the library file", lambda: SETUP_GAME_NAME in session.read_support("library.json"),
             300, interval=1)
    made = set(os.listdir(os.path.join(session.support, "Prefixes"))) - environments_before
    if not made:
        raise Failure("the setup program did not get a new environment")
    program = os.path.join(session.support, "Prefixes", made.pop(), "drive_c", "Program Files", "Harbour Studio",
                           "Lighthouse Keeper", "LighthouseKeeper.exe")
    if not os.path.isfile(program):
        raise Failure(f"the setup program did not install its game into the new environment: {program}")
    display.settle()
    picture("10-setup-installed")


def play_installed_game(session, display, frame, page, picture):
    """The installed game's cover (second, after Harbour Lights) opens its page; Play and Run start it,
    and its output reaches its log."""
    step(f"{SETUP_GAME_NAME} plays")
    main = session.window("^Nuvik$")
    session.key(main, "ctrl+1")
    display.settle()
    before = display.fingerprint(page)
    session.click((frame.left + SECOND_COVER[0], page.top + SECOND_COVER[1]))
    if not display.wait_for_change(page, before, 10):
        raise Failure(f"{SETUP_GAME_NAME}'s cover did not open its page")
    display.settle()
    session.key(main, "Return")
    confirm = session.window("^Run this Windows program", timeout=60)
    wait_for("the sheet's Run button", lambda: display.capsules(session.geometry(confirm)), 20)
    display.settle()
    session.key(confirm, "Return")
    session.gone("^Run this Windows program")
    log_name = SETUP_GAME_NAME.lower().replace(" ", "-")
    wait_for(f"{SETUP_GAME_NAME}'s greeting in its log", lambda: GREETING in session.log_text(log_name), 120)
    display.settle(timeout=3)
    picture("11-setup-game-playing")
    wait_for(f"{SETUP_GAME_NAME}'s exit in its log", lambda: EXITED in session.log_text(log_name), 90)


def the_next_start(nuvik, display, home, server, picture):
    """A second start in the same home: the wizard does not reopen, Setup still shows no badge, a
    store's "Install…" is enabled (it opens the store's confirmation), and Ctrl+Q pressed in that
    confirmation quits."""
    step("the next start does not reopen the wizard")
    session = Session(nuvik, display, home, server.environment())
    try:
        main = session.window("^Nuvik$")
        frame = session.geometry(main)
        page = Box(frame.left, frame.top + PAGE_TOP, frame.right, frame.bottom)
        bar = Box(frame.right - 320, frame.top, frame.right, page.top)
        # The wizard would come once discovery ends (a second or two); while it shows, the top bar is
        # disabled and its Add Game capsule is not drawn light.
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            session.ensure_running()
            if not display.capsules(bar):
                time.sleep(1)
                if not display.capsules(bar):
                    picture("failure-wizard-reopened")
                    raise Failure("the wizard (or something else) took the window at the next start")
            time.sleep(0.5)
        setup_has_no_badge(display, frame, page)

        step("a store's Install… is enabled")
        session.key(main, "ctrl+2")
        display.settle()
        session.xdotool("mousemove", "--sync", str((frame.left + frame.right) // 2), str((page.top + page.bottom) // 2))
        for _ in range(20):
            session.xdotool("click", "5")
        display.settle()
        picture("12-setup-stores")
        store_install = find_store_install(display, page)
        pid = str(session.app_pid())
        windows = session.xdotool("search", "--onlyvisible", "--pid", pid, check=False).split()
        session.click(store_install.centre)

        def confirmation():
            now = session.xdotool("search", "--onlyvisible", "--pid", pid, check=False).split()
            return [w for w in now if w not in windows]
        box = wait_for("the store's install confirmation", confirmation, 20)[0]
        display.settle()
        picture("13-store-confirmation")

        step("Ctrl+Q quits from the open confirmation")
        session.quit_from(box)
    finally:
        session.close()


def find_store_install(display, page):
    """The first store's "Install…": the topmost line of light text in the column of the stores card's
    buttons, at the page's right edge (the page is scrolled to its end). A disabled one is drawn dim
    and is not found."""
    column = Box(page.right - 130, page.top + 40, page.right - 70, page.bottom)
    bands = display.colour_bands(column, [(240, 240, 240)], tolerance=40, min_pixels=2, max_gap=3)
    if not bands:
        raise Failure("no enabled store Install… button was found on the Setup page")
    top, bottom, _ = bands[0]
    return Box(column.left, top, column.right, bottom)


def play(nuvik, game, setup, keep, pictures):
    home = tempfile.mkdtemp(prefix="nuvik-e2e-")
    framebuffer = os.path.join(home, "screen")
    os.makedirs(framebuffer)
    display = Display(framebuffer)
    session = None
    server = None
    started = time.monotonic()

    def picture(name):
        if pictures:
            display.picture(os.path.join(pictures, f"e2e-{name}.png"))

    try:
        folder = os.path.join(home, "Games", GAME_NAME)
        os.makedirs(folder)
        shutil.copy(game, os.path.join(folder, "HarbourLights.exe"))
        # The setup program ships its game beside it, as an offline installer does.
        installers = os.path.join(home, "Installers")
        os.makedirs(installers)
        shutil.copy(setup, os.path.join(installers, SETUP_FILE_NAME))
        shutil.copy(game, os.path.join(installers, "game.bin"))
        os.makedirs(os.path.join(home, "components"))
        server = ComponentServer(os.path.join(home, "components"), game)
        session = Session(nuvik, display, home, server.environment())

        step("the main window appears with the first-run wizard")
        main = session.window("^Nuvik$")
        frame = session.geometry(main)
        page = Box(frame.left, frame.top + PAGE_TOP, frame.right, frame.bottom)
        display.settle()
        picture("01-welcome")

        step("Continue, then Agree to the terms")

        def accepted():
            return re.search(r'"acceptedTermsVersion"\s*:\s*\d', session.read_support("settings.json"))
        # Return is pressed again only once the last press has shown its page, and only until the
        # terms are accepted: one more would start the install on the page after them.
        for _ in range(6):
            if accepted():
                break
            before = display.fingerprint(page)
            session.key(main, "Return")
            display.wait_for_change(page, before, 5)
            display.settle()
        wait_for("the accepted terms in the settings", accepted, 20)
        display.settle()

        engine_and_components(session, display, page, server, picture)

        step("Later closes the wizard")
        install = wait_for("the wizard's install button", lambda: display.capsules(page), 20)[-1]
        session.click((install.left - LATER_LEFT_OF_INSTALL, install.centre[1]))
        wait_for("the wizard to close", lambda: not display.capsules(Box(install.left, install.top, install.right,
                                                                         install.bottom)), 10)
        display.settle()
        setup_has_no_badge(display, frame, page)

        step("Add Game offers the folder panel")
        bar = Box(frame.right - 320, frame.top, frame.right, page.top)
        add_game = wait_for("the Add Game button", lambda: display.capsules(bar), 10)[0]
        below = Box(add_game.left - 200, add_game.bottom, frame.right, add_game.bottom + 120)
        before = display.fingerprint(below)
        session.click(add_game.centre)
        if not display.wait_for_change(below, before, 10):
            raise Failure("the Add Game menu did not open")
        display.settle(quiet=0.4)
        # The menu's first entry: "Add Installed Game Folder…".
        session.xdotool("key", "Down", "Return")
        panel = session.window("Find Directory|Add Game|Select Game Folder", timeout=30)
        display.settle()
        picture("02-folder-panel")

        step("the game's folder is typed into the panel")
        session.key(panel, "ctrl+a")
        session.type(panel, folder)
        session.key(panel, "Return")
        # Return may first take the completer's suggestion; a second one accepts the folder.
        time.sleep(1)
        if session.visible("Find Directory|Add Game|Select Game Folder"):
            session.key(panel, "Return")

        step("the add sheet finds the program and adds the game")
        sheet = session.window("^Add a Windows Game$", timeout=30)
        sheet_frame = session.geometry(sheet)
        # Add is drawn light once the scan has found the program and it is enabled.
        wait_for("the sheet's Add button", lambda: display.capsules(sheet_frame), 60)
        display.settle()
        picture("03-add-sheet")
        session.key(sheet, "Return")
        wait_for("the game in the library file", lambda: GAME_NAME in session.read_support("library.json"), 30)
        session.gone("^Add a Windows Game$")
        display.settle()

        step("the game's page opens while its new environment is set up; Play (Return) waits for it")
        right = Box(page.left + (page.right - page.left) // 2, page.top + 60, page.right, page.bottom)
        # The getting-ready banner's spinner never settles: a short wait is enough.
        display.settle(timeout=3)
        picture("04-getting-ready")
        early = not session.initialised_environments()
        session.key(main, "Return")
        confirm = session.window("^Run this Windows program", timeout=240)
        if not session.initialised_environments():
            raise Failure("the launch was offered before the game's environment was set up")
        print(f"   Play was pressed {'before' if early else 'after'} the environment was ready", flush=True)
        wait_for("the sheet's Run button", lambda: display.capsules(session.geometry(confirm)), 20)
        display.settle()
        picture("05-launch-confirmation")
        session.key(confirm, "Return")
        session.gone("^Run this Windows program")

        step("the game's output reaches its log")
        log_name = GAME_NAME.lower().replace(" ", "-")
        wait_for("the game's greeting in its log", lambda: GREETING in session.log_text(log_name), 120)

        if os.path.exists(MANGOHUD_LIBRARY):
            step("the game runs with the metrics overlay loaded but hidden, its toggle key left to the overlay")

            def overlay_settings():
                for pid in filter(str.isdigit, os.listdir("/proc")):
                    try:
                        with open(f"/proc/{pid}/cmdline", "rb") as f:
                            if b"HarbourLights.exe" not in f.read():
                                continue
                        with open(f"/proc/{pid}/environ", "rb") as f:
                            variables = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
                    except OSError:
                        continue
                    if variables.get(b"MANGOHUD") == b"1":
                        return variables.get(b"MANGOHUD_CONFIG", b"").decode().split(",")
                if FAREWELL in session.log_text(log_name):
                    raise Failure("the game ended before its overlay was seen")
                return None
            settings = wait_for("the game's process with MangoHud loaded", overlay_settings, 30, interval=0.5)
            if "no_display" not in settings or "toggle_hud=Control_L+Alt_L+m" not in settings:
                raise Failure(f"the overlay is not hidden behind its own toggle key: {settings}")
        display.settle(timeout=3)
        picture("06-playing")

        step("the game ends by itself")
        wait_for("the game's farewell and exit in its log", lambda: EXITED in session.log_text(log_name), 90)

        step("the Diagnostics tab shows the game's output in its log console")
        session.key(main, "ctrl+3")
        display.settle()
        centre = (frame.left + frame.right) // 2
        session.click((centre + DIAGNOSTICS_SEGMENT[0], page.top + DIAGNOSTICS_SEGMENT[1]))
        display.settle()
        # The console is near the page's end, above the export button.
        session.xdotool("mousemove", "--sync", str(centre), str((page.top + page.bottom) // 2))
        for _ in range(12):
            session.xdotool("click", "5")
        display.settle()
        export = wait_for("the export button", lambda: display.capsules(right), 20)[-1]
        session.click((centre, export.top - CONSOLE_ABOVE_EXPORT))
        session.key(main, "ctrl+a", "ctrl+c")

        def copied():
            text = session.clipboard()
            return text if GREETING in text else None
        shown = wait_for("the console's text, with the game's greeting, on the clipboard", copied, 10)
        if FAREWELL not in shown or EXITED not in shown:
            raise Failure(f"the Diagnostics console does not show the whole session:\n{shown}")
        picture("07-diagnostics")

        install_from_setup_file(session, display, frame, page, installers, picture)
        play_installed_game(session, display, frame, page, picture)

        step("Quit ends the application cleanly")
        session.quit_from(main)

        step("no Wine process of this home is left behind")
        # Wine's server lingers a few seconds after its last program by design.
        wait_for("the home's Wine processes to end", lambda: not session.wine_processes(), 30, interval=0.5)
        session.close()
        the_next_start(nuvik, display, home, server, picture)
        print(f"end-to-end: passed in {time.monotonic() - started:.0f} s")
        return 0
    except Failure as failure:
        print(f"end-to-end: FAILED after {time.monotonic() - started:.0f} s: {failure}", file=sys.stderr)
        if pictures:
            picture("failure")
            print(f"the screen is in {pictures}/e2e-failure.png", file=sys.stderr)
        if session:
            sys.stderr.write("---- nuvik's output ----\n" + session.said()[-4000:])
            sys.stderr.write("---- logs ----\n" + session.log_text("")[-3000:])
        return 1
    finally:
        if session:
            session.close()
        if server:
            server.close()
        display.close()
        if keep:
            print(f"kept {home}")
        else:
            shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nuvik", required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--setup", required=True, help="the MinGW-built setup program that installs the game")
    parser.add_argument("--keep", action="store_true", help="keep the temporary home")
    parser.add_argument("--pictures", help="folder for pictures of the screen at each step")
    arguments = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xclip", "openssl", "dbus-run-session"):
        if not shutil.which(tool):
            print(f"end-to-end: {tool} is not installed", file=sys.stderr)
            return 1
    pictures = arguments.pictures and os.path.abspath(arguments.pictures)
    if pictures:
        os.makedirs(pictures, exist_ok=True)
    return play(os.path.abspath(arguments.nuvik), os.path.abspath(arguments.game), os.path.abspath(arguments.setup),
                arguments.keep, pictures)


if __name__ == "__main__":
    sys.exit(main())
