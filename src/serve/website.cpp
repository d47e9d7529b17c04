// The website over cpp-httplib: the server's tuning, headers and refusals, and every request handed
// to the route table.
#include "serve/website.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "serve/http_message.h"
#include "serve/json_answers.h"
#include "serve/receipt_store.h"
#include "serve/routes.h"

namespace machinedata::serve {
namespace {

using httplib::Request;
using httplib::Response;

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    default:
      return status >= 500 ? "Server Error" : "Request Refused";
  }
}

HttpRequest PlainRequest(const Request& in) {
  HttpRequest request;
  request.method = in.method;
  request.path = in.path;
  request.params.assign(in.params.begin(), in.params.end());
  request.headers.assign(in.headers.begin(), in.headers.end());
  request.body = in.body;
  request.remote_address = in.remote_addr;
  return request;
}

void Send(const HttpResponse& answer, Response& out) {
  out.status = answer.status;
  for (const auto& [name, value] : answer.headers) out.set_header(name, value);
  out.set_content(answer.body, answer.content_type);
}

}  // namespace

struct Website::Server {
  Server(WebsiteOptions options_in, ReceiptStore& store)
      : options(std::move(options_in)),
        routes({options.max_receipts_per_minute, options.vendor_password, options.behind_proxy},
               store) {
    if (!options.tls_certificate.empty()) {
      http = std::make_unique<httplib::SSLServer>(options.tls_certificate.c_str(),
                                                  options.tls_key.c_str());
    } else {
      http = std::make_unique<httplib::Server>();
    }
  }

  WebsiteOptions options;
  Routes routes;
  std::unique_ptr<httplib::Server> http;
  int port = 0;
  // The listener's state, for a Stop that may come before the listener has started.
  std::mutex state;
  bool started = false;
  bool stopping = false;
  std::atomic<bool> finished{false};

  void Configure() {
    Tune();
    SetHeaders();
    RefuseBodiesUnread();
    HandleErrors();
    HandRequestsToRoutes();
  }

  void Tune() {
    httplib::Server& s = *http;
    s.new_task_queue = [threads = options.worker_threads] {
      return new httplib::ThreadPool(threads);
    };
    s.set_payload_max_length(kMaxBodyBytes);
    s.set_read_timeout(options.read_timeout);
    s.set_write_timeout(options.write_timeout);
    s.set_keep_alive_timeout(2);
    s.set_keep_alive_max_count(100);
    // An answer goes out in more than one write; without this, Nagle's algorithm holds the last
    // part back until the client's delayed acknowledgement, some 40 ms.
    s.set_tcp_nodelay(true);
  }

  void SetHeaders() {
    http->set_default_headers({
        {"Content-Security-Policy", "default-src 'self'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    });
  }

  // A body is refused before it is read: too large, or of a length not given up front.
  void RefuseBodiesUnread() {
    http->set_pre_routing_handler([](const Request& request, Response& response) {
      const bool has_body =
          request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
      if (!has_body) return httplib::Server::HandlerResponse::Unhandled;
      if (request.has_header("Transfer-Encoding") || !request.has_header("Content-Length")) {
        response.status = 411;
      } else if (std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) >
                 kMaxBodyBytes) {
        response.status = 413;
      } else {
        return httplib::Server::HandlerResponse::Unhandled;
      }
      response.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    });
  }

  // Answers without a body of their own get a short page, or a JSON error under /api/; no
  // exception reaches a client with its text.
  void HandleErrors() {
    http->set_error_handler([](const Request& request, Response& response) {
      if (!response.body.empty()) return;
      if (response.status == 404) {
        Send(Routes::NotFound(PlainRequest(request)), response);
      } else if (request.path.rfind("/api/", 0) == 0) {
        response.set_content(JsonError(StatusText(response.status)), kJsonType);
      } else if (response.status != 401) {
        response.set_content(std::string(StatusText(response.status)) + "\n",
                             "text/plain; charset=utf-8");
      }
    });
    http->set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
      response.status = 500;
      response.set_content("Internal Server Error\n", "text/plain; charset=utf-8");
    });
  }

  void HandRequestsToRoutes() {
    const auto answer = [this](const Request& request, Response& response) {
      Send(routes.Answer(PlainRequest(request)), response);
    };
    http->Get(".*", answer);
    http->Post(".*", answer);
  }
};

Website::Website(WebsiteOptions options, ReceiptStore& store)
    : server_(std::make_unique<Server>(std::move(options), store)) {
  server_->Configure();
}

Website::~Website() = default;

bool Website::Bind(std::string& error) {
  if (!server_->http->is_valid()) {
    error = "cannot use the TLS certificate " + server_->options.tls_certificate + " and key " +
            server_->options.tls_key;
    return false;
  }
  if (server_->options.port == 0) {
    server_->port = server_->http->bind_to_any_port(server_->options.host);
  } else if (server_->http->bind_to_port(server_->options.host, server_->options.port)) {
    server_->port = server_->options.port;
  } else {
    server_->port = -1;
  }
  if (server_->port <= 0) {
    error =
        "cannot listen on " + server_->options.host + ":" + std::to_string(server_->options.port);
    return false;
  }
  return true;
}

int Website::port() const { return server_->port; }

void Website::Serve() {
  {
    std::lock_guard<std::mutex> lock(server_->state);
    if (server_->stopping) return;
    server_->started = true;
  }
  server_->http->listen_after_bind();
  server_->finished = true;
}

void Website::Stop() {
  {
    std::lock_guard<std::mutex> lock(server_->state);
    server_->stopping = true;
    if (!server_->started) return;
  }
  // The listener stops only once it runs: a stop before that would be lost.
  while (!server_->http->is_running() && !server_->finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->http->stop();
}

}  // namespace machinedata::serve
