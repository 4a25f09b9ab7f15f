// The server's event codes above the framework's common ones (1 to 11 are
// taskhandler::EventCode). Each Part that posts one says what it carries.
#pragma once

namespace srvevt {

enum : int {
  kRtpBatch = 12,       // up to three RTP packets (tPacketBatch)
  kRtcpBatch = 13,      // RTCP packets for the viewers (tPacketBatch)
  kViewerRtcp = 14,     // a viewer's RTCP for its source (tPacketBatch)
  kRtpInfo = 15,        // a source's RTP numbers after a seek
  kControl = 16,
  kCtrlPos = 17,        // seek to a position in ms
  kCtrlPosNoInfo = 18,  // seek without play information
  kCtrlPosClock = 19,   // seek to a clock range text
  kCtrlScale = 20,      // scale x 100
  kPlay = 21,           // play, with the play generation
  kPause = 22,
  kIoCompletion = 23,
  kStatus = 24,         // status request and its answer
  kLinkCounter = 25,    // a relay session's outstanding sends, to its source
  kLinkBytes = 26,      // a relay session's sent bytes, to its source
  kSession = 27,
  kCreateRecList = 31,  // create a recording-list session
  kLinkRtspStatus = 32, // a relay session's RTSP status, to its source
  kRtpWakes = 33,       // wake-ups of several viewers on one RTSP thread (tRtpWakes)
};

}  // namespace srvevt
