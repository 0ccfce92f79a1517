#!/usr/bin/env python3
"""End to end through a real X server: starts the real nuvik with a temporary home under its own Xvfb
and drives it with real input events (xdotool) as a person would: accepts the terms and closes the
setup offer, adds a MinGW-built game from its folder through the Add Game menu and the folder panel,
initialises the game's environment, presses Play, confirms the launch sheet, finds the game running
with the metrics overlay loaded but hidden, finds the game's output in its log file and, copied from
the console, on the Diagnostics tab, quits, and checks that no Wine process of this home is left
behind.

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
# The game page's button right of the library header's Play capsule.
GAME_PAGE_RIGHT_OF_PLAY = 60
# The log console sits above the Diagnostics tab's export capsule.
CONSOLE_ABOVE_EXPORT = 60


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
    def __init__(self, nuvik, display, home):
        self.display = display
        self.home = home
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NUVIK_SNAPSHOT_DIR", "WINEPREFIX", "WINESERVER"):
            self.env.pop(key, None)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update({
            "DISPLAY": display.name,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "WINEDEBUG": "-all",
        })
        self.support = os.path.join(self.env["XDG_DATA_HOME"], "Nuvik")
        self.output_path = os.path.join(home, "nuvik-output.txt")
        self.output = open(self.output_path, "w")
        self.process = subprocess.Popen([nuvik], env=self.env, stdout=self.output, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, cwd=home, start_new_session=True)
        self.main = None

    def xdotool(self, *arguments, check=True):
        result = subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise Failure(f"xdotool {' '.join(arguments)} failed: {result.stderr.strip()}")
        return result.stdout.strip()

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

    def said(self):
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
        """Processes other than nuvik whose environment places them in this home: Wine and its server."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == self.process.pid:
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
            self.process.send_signal(signal.SIGTERM)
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


def play(nuvik, game, keep, pictures):
    home = tempfile.mkdtemp(prefix="nuvik-e2e-")
    framebuffer = os.path.join(home, "screen")
    os.makedirs(framebuffer)
    display = Display(framebuffer)
    session = None
    started = time.monotonic()

    def picture(name):
        if pictures:
            display.picture(os.path.join(pictures, f"e2e-{name}.png"))

    try:
        folder = os.path.join(home, "Games", GAME_NAME)
        os.makedirs(folder)
        shutil.copy(game, os.path.join(folder, "HarbourLights.exe"))
        session = Session(nuvik, display, home)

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

        step("Later closes the wizard")
        install = wait_for("the wizard's install button", lambda: display.capsules(page), 20)[-1]
        session.click((install.left - LATER_LEFT_OF_INSTALL, install.centre[1]))
        wait_for("the wizard to close", lambda: not display.capsules(Box(install.left, install.top, install.right,
                                                                         install.bottom)), 10)
        display.settle()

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

        step("the game's environment is initialised on the Environments tab")
        session.key(main, "ctrl+3")
        display.settle()
        right = Box(page.left + (page.right - page.left) // 2, page.top + 60, page.right, page.bottom)
        initialise = wait_for("the Initialise button", lambda: display.capsules(right), 20)[0]
        session.click(initialise.centre)
        wait_for("the environment's system.reg", session.initialised_environments, 180, interval=0.5)
        # The row offers Initialise again until it reads the finished environment.
        wait_for("the row to show the environment initialised",
                 lambda: not display.capsules(Box(initialise.left - 20, initialise.top - 10, initialise.right + 20,
                                                  initialise.bottom + 10)), 90, interval=0.5)
        display.settle()
        picture("04-environment-initialised")

        step("the game page, then Play (Return) and Run in the confirmation sheet")
        session.key(main, "ctrl+1")
        display.settle()
        header = Box(page.left, page.top, page.left + (page.right - page.left) // 2, page.top + 320)
        featured_play = wait_for("the library's Play button", lambda: display.capsules(header), 20)[0]
        session.click((featured_play.right + GAME_PAGE_RIGHT_OF_PLAY, featured_play.centre[1]))
        display.settle()
        session.key(main, "Return")
        confirm = session.window("^Run this Windows program", timeout=60)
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

        step("Quit ends the application cleanly")
        session.key(main, "ctrl+q")
        status = wait_for("nuvik to quit", lambda: session.process.poll() is not None and [session.process.returncode],
                          30)[0]
        if status != 0:
            raise Failure(f"nuvik quit with status {status}")

        step("no Wine process of this home is left behind")
        # Wine's server lingers a few seconds after its last program by design.
        wait_for("the home's Wine processes to end", lambda: not session.wine_processes(), 30, interval=0.5)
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
        display.close()
        if keep:
            print(f"kept {home}")
        else:
            shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nuvik", required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary home")
    parser.add_argument("--pictures", help="folder for pictures of the screen at each step")
    arguments = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(tool):
            print(f"end-to-end: {tool} is not installed", file=sys.stderr)
            return 1
    pictures = arguments.pictures and os.path.abspath(arguments.pictures)
    if pictures:
        os.makedirs(pictures, exist_ok=True)
    return play(os.path.abspath(arguments.nuvik), os.path.abspath(arguments.game), arguments.keep, pictures)


if __name__ == "__main__":
    sys.exit(main())
