#!/usr/bin/env python3
"""End to end through a real X server: starts the real nuvik with a temporary home under its own Xvfb
and drives it with real input events (xdotool) as a person would: closes the setup offer, adds a
MinGW-built game from its folder through the Add Game menu and the folder panel, presses Play,
confirms the launch sheet, presses the metrics hot key while the game runs, finds the game's output
in its log, quits, and checks that no Wine process of its environment is left behind."""

import argparse
import os
import struct
import zlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GREETING = "nuvik end-to-end game: hello from Windows"
FAREWELL = "nuvik end-to-end game: goodbye"
HOT_KEY_POSTED = "posted com.apple.metal.hud.notify.ToggleEnabled"
# The menu bar's height in the Fusion style at the application's font; positions below it are
# measured from the top bar, which the window lays out in fixed sizes.
MENU_BAR = 22
TOP_BAR = 44


class Failure(Exception):
    pass


def step(text):
    print(f"-- {text}", flush=True)


def wait_for(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.25)
    raise Failure(f"timed out after {timeout} s waiting for {what}")


class Display:
    """A private Xvfb; its number is read from -displayfd. Its screen is kept in a file (-fbdir), so a
    failure can leave a picture of what was showing."""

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
        self.process.wait(timeout=10)

    def picture(self, path):
        """Writes the screen as a PNG: Xvfb's XWD file of 32-bit pixels turned into RGB rows."""
        with open(os.path.join(self.folder, "Xvfb_screen0"), "rb") as file:
            data = file.read()
        header = struct.unpack(">25I", data[:100])
        header_size, width, height, bytes_per_line, colours = header[0], header[4], header[5], header[12], header[19]
        start = header_size + colours * 12
        rows = bytearray()
        for y in range(height):
            row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
            rows.append(0)
            for x in range(0, len(row), 4):
                # Little-endian BGRX.
                rows += bytes((row[x + 2], row[x + 1], row[x]))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as file:
            file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                       chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


class Session:
    def __init__(self, nuvik, display, home):
        self.home = home
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NUVIK_SNAPSHOT_DIR", "WINEPREFIX"):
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
        self.output_path = os.path.join(home, "nuvik-output.txt")
        self.output = open(self.output_path, "w")
        self.process = subprocess.Popen([nuvik], env=self.env, stdout=self.output, stderr=subprocess.STDOUT,
                                        cwd=home)

    def xdotool(self, *arguments, check=True):
        result = subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise Failure(f"xdotool {' '.join(arguments)} failed: {result.stderr.strip()}")
        return result.stdout.strip()

    def window(self, title, timeout=60):
        def find():
            self.ensure_running()
            found = self.xdotool("search", "--onlyvisible", "--name", title, check=False)
            return found.split()[0] if found else None
        return wait_for(f"the window {title!r}", find, timeout)

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.2)
        self.xdotool("click", "1")

    def key(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window, check=False)
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.3)

    def type(self, window, text):
        self.xdotool("windowfocus", "--sync", window, check=False)
        self.xdotool("type", "--delay", "20", text)

    def said(self, text):
        self.output.flush()
        with open(self.output_path, errors="replace") as file:
            return text in file.read()

    def ensure_running(self):
        if self.process.poll() is not None:
            raise Failure(f"nuvik ended early with status {self.process.returncode}")

    def log_lines(self):
        logs = os.path.join(self.env["XDG_DATA_HOME"], "Nuvik", "Logs")
        text = ""
        if os.path.isdir(logs):
            for name in sorted(os.listdir(logs)):
                path = os.path.join(logs, name)
                if os.path.isfile(path):
                    with open(path, errors="replace") as file:
                        text += file.read()
        return text

    def wine_processes(self):
        """Processes whose environment places them in this home (Wine and its server)."""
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
            if f"HOME={self.home}".encode() in environ and "wine" in command.lower():
                found.append(f"{entry}: {command}")
        return found

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.output.close()


def play(nuvik, game, keep, pictures):
    home = tempfile.mkdtemp(prefix="nuvik-e2e-")
    framebuffer = os.path.join(home, "screen")
    os.makedirs(framebuffer)
    display = Display(framebuffer)
    session = None
    try:
        folder = os.path.join(home, "Games", "Harbour Lights")
        os.makedirs(folder)
        shutil.copy(game, os.path.join(folder, "HarbourLights.exe"))
        session = Session(nuvik, display, home)

        step("the main window appears")
        main = session.window("^Nuvik$")
        x, y, width, height = session.geometry(main)
        page_top = y + MENU_BAR + TOP_BAR

        step("the first-run wizard is closed with Later")
        # The terms come first on a first start: Continue, then Agree (both the default action).
        session.key(main, "Return")
        session.key(main, "Return")
        # The install page's Later button: left of the install button in the wizard card's footer.
        time.sleep(1.5)
        session.key(main, "Escape")

        step("Add Game opens the folder panel")
        session.click(x + width - 18 - 45, y + MENU_BAR + TOP_BAR // 2)
        time.sleep(0.8)
        session.xdotool("key", "Down", "Return")
        panel = session.window("Add Game|Select Game Folder", timeout=20)

        step("the game's folder is chosen")
        session.key(panel, "ctrl+a")
        session.type(panel, folder)
        session.key(panel, "Return")
        time.sleep(0.8)
        if session.xdotool("search", "--onlyvisible", "--name", "Add Game|Select Game Folder", check=False):
            session.key(panel, "Return")

        step("the add sheet finds the program and adds the game")
        sheet = session.window("Add a Windows Game", timeout=20)
        time.sleep(2)
        session.key(sheet, "Return")

        step("Play, then Run in the confirmation sheet")
        time.sleep(1.5)
        session.key(main, "Return")
        confirm = session.window("Run this Windows program", timeout=60)
        session.key(confirm, "Return")

        step("the game's output reaches its log")
        wait_for("the game's greeting in its log", lambda: GREETING in session.log_lines(), 240)

        step("the metrics hot key reaches the application while the game runs")
        session.xdotool("key", "ctrl+alt+m")
        wait_for("the hot key's toggle", lambda: session.said(HOT_KEY_POSTED), 10)

        step("the game ends by itself")
        wait_for("the game's farewell in its log", lambda: FAREWELL in session.log_lines(), 60)

        step("the Diagnostics tab opens on the game")
        session.key(main, "ctrl+3")
        time.sleep(1)
        session.ensure_running()

        step("Quit ends the application cleanly")
        session.key(main, "ctrl+q")
        status = wait_for("nuvik to quit", lambda: session.process.poll() is not None and [session.process.returncode],
                          30)[0]
        if status != 0:
            raise Failure(f"nuvik quit with status {status}")

        step("no Wine process is left behind")
        # Wine's server lingers a few seconds after its last program by design.
        wait_for("the environment's Wine processes to end", lambda: not session.wine_processes(), 30)
        print("end-to-end: passed")
        return 0
    except Failure as failure:
        print(f"end-to-end: FAILED: {failure}", file=sys.stderr)
        if pictures:
            os.makedirs(pictures, exist_ok=True)
            display.picture(os.path.join(pictures, "e2e-failure.png"))
            print(f"the screen is in {pictures}/e2e-failure.png", file=sys.stderr)
        if session:
            session.output.flush()
            with open(session.output_path, errors="replace") as file:
                sys.stderr.write("---- nuvik's output ----\n" + file.read()[-4000:])
            sys.stderr.write("---- game logs ----\n" + session.log_lines()[-2000:])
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
    parser.add_argument("--pictures", help="folder for a picture of the screen when a step fails")
    arguments = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"end-to-end: {tool} is not installed", file=sys.stderr)
            return 1
    return play(os.path.abspath(arguments.nuvik), os.path.abspath(arguments.game), arguments.keep,
                arguments.pictures and os.path.abspath(arguments.pictures))


if __name__ == "__main__":
    sys.exit(main())
