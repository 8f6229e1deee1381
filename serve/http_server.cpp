#include "serve/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/exception.h"
#include "serve/problem.h"

namespace korund {
namespace {

using Clock = std::chrono::steady_clock;

// A request answered before its body was read leaves the body on the connection: the
// connection is closed after the answer. Set by the screen on the connection's own thread.
thread_local bool tCloseAfterAnswer = false;

std::string NumericAddress(const sockaddr_storage& address, socklen_t length, int* port) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return std::string();
  if (port) *port = std::atoi(service);
  return host;
}

std::string PeerAddress(int fd, int* port = nullptr) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::string();
  return NumericAddress(address, length, port);
}

std::string LocalAddress(int fd, int* port = nullptr) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::string();
  return NumericAddress(address, length, port);
}

// One connection's bytes. Reads stop at the deadline of the request under way however the
// bytes trickle in, and when the server stops; each write has its own time.
class TConnectionStream : public httplib::Stream {
 public:
  TConnectionStream(int fd, const std::atomic<socket_t>& listening,
                    std::chrono::milliseconds writeTimeout)
      : FFd(fd), FListening(listening), FWriteTimeout(writeTimeout) {}

  void StartRequest(Clock::time_point deadline) { FDeadline = deadline; }
  bool HasBufferedBytes() const { return FStart < FEnd; }
  // Waits until bytes come in, the time is up or the server stops.
  bool WaitReadable(Clock::time_point until) const {
    return HasBufferedBytes() || Wait(POLLIN, until, true);
  }

  bool is_readable() const override { return WaitReadable(FDeadline); }
  bool is_writable() const override { return Wait(POLLOUT, Clock::now() + FWriteTimeout, false); }

  ssize_t read(char* ptr, size_t size) override {
    if (!HasBufferedBytes()) {
      if (!Wait(POLLIN, FDeadline, true)) return -1;
      ssize_t n = 0;
      do n = recv(FFd, FBuffer, sizeof FBuffer, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      FStart = 0;
      FEnd = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, FEnd - FStart);
    std::memcpy(ptr, FBuffer + FStart, n);
    FStart += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n = 0;
    do n = send(FFd, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = PeerAddress(FFd, &port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = LocalAddress(FFd, &port);
  }
  socket_t socket() const override { return FFd; }

 private:
  bool Wait(short events, Clock::time_point until, bool untilStopped) const {
    // In short steps, so a stopping server is noticed.
    constexpr auto kStep = std::chrono::milliseconds(200);
    for (;;) {
      if (untilStopped && FListening == INVALID_SOCKET) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{FFd, events, 0};
      const int ready = poll(&p, 1, static_cast<int>(std::min(left, kStep).count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  int FFd;
  const std::atomic<socket_t>& FListening;
  std::chrono::milliseconds FWriteTimeout;
  Clock::time_point FDeadline = Clock::now();
  char FBuffer[4096];
  size_t FStart = 0;
  size_t FEnd = 0;
};

// A thread for each connection being served, started when none is free, up to a limit; more
// connections wait in line. Threads stay for the next connections.
class TConnectionThreads : public httplib::TaskQueue {
 public:
  explicit TConnectionThreads(size_t limit) : FLimit(limit) {}

  void enqueue(std::function<void()> job) override {
    std::lock_guard guard(FLock);
    FJobs.push_back(std::move(job));
    if (FIdle < FJobs.size() && FThreads.size() < FLimit) FThreads.emplace_back([this] { Work(); });
    FReady.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard guard(FLock);
      FStopping = true;
    }
    FReady.notify_all();
    for (std::thread& t : FThreads) t.join();
    FThreads.clear();
  }

 private:
  void Work() {
    std::unique_lock lock(FLock);
    for (;;) {
      ++FIdle;
      FReady.wait(lock, [this] { return FStopping || !FJobs.empty(); });
      --FIdle;
      if (FJobs.empty()) return;  // stopping, and every connection taken is served
      std::function<void()> job = std::move(FJobs.front());
      FJobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t FLimit;
  std::mutex FLock;
  std::condition_variable FReady;
  std::deque<std::function<void()>> FJobs;
  std::vector<std::thread> FThreads;
  size_t FIdle = 0;
  bool FStopping = false;
};

// Counts the connections of each client address.
class TAddressCounts {
 public:
  explicit TAddressCounts(size_t limit) : FLimit(limit) {}
  bool Take(const std::string& address) {
    std::lock_guard guard(FLock);
    size_t& n = FCounts[address];
    if (n >= FLimit) return false;
    ++n;
    return true;
  }
  void Give(const std::string& address) {
    std::lock_guard guard(FLock);
    if (--FCounts[address] == 0) FCounts.erase(address);
  }

 private:
  const size_t FLimit;
  std::mutex FLock;
  std::map<std::string, size_t> FCounts;
};

std::string ProblemAnswer(int status, const std::string& reason, const EProblem& problem,
                          const std::string& extraHeaders = "") {
  const std::string body = problem.Body();
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/problem+json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

THttpRequest FromHttplib(const httplib::Request& req) {
  THttpRequest r;
  r.Method = req.method;
  r.Path = req.path;
  r.LocalAddress = req.local_addr;
  for (const auto& [name, value] : req.params) r.Query.emplace(name, value);
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The library notes the connection's addresses among the headers; they are in the fields.
    if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" ||
        lower == "local_port")
      continue;
    r.Headers[lower] = value;
  }
  r.Body = req.body;
  return r;
}

void ToHttplib(const THttpResponse& from, httplib::Response& res) {
  res.status = from.Status;
  for (const auto& [name, value] : from.Headers) res.set_header(name, value);
  if (!from.ContentType.empty()) res.set_content(from.Body, from.ContentType);
}

// The problem document for what the HTTP layer refuses before the API sees it.
void ProblemForStatus(httplib::Response& res, size_t maxBodyBytes) {
  if (!res.body.empty() || res.status == 204) return;
  const EProblem problem =
      res.status == 413
          ? EProblem(413, "body-too-large", "Слишком большой запрос",
                     "Тело запроса больше " + std::to_string(maxBodyBytes) + " байт")
          : EProblem(res.status, "http", "Ошибка HTTP",
                     "Запрос не может быть обработан (" + std::to_string(res.status) + ")");
  res.set_content(problem.Body(), "application/problem+json");
}

}  // namespace

class THttpServer::TImpl : public httplib::Server {
 public:
  explicit TImpl(const THttpServerOptions& options)
      : FOptions(options), FAddresses(options.MaxPerAddress) {}

  int BoundPort() const {
    int port = 0;
    LocalAddress(svr_sock_, &port);
    return port;
  }

  // The library listens with a queue of five connections: a burst of clients beyond it waits
  // for the kernel's retries, a second and more each, however free the service is.
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  // The library's stop does nothing until its loop has started: a stop asked for just before
  // (a signal right after the start) would be lost and the service would never end. Closing the
  // socket ends the loop whenever it runs, and keeps it from starting.
  void CloseListening() {
    const socket_t fd = svr_sock_.exchange(INVALID_SOCKET);
    if (fd == INVALID_SOCKET) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

 private:
  // A connection from accept to close: the client address's share, then request after request
  // while the connection is kept alive.
  bool process_and_close_socket(socket_t fd) override {
    const std::string peer = PeerAddress(fd);
    bool ok = false;
    if (!FAddresses.Take(peer)) {
      const std::string answer = ProblemAnswer(
          503, "Service Unavailable",
          EProblem(503, "too-many-connections", "Слишком много соединений",
                   "С адреса " + peer + " открыто " + std::to_string(FOptions.MaxPerAddress) +
                       " соединений; новые принимаются, когда закроются прежние"),
          "Retry-After: 1\r\n");
      (void)!send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    } else {
      ok = Serve(fd);
      FAddresses.Give(peer);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return ok;
  }

  bool Serve(socket_t fd) {
    TConnectionStream stream(fd, svr_sock_, FOptions.WriteTimeout);
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (svr_sock_ == INVALID_SOCKET || !stream.WaitReadable(Clock::now() + FOptions.IdleTimeout))
        break;
      stream.StartRequest(Clock::now() + FOptions.RequestDeadline);
      bool closed = false;
      tCloseAfterAnswer = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed || tCloseAfterAnswer) break;
    }
    return ok;
  }

  const THttpServerOptions FOptions;
  TAddressCounts FAddresses;
};

THttpServer::THttpServer(THttpServerOptions options, TScreen screen, THandler handler)
    : F(std::make_unique<TImpl>(options)) {
  const size_t connections = options.MaxConnections;
  F->new_task_queue = [connections] { return new TConnectionThreads(connections); };
  F->set_payload_max_length(options.MaxBodyBytes);
  const auto seconds = [](std::chrono::milliseconds t) {
    return std::max<time_t>(1, static_cast<time_t>(t.count() / 1000));
  };
  F->set_read_timeout(seconds(options.RequestDeadline));
  F->set_write_timeout(seconds(options.WriteTimeout));
  F->set_keep_alive_timeout(seconds(options.IdleTimeout));

  // Before the body is read: a request refused on its headers costs no more than them.
  F->set_pre_routing_handler([screen](const httplib::Request& req, httplib::Response& res) {
    const std::optional<THttpResponse> early = screen(FromHttplib(req));
    if (!early) return httplib::Server::HandlerResponse::Unhandled;
    ToHttplib(*early, res);
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      res.set_header("Connection", "close");
      tCloseAfterAnswer = true;
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto answer = [handler](const httplib::Request& req, httplib::Response& res) {
    ToHttplib(handler(FromHttplib(req)), res);
  };
  F->Get(".*", answer);
  F->Post(".*", answer);
  F->Put(".*", answer);
  F->Patch(".*", answer);
  F->Delete(".*", answer);
  F->Options(".*", answer);
  const size_t maxBody = options.MaxBodyBytes;
  F->set_error_handler(httplib::Server::HandlerWithResponse(
      [maxBody](const httplib::Request&, httplib::Response& res) {
        ProblemForStatus(res, maxBody);
        return httplib::Server::HandlerResponse::Handled;
      }));
}

THttpServer::~THttpServer() = default;

void THttpServer::Bind(const std::string& host, int port) {
  const bool bound = port == 0 ? F->bind_to_any_port(host) > 0 : F->bind_to_port(host, port);
  if (!bound) throw Exception("Не удалось занять адрес " + host + ":" + std::to_string(port));
  F->WidenBacklog();
}

int THttpServer::Port() const {
  return F->BoundPort();
}

void THttpServer::Run() {
  F->listen_after_bind();
}

void THttpServer::Stop() {
  F->CloseListening();
}

}  // namespace korund
