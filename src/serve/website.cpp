// The website's routes over cpp-httplib: each route a short function over the pages and the store.
#include "serve/website.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "decode/decode_json.h"
#include "decode/paste_decoder.h"
#include "serve/access.h"
#include "serve/embedded_files.h"
#include "serve/pages.h"
#include "serve/receipt_store.h"
#include "serve/text_request.h"

namespace machinedata::serve {
namespace {

constexpr int kPageSize = 50;
constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kJson[] = "application/json; charset=utf-8";

using httplib::Request;
using httplib::Response;

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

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

std::string JsonError(std::string_view message) {
  std::string out = "{\"error\": ";
  AppendJsonText(out, message);
  return out + "}";
}

}  // namespace

struct Website::Server {
  Server(WebsiteOptions options_in, ReceiptStore& store_in)
      : options(std::move(options_in)),
        store(store_in),
        receipt_limit(options.max_receipts_per_minute) {
    if (!options.tls_certificate.empty()) {
      http = std::make_unique<httplib::SSLServer>(options.tls_certificate.c_str(),
                                                  options.tls_key.c_str());
    } else {
      http = std::make_unique<httplib::Server>();
    }
  }

  WebsiteOptions options;
  ReceiptStore& store;
  ReceiptRateLimit receipt_limit;
  std::unique_ptr<httplib::Server> http;
  int port = 0;
  // The listener's state, for a Stop that may come before the listener has started.
  std::mutex state;
  bool started = false;
  bool stopping = false;
  std::atomic<bool> finished{false};

  void Configure();

  Language LanguageOf(const Request& request) const {
    return ChooseLanguage(request.get_param_value("lang"),
                          request.get_header_value("Accept-Language"));
  }

  std::string ClientAddress(const Request& request) const {
    if (options.behind_proxy && IsLoopback(request.remote_addr)) {
      std::string forwarded = request.get_header_value("X-Forwarded-For");
      const std::size_t comma = forwarded.rfind(',');
      if (comma != std::string::npos) forwarded = forwarded.substr(comma + 1);
      const std::size_t first = forwarded.find_first_not_of(' ');
      if (first != std::string::npos)
        return forwarded.substr(first, forwarded.find_last_not_of(' ') - first + 1);
    }
    return request.remote_addr;
  }

  // Decodes and stores a text; the status code to answer with, and the receipt or the decoder's
  // result for the answer.
  int Receive(const Request& request, TextRequest& received, Receipt& receipt, DecodeResult& result,
              std::string& message_key) {
    if (!NormalizeReference(received.reference)) {
      message_key = "error.reference";
      return 422;
    }
    const std::string client = ClientAddress(request);
    if (!receipt_limit.Allow(client, std::chrono::steady_clock::now())) {
      message_key = "error.too_many";
      return 429;
    }
    result = DecodePastedText(received.text);
    if (result.status == DecodeStatus::kInvalid) {
      message_key = std::string(ErrorTextKey(result.error_kind));
      return result.error_kind == DecodeError::kDecoderFault ? 500 : 422;
    }
    receipt.reference = received.reference;
    receipt.client_address = client;
    receipt.status = result.status == DecodeStatus::kDecoded ? "decoded" : "ambiguous";
    receipt.lines = result.lines;
    receipt.text = received.text;
    std::string error;
    if (!store.Add(receipt, error)) {
      std::fprintf(stderr, "pasteline serve: a receipt could not be stored: %s\n", error.c_str());
      message_key = "error.store";
      return 503;
    }
    return 201;
  }

  void PastePageRoute(const Request& request, Response& response) {
    response.set_content(PastePage(LanguageOf(request), "", "", ""), kHtml);
  }

  void PasteFormRoute(const Request& request, Response& response) {
    const Language language = LanguageOf(request);
    TextRequest received{request.get_param_value("text"), request.get_param_value("reference")};
    const std::string as_pasted = received.text;
    const std::string reference_as_typed = received.reference;
    Receipt receipt;
    DecodeResult result;
    std::string message_key;
    const int status = Receive(request, received, receipt, result, message_key);
    if (status == 201) {
      response.set_content(ReceivedPage(language, receipt), kHtml);
      return;
    }
    response.status = status;
    if (status == 429) response.set_header("Retry-After", "60");
    response.set_content(PastePage(language, as_pasted, reference_as_typed, message_key), kHtml);
  }

  // The text of an API request: the body itself, or the JSON object's members.
  bool ReadTextRequest(const Request& request, Response& response, TextRequest& received) {
    const std::string type = request.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) == 0) {
      std::string error;
      if (ParseJsonTextRequest(request.body, received, error)) return true;
      response.status = 400;
      response.set_content(JsonError(error), kJson);
      return false;
    }
    if (type.empty() || type.rfind("text/plain", 0) == 0) {
      received.text = request.body;
      received.reference = request.get_param_value("reference");
      return true;
    }
    response.status = 415;
    response.set_content(JsonError("send the text as text/plain or application/json"), kJson);
    return false;
  }

  void ApiDecodeRoute(const Request& request, Response& response) {
    TextRequest received;
    if (!ReadTextRequest(request, response, received)) return;
    const DecodeResult result = DecodePastedText(received.text);
    if (result.status == DecodeStatus::kInvalid) response.status = 422;
    response.set_content(DecodeResultJson(result), kJson);
  }

  void ApiReceivedRoute(const Request& request, Response& response) {
    TextRequest received;
    if (!ReadTextRequest(request, response, received)) return;
    Receipt receipt;
    DecodeResult result;
    std::string message_key;
    response.status = Receive(request, received, receipt, result, message_key);
    switch (response.status) {
      case 201:
        response.set_header("Location", "/api/vendor/received/" + std::to_string(receipt.id));
        response.set_content(ReceiptJson(receipt), kJson);
        break;
      case 422:
        response.set_content(message_key == "error.reference"
                                 ? JsonError(PageText(Language::kEnglish, message_key))
                                 : DecodeResultJson(result),
                             kJson);
        break;
      case 429:
        response.set_header("Retry-After", "60");
        [[fallthrough]];
      default:
        response.set_content(JsonError(PageText(Language::kEnglish, message_key)), kJson);
    }
  }

  // True when the request may see the vendor's views; otherwise the answer says why.
  bool VendorAllowed(const Request& request, Response& response, bool json) {
    response.set_header("Cache-Control", "no-store");
    if (!options.vendor_password) {
      response.status = 403;
      if (json) {
        response.set_content(JsonError(PageText(Language::kEnglish, "vendor.off_text")), kJson);
      } else {
        response.set_content(NoticePage(LanguageOf(request), "vendor.off_title", "vendor.off_text"),
                             kHtml);
      }
      return false;
    }
    if (VendorAuthorized(request.get_header_value("Authorization"), *options.vendor_password)) {
      return true;
    }
    response.status = 401;
    response.set_header("WWW-Authenticate", "Basic realm=\"pasteline vendor\", charset=\"UTF-8\"");
    response.set_content(json ? JsonError("the vendor password is needed") : "",
                         json ? kJson : kHtml);
    return false;
  }

  ReceiptFilter FilterOf(const Request& request) const {
    return {request.get_param_value("reference"), request.get_param_value("hardware")};
  }

  int PageOf(const Request& request) const {
    const std::string page = request.get_param_value("page");
    const long number = std::strtol(page.c_str(), nullptr, 10);
    return number >= 1 && number <= 1000000 ? static_cast<int>(number) : 1;
  }

  void VendorListRoute(const Request& request, Response& response, bool json) {
    if (!VendorAllowed(request, response, json)) return;
    const ReceiptFilter filter = FilterOf(request);
    const int page = PageOf(request);
    std::int64_t total = 0;
    const std::vector<Receipt> receipts =
        store.List(filter, (page - 1) * kPageSize, kPageSize, total);
    if (json) {
      response.set_content(ReceiptListJson(receipts, total, page, kPageSize), kJson);
      return;
    }
    const int pages = total == 0 ? 1 : static_cast<int>((total + kPageSize - 1) / kPageSize);
    response.set_content(VendorListPage(LanguageOf(request), filter, receipts, page, pages), kHtml);
  }

  void VendorCsvRoute(const Request& request, Response& response) {
    if (!VendorAllowed(request, response, false)) return;
    std::int64_t total = 0;
    const std::vector<Receipt> receipts = store.List(FilterOf(request), 0, INT32_MAX, total);
    response.set_header("Content-Disposition", "attachment; filename=\"received.csv\"");
    response.set_content(ReceiptsCsv(receipts), "text/csv; charset=utf-8");
  }

  void VendorReceiptRoute(const Request& request, Response& response, bool json) {
    if (!VendorAllowed(request, response, json)) return;
    const std::optional<Receipt> receipt =
        store.Find(std::strtoll(request.matches[1].str().c_str(), nullptr, 10));
    if (!receipt) {
      response.status = 404;
      if (json) response.set_content(JsonError("no such receipt"), kJson);
      return;
    }
    PreviousBasis basis = PreviousBasis::kReference;
    const std::optional<Receipt> previous = store.Previous(*receipt, basis);
    if (json) {
      response.set_content(ReceiptDetailJson(*receipt, previous, basis), kJson);
    } else {
      response.set_content(VendorReceiptPage(LanguageOf(request), *receipt, previous, basis),
                           kHtml);
    }
  }
};

void Website::Server::Configure() {
  httplib::Server& s = *http;
  s.new_task_queue = [threads = options.worker_threads] {
    return new httplib::ThreadPool(threads);
  };
  s.set_payload_max_length(kMaxBodyBytes);
  s.set_read_timeout(options.read_timeout);
  s.set_write_timeout(options.write_timeout);
  s.set_keep_alive_timeout(2);
  s.set_keep_alive_max_count(100);
  // An answer goes out in more than one write; without this, Nagle's algorithm holds the last part
  // back until the client's delayed acknowledgement, some 40 ms.
  s.set_tcp_nodelay(true);
  s.set_default_headers({
      {"Content-Security-Policy", "default-src 'self'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
  });
  // A body is refused before it is read: too large, or of a length not given up front.
  s.set_pre_routing_handler([](const Request& request, Response& response) {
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
  // Answers without a body of their own get a short page, or a JSON error under /api/.
  s.set_error_handler([this](const Request& request, Response& response) {
    if (!response.body.empty()) return;
    if (request.path.rfind("/api/", 0) == 0) {
      response.set_content(JsonError(StatusText(response.status)), kJson);
    } else if (response.status == 404) {
      response.set_content(NoticePage(LanguageOf(request), "notfound.title", "notfound.text"),
                           kHtml);
    } else if (response.status != 401) {
      response.set_content(std::string(StatusText(response.status)) + "\n",
                           "text/plain; charset=utf-8");
    }
  });
  // No exception reaches a client with its text.
  s.set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
    response.status = 500;
    response.set_content("Internal Server Error\n", "text/plain; charset=utf-8");
  });

  using Route = std::function<void(const Request&, Response&)>;
  auto route = [this](void (Server::*handler)(const Request&, Response&)) -> Route {
    return [this, handler](const Request& request, Response& response) {
      (this->*handler)(request, response);
    };
  };
  s.Get("/", route(&Server::PastePageRoute));
  s.Post("/", route(&Server::PasteFormRoute));
  s.Get("/style.css", [](const Request&, Response& response) {
    response.set_content(std::string(EmbeddedFileContent("style.css")), "text/css; charset=utf-8");
  });
  s.Get("/healthz", [](const Request&, Response& response) {
    response.set_content("{\"status\": \"ok\"}", kJson);
  });
  s.Post("/api/decode", route(&Server::ApiDecodeRoute));
  s.Post("/api/received", route(&Server::ApiReceivedRoute));
  s.Get("/vendor/received",
        [this](const Request& q, Response& r) { VendorListRoute(q, r, false); });
  s.Get("/vendor/received.csv", route(&Server::VendorCsvRoute));
  s.Get(R"(/vendor/received/(\d{1,18}))",
        [this](const Request& q, Response& r) { VendorReceiptRoute(q, r, false); });
  s.Get("/api/vendor/received",
        [this](const Request& q, Response& r) { VendorListRoute(q, r, true); });
  s.Get(R"(/api/vendor/received/(\d{1,18}))",
        [this](const Request& q, Response& r) { VendorReceiptRoute(q, r, true); });
}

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

int Website::port() const {
  return server_->port;
}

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
