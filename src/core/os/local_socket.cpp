#include "core/os/local_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Port and address are stored in network byte order, high byte first: port 8080 (0x1F90) lies in
// memory as 1F 90.
sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

int ListenOnLoopback(int port, int backlog, int* error) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    if (error) *error = errno;
    return kNoSocket;
  }
  // Lets the port be bound again while old connections from an earlier run linger in TIME_WAIT;
  // without it a quick restart could fail with EADDRINUSE.
  const int reuse = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  const sockaddr_in address = LoopbackAddress(port);
  const bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // When bind fails, listen is not called, so errno still belongs to the step that failed. It is
  // copied before close, which may overwrite it.
  if (!bound || listen(listener, backlog) != 0) {
    if (error) *error = errno;
    close(listener);
    return bound ? kNotListening : kNotBound;
  }
  return listener;
}

int SocketPort(int socket) {
  sockaddr_in address{};
  // In and out: getsockname reads the room available here and writes back the length it used.
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int AcceptConnection(int listener) {
  for (;;) {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // A signal that interrupts the wait is no failure, so only EINTR goes round again; other
    // errors reach the caller as -1 with errno intact.
    if (connection >= 0 || errno != EINTR) return connection;
  }
}

int ConnectToLoopback(int port) {
  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return -1;
  const sockaddr_in address = LoopbackAddress(port);
  if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(connection);
    return -1;
  }
  return connection;
}

int ConnectToLoopbackWithin(int port, int timeoutMs, int* error, bool* noSocket) {
  // Non-blocking from the start, since a blocking connect would not return in time for the limit
  // to apply.
  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (noSocket) *noSocket = connection < 0;
  if (connection < 0) {
    if (error) *error = errno;
    return -1;
  }
  const sockaddr_in address = LoopbackAddress(port);
  int result = connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // EINPROGRESS means the attempt goes on in the background; the socket turns writable once it has
  // succeeded or failed. Immediate success or another error skips the wait.
  if (result != 0 && errno == EINPROGRESS) {
    const int ready = WaitForSocket(connection, true, timeoutMs);
    // Three outcomes: 0 from the wait becomes ETIMEDOUT, -1 keeps poll's errno, and 1 has the
    // value replaced by SO_ERROR below, because a refused connection also makes the socket ready.
    int failure = ready == 0 ? ETIMEDOUT : errno;
    if (ready > 0) {
      socklen_t length = sizeof failure;
      getsockopt(connection, SOL_SOCKET, SO_ERROR, &failure, &length);
    }
    if (failure == 0) result = 0;
    errno = failure;
  }
  if (result != 0) {
    if (error) *error = errno;
    close(connection);
    return -1;
  }
  // Back to blocking mode, so that ReceiveBytes and SendAll wait on this socket as they do on one
  // from ConnectToLoopback.
  fcntl(connection, F_SETFL, fcntl(connection, F_GETFL) & ~O_NONBLOCK);
  return connection;
}

int WaitForSocket(int socket, bool forWriting, int timeoutMs) {
  pollfd entry{socket, short(forWriting ? POLLOUT : POLLIN), 0};
  for (;;) {
    // Poll takes a negative time-out as "wait forever"; here it becomes 0, a single look. An error
    // or hang-up also counts as ready, and the next call on the socket reports it.
    const int ready = poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready < 0 ? -1 : ready > 0 ? 1 : 0;
  }
}

long SendWithoutWaiting(int socket, std::string_view bytes) {
  for (;;) {
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    // A full send buffer is not an error: it answers 0, and the caller can use WaitForSocket for
    // writing before trying again.
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

long ReceiveBytes(int socket, char* buffer, size_t size) {
  for (;;) {
    const ssize_t received = recv(socket, buffer, size, 0);
    if (received >= 0 || errno != EINTR) return received;
  }
}

long PeekBytes(int socket, char* buffer, size_t size) {
  const ssize_t peeked = recv(socket, buffer, size, MSG_PEEK | MSG_DONTWAIT);
  if (peeked >= 0) return peeked;
  // There is no retry here: an interrupted look counts as nothing waiting, since 0 is reserved for
  // a closed peer.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // Send may take only part: if 4 of 10 bytes go out, the view shrinks to the other 6 and the
    // loop continues.
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void SetNoDelay(int socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::string PeerAddress(int socket) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  // Only a pointer is chosen here, nothing is read through it; families other than IPv4 and IPv6
  // leave before inet_ntop uses it.
  const void* bytes = address.ss_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address)->sin_addr);
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return {};
  return inet_ntop(address.ss_family, bytes, text, sizeof text) ? text : std::string();
}

void ShutDownSocket(int socket) { shutdown(socket, SHUT_RDWR); }

void CloseSocket(int socket) {
  // Negative values, such as a failed connect's -1 or kNotBound, are ignored, so results can be
  // passed on unchecked.
  if (socket >= 0) close(socket);
}

int CreateLockedPrivateFile(const char* path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The lock
  // taken below belongs to this open file, so it lasts until it is unlocked or the descriptor and
  // its duplicates are closed.
  const int descriptor = open(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return -1;
  // An older file keeps its mode through O_CREAT: narrow it as well.
  if (fchmod(descriptor, 0600) != 0 || flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

bool WriteAllToFile(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void UnlockAndCloseFile(int descriptor) {
  if (descriptor < 0) return;
  // An explicit unlock frees the lock even if a duplicate of the descriptor is still open
  // elsewhere; close alone would not.
  flock(descriptor, LOCK_UN);
  close(descriptor);
}

int FilePermissions(const char* path) {
  struct stat status {};
  if (stat(path, &status) != 0) return -1;
  // Drops the file type and keeps the permission bits with set-uid, set-gid and sticky: mode
  // 0100644 becomes 0644.
  return static_cast<int>(status.st_mode & 07777);
}
