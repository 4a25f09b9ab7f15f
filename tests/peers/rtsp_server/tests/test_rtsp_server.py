"""Tests of the RTSP server harness, so that client tests can rely on it."""

import concurrent.futures
import signal
import socket
import subprocess
import tempfile
import unittest

from harness import (PYTHON, SERVER, RtspConnection, ServerProcess, header, make_certificate, probe, read_line,
                     rtsp_exchange, summary)

WIDTH, HEIGHT, FPS, AAC_RATE = 352, 288, 15, 22050
VIDEO = ("h264", WIDTH, HEIGHT, f"{FPS}/1")
PCMU = ("pcm_mulaw", 8000, 1)
PCMA = ("pcm_alaw", 8000, 1)
AAC = ("aac", AAC_RATE, 1)
AMR = ("amr_nb", 8000, 1)

EXPECTED_STREAMS = {
    "/h264": [VIDEO],
    "/h264_pcmu": [VIDEO, PCMU],
    "/h264_pcma": [VIDEO, PCMA],
    "/h264_aac": [VIDEO, AAC],
    "/pcmu": [PCMU],
    "/pcma": [PCMA],
    "/aac": [AAC],
    "/amr": [AMR],
    "/axis-media/media.amp": [VIDEO, PCMU],
}


def listed_mounts():
    out = subprocess.run([PYTHON, SERVER, "--list-mounts"], capture_output=True, check=True, timeout=20)
    return out.stdout.decode().split()


class StreamTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ServerProcess("--width", str(WIDTH), "--height", str(HEIGHT), "--fps", str(FPS),
                                   "--aac-rate", str(AAC_RATE)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def test_mounts_are_the_documented_ones(self):
        self.assertEqual(sorted(EXPECTED_STREAMS), sorted(listed_mounts()))

    def test_each_mount_serves_its_streams_over_tcp(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = dict(zip(EXPECTED_STREAMS, pool.map(lambda m: probe(self.server.url(m)), EXPECTED_STREAMS)))
        for mount, expected in EXPECTED_STREAMS.items():
            with self.subTest(mount=mount):
                code, streams = results[mount]
                self.assertEqual(0, code, self.server.errors())
                self.assertEqual(expected, [summary(s) for s in streams])

    def test_options_lists_the_play_methods(self):
        (answer,) = rtsp_exchange(self.server.port, ["OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"])
        self.assertTrue(answer.startswith("RTSP/1.0 200 OK"), answer)
        self.assertEqual("1", header(answer, "CSeq"))
        public = header(answer, "Public")
        for method in ("DESCRIBE", "SETUP", "PLAY", "TEARDOWN"):
            self.assertIn(method, public)

    def test_udp_transport_is_refused_and_interleaved_accepted(self):
        with RtspConnection(self.server.port) as conn:
            answers = play_pcmu(conn, self.server.url("/pcmu"), try_udp_first=True)
            self.assertTrue(answers["udp"].startswith("RTSP/1.0 461"), answers["udp"])
            self.assertIn("interleaved=0-1", header(answers["setup"], "Transport"))
            self.assertTrue(answers["play"].startswith("RTSP/1.0 200"), answers["play"])
            channel, payload = conn.interleaved_frame()
            self.assertEqual(0, channel)
            self.assertEqual(2, payload[0] >> 6)  # RTP version
            self.assertEqual(0, payload[1] & 0x7F)  # payload type 0: PCMU


def play_pcmu(conn, url, try_udp_first=False):
    """DESCRIBE, SETUP (interleaved 0-1) and PLAY of a one-track mount; returns the answers."""
    answers = {"describe": conn.request(f"DESCRIBE {url} RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n")}
    track = url + "/stream=0"
    if try_udp_first:
        answers["udp"] = conn.request(
            f"SETUP {track} RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;client_port=40000-40001\r\n\r\n")
    answers["setup"] = conn.request(
        f"SETUP {track} RTSP/1.0\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n")
    session = header(answers["setup"], "Session").split(";")[0]
    answers["play"] = conn.request(f"PLAY {url} RTSP/1.0\r\nCSeq: 4\r\nSession: {session}\r\n\r\n")
    return answers


class AuthTest(unittest.TestCase):
    CASES = [
        # credentials in the URL, whether ffprobe gets the streams
        ("alice:s3cret", True),
        ("alice:wrong", False),
        ("bob:s3cret", False),
        ("", False),
    ]

    def check(self, method):
        with ServerProcess("--auth", method, "--user", "alice", "--password", "s3cret") as server:
            (answer,) = rtsp_exchange(server.port, [
                f"DESCRIBE {server.url('/pcmu')} RTSP/1.0\r\nCSeq: 1\r\n\r\n"])
            self.assertTrue(answer.startswith("RTSP/1.0 401"), answer)
            self.assertTrue(header(answer, "WWW-Authenticate").startswith(method.capitalize()), answer)
            for credentials, allowed in self.CASES:
                with self.subTest(method=method, credentials=credentials):
                    code, streams = probe(server.url("/pcmu", credentials=credentials))
                    self.assertEqual(allowed, code == 0, server.errors())
                    self.assertEqual([PCMU] if allowed else [], [summary(s) for s in streams])

    def test_basic(self):
        self.check("basic")

    def test_digest(self):
        self.check("digest")


class TlsTest(unittest.TestCase):
    def test_rtsps_with_a_self_signed_certificate(self):
        with tempfile.TemporaryDirectory() as folder:
            cert, key = make_certificate(folder)
            with ServerProcess("--tls-cert", cert, "--tls-key", key, "--auth", "basic",
                               "--user", "alice", "--password", "s3cret") as server:
                code, streams = probe(server.url("/h264_pcmu", "rtsps", "alice:s3cret"))
                self.assertEqual(0, code, server.errors())
                self.assertEqual(["h264", "pcm_mulaw"], [s["codec_name"] for s in streams])
                code, _ = probe(server.url("/h264_pcmu", "rtsp", "alice:s3cret"))
                self.assertNotEqual(0, code)


class LifetimeTest(unittest.TestCase):
    def start(self, *args):
        proc = subprocess.Popen([PYTHON, SERVER, "--port", "0", "--print-port", *args], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(self.reap, proc)
        port = int(read_line(proc.stdout, 15))
        self.assertGreater(port, 0)
        return proc, port

    @staticmethod
    def reap(proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        proc.stdin.close()
        proc.stdout.close()

    def test_stops_after_its_duration(self):
        proc, _ = self.start("--duration", "0.5")
        self.assertEqual(0, proc.wait(10))

    def test_stops_on_sigterm_mid_stream(self):
        proc, port = self.start()
        with RtspConnection(port) as conn:
            play_pcmu(conn, f"rtsp://127.0.0.1:{port}/pcmu")
            conn.interleaved_frame()
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(0, proc.wait(10))

    def test_stops_when_stdin_closes(self):
        proc, _ = self.start("--exit-on-stdin-eof")
        proc.stdin.write(b"still here\n")
        proc.stdin.flush()
        proc.stdin.close()
        self.assertEqual(0, proc.wait(10))

    def test_a_busy_port_fails(self):
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen(1)
            port = busy.getsockname()[1]
            done = subprocess.run([PYTHON, SERVER, "--port", str(port), "--duration", "5"],
                                  capture_output=True, timeout=20)
        self.assertEqual(1, done.returncode)
        self.assertIn(b"cannot bind", done.stderr)

    def test_bad_arguments_fail(self):
        for args in (["--tls-cert", "x.pem"], ["--fps", "0"], ["--auth", "ntlm"]):
            with self.subTest(args=args):
                done = subprocess.run([PYTHON, SERVER, *args], capture_output=True, timeout=20)
                self.assertEqual(2, done.returncode)


if __name__ == "__main__":
    unittest.main()
