#!/usr/bin/python3
"""Plays a URI with GStreamer's playbin at its defaults (fake sinks that keep
to the clock) for a number of seconds of media, and prints a line for each video frame shown,

  shown at=S media=M

S seconds from the start and the frame's timestamp M in seconds, then one
line

  frames=N width=W height=H codec=C eos=E ended=T

N decoded video frames, their picture size, the video codec tag, E 1
when the pipeline posted end-of-stream, and T the seconds from the start
to the end of the run (the end-of-stream, an error, the frames asked for
or the limit), after a line "warning: TEXT" for each warning the pipeline
posted (such as a fall-back to TCP). S and T count from the same start,
taken once GStreamer and its plug-ins are loaded: on a loaded machine
that start comes seconds after the launch. Exits 1 on an error or when
no frame came."""
import sys
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402


# The elements playbin picks for the streams the tests play (H.264 and AAC
# over RTSP or from a file). GStreamer loads a plug-in the first time one of
# its elements is made: the libav plug-in takes over half a second of CPU to
# load, which on a loaded machine used up the RTSP source's two seconds of
# latency while the stream was already flowing, so that the first seconds of
# frames reached the clock-bound sink late and were shown all at once.
# Loaded before the pipeline starts, they cost nothing while it plays.
PRELOAD = ("rtspsrc", "rtpjitterbuffer", "rtph264depay", "rtpmp4gdepay", "rtpmp4adepay", "h264parse",
           "aacparse", "avdec_h264", "avdec_aac", "qtdemux", "decodebin", "uridecodebin", "videoconvert",
           "audioconvert")


def preload():
    for name in PRELOAD:
        factory = Gst.ElementFactory.find(name)
        if factory is not None:
            factory.load()


def main():
    uri, seconds, limit = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    Gst.init(None)
    preload()
    playbin = Gst.ElementFactory.make("playbin", None)
    sink = Gst.ElementFactory.make("fakesink", None)
    sink.set_property("sync", True)
    sink.set_property("signal-handoffs", True)
    playbin.set_property("uri", uri)
    playbin.set_property("video-sink", sink)
    audio = Gst.ElementFactory.make("fakesink", None)
    audio.set_property("sync", True)
    playbin.set_property("audio-sink", audio)
    state = {"frames": 0, "first": None, "first_pts": None, "shown": [],
             "width": 0, "height": 0, "codec": "", "error": "", "eos": 0, "warnings": []}
    began = time.monotonic()
    loop = GLib.MainLoop()

    def on_frame(_sink, buffer, pad):
        now = time.monotonic()
        if state["first"] is None:
            state["first"], state["first_pts"] = now, buffer.pts
            caps = pad.get_current_caps()
            if caps:
                s = caps.get_structure(0)
                state["width"] = s.get_value("width")
                state["height"] = s.get_value("height")
        state["frames"] += 1
        if buffer.pts != Gst.CLOCK_TIME_NONE:
            state["shown"].append((now - began, buffer.pts / Gst.SECOND))
        if buffer.pts != Gst.CLOCK_TIME_NONE and state["first_pts"] != Gst.CLOCK_TIME_NONE:
            if (buffer.pts - state["first_pts"]) / Gst.SECOND >= seconds:
                GLib.idle_add(loop.quit)

    def on_message(_bus, message):
        if message.type == Gst.MessageType.ERROR:
            state["error"] = message.parse_error()[0].message
            loop.quit()
        elif message.type == Gst.MessageType.WARNING:
            state["warnings"].append(message.parse_warning()[0].message)
        elif message.type == Gst.MessageType.EOS:
            state["eos"] = 1
            loop.quit()
        elif message.type == Gst.MessageType.TAG:
            tags = message.parse_tag()
            ok, codec = tags.get_string(Gst.TAG_VIDEO_CODEC)
            if ok and not state["codec"]:
                state["codec"] = codec.replace(" ", "_")

    sink.connect("handoff", on_frame)
    bus = playbin.get_bus()
    bus.add_signal_watch()
    bus.connect("message", on_message)
    GLib.timeout_add(int(limit * 1000), loop.quit)
    playbin.set_state(Gst.State.PLAYING)
    loop.run()
    ended = time.monotonic() - began
    playbin.set_state(Gst.State.NULL)
    for text in state["warnings"]:
        print("warning: %s" % text)
    if state["first"] is None:
        print("frames=0 error=%s eos=%d ended=%.3f" % (state["error"].replace(" ", "_"), state["eos"], ended))
        return 1
    for at, media in state["shown"]:
        print("shown at=%.3f media=%.3f" % (at, media))
    print("frames=%d width=%d height=%d codec=%s eos=%d ended=%.3f" % (
        state["frames"], state["width"], state["height"], state["codec"] or "-", state["eos"], ended))
    return 0 if not state["error"] else 1


if __name__ == "__main__":
    sys.exit(main())
