// TCP streams on the loopback address, by descriptor. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// A listening socket on 127.0.0.1:port (0 picks a free port); kNoSocket when no socket could be made, kNotBound when
/// the address could not be bound, or kNotListening when listening failed, with the system's error number in `error`.
inline constexpr int kNotListening = -1, kNoSocket = -2, kNotBound = -3;
int ListenOnLoopback(int port, int backlog, int* error = nullptr);
/// The port that a socket is bound to, or 0.
int SocketPort(int socket);
/// Waits for one connection; -1 when the listening socket fails or was shut down.
int AcceptConnection(int listener);
/// -1 when nothing listens there.
int ConnectToLoopback(int port);
/// ConnectToLoopback giving up after `timeoutMs`; -1 with the system's error number in `error` (ETIMEDOUT for the
/// time limit). `noSocket` tells a failure to make the socket at all from a connection that failed.
int ConnectToLoopbackWithin(int port, int timeoutMs, int* error = nullptr, bool* noSocket = nullptr);
/// Waits until the socket can be read (or written), at most `timeoutMs`: 1 ready, 0 not yet, -1 on failure.
int WaitForSocket(int socket, bool forWriting, int timeoutMs);
/// Sends what the socket takes now without waiting: the bytes sent, 0 when it takes none, -1 on failure.
long SendWithoutWaiting(int socket, std::string_view bytes);
/// Up to `size` bytes; 0 when the peer has closed, -1 on failure.
long ReceiveBytes(int socket, char* buffer, size_t size);
/// Looks without waiting or taking: the bytes waiting, 0 when the peer has closed, -1 when nothing is waiting, -2 on
/// failure.
long PeekBytes(int socket, char* buffer, size_t size);
/// Sends all of `bytes`, or stops silently at the first failure. False then.
bool SendAll(int socket, std::string_view bytes);
/// Sends small messages at once instead of gathering them (Nagle's algorithm off).
void SetNoDelay(int socket);
/// The address that a connected socket's peer uses, as text ("127.0.0.1"); empty when it can't be had.
std::string PeerAddress(int socket);
/// Wakes whoever waits on the socket, in either direction.
void ShutDownSocket(int socket);
void CloseSocket(int socket);

/// Creates or truncates a file that only its owner may read or write, and locks it exclusively without waiting. The
/// descriptor, or -1 when it can't be opened or is locked by another.
int CreateLockedPrivateFile(const char* path);
/// Writes all of `bytes`; false when fewer went out.
bool WriteAllToFile(int descriptor, std::string_view bytes);
void UnlockAndCloseFile(int descriptor);
/// The permission bits of a file, or -1.
int FilePermissions(const char* path);
