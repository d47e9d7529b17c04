// Stopping the HTTP server while clients keep connecting, hundreds of times over: each stop ends
// the server and none takes the process down with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "http/http_server.h"
#include "serve_test_support.h"

namespace machinedata::http {
namespace {

class PlainAnswers : public HttpHandler {
 public:
  HttpResponse Answer(HttpRequest) override { return Plain(200); }
  HttpResponse Refused(int status, const HttpRequest&) override { return Plain(status); }

 private:
  static HttpResponse Plain(int status) {
    HttpResponse response;
    response.status = status;
    response.content_type = "text/plain";
    response.body = "ok";
    return response;
  }
};

TEST(HttpServerStop, StopsWhileClientsConnectHundredsOfTimes) {
  PlainAnswers handler;
  for (int round = 0; round < 300; ++round) {
    HttpServerOptions options;
    options.port = 0;
    options.shutdown_grace = std::chrono::seconds(0);
    HttpServer server(options, handler);
    std::string error;
    ASSERT_TRUE(server.Bind(error)) << error;
    std::thread serving([&server] { server.Serve(); });
    std::atomic<bool> stopped{false};
    std::thread client([&] {
      while (!stopped) {
        const int socket_fd = serve::testing_support::ConnectToLoopback(server.port());
        if (socket_fd >= 0) close(socket_fd);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    server.Stop();
    serving.join();
    stopped = true;
    client.join();
  }
}

}  // namespace
}  // namespace machinedata::http
