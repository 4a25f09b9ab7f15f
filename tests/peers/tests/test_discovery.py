"""The discovery stand-in over real HTTPS sockets, with a minimal client of
its own (http.client and ElementTree, nothing of the stand-in's code): the
web API, both channel configuration shapes, one-time passwords, the sound
zip, the static map, the failures and stopping."""

import hashlib
import http.client
import io
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(os.path.dirname(HERE), "discovery.py")
RELAY_PORT = 45454
MAP_KEY = "Tq4mWx8Rb2Lk7Vn3Hd9Ps6Gf1Zc5Ye0Ju_Oa-Ni"


def envelope(api, request):
    return ("<?xml version='1.0' encoding='UTF-8'?>\r\n<message>\r\n"
            f"<header>\r\n<api>{api}</api>\r\n<lang>ko</lang>\r\n"
            "<isError></isError>\r\n<authToken></authToken>\r\n</header>\r\n"
            f"<request>\r\n{request}</request>\r\n</message>\r\n\n")


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class StandIn:
    def __init__(self, *args):
        self.ca_dir = tempfile.mkdtemp(prefix="discovery-test-")
        self.proc = subprocess.Popen(
            [sys.executable, STAND_IN, "--port", "0", "--print-port",
             "--ca-dir", self.ca_dir, "--relay-port", str(RELAY_PORT),
             *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.proc.stdout.readline())
        self.ca = os.path.join(self.ca_dir, "ca.pem")

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdin.close()
        self.proc.stdout.close()

    def connect(self, trust=True, timeout=5, host="127.0.0.1"):
        context = ssl.create_default_context(cafile=self.ca if trust else None)
        return http.client.HTTPSConnection(host, self.port,
                                           timeout=timeout, context=context)

    def request(self, method, path, body=None, timeout=5, host="127.0.0.1"):
        conn = self.connect(timeout=timeout, host=host)
        try:
            headers = {"Content-type": "application/x-www-form-urlencoded"}
            conn.request(method, path, body=body, headers=headers)
            reply = conn.getresponse()
            return reply.status, dict(reply.getheaders()), reply.read()
        finally:
            conn.close()

    def api(self, api, request, path="/api/api.svc", **kw):
        body = "Message=" + urllib.parse.quote(envelope(api, request))
        return self.request("POST", path, body.encode(), **kw)


def xml(data):
    return ET.fromstring(data.decode("utf-8"))


class WebApiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = StandIn("--duration", "60")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def channels(self, password="demo1234", element="ServiceCode"):
        return self.s.api("requestChannels",
                          f"<ID>demo</ID>\r\n<UseNo>Y</UseNo>\r\n"
                          f"<hashedPassword>{md5(password)}</hashedPassword>"
                          f"\r\n<{element}>10000021</{element}>\r\n")

    def test_untrusted_certificate_is_refused(self):
        conn = self.s.connect(trust=False)
        with self.assertRaises(ssl.SSLCertVerificationError):
            conn.request("GET", "/10000021/pttChannels.xml")
        conn.close()

    def test_service_discovery_names_this_server(self):
        status, _, body = self.s.api(
            "requestServiceDiscovery",
            "<ServiceDiscovery>\r\n<ServiceCode>10000021</ServiceCode>\r\n"
            "<RequesterID></RequesterID>\r\n<Location></Location>\r\n"
            "</ServiceDiscovery>\r\n")
        self.assertEqual(status, 200)
        self.assertTrue(body.startswith(b"<?xml"))
        service = xml(body).find("response/Services/Service")
        self.assertEqual(service.get("authType"), "9")
        self.assertEqual(service.findtext("IP"), "127.0.0.1")
        self.assertEqual(service.findtext("Port"), str(self.s.port))
        self.assertEqual(service.findtext("URL"),
                         f"https://127.0.0.1:{self.s.port}/api/api.svc")

    def test_channels_envelope_has_every_kind_of_channel(self):
        for element in ("ServiceCode", "serviceCode"):
            status, _, body = self.channels(element=element)
            self.assertEqual(status, 200)
            root = xml(body)
            self.assertEqual(root.findtext("header/isError"), "n")
            config = root.find("response/QrxChannelConfig")
            channels = config.findall("Channels/Channel")
            by_id = {c.findtext("ID"): c for c in channels}
            self.assertEqual(channels[0].get("leader"), "yes")
            # The first "leader" of the text is the leader channel's.
            text = body.decode()
            self.assertEqual(text[text.find("leader") + 8:][:3], "yes")
            self.assertEqual(by_id["200"].get("private"), "true")
            self.assertEqual(by_id["300"].get("authType"), "1")
            self.assertEqual(by_id["400"].get("recordable"), "false")
            for c in channels:
                self.assertEqual(c.findtext("URL"), "rtsp://127.0.0.1:%d/%s"
                                 % (RELAY_PORT, c.findtext("ID")))
            version = config.find("Provision/MinAppVersions/MinAppVersion")
            self.assertEqual(version.findtext("Platform"), "windows")
            self.assertEqual(version.findtext("Version"), "1.0.0.0")
            self.assertEqual(config.find("Profile/RoleList/Role")
                             .get("name"), "dispatcher")

    def test_raw_message_field_is_read_too(self):
        body = "Message=" + envelope(
            "requestChannels", "<ID>demo</ID>\r\n<UseNo>Y</UseNo>\r\n"
            f"<hashedPassword>{md5('demo1234')}</hashedPassword>\r\n"
            "<ServiceCode>10000021</ServiceCode>\r\n")
        status, _, reply = self.s.request("POST", "/api/api.svc",
                                          body.encode())
        self.assertEqual(status, 200)
        self.assertEqual(xml(reply).findtext("header/isError"), "n")

    def test_wrong_password_is_an_error_reply(self):
        status, _, body = self.channels(password="wrong")
        self.assertEqual(status, 200)
        root = xml(body)
        self.assertEqual(root.findtext("header/isError"), "y")
        self.assertEqual(root.findtext("response/code"), "401")

    def test_channel_file_is_the_plain_shape(self):
        status, _, body = self.s.request("GET", "/10000021/pttChannels.xml")
        self.assertEqual(status, 200)
        root = xml(body)
        self.assertEqual(root.tag, "QrxChannelConfig")
        self.assertEqual(root.find("Profile/RoleList").get("typeCode"), "1")
        self.assertEqual(len(root.findall("Channels/Channel")), 5)

    def test_other_account_and_extra_channels(self):
        other = StandIn("--duration", "30", "--other-account",
                        "field:field5678", "--extra-channels", "27")
        self.addCleanup(other.close)
        cases = [("demo", "demo1234", "n"), ("field", "field5678", "n"),
                 ("field", "demo1234", "y"), ("nobody", "field5678", "y")]
        for user, password, error in cases:
            with self.subTest(user=user, password=password):
                _, _, body = other.api(
                    "requestChannels",
                    f"<ID>{user}</ID>\r\n<hashedPassword>{md5(password)}"
                    "</hashedPassword>\r\n<ServiceCode>10000021</ServiceCode>"
                    "\r\n")
                root = xml(body)
                self.assertEqual(root.findtext("header/isError"), error)
                if error == "n":
                    ids = [c.findtext("ID") for c in root.findall(
                        "response/QrxChannelConfig/Channels/Channel")]
                    self.assertEqual(len(ids), 32)
                    self.assertEqual(ids[:6], ["100", "200", "300", "400",
                                               "500", "1001"])
                    self.assertEqual(len(set(ids)), 32)

    def test_served_counts_each_configuration_answered_to_a_login(self):
        # A watch tells a log-in by this count rising: refusals and
        # failures answered instead of the configuration do not count, nor
        # does the channel file; each login ID has its own count, and
        # "clear" keeps it.
        other = StandIn("--duration", "30", "--other-account",
                        "field:field5678", "--extra-channels", "1")
        self.addCleanup(other.close)

        def ask(user, password):
            return other.api(
                "requestChannels", f"<ID>{user}</ID>\r\n<hashedPassword>"
                f"{md5(password)}</hashedPassword>\r\n<ServiceCode>10000021"
                "</ServiceCode>\r\n")
        all_ids = "100 200 300 400 500 1001"
        self.assertEqual(other.control("served demo"), "served 0")
        ask("demo", "wrong")
        other.request("GET", "/10000021/pttChannels.xml")
        self.assertEqual(other.control("fail requestChannels noleader"),
                         "ok fail requestChannels noleader")
        ask("demo", "demo1234")
        self.assertEqual(other.control("served demo"), "served 0")
        self.assertEqual(other.control("clear"), "ok clear")
        ask("demo", "demo1234")
        ask("field", "field5678")
        self.assertEqual(other.control("clear"), "ok clear")
        self.assertEqual(other.control("served demo"), "served 1 " + all_ids)
        # Through the redirect target too, as a client following a 302 gets
        # its configuration there.
        self.assertEqual(other.control("fail requestChannels 302"),
                         "ok fail requestChannels 302")
        status, headers, _ = ask("demo", "demo1234")
        self.assertEqual(status, 302)
        self.assertEqual(other.control("served demo"), "served 1 " + all_ids)
        other.api("requestChannels", "<ID>demo</ID>\r\n<hashedPassword>"
                  f"{md5('demo1234')}</hashedPassword>\r\n<ServiceCode>"
                  "10000021</ServiceCode>\r\n",
                  path=urllib.parse.urlsplit(headers["Location"]).path)
        self.assertEqual(other.control("served demo"), "served 2 " + all_ids)
        self.assertEqual(other.control("served field"),
                         "served 1 " + all_ids)
        self.assertEqual(other.control("served nobody"), "served 0")
        self.assertTrue(other.control("served").startswith("error"))

    def test_one_time_passwords(self):
        request = ("<ID>demo</ID>\r\n<hashedPassword>%s</hashedPassword>\r\n"
                   "<channel>%s</channel>\r\n")
        _, _, body = self.s.api("requestOTP", request % (md5("demo1234"),
                                                         "300"))
        root = xml(body)
        otp, otp2 = (root.findtext("response/OTP"),
                     root.findtext("response/OTP2"))
        self.assertRegex(otp, r"^\d{6}$")
        self.assertRegex(otp2, r"^\d{6}$")
        issued = self.s.control("otps 300").split()
        self.assertEqual(issued[0], "otps")
        self.assertIn(otp, issued)
        self.assertIn(otp2, issued)
        # A channel without one-time passwords is refused with a reason.
        _, _, body = self.s.api("requestOTP", request % (md5("demo1234"),
                                                         "100"))
        root = xml(body)
        self.assertEqual(root.findtext("header/isError"), "y")
        self.assertTrue(root.findtext("response/reason"))
        # Without the account's token there is no one-time URL.
        _, _, body = self.s.api(
            "requestOTPURL", "<ID>demo</ID>\r\n<hashedPassword>%s"
            "</hashedPassword>\r\n<pttChannel>300</pttChannel>\r\n"
            "<token>guess</token>" % md5("demo1234"))
        self.assertEqual(xml(body).findtext("header/isError"), "y")

    def test_sound_zip_holds_the_asked_files(self):
        files = ('<file fileType="FT_CustomPttNotiSound-Locked" fileId="7"/>'
                 '\r\n<file fileType="FT_CustomPttNotiSound-Unlocked" '
                 'fileId="8"/>\r\n<file fileType="other" fileId="7"/>\r\n')
        status, headers, body = self.s.api(
            "requestFile", f"<fileList>\r\n{files}</fileList>\r\n")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/zip")
        with zipfile.ZipFile(io.BytesIO(body)) as z:
            self.assertEqual(sorted(z.namelist()),
                             ["100/ptt-locked_7.wav", "100/ptt-unlocked_8.wav",
                              "500/ptt-locked_7.wav"])
            self.assertTrue(z.read("100/ptt-locked_7.wav").startswith(b"RIFF"))

    def test_sound_zip_names_each_file_once(self):
        # The program asks for a file id once per channel that lacks it:
        # channels 100 and 500 both name locked sound 7, so it comes twice.
        locked = '<file fileType="FT_CustomPttNotiSound-Locked" fileId="7"/>\r\n'
        other = ('<file fileType="FT_CustomPttNotiSound-LockedByOther" '
                 'fileId="9"/>\r\n')
        for files in (locked * 2, locked + other + locked + other, locked * 3):
            with self.subTest(files=files):
                _, _, body = self.s.api(
                    "requestFile", f"<fileList>\r\n{files}</fileList>\r\n")
                with zipfile.ZipFile(io.BytesIO(body)) as z:
                    names = z.namelist()
                self.assertEqual(len(names), len(set(names)), names)
                self.assertIn("100/ptt-locked_7.wav", names)
                self.assertIn("500/ptt-locked_7.wav", names)

    def test_static_map_needs_the_key(self):
        path = ("/maps/api/staticmap?center=37.5,127.0&zoom=16&size=440x350"
                "&markers=color:blue|label:S|37.5,127.0&format=png&key=")
        status, headers, body = self.s.request("GET", path + MAP_KEY)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "image/png")
        self.assertTrue(body.startswith(b"\x89PNG\r\n\x1a\n"))
        status, _, _ = self.s.request("GET", path + "wrong")
        self.assertEqual(status, 403)


class FailureTest(unittest.TestCase):
    """Each failure mode switched on requestChannels by a control line."""

    @classmethod
    def setUpClass(cls):
        cls.s = StandIn("--duration", "60", "--slow-seconds", "1")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def setUp(self):
        self.assertEqual(self.s.control("clear"), "ok clear")

    def channels(self, password="demo1234", credentials=True, **kw):
        login = ("<ID>demo</ID>\r\n<hashedPassword>%s</hashedPassword>\r\n"
                 % md5(password) if credentials else "")
        return self.s.api("requestChannels", login
                          + "<ServiceCode>10000021</ServiceCode>\r\n", **kw)

    def discovered_auth_type(self):
        _, _, body = self.s.api(
            "requestServiceDiscovery", "<ServiceDiscovery><ServiceCode>"
            "10000021</ServiceCode></ServiceDiscovery>")
        return xml(body).find("response/Services/Service").get("authType")

    def switch(self, mode):
        self.assertEqual(self.s.control(f"fail requestChannels {mode}"),
                         f"ok fail requestChannels {mode}")

    def test_answers(self):
        cases = [  # mode, status, check of headers and body
            ("401", 401, lambda h, b: "WWW-Authenticate" in h),
            ("nonxml", 200, lambda h, b: b and not b.startswith(b"<")),
            ("empty", 200, lambda h, b: b == b""),
            ("nodecl", 200, lambda h, b: b.startswith(b"<message>")
             and xml(b).find("response") is not None),
            ("error", 200,
             lambda h, b: xml(b).findtext("header/isError") == "y"),
        ]
        for mode, status, check in cases:
            with self.subTest(mode=mode):
                self.switch(mode)
                got, headers, body = self.channels()
                self.assertEqual(got, status)
                self.assertTrue(check(headers, body))

    def test_redirects_and_their_target(self):
        base = "https://%s:" + str(self.s.port) + "/api/redirected.svc"
        cases = [  # mode, Location (None: no such line), status at the target
            ("302", base % "127.0.0.1", 200),
            ("302-elsewhere", base % "localhost", 200),
            ("302-loop", base % "127.0.0.1", 302),
            ("302-nolocation", None, None),
        ]
        for mode, location, at_target in cases:
            with self.subTest(mode=mode):
                self.switch(mode)
                status, headers, _ = self.channels()
                self.assertEqual(status, 302)
                self.assertEqual(headers.get("Location"), location)
                if location is None:
                    continue
                # Followed with the failure still on.
                target = urllib.parse.urlsplit(location)
                status, headers, body = self.channels(host=target.hostname,
                                                      path=target.path)
                self.assertEqual(status, at_target)
                if at_target == 200:
                    self.assertEqual(xml(body).findtext("header/isError"), "n")
                else:
                    self.assertEqual(headers.get("Location"), location)

    def test_redirect_target_tells_whether_credentials_reached_it(self):
        self.switch("302-elsewhere")
        self.assertEqual(self.s.control("redirected"), "redirected 0")
        _, headers, _ = self.channels()
        path = urllib.parse.urlsplit(headers["Location"]).path
        # Without ID and hash the target refuses, as the real service does.
        _, _, body = self.channels(credentials=False, host="localhost",
                                   path=path)
        self.assertEqual(xml(body).findtext("response/code"), "401")
        self.assertEqual(self.s.control("redirected"), "redirected 1 "
                         "localhost requestChannels ID=no hashedPassword=no")
        self.channels(password="wrong", path=path)
        self.assertEqual(self.s.control("redirected"), "redirected 2 "
                         "127.0.0.1 requestChannels ID=yes hashedPassword=yes")
        self.assertEqual(self.s.control("clear"), "ok clear")
        self.assertEqual(self.s.control("redirected"), "redirected 0")

    def test_no_leader_in_both_shapes(self):
        def first_leader(body):
            text = body.decode()
            channels = ET.fromstring(text).iter("Channel")
            return (next(channels).get("leader"),
                    text[text.find("leader") + 8:].partition('"')[0])

        for api, fetch in (
                ("requestChannels", lambda: self.channels()),
                ("channelFile",
                 lambda: self.s.request("GET", "/10000021/pttChannels.xml"))):
            with self.subTest(api=api):
                self.assertEqual(self.s.control(f"fail {api} noleader"),
                                 f"ok fail {api} noleader")
                status, _, body = fetch()
                self.assertEqual(status, 200)
                self.assertEqual(first_leader(body), ("no", "no"))
                self.assertEqual(len(list(ET.fromstring(body.decode())
                                          .iter("Channel"))), 5)
                # The account itself keeps its leader.
                self.s.control("clear")
                self.assertEqual(first_leader(fetch()[2]), ("yes", "yes"))

    def test_auth_type_switched_at_run_time(self):
        self.addCleanup(self.s.control, "auth-type 9")
        cases = [  # line, answer, authType named, wrong password accepted
            ("auth-type 1", "ok auth-type 1", "1", True),
            ("auth-type", "ok auth-type", "", True),
            ("auth-type 9x", "ok auth-type 9x", "9x", False),
            ("auth-type 9", "ok auth-type 9", "9", False),
        ]
        for line, answer, named, accepted in cases:
            with self.subTest(line=line):
                self.assertEqual(self.s.control(line), answer)
                self.assertEqual(self.discovered_auth_type(), named)
                _, _, body = self.channels(password="wrong")
                self.assertEqual(xml(body).findtext("header/isError"),
                                 "n" if accepted else "y")

    def test_reset_and_slow(self):
        self.switch("reset")
        with self.assertRaises((ConnectionResetError,
                                http.client.RemoteDisconnected)):
            self.channels()
        self.switch("slow")
        with self.assertRaises(socket.timeout):
            self.channels(timeout=0.3)
        status, _, _ = self.channels(timeout=10)
        self.assertEqual(status, 200)

    def test_hostile_zip(self):
        self.assertEqual(self.s.control("fail requestFile hostile-zip"),
                         "ok fail requestFile hostile-zip")
        _, _, body = self.s.api("requestFile", "<fileList>\r\n</fileList>\r\n")
        with zipfile.ZipFile(io.BytesIO(body)) as z:
            names = z.namelist()
            link = z.getinfo("100/link.wav")
        self.assertIn("../escaped.wav", names)
        self.assertIn("/abs/escaped.wav", names)
        self.assertEqual((link.external_attr >> 16) & 0o170000, 0o120000)

    def test_bad_switches_are_refused(self):
        for line in ("fail nosuchapi 302", "fail requestOTP sometimes",
                     "auth-type 9 1", "redirected now"):
            with self.subTest(line=line):
                self.assertTrue(self.s.control(line).startswith("error"))
        self.assertEqual(self.discovered_auth_type(), "9")


class StopTest(unittest.TestCase):
    def test_options_duration_and_stop(self):
        s = StandIn("--duration", "0.5")
        try:
            self.assertEqual(s.proc.wait(10), 0)
        finally:
            s.close()
        s = StandIn("--duration", "30", "--token", "tok", "--first-leader",
                    "no", "--auth-type", "")
        try:
            _, _, body = s.request("GET", "/10000021/pttChannels.xml")
            text = body.decode()
            self.assertEqual(text[text.find("leader") + 8:][:3], "no\"")
            _, _, body = s.api(
                "requestOTPURL", "<ID>demo</ID>\r\n<hashedPassword>"
                "</hashedPassword>\r\n<pttChannel>300</pttChannel>\r\n"
                "<token>tok</token>")
            url = xml(body).findtext("response/OTPURL")
            self.assertRegex(url, r"^rtsp://127\.0\.0\.1:%d/300\?OTP=\d{6}$"
                             % RELAY_PORT)
            self.assertEqual(s.control("stop"), "ok stop")
            self.assertEqual(s.proc.wait(10), 0)
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
