/*
 * Gives blocking-style reads, writes and connects with time limits on top of non-blocking sockets.
 * Each operation tries the system call first and waits in poll only when it would block. A wait
 * ends when the socket is ready, when its timeout or the stream's deadline passes, or when a
 * shared WaitCancel fires. Failures come back as system error text in a Result. A TcpStream owns
 * its descriptor, and moving it passes that ownership on.
 */
#include "modules/lan_transfer/tcp_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/file_read.h"

namespace moskel::lan {

namespace {

// The timeouts depend on this: on a blocking socket recv and send would wait in the kernel and
// never reach poll.
void make_non_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits for `events` on `fd` and for `cancel` at most `timeout_ms` (-1: no limit): poll's count,
// with a cancel reported as a failure with ECANCELED.
int poll_or_cancel(int fd, short events, const WaitCancel* cancel, int timeout_ms) {
  // Without a cancel only the first entry is polled, and the second keeps its zero revents, so the
  // test below is false.
  pollfd p[2] = {{fd, events, 0}, {cancel != nullptr ? cancel->fd() : -1, POLLIN, 0}};
  int n = ::poll(p, cancel != nullptr ? 2 : 1, timeout_ms);
  // Cancel is looked at first, so it wins even when the socket is ready too.
  if (n > 0 && p[1].revents != 0) {
    errno = ECANCELED;
    return -1;
  }
  return n;
}

}  // namespace

WaitCancel::WaitCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

WaitCancel::~WaitCancel() { ::close(fd_); }

// The flag answers cancelled() checks between system calls; the eventfd wakes threads already
// waiting in poll.
void WaitCancel::cancel() const {
  cancelled_.store(true);
  std::uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);  // never read: every later poll sees it at once
}

TcpStream::TcpStream(int fd) : fd_(fd) {
  if (fd_ >= 0) make_non_blocking(fd_);
}

TcpStream::~TcpStream() { close(); }

TcpStream::TcpStream(TcpStream&& other) noexcept { *this = std::move(other); }

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    close();
    // The source is left with -1, so its destructor does not close the descriptor a second time.
    fd_ = std::exchange(other.fd_, -1);
    read_timeout_ = other.read_timeout_;
    write_timeout_ = other.write_timeout_;
    deadline_ = other.deadline_;
    cancel_ = std::move(other.cancel_);
  }
  return *this;
}

void TcpStream::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Ends the connection for all duplicates of the descriptor and wakes a thread waiting on it, but
// leaves the descriptor itself open until close.
void TcpStream::shutdown_both() const {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

TcpStream::Wait TcpStream::wait_for(short events, Millis timeout, int& error) const {
  auto until = Clock::now() + timeout;
  // The nearer limit counts: a 30 s read timeout with 5 s left to the deadline waits 5 s.
  if (deadline_) until = std::min(until, *deadline_);
  while (true) {
    auto left = std::chrono::duration_cast<Millis>(until - Clock::now());
    // A negative timeout would make poll wait without limit.
    if (left.count() < 0) left = Millis(0);
    // The cap keeps the value within an int; a longer wait simply goes round the loop again.
    int n = poll_or_cancel(fd_, events, cancel_.get(), static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (n > 0) return Wait::Ready;  // errors and hang-ups show in the following call
    if (n == 0) {
      if (Clock::now() >= until) return Wait::TimedOut;
      continue;  // poll rounds down; wait out the rest
    }
    if (errno == EINTR) continue;
    error = errno;
    return Wait::Failed;
  }
}

// Returns as soon as some bytes are there, perhaps fewer than asked for; 0 means the peer has
// ended its side. Data already received is returned without looking at the deadline, which counts
// only when a wait is needed.
Result<std::size_t> TcpStream::read_some(char* data, std::size_t size) {
  if (fd_ < 0) return make_error(os_error_text(EBADF));
  if (cancelled()) return make_error(os_error_text(ECANCELED));
  while (true) {
    ssize_t n = ::recv(fd_, data, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return make_error(os_error_text(errno));
    int error = 0;
    switch (wait_for(POLLIN, read_timeout_, error)) {
      case Wait::Ready: break;
      case Wait::TimedOut: return make_error(os_error_text(ETIMEDOUT));
      case Wait::Failed: return make_error(os_error_text(error));
    }
  }
}

// The read timeout starts anew for each piece, so only the stream's deadline bounds the whole. An
// end of stream before the last byte is an error.
Result<Unit> TcpStream::read_exact(char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto n = read_some(data + done, size - done);
    if (!n) return make_error(n.error());
    if (*n == 0) return make_error("failed to fill whole buffer");
    done += *n;
  }
  return Unit{};
}

// Through `written` the caller learns how many bytes the kernel took, also when the write fails
// partway.
Result<Unit> TcpStream::write_all(std::string_view bytes, std::size_t* written) {
  if (fd_ < 0) return make_error(os_error_text(EBADF));
  if (cancelled()) return make_error(os_error_text(ECANCELED));
  std::size_t scratch = 0;
  std::size_t& done = written ? *written : scratch;
  done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
    // would by default end the process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return make_error(os_error_text(errno));
    if (cancelled()) return make_error(os_error_text(ECANCELED));
    int error = 0;
    switch (wait_for(POLLOUT, write_timeout_, error)) {
      case Wait::Ready: break;
      case Wait::TimedOut: return make_error(os_error_text(ETIMEDOUT));
      case Wait::Failed: return make_error(os_error_text(error));
    }
  }
  return Unit{};
}

// Both streams share one socket but close their descriptors separately. Timeouts and cancel are
// carried over, the deadline is not.
Result<TcpStream> TcpStream::try_clone() const {
  int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return make_error(os_error_text(errno));
  TcpStream clone(copy);
  clone.read_timeout_ = read_timeout_;
  clone.write_timeout_ = write_timeout_;
  clone.cancel_ = cancel_;
  return clone;
}

Result<IpAddress> parse_ip_address(std::string_view text) {
  IpAddress address;
  std::string owned(text);
  // inet_pton stops at the first NUL, so an address followed by NUL and other text would otherwise
  // pass as valid.
  if (owned.find('\0') == std::string::npos) {
    if (::inet_pton(AF_INET, owned.c_str(), address.bytes) == 1) return address;
    if (::inet_pton(AF_INET6, owned.c_str(), address.bytes) == 1) {
      address.v6 = true;
      return address;
    }
  }
  return make_error("invalid IP address syntax");
}

// A colon marks IPv6, whose brackets keep the port apart: "::1" and 19750 give "[::1]:19750".
std::string address_with_port(std::string_view address, std::uint16_t port) {
  bool v6 = address.find(':') != std::string_view::npos;
  std::string text = v6 ? "[" + std::string(address) + "]" : std::string(address);
  return text + ":" + std::to_string(port);
}

Result<TcpStream> connect_to(const IpAddress& address, std::uint16_t port, Millis timeout,
                             std::shared_ptr<const WaitCancel> cancel) {
  if (cancel && cancel->cancelled()) return make_error(os_error_text(ECANCELED));
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    std::memcpy(&a->sin6_addr, address.bytes, 16);
    length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    std::memcpy(&a->sin_addr, address.bytes, 4);
    length = sizeof(sockaddr_in);
  }
  int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(os_error_text(errno));
  // Wrapped at once, so that each error return below closes the descriptor.
  TcpStream stream(fd);
  stream.watch(cancel);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    // A non-blocking connect normally reports EINPROGRESS and finishes in the background; other
    // errors are final.
    if (errno != EINPROGRESS) return make_error(os_error_text(errno));
    auto until = Clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<Millis>(until - Clock::now()).count();
      int n = poll_or_cancel(fd, POLLOUT, cancel.get(), static_cast<int>(std::max<long long>(left, 0)));
      if (n > 0) break;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_error(os_error_text(errno));
      // The time left is rounded down to whole milliseconds, so poll can return just before the
      // limit; then the loop goes round again.
      if (Clock::now() >= until) return make_error(os_error_text(ETIMEDOUT));
    }
    // The socket turns writable when the connect fails as well; SO_ERROR tells the two apart.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return make_error(os_error_text(error));
  }
  // Without this, small control messages could be held back while earlier data waits for its
  // acknowledgement.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return stream;
}

}  // namespace moskel::lan
