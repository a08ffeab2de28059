#!/usr/bin/env python3
"""Plays the player's tank against the bots for the play test's bot chase (tools/playtest/parts.sh).

    chase.py TRACE KILLS DEGREES_PER_PIXEL SECONDS

One process reads the game's play trace (BV_PLAY_TRACE) as the game writes it and answers every
new frame with the player's input through the X server's test extension (XTest, as xdotool sends
it): the mouse aims, the button fires volleys, W drives. A tool started for each step costs time
that a busy machine stretches to seconds, in which the level's bots destroy the tank; this player
reacts within a frame or two however slow the machine is, and paces itself by the frames the game
draws, not by the clock.

The game aims freely: the mouse turns the view, the turret turns toward what the view looks at,
and the hull turns by itself when that is beyond the turret's reach. So the mouse alone turns the
tank to a bot; DEGREES_PER_PIXEL is the turn of one pixel (the play test measures it). The view's
pitch sets the gun's: it is held a little above level, where a shot flies straight at a tank.

The target is the nearest bot, or a weaker one close by. The button is held while the gun points
at it (the weapon fires a volley, then wants the button let go); it drives closer when the bot is
far, or when its shots have stopped hurting it (a slope or a rock in the way). With no rounds left
it drives at the bots, which bring a new tank with full rounds sooner than waiting would.

Ends when the player's kills rise above KILLS (status 0), when the tank it started with is
destroyed or the game leaves play (status 3), or after SECONDS of wall time (status 4). The last
line on standard output says what it did.
"""
import ctypes
import ctypes.util
import os
import sys
import time

# The gun's pitch held while aiming (the trace's normalised pitch: 1 the lowest, about 2 degrees
# below the hull's level, -1 the highest); its elevation is 10 - 12 * pitch degrees.
PITCH_GOAL = 0.75
PITCH_SLACK = 0.08
# Within this distance the gun's pitch is left to the game unless it is raised above the target.
NEAR_METRES = 20.0
# The gun is on the target when the turret points within this many degrees of it, or within
# this many metres at its distance.
AIM_DEGREES = 4.0
AIM_METRES = 1.2
# Beyond this distance the tank drives towards its target; shots are fired within SHOOT_METRES.
FAR_METRES = 45.0
SHOOT_METRES = 60.0
# The light gun's volley: the button is let go after it.
VOLLEY = 8
# Shots at a target without a hit before the tank drives closer.
MISSES_BEFORE_CLOSER = 16
# A mouse move at most this many pixels, then two new frames before the next (the turret and view
# follow a move at the next step).
MOVE_LIMIT = 400
SETTLE_FRAMES = 2


class Input:
    """Keys, the first mouse button and pointer moves through XTest, released on close."""

    def __init__(self):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeRelativeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.x11, self.xtst = x11, xtst
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("chase: cannot open the display %r" % os.environ.get("DISPLAY", ""))
        self.width = x11.XDisplayWidth(self.display, 0)
        self.height = x11.XDisplayHeight(self.display, 0)
        self.keys_down = set()
        self.button_down = False

    def key(self, name, down):
        if (name in self.keys_down) == down:
            return
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XFlush(self.display)
        if down:
            self.keys_down.add(name)
        else:
            self.keys_down.discard(name)

    def hold_keys(self, names):
        """Exactly these keys held."""
        for name in list(self.keys_down):
            if name not in names:
                self.key(name, False)
        for name in names:
            self.key(name, True)

    def button(self, down):
        if self.button_down == down:
            return
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.display)
        self.button_down = down

    def pointer(self):
        ints = [ctypes.c_int() for _ in range(5)]
        windows = [ctypes.c_ulong() for _ in range(2)]
        self.x11.XQueryPointer(self.display, self.x11.XDefaultRootWindow(self.display), ctypes.byref(windows[0]),
                               ctypes.byref(windows[1]), ctypes.byref(ints[0]), ctypes.byref(ints[1]),
                               ctypes.byref(ints[2]), ctypes.byref(ints[3]), ctypes.byref(ints[4]))
        return ints[0].value, ints[1].value

    def move(self, dx, dy):
        """Moves the pointer by (dx, dy). The pointer stops at the screen's edge, which would cut a
        move short: one that would meet it jumps back to the middle first (the game sees that jump
        as a move too; the next frames show where it took the turret)."""
        x, y = self.pointer()
        if not 20 <= x + dx <= self.width - 20 or not 20 <= y + dy <= self.height - 20:
            self.xtst.XTestFakeMotionEvent(self.display, -1, self.width // 2, self.height // 2, 0)
        self.xtst.XTestFakeRelativeMotionEvent(self.display, dx, dy, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.button(False)
        self.hold_keys(())
        self.x11.XCloseDisplay(self.display)


class Trace:
    """The lines the game appends to its play trace, each as a dictionary of its fields."""

    def __init__(self, path):
        self.file = open(path, "r", encoding="utf-8", errors="replace")
        self.rest = ""
        self.last = None
        # Start from the last whole line.
        lines = self.file.read().split("\n")
        self.rest = lines[-1]
        for line in reversed(lines[:-1]):
            if line:
                self.last = parse(line)
                break

    def new_lines(self):
        text = self.file.read()
        if not text:
            return []
        lines = (self.rest + text).split("\n")
        self.rest = lines[-1]
        out = [parse(line) for line in lines[:-1] if line]
        if out:
            self.last = out[-1]
        return out


def parse(line):
    fields = {}
    for word in line.split():
        name, _, value = word.partition("=")
        fields[name] = value
    return fields


def number(fields, name, default=None):
    try:
        return float(fields[name])
    except (KeyError, ValueError):
        return default


def wrap(degrees):
    return (degrees + 180.0) % 360.0 - 180.0


class Player:
    def __init__(self, keys, degrees_per_pixel):
        self.keys = keys
        self.dpp = degrees_per_pixel
        self.moved_at = -10**9      # the frame of the last mouse move
        self.pressed_at = None      # (frame, shots, time) when the button went down
        self.released_at = (-10**9, -10**9.0)  # the frame and time the button was let go
        self.target = None          # (distance, health) of the target at the last line
        self.misses = 0             # shots since the target last lost health
        self.closer = False         # driving closer because the shots miss
        self.still = 0              # frames the tank has not moved while driving
        self.back = 0               # frames left backing off an obstacle
        self.at = None
        self.shots = None
        self.shots_fired = 0
        self.hits = 0

    def choose(self, f):
        """The target: (distance, bearing, health), or None without another tank."""
        near = (number(f, "near", -1.0), number(f, "near_bearing", 0.0), number(f, "near_health", 0.0))
        weak = (number(f, "weak", -1.0), number(f, "weak_bearing", 0.0), number(f, "weak_health", 0.0))
        if near[0] < 0:
            return None
        # A damaged bot close by is the one to finish (it flees and repairs); else the nearest,
        # the one that fires at the tank.
        if 0 <= weak[0] <= 30 and weak[2] < near[2] - 2:
            return weak
        return near

    def step(self, f):
        frame = int(number(f, "frame", 0))
        turret = number(f, "turret", 0.0)
        reach = number(f, "turret_range", 25.0) or 25.0
        heading = number(f, "heading", 0.0)
        pitch = number(f, "pitch", PITCH_GOAL)
        shots = int(number(f, "shots", 0))
        ammo = int(number(f, "ammo", 0))
        if self.shots is not None and shots > self.shots:
            self.shots_fired += shots - self.shots
            if self.target is not None:
                self.misses += shots - self.shots
        self.shots = shots
        target = self.choose(f)
        settled = frame >= self.moved_at + SETTLE_FRAMES

        if target is None:
            self.keys.button(False)
            self.keys.hold_keys(())
            self.target = None
            return
        distance, bearing, health = target

        # Hits: the target lost health (a target that changed, its distance jumping, starts over).
        if self.target is not None and abs(distance - self.target[0]) < 5.0:
            if health < self.target[1] - 0.05:
                self.misses = 0
                self.closer = False
                self.hits += 1
        else:
            self.misses = 0
        self.target = (distance, health)
        if self.misses >= MISSES_BEFORE_CLOSER:
            self.closer = True

        # Aim: the view onto the target's bearing, and the gun's pitch a little above level. The
        # view is where the turret points; at the end of the turret's reach it may be further
        # round, by as much as the mouse moved while the hull could not follow (a new tank starts
        # with what moved while there was none). So the view is only ever turned towards the
        # target's side, never the other way round the circle, and at the end of the reach on
        # that side it is left alone: the hull is turning after it towards the target.
        if settled:
            beyond = abs(bearing) > reach and abs(turret) >= 0.999 and (turret > 0) == (bearing > 0)
            turn = 0.0 if beyond else bearing - turret * reach
            dx = int(round(turn / self.dpp))
            dx = max(-MOVE_LIMIT, min(MOVE_LIMIT, dx))
            # Close by, the view's ray meets the target itself (the game then pitches the gun
            # onto it, often at its lowest): only a gun raised over it is brought down.
            low, high = (PITCH_GOAL - PITCH_SLACK, PITCH_GOAL + PITCH_SLACK) if distance > NEAR_METRES else (0.6, 1.0)
            dy = 0
            if pitch > high:
                dy = -max(2, int((pitch - PITCH_GOAL) * 40))
            elif pitch < low:
                dy = max(2, int((PITCH_GOAL - pitch) * 40))
            if dx or dy:
                self.keys.move(dx, dy)
                self.moved_at = frame

        # Fire: while the gun points at the target and it is in range. The weapon fires a volley and
        # then wants the button let go: it is let go after the volley (or when no shot came for a
        # while: the rounds are gone), and pressed again once the game has stepped without it.
        off = abs(wrap(bearing - turret * reach))
        on_target = off <= max(AIM_DEGREES, 57.3 * AIM_METRES / max(distance, 1.0))
        now = number(f, "t", 0.0)
        if self.keys.button_down:
            frame0, shots0, t0 = self.pressed_at
            if shots - shots0 >= VOLLEY or (now >= t0 + 2.5 and frame >= frame0 + 4) or off > 45:
                self.keys.button(False)
                self.released_at = (frame, now)
        elif (on_target and distance <= SHOOT_METRES and ammo > 0 and frame >= self.released_at[0] + 2 and
              now >= self.released_at[1] + 0.1):
            self.keys.button(True)
            self.pressed_at = (frame, shots, now)

        # Drive: closer to a far target, or to one the shots do not reach; at the bots when the
        # rounds are gone. A tank that has not moved for a while backs off first.
        at = (round(number(f, "x", 0.0), 1), round(number(f, "y", 0.0), 1))
        driving = "w" in self.keys.keys_down
        self.still = self.still + 1 if driving and at == self.at else 0
        self.at = at
        if self.back > 0:
            self.back -= 1
            self.keys.hold_keys(("s",))
            return
        if self.still >= 20:
            self.still = 0
            self.back = 8
            self.keys.hold_keys(("s",))
            return
        facing = abs(bearing) < 45
        go = facing and (distance > FAR_METRES or (self.closer and distance > 8) or ammo == 0)
        self.keys.hold_keys(("w",) if go else ())


def main():
    if len(sys.argv) != 5:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    path, kills, dpp, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    if dpp <= 0:
        dpp = 0.09
    trace = Trace(path)
    first = trace.last or {}
    tank = first.get("tank")
    if first.get("phase") != "play" or not tank:
        print("chase: no tank in play")
        return 3
    keys = Input()
    player = Player(keys, dpp)
    until = time.monotonic() + seconds
    status = 4
    lines = 0
    try:
        player.step(first)
        while time.monotonic() < until:
            fresh = trace.new_lines()
            if not fresh:
                time.sleep(0.01)
                continue
            lines += len(fresh)
            f = fresh[-1]
            if any(number(line, "kills", -1) > kills for line in fresh):
                status = 0
                break
            if f.get("phase") != "play" or f.get("tank") != tank:
                status = 3
                break
            player.step(f)
    finally:
        keys.close()
    last = trace.last or {}
    print("chase: tank %s, %d lines, %d shots fired, %d hits seen, ammo %s, health %s, kills %s, %s" % (
        tank, lines, player.shots_fired, player.hits, last.get("ammo", "?"), last.get("health", "?"),
        last.get("kills", "?"), {0: "the kills rose", 3: "the tank is gone (%s)" % last.get("phase", "?"),
                                  4: "time is up"}[status]))
    return status


if __name__ == "__main__":
    sys.exit(main())
