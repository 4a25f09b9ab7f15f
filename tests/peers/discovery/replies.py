"""Reply bodies of the discovery web service: XML texts, the custom-sound
zip (a well-formed one and a hostile one) and the static-map picture."""

import dataclasses
import io
import math
import stat
import struct
import time
import zipfile
import zlib
from xml.sax.saxutils import escape, quoteattr

from .account import SERVICE_CODE

PROLOG = "<?xml version='1.0' encoding='UTF-8'?>\r\n"


def _header(api, is_error):
    return (f"<header><api>{escape(api)}</api><lang>ko</lang>"
            f"<isError>{'y' if is_error else 'n'}</isError>"
            "<authToken></authToken></header>")


def envelope(api, response_inner, is_error=False):
    return (PROLOG + "<message>" + _header(api, is_error)
            + "<response>" + response_inner + "</response></message>\r\n")


def error_reply(api, code, reason):
    return envelope(api, f"<code>{escape(code)}</code>"
                    f"<reason>{escape(reason)}</reason>", is_error=True)


def service_discovery(auth_type, host, port, with_url):
    url = f"https://{host}:{port}/api/api.svc" if with_url else ""
    service = (f"<Service authType={quoteattr(auth_type)}>"
               f"<ID>{SERVICE_CODE}</ID>"
               "<Notification>Demo PTT service</Notification>"
               "<NotificationLocal></NotificationLocal>"
               f"<IP>{escape(host)}</IP><Port>{port}</Port>"
               f"<URL>{escape(url)}</URL></Service>")
    return envelope("requestServiceDiscovery",
                    f"<code>200</code><Services>{service}</Services>")


def _channel(c, relay_url):
    attrs = "".join(f" {k}={quoteattr(v)}" for k, v in c.attrs.items())
    attrs += ' encrypted="false" timestamp="20261201000000"'
    out = [f"<Channel{attrs}>", f"<ID>{escape(c.id)}</ID>",
           f"<No>{escape(c.no)}</No>", f"<Name>{escape(c.name)}</Name>"]
    if c.name_local:
        out.append(f"<NameLocal lang={quoteattr(c.name_local[0])}>"
                   f"{escape(c.name_local[1])}</NameLocal>")
    out.append(f"<Description>{escape(c.description)}</Description>")
    out.append(f"<URL>{escape(relay_url(c))}</URL>")
    out.append("<Function>ptt</Function><AudioQuality>high</AudioQuality>")
    if c.options:
        out.append("<OptionList>")
        out.extend(f"<Option key={quoteattr(k)} value={quoteattr(v)}/>"
                   for k, v in c.options.items())
        out.append("</OptionList>")
    out.append("</Channel>")
    return "".join(out)


def _channels(account, first_leader):
    """The account's channels; with first_leader, the first one's leader
    value replaced (the account stays as it is)."""
    channels = list(account.channels)
    if first_leader is not None and channels:
        first = channels[0]
        channels[0] = dataclasses.replace(
            first, attrs=dict(first.attrs, leader=first_leader))
    return channels


def channel_config(account, cfg, envelope_shape, first_leader=None):
    """The QrxChannelConfig element.  The plain shape carries the role as
    attributes of RoleList, the envelope shape in a Role child."""
    base = f"https://{cfg.host}:{cfg.port}"
    role = ('<RoleList><Role name="dispatcher" typeCode="1"/></RoleList>'
            if envelope_shape else
            '<RoleList name="dispatcher" typeCode="1"></RoleList>')
    remaining = ("<RemainingDaysForPasswordUpdate>90"
                 "</RemainingDaysForPasswordUpdate>" if envelope_shape else "")
    versions = (
        f'<MinAppVersion upgrade={quoteattr(cfg.upgrade)}>'
        f"<Platform>windows</Platform><Version>{escape(cfg.min_version)}"
        f"</Version><UpgradeURL>{base}/download/corvala</UpgradeURL>"
        "</MinAppVersion>"
        '<MinAppVersion upgrade="must"><Platform>android</Platform>'
        "<Version>9.9.9</Version><UpgradeURL>https://127.0.0.1/android"
        "</UpgradeURL></MinAppVersion>")
    relay = (lambda c: f"{cfg.relay_scheme}://{cfg.relay_host}:"
             f"{cfg.relay_port}/{c.id}")
    channels = "".join(_channel(c, relay)
                       for c in _channels(account, first_leader))
    return (
        "<QrxChannelConfig>"
        f"<Auth><OTPURL>{base}/api/api.svc</OTPURL>"
        f"<Token>{escape(account.token)}</Token>"
        '<CRT aliasName="corvala-demo">demo-certificate</CRT>'
        f"{remaining}</Auth>"
        "<Profile><UserName>Demo Dispatcher</UserName><Info>Night shift</Info>"
        "<JobTitle>Dispatcher</JobTitle><GroupName>Demo</GroupName>"
        f"{role}</Profile>"
        '<Provision timestamp="20261201000000">'
        "<KeepAlive>30</KeepAlive><VAD>off</VAD>"
        "<Audio><Codecs><Codec>PCMU</Codec></Codecs></Audio>"
        "<GroupCall>on</GroupCall><DiscretListening>off</DiscretListening>"
        f"<UserSearchURL>{base}/users</UserSearchURL>"
        f"<UCServerURL>https://{cfg.host}:{cfg.port}/uc</UCServerURL>"
        f"<UCServerURL_web>{base}/uc/web</UCServerURL_web>"
        "<ServerVersion>1.5</ServerVersion>"
        f"<MinAppVersions>{versions}</MinAppVersions></Provision>"
        "<Company><PropertyList>"
        '<Property key="option.ptt.custom.sound.enable" value="true"/>'
        '<Property key="option.ptt.textChat.enable" value="true"/>'
        "</PropertyList></Company>"
        f'<Channels timestamp="20261201000000">{channels}</Channels>'
        "</QrxChannelConfig>")


def channels_envelope(account, cfg, first_leader=None):
    return envelope("requestChannels", "<code>200</code>"
                    + channel_config(account, cfg, True, first_leader))


def channels_plain(account, cfg, first_leader=None):
    return (PROLOG + channel_config(account, cfg, False, first_leader)
            + "\r\n")


def otp_reply(otp, otp2):
    return envelope("requestOTP", f"<code>200</code><OTP>{escape(otp)}</OTP>"
                    f"<OTP2>{escape(otp2)}</OTP2>")


def otp_url_reply(url):
    return envelope("requestOTPURL",
                    f"<code>200</code><OTPURL>{escape(url)}</OTPURL>")


def tone_wav(seconds=0.25, rate=8000, hz=880):
    """A short 16-bit mono PCM tone."""
    n = int(seconds * rate)
    pcm = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * i
                                                         / rate)))
                   for i in range(n))
    return (b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
            + b"data" + struct.pack("<I", len(pcm)) + pcm)


def sound_zip(names):
    out = io.BytesIO()
    wav = tone_wav()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in names:
            info = zipfile.ZipInfo(name, time.localtime()[:6])
            info.external_attr = (stat.S_IFREG | 0o644) << 16
            info.create_system = 3
            z.writestr(info, wav, zipfile.ZIP_DEFLATED)
    return out.getvalue()


HOSTILE_NAMES = ["../escaped.wav", "/abs/escaped.wav", "C:\\drive.wav",
                 "100/../../escaped2.wav", "..\\back.wav"]


def hostile_zip():
    """Entries that try to leave the target folder, and a symlink entry,
    around one harmless entry."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in HOSTILE_NAMES:
            z.writestr(name, b"hostile")
        link = zipfile.ZipInfo("100/link.wav")
        link.create_system = 3
        link.external_attr = (stat.S_IFLNK | 0o777) << 16
        z.writestr(link, "/etc/passwd")
        z.writestr("100/ptt-locked_7.wav", tone_wav(0.05))
    return out.getvalue()


def _png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def map_png(width=440, height=350):
    """A plain picture of the asked size: light land with a grid."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            grid = x % 40 == 0 or y % 40 == 0
            row += b"\xb0\xb0\xb0" if grid else b"\xe8\xe4\xd8"
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 6)
    return (b"\x89PNG\r\n\x1a\n"
            + _png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height,
                                              8, 2, 0, 0, 0))
            + _png_chunk(b"IDAT", raw) + _png_chunk(b"IEND", b""))
