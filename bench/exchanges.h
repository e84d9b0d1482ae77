// The request exchanges that the benchmark and its client processes
// (bench-peer) time: one as Tavish sends a command through the hosted
// exec, one with the same bytes over a stream socket.
#pragma once
#include <proto/exec.h>

namespace bench {

// As Tavish sends one command: a zeroed 48-byte request and its 128-byte
// text buffer from a pool, put on the port `portName` found under Forbid,
// the reply waited for on the private port, the record given back. True
// when the request came back replied.
bool ExecRoundTrip(APTR pool, MsgPort* replyPort, const char* portName, LONG commandCode);

// The same 176 bytes over a stream socket: the request with its zeroed
// text buffer out, the answered request back. True when the answer is the
// echo peers' own.
bool SocketRoundTrip(int fd);

}  // namespace bench
