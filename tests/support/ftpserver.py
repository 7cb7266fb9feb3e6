"""FTP server for tests: pyftpdlib on 127.0.0.1 at a free port.

Usage: ftpserver.py CONFIG.json

CONFIG: {"root": folder, "log": command log file,
         "users": [{"name", "password", "home" (below root), "perm" (pyftpdlib letters),
                    "dir_perm": {"folder below home": letters}}],
         "close_after_cwd": folder name, "silent_on_cwd": folder name}

Prints "LISTENING <port>" once it accepts connections. Every connection and received
command is appended to the log before it is answered ("CONNECT", "USER name", "PASS ***").
Ends when its standard input closes, so a crashed test leaves no server behind.
"""

import json
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    root = os.path.realpath(config["root"])
    log = open(config["log"], "a", encoding="utf-8")

    def record(line):
        log.write(line + "\n")
        log.flush()

    authorizer = DummyAuthorizer()
    for user in config["users"]:
        home = os.path.realpath(os.path.join(root, user.get("home", "")))
        os.makedirs(home, exist_ok=True)
        authorizer.add_user(user["name"], user["password"], home, perm=user.get("perm", "elradfmw"))
        # Set directly: pyftpdlib's override_perm wants the folder to exist already, and a
        # test may need rights on a folder that the client is about to create.
        for folder, perm in user.get("dir_perm", {}).items():
            path = os.path.normcase(os.path.join(home, folder))
            authorizer.user_table[user["name"]]["operms"][path] = (perm, False)

    close_after_cwd = config.get("close_after_cwd")
    silent_on_cwd = config.get("silent_on_cwd")

    class Handler(FTPHandler):
        def on_connect(self):
            record("CONNECT")

        def pre_process_command(self, line, cmd, arg):
            record("PASS ***" if cmd == "PASS" else line)
            if silent_on_cwd and cmd == "CWD" and os.path.basename(arg.rstrip("/")) == silent_on_cwd:
                return  # never answered
            super().pre_process_command(line, cmd, arg)

        def ftp_CWD(self, path):
            result = super().ftp_CWD(path)
            if close_after_cwd and os.path.basename(path.rstrip("/")) == close_after_cwd:
                self.close_when_done()
            return result

    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.auth_failed_timeout = 0  # answer a wrong password at once
    logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)

    server = FTPServer(("127.0.0.1", 0), Handler)

    def watch_parent():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    print("LISTENING %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
