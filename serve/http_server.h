// The service's HTTP front: cpp-httplib reads and writes the messages; the connections are this
// service's own: a deadline for each whole request, a limit on an idle kept-alive connection, a
// cap of connections per client address, and a thread for each connection being served.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "serve/http_message.h"

namespace korund {

struct THttpServerOptions {
  // From a request's first byte to its last (headers and body).
  std::chrono::milliseconds RequestDeadline{10000};
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds IdleTimeout{5000};
  // Each write of an answer.
  std::chrono::milliseconds WriteTimeout{10000};
  size_t MaxPerAddress = 64;    // connections of one client address at a time
  size_t MaxConnections = 512;  // connections served at a time; more wait to be accepted
  size_t MaxBodyBytes = 1 << 20;
};

class THttpServer {
 public:
  // The answer to a request from its headers alone (its body not yet read), or nullopt.
  using TScreen = std::function<std::optional<THttpResponse>(const THttpRequest&)>;
  using THandler = std::function<THttpResponse(const THttpRequest&)>;

  THttpServer(THttpServerOptions options, TScreen screen, THandler handler);
  ~THttpServer();

  // Listens on the address; port 0 takes a free one. Throws Exception.
  void Bind(const std::string& host, int port);
  int Port() const;
  // Serves until Stop.
  void Run();
  // From any thread: no new connection is taken, the open ones end after their request.
  void Stop();

 private:
  class TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace korund
