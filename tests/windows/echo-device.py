#!/usr/bin/env python3
"""Plays a device that answers every byte with itself, behind a pty.

    echo-device.py LINK

Makes a pseudo-terminal, links LINK to its slave end (the port the program under test opens)
and writes back whatever arrives, until it is ended. It keeps the slave open itself, so the
line stays up while the program has the port closed. Prints "ready" once the link exists."""
import os
import select
import signal
import sys
import tty

# Ended by a signal, it still removes its link (a stale one could lead to another pty).
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

link = sys.argv[1]
master, slave = os.openpty()
tty.setraw(master)
tty.setraw(slave)
try:
    os.unlink(link)
except FileNotFoundError:
    pass
try:
    os.symlink(os.ttyname(slave), link)
    print("ready", flush=True)
    while True:
        readable, _, _ = select.select([master], [], [], 1.0)
        if not readable:
            continue
        try:
            data = os.read(master, 4096)
        except OSError:
            continue
        if data:
            os.write(master, data)
finally:
    try:
        os.unlink(link)
    except OSError:
        pass
