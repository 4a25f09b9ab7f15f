// A connected TCP socket handed over by another module in a protocol-
// information block. On this platform the block carries the descriptor
// itself (in dwProviderReserved): the caller's own duplicate, which the
// taker owns from then on. Nothing in the block is trusted: the descriptor
// must be an open stream socket of the block's address family with a peer.
#pragma once

#include "platform/core/cstring.h"
#include "platform/net/winsock.h"

namespace rtsp_client {

struct tHandedOverSocket {
  SOCKET socket = INVALID_SOCKET;
  CString peer_address;  // numeric, IPv6 in brackets
  int peer_port = 0;
};

// Fills the block for a socket that the caller duplicated for the taker.
void DescribeHandedOverSocket(SOCKET duplicate, WSAPROTOCOL_INFOA* info);

// True and `out` filled when the block names a connected stream socket;
// the socket then belongs to the caller of this function.
bool TakeHandedOverSocket(const WSAPROTOCOL_INFOA* info, tHandedOverSocket* out);

}  // namespace rtsp_client
