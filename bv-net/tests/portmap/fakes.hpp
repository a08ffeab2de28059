// Fake routers for the port-mapping tests: a UDP responder and an HTTP server, both bound to
// 127.0.0.1 on a port the system picks, each served by one thread until destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bv_net::portmap::testing {

inline std::uint16_t bound_port(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

inline int bind_loopback(int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  return fd;
}

// Answers each datagram with what the handler returns (nothing: no answer).
class FakeUdp {
 public:
  using Handler = std::function<std::vector<std::string>(const std::string& request)>;

  explicit FakeUdp(Handler handler) : handler_(std::move(handler)) {
    fd_ = bind_loopback(SOCK_DGRAM);
    port_ = bound_port(fd_);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeUdp() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      std::string request(buf, static_cast<std::size_t>(n));
      {
        std::lock_guard lock(mutex_);
        received_.push_back(request);
      }
      for (const auto& answer : handler_(request))
        ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  Handler handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::thread thread_;
};

// One HTTP exchange per connection: reads the head and a Content-Length body, then writes the
// handler's pieces (with a short pause between them) and closes, unless told to hold the
// connection open until the server is destroyed.
class FakeHttp {
 public:
  struct Reply {
    std::vector<std::string> pieces;
    bool hold_open = false;
  };
  using Handler = std::function<Reply(const std::string& request)>;

  explicit FakeHttp(Handler handler) : handler_(std::move(handler)) {
    fd_ = bind_loopback(SOCK_STREAM);
    ::listen(fd_, 8);
    port_ = bound_port(fd_);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeHttp() {
    stop_ = true;
    thread_.join();
    for (const int fd : held_) ::close(fd);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static std::string read_request(int fd) {
    std::string data;
    char buf[2048];
    for (;;) {
      const std::size_t head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        const auto at = data.find("Content-Length: ");
        if (at != std::string::npos && at < head_end) length = std::stoul(data.substr(at + 16));
        if (data.size() >= head_end + 4 + length) return data;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return data;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return data;
      data.append(buf, static_cast<std::size_t>(n));
    }
  }

  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      const std::string request = read_request(c);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const Reply reply = handler_(request);
      for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::send(c, reply.pieces[i].data(), reply.pieces[i].size(), MSG_NOSIGNAL);
      }
      if (reply.hold_open)
        held_.push_back(c);
      else
        ::close(c);
    }
  }

  Handler handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
  std::thread thread_;
};

inline FakeHttp::Reply http_ok(const std::string& body) {
  return {{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body},
          false};
}

inline FakeHttp::Reply http_status(int status, const std::string& body) {
  return {{"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body},
          false};
}

}  // namespace bv_net::portmap::testing
