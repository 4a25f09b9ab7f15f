"""A throw-away certificate authority and server certificate, made at start
by the openssl command line, so that clients can keep certificate checks on
and trust only this CA."""

import os
import subprocess

SUBJECT_CA = "/CN=Corvala test CA"
SUBJECT_SERVER = "/CN=localhost"
EC_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make(folder):
    """Writes ca.pem, server.pem and server.key into folder; returns the
    three paths.  The server certificate names 127.0.0.1 and localhost."""
    os.makedirs(folder, exist_ok=True)
    _openssl("req", "-x509", *EC_KEY, "-nodes", "-days", "2",
             "-subj", SUBJECT_CA, "-keyout", "ca.key", "-out", "ca.pem",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", *EC_KEY, "-nodes", "-subj", SUBJECT_SERVER,
             "-keyout", "server.key", "-out", "server.csr", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem",
             "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
             "-extfile", "server.ext", "-out", "server.pem", cwd=folder)
    os.chmod(os.path.join(folder, "ca.key"), 0o600)
    os.chmod(os.path.join(folder, "server.key"), 0o600)
    return (os.path.join(folder, "ca.pem"), os.path.join(folder, "server.pem"),
            os.path.join(folder, "server.key"))
