#!/usr/bin/env python3
"""The floor of tov_ftp_bench: the commands the transfer sends, from Python's
ftplib on one connection, on the same server and files.

  ftp_floor.py up HOST PORT USER PASSWORD REMOTE LOCAL
      every file of LOCAL, in name order: STOR under a temporary name
      ("<name>.xxx"), then RNFR/RNTO to its name in REMOTE
  ftp_floor.py down HOST PORT USER PASSWORD REMOTE BACK
      one listing of REMOTE, then each file: RNFR/RNTO to a claimed name
      ("<name>.claim-F.xxx"), SIZE, RETR into BACK, DELE

The password comes from the environment (TOV_FTP_FLOOR_PASSWORD) when the
argument is "-", so that it need not show in a process list.
"""
import ftplib
import os
import sys


def main(argv):
    if len(argv) != 8 or argv[1] not in ("up", "down"):
        sys.stderr.write(__doc__)
        return 2
    mode, host, port, user, password, remote, local = argv[1:]
    if password == "-":
        password = os.environ.get("TOV_FTP_FLOOR_PASSWORD", "")
    ftp = ftplib.FTP()
    ftp.connect(host, int(port))
    ftp.login(user, password)
    ftp.cwd(remote)
    if mode == "up":
        for name in sorted(os.listdir(local)):
            with open(os.path.join(local, name), "rb") as f:
                ftp.storbinary("STOR " + name + ".xxx", f)
            ftp.rename(name + ".xxx", name)
    else:
        names = sorted(ftp.nlst())
        # SIZE is answered in binary mode only; the listing left ASCII.
        ftp.voidcmd("TYPE I")
        for name in names:
            claimed = name + ".claim-F.xxx"
            ftp.rename(name, claimed)
            ftp.size(claimed)
            with open(os.path.join(local, name), "wb") as f:
                ftp.retrbinary("RETR " + claimed, f.write)
            ftp.delete(claimed)
    ftp.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
