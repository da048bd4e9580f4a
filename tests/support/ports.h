// Loopback TCP ports for fixtures: a free one to start a server on (or to find nothing listening
// on), and whether one accepts connections yet. Safe to call from any thread.
#pragma once

namespace kvtest {

// Returns a 127.0.0.1 TCP port the system handed out as free; nothing listens there once this
// returns, until someone binds it. 0 when no port could be had.
int FreePort();
// Returns whether a TCP connection to 127.0.0.1:`port` is accepted now.
bool Accepts(int port);

}  // namespace kvtest
