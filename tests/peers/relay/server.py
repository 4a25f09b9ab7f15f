"""The listening server: owns the floor state, the client sessions, the live
audio clock and the keep-alive clock.  Everything runs on one asyncio loop,
so the state machine needs no lock."""

import asyncio
import logging
import time

from .auth import ChannelPasswords
from .floor import Relay
from .rtsp_session import RtspSession

log = logging.getLogger("ptt_relay.server")

LIVE_PERIOD = 0.020
LIVE_SAMPLES = 160
PCMU_SILENCE = b"\xff" * LIVE_SAMPLES


def local_time_text():
    return time.strftime("%Y.%m.%d.%H.%M.%S")


class RelayServer:
    def __init__(self, channels=(), keep_alive_interval=0.0, live_audio=True,
                 user_list_type=225, passwords=None):
        self.relay = Relay(channels, time_text=local_time_text,
                           user_list_type=user_list_type)
        self.sessions_ = set()
        self.client_tasks_ = set()
        self.keep_alive_interval_ = keep_alive_interval
        self.live_audio_ = live_audio
        self.server_ = None
        self.tasks_ = []
        self.stopped_ = asyncio.Event()
        self.urls_ = []            # the last URLs clients described
        self.frames_sent = 0       # interleaved frames written to clients
        self.passwords = ChannelPasswords(passwords)
        self.password_checks_ = {}  # channel -> [accepted, refused]

    async def start(self, host, port, ssl_context=None):
        self.server_ = await asyncio.start_server(self._client, host, port,
                                                  ssl=ssl_context)
        loop = asyncio.get_running_loop()
        if self.live_audio_:
            self.tasks_.append(loop.create_task(self._live_audio()))
        if self.keep_alive_interval_ > 0:
            self.tasks_.append(loop.create_task(self._keep_alive()))
        return self.server_.sockets[0].getsockname()[1]

    async def _client(self, reader, writer):
        session = RtspSession(self, reader, writer)
        self.sessions_.add(session)
        task = asyncio.current_task()
        self.client_tasks_.add(task)
        log.info("%s connected", session.peer())
        try:
            await session.run()
        finally:
            self.client_tasks_.discard(task)

    # ------------------------------------------------ session callbacks

    def note_url(self, url):
        self.urls_ = (self.urls_ + [url])[-8:]

    def sent(self):
        """Interleaved frames written to clients so far, and the sessions
        playing now."""
        return self.frames_sent, sum(1 for s in self.sessions_ if s.playing)

    def note_password(self, channel, accepted):
        counts = self.password_checks_.setdefault(channel, [0, 0])
        counts[0 if accepted else 1] += 1

    def password_checks(self, channel):
        """(accepted, refused) password answers for the channel so far."""
        return tuple(self.password_checks_.get(channel, (0, 0)))

    @property
    def urls(self):
        return list(self.urls_)

    def attach(self, session, channel):
        return self.relay.attach(session, channel)

    def relay_message(self, session, payload):
        if log.isEnabledFor(logging.DEBUG):
            log.debug("%s: relay message of %d bytes, header %s",
                      session.peer(), len(payload), payload[:4].hex())
        self.deliver(self.relay.handle(session, payload))

    def session_closed(self, session):
        self.sessions_.discard(session)
        self.deliver(self.relay.disconnect(session))

    def deliver(self, outputs):
        for session, data in outputs:
            if log.isEnabledFor(logging.DEBUG):
                log.debug("%s: relay message out, header %s", session.peer(),
                          data[:4].hex())
            session.send_relay(data)

    # ----------------------------------------------------------- clocks

    async def _live_audio(self):
        # The live track carries silence so that the client's receive
        # time-out does not end a quiet channel.
        loop = asyncio.get_running_loop()
        due = loop.time()
        while True:
            for session in list(self.sessions_):
                if session.playing:
                    session.send_live_audio(PCMU_SILENCE, LIVE_SAMPLES)
            due += LIVE_PERIOD
            await asyncio.sleep(max(0.0, due - loop.time()))

    async def _keep_alive(self):
        while True:
            await asyncio.sleep(self.keep_alive_interval_)
            self.send_keep_alive()

    def send_keep_alive(self):
        outputs = self.relay.keep_alive_requests()
        self.deliver(outputs)
        return len(outputs)

    def drop(self, channel=None):
        """Closes the connections of a channel's clients (of every client
        without one) as a failing relay would; the listener stays open, so
        the clients can connect again.  Returns how many were closed."""
        dropped = [session for session in list(self.sessions_)
                   if channel is None or session.channel == channel]
        for session in dropped:
            session.close()
        return len(dropped)

    # ------------------------------------------------------------- stop

    async def stop(self):
        """Closes the listener and every connection; clients see the close."""
        if self.stopped_.is_set():
            return
        self.stopped_.set()
        if self.server_ is not None:
            self.server_.close()
        for task in self.tasks_:
            task.cancel()
        for session in list(self.sessions_):
            session.close()
        pending = list(self.client_tasks_) + self.tasks_
        if pending:
            await asyncio.wait(pending, timeout=2.0)
        if self.server_ is not None:
            await self.server_.wait_closed()

    async def wait_stopped(self):
        await self.stopped_.wait()
