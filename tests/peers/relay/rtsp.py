"""RTSP server text: a splitter that finds request and interleaved-frame
boundaries, a request parser and a response builder.  Pure functions."""

from urllib.parse import urlsplit, unquote

MAX_HEAD = 4096
MAX_BODY = 65536


class RtspError(ValueError):
    """Bytes that are neither an RTSP request nor an interleaved frame."""


class Request:
    __slots__ = ("method", "url", "version", "headers", "body")

    def __init__(self, method, url, version, headers, body=b""):
        self.method = method
        self.url = url
        self.version = version
        self.headers = headers     # lower-case name -> value (first one)
        self.body = body

    def header(self, name, default=""):
        return self.headers.get(name.lower(), default)


class Frame:
    """One interleaved frame: channel and payload."""
    __slots__ = ("channel", "payload")

    def __init__(self, channel, payload):
        self.channel = channel
        self.payload = payload


def parse_head(head):
    """Request line and headers of one request head (without CR LF CR LF)."""
    try:
        text = head.decode("utf-8")
    except UnicodeDecodeError as err:
        raise RtspError("request head is not text") from err
    lines = text.split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].upper().startswith("RTSP/"):
        raise RtspError("bad request line %r" % lines[0][:80])
    headers = {}
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if not sep or not name.strip():
            raise RtspError("bad header line %r" % line[:80])
        headers.setdefault(name.strip().lower(), value.strip())
    return Request(parts[0].upper(), parts[1], parts[2].upper(), headers)


def split(buffer):
    """Takes whole items off the front of buffer (a bytearray, consumed in
    place) and returns them: Request and Frame objects.  Raises RtspError on
    bytes that can never become a valid item."""
    items = []
    while buffer:
        if buffer[0] == 0x24:
            if len(buffer) < 4:
                break
            size = int.from_bytes(buffer[2:4], "big")
            if len(buffer) < 4 + size:
                break
            items.append(Frame(buffer[1], bytes(buffer[4:4 + size])))
            del buffer[:4 + size]
            continue
        end = buffer.find(b"\r\n\r\n", 0, MAX_HEAD + 4)
        if end < 0:
            if len(buffer) > MAX_HEAD:
                raise RtspError("request head longer than %d bytes" % MAX_HEAD)
            break
        request = parse_head(bytes(buffer[:end]))
        length_text = request.header("content-length", "0")
        if not length_text.isdigit() or int(length_text) > MAX_BODY:
            raise RtspError("bad Content-Length %r" % length_text[:20])
        length = int(length_text)
        if len(buffer) < end + 4 + length:
            break
        request.body = bytes(buffer[end + 4:end + 4 + length])
        items.append(request)
        del buffer[:end + 4 + length]
    return items


def response(status, reason, cseq, headers=(), body=b""):
    lines = ["RTSP/1.0 %d %s" % (status, reason)]
    if cseq is not None:
        lines.append("CSeq: %s" % cseq)
    lines += ["%s: %s" % (name, value) for name, value in headers]
    if body:
        lines.append("Content-Length: %d" % len(body))
    return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8") + body


def channel_of(url):
    """The channel named by a request URL: its first path segment."""
    path = unquote(urlsplit(url).path) if "://" in url else unquote(url)
    segments = [s for s in path.split("/") if s]
    return segments[0] if segments else ""


def transport_interleaved(transport):
    """The interleaved channel pair asked for, (0, 1) when not given, or
    None for a transport other than RTP over the RTSP connection."""
    first = transport.split(",")[0]
    fields = [f.strip() for f in first.split(";")]
    if not fields or fields[0].upper() != "RTP/AVP/TCP":
        return None
    for field in fields[1:]:
        name, _, value = field.partition("=")
        if name.lower() == "interleaved":
            low, _, high = value.partition("-")
            if not low.isdigit() or (high and not high.isdigit()):
                return None
            low = int(low)
            high = int(high) if high else low + 1
            if low > 255 or high > 255:
                return None
            return low, high
    return 0, 1


def live_sdp(channel, address="127.0.0.1"):
    """One PCMU audio track, live (NPT range 0 to 0)."""
    return ("v=0\r\n"
            "o=- 0 0 IN IP4 %s\r\n"
            "s=%s\r\n"
            "c=IN IP4 0.0.0.0\r\n"
            "t=0 0\r\n"
            "a=range:npt=0-0\r\n"
            "m=audio 0 RTP/AVP 0\r\n"
            "a=rtpmap:0 PCMU/8000/1\r\n"
            "a=control:trackID=1\r\n" % (address, channel or "-"))
