#!/usr/bin/python3
"""Decodes a URI with GStreamer (rtspsrc or a file through uridecodebin, into
decodebin) and prints a line for each decoded picture and sound buffer,

  KIND PHASE RUNNING STREAM DURATION SUM

KIND "v" or "a"; PHASE 0, or 1 for what came after the seek the options
ask for; RUNNING the buffer's running time and STREAM its stream time (the
time the source gives it: a file's presentation time), DURATION its
duration, all in nanoseconds (-1 when unknown); SUM the Adler-32 of its
bytes (I420 pictures, mono 32-bit float sound), then a line

  end eos=E error=TEXT

Options: --protocols tcp|udp (RTSP lower transport), --seek S --after A
(once both kinds have A seconds of running time, a flushing seek to S
seconds), --until U (stop once both kinds reach U seconds of stream time
after the seek, or from the start without one), --limit L (seconds of wall
time at most). A file decodes as fast as it can; an RTSP stream plays with
its sinks on the pipeline clock, as a player's do."""
import argparse
import sys
import threading
import zlib

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402

# Loaded before the pipeline starts: a plug-in loaded while the stream
# flows costs the jitter buffer its latency on a busy machine.
PRELOAD = ("rtspsrc", "rtpjitterbuffer", "rtph264depay", "rtpmp4adepay", "rtpmp4gdepay", "h264parse",
           "aacparse", "avdec_h264", "avdec_aac", "qtdemux", "decodebin", "uridecodebin", "videoconvert",
           "audioconvert", "appsink")

BRANCH = {
    "video": "videoconvert ! video/x-raw,format=I420 ! appsink name=sink",
    "audio": "audioconvert ! audio/x-raw,format=F32LE,channels=1,layout=interleaved ! appsink name=sink",
}


def read_sample(sample):
    """A sample's segment (start, time, base), its buffer's running time,
    stream time and duration (-1 when unknown) and the Adler-32 of its
    bytes; None when they cannot be read."""
    buf = sample.get_buffer()
    segment = sample.get_segment()
    ok, info = buf.map(Gst.MapFlags.READ)
    if not ok:
        return None
    total = zlib.adler32(bytes(info.data))
    buf.unmap(info)
    pts = buf.pts
    running = segment.to_running_time(Gst.Format.TIME, pts) if pts != Gst.CLOCK_TIME_NONE else -1
    stream = segment.to_stream_time(Gst.Format.TIME, pts) if pts != Gst.CLOCK_TIME_NONE else -1
    duration = buf.duration if buf.duration != Gst.CLOCK_TIME_NONE else -1
    return (segment.start, segment.time, segment.base), running, stream, duration, total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("uri")
    parser.add_argument("--protocols", default="")
    parser.add_argument("--seek", type=float, default=-1)
    parser.add_argument("--after", type=float, default=1.0)
    parser.add_argument("--until", type=float, default=1e9)
    parser.add_argument("--limit", type=float, default=60)
    args = parser.parse_args()
    Gst.init(None)
    for name in PRELOAD:
        factory = Gst.ElementFactory.find(name)
        if factory is not None:
            factory.load()
    rtsp = args.uri.startswith("rtsp")
    pipeline = Gst.Pipeline.new(None)
    if rtsp:
        source = Gst.ElementFactory.make("rtspsrc", None)
        source.set_property("location", args.uri)
        if args.protocols:
            source.set_property("protocols", args.protocols)
        pipeline.add(source)
    else:
        source = Gst.ElementFactory.make("uridecodebin", None)
        source.set_property("uri", args.uri)
        pipeline.add(source)
    # PyGObject makes a type's wrappers when it is first used; two
    # streaming threads doing so at once fail ("Must be Gst.Buffer, not
    # Buffer") on a busy machine. The main thread reads a sample first, and
    # the sinks' callbacks take turns.
    segment = Gst.Segment()
    segment.init(Gst.Format.TIME)
    buf = Gst.Buffer.new_wrapped(b"\0")
    buf.pts = 0
    read_sample(Gst.Sample.new(buf, None, segment, None))
    turn = threading.Lock()
    loop = GLib.MainLoop()
    lines = []
    state = {"seeking": False, "eos": 0, "error": "", "reached": {}, "segments": {}, "kinds": 0}

    def stop():
        loop.quit()
        return False

    def on_sample(sink, kind):
        with turn:
            return take_sample(sink, kind)

    def take_sample(sink, kind):
        sample = sink.emit("pull-sample")
        if sample is None:
            return Gst.FlowReturn.EOS
        read = read_sample(sample)
        if read is None:
            return Gst.FlowReturn.OK
        place, running, stream, duration, total = read
        # What follows the seek is in the new segment it brought.
        first = state["segments"].setdefault(kind, place)
        phase = 1 if state["seeking"] and place != first else 0
        lines.append("%s %d %d %d %d %d" % (kind[0], phase, running, stream, duration, total))
        if args.seek >= 0 and phase == 0 and running >= args.after * Gst.SECOND:
            state["reached"][kind] = True
            if len(state["reached"]) == state["kinds"] and not state["seeking"]:
                state["seeking"] = True
                GLib.idle_add(seek)
        if (args.seek < 0 or phase == 1) and stream >= args.until * Gst.SECOND:
            state["reached"]["end " + kind] = True
            if sum(1 for k in state["reached"] if k.startswith("end ")) == state["kinds"]:
                GLib.idle_add(stop)
        return Gst.FlowReturn.OK

    def seek():
        pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.KEY_UNIT,
                             int(args.seek * Gst.SECOND))
        return False

    def on_pad(_element, pad):
        caps = pad.get_current_caps() or pad.query_caps(None)
        name = caps.get_structure(0).get_name() if caps and caps.get_size() > 0 else ""
        kind = "video" if name.startswith("video/") else "audio" if name.startswith("audio/") else ""
        if not kind:
            return
        branch = Gst.parse_bin_from_description(BRANCH[kind], True)
        sink = branch.get_by_name("sink")
        sink.set_property("sync", rtsp)
        sink.set_property("emit-signals", True)
        sink.set_property("max-buffers", 0)
        sink.connect("new-sample", on_sample, kind)
        state["kinds"] += 1
        pipeline.add(branch)
        branch.sync_state_with_parent()
        pad.link(branch.get_static_pad("sink"))

    def on_stream(_element, pad):
        # One decoder for each of the RTSP source's streams.
        decode = Gst.ElementFactory.make("decodebin", None)
        decode.connect("pad-added", on_pad)
        pipeline.add(decode)
        decode.sync_state_with_parent()
        pad.link(decode.get_static_pad("sink"))

    source.connect("pad-added", on_stream if rtsp else on_pad)

    def on_message(_bus, message):
        if message.type == Gst.MessageType.EOS:
            state["eos"] = 1
            loop.quit()
        elif message.type == Gst.MessageType.ERROR:
            state["error"] = message.parse_error()[0].message
            loop.quit()

    bus = pipeline.get_bus()
    bus.add_signal_watch()
    bus.connect("message", on_message)
    GLib.timeout_add(int(args.limit * 1000), stop)
    pipeline.set_state(Gst.State.PLAYING)
    loop.run()
    pipeline.set_state(Gst.State.NULL)
    print("\n".join(lines))
    print("end eos=%d error=%s" % (state["eos"], state["error"].replace("\n", " ")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
