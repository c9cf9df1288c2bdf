# The discharge bench played on a pseudo-terminal for the end-to-end walk of
# the live reading. The port the program opens is a symbolic link to the
# slave side; this helper holds the master side and obeys one command a line
# on its input, answering one line on its output:
#   open            a new pseudo-terminal behind the link: "ready SLAVE"
#   send TEXT       the frame TEXT between 0x01 and 0x02: "sent"
#   raw HEX         these bytes as they are: "sent"
#   termios         the slave's settings as the program left them (JSON)
#   lock / unlock   another program holding the slave under an exclusive lock
#   close           the master closed, as an adapter pulled out: "closed"
# Every byte written on a pseudo-terminal is also kept in SENT_FOLDER/N.bin
# (N counting the pseudo-terminals from 1), for a comparison with the capture.
import fcntl
import json
import os
import pty
import sys
import termios

link, sent_folder = sys.argv[1], sys.argv[2]
master = None
sent = None
count = 0
locked = None


def answer(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def write(data):
    os.write(master, data)
    sent.write(data)
    sent.flush()


for line in sys.stdin:
    command, _, rest = line.rstrip("\n").partition(" ")
    if command == "open":
        master, slave = pty.openpty()
        name = os.ttyname(slave)
        # Nobody holds the slave until the program opens it.
        os.close(slave)
        count += 1
        sent = open(os.path.join(sent_folder, f"{count}.bin"), "wb")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(name, link)
        answer("ready " + name)
    elif command == "send":
        write(b"\x01" + rest.encode("ascii") + b"\x02")
        answer("sent")
    elif command == "raw":
        write(bytes.fromhex(rest))
        answer("sent")
    elif command == "termios":
        # On Linux the master answers the slave's settings.
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(master)
        answer(json.dumps({
            "ispeed": ispeed == termios.B2400,
            "ospeed": ospeed == termios.B2400,
            "cs8": cflag & termios.CSIZE == termios.CS8,
            "parenb": bool(cflag & termios.PARENB),
            "cstopb": bool(cflag & termios.CSTOPB),
            "crtscts": bool(cflag & termios.CRTSCTS),
            "ixon": bool(iflag & termios.IXON),
            "ixoff": bool(iflag & termios.IXOFF),
            "icanon": bool(lflag & termios.ICANON),
        }))
    elif command == "lock":
        locked = os.open(os.readlink(link), os.O_RDWR | os.O_NOCTTY)
        fcntl.flock(locked, fcntl.LOCK_EX | fcntl.LOCK_NB)
        answer("locked")
    elif command == "unlock":
        os.close(locked)
        locked = None
        answer("unlocked")
    elif command == "close":
        os.close(master)
        sent.close()
        answer("closed")
    else:
        answer("unknown " + command)
