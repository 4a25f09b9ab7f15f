"""The PTT relay server stand-in: codec, floor state, RTSP sessions, talker."""
