// The HTTP server over GNU libmicrohttpd: a listening socket of its own, the limits every request
// meets before it is read, and every request handed to the handler.
#include "http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/tls_files.h"

namespace machinedata::http {
namespace {

// TLS 1.2 and 1.3 only; in TLS 1.2 only ephemeral elliptic-curve key exchange and AEAD ciphers.
constexpr char kTlsPriorities[] =
    "SECURE128:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:"
    "+CHACHA20-POLY1305:-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:%SERVER_PRECEDENCE";
constexpr char kStrictTransportSecurity[] = "max-age=31536000";
// What a connection may hold at once: its request head, the answer's headers and the read buffer.
// The head's own limit is checked exactly below this.
constexpr std::size_t kConnectionMemoryBytes = 48 * 1024;
constexpr char kFormType[] = "application/x-www-form-urlencoded";

// Query parameters beyond this many are refused with 414 before the library stores them: each
// takes room in the connection's memory, and enough of them would leave none for the answer.
constexpr std::size_t kMaxQueryParameters = 64;
// How often the connections' pace is checked.
constexpr std::chrono::milliseconds kPaceCheckInterval{250};

// A request from its request line on: begun when the library has read that line.
struct RequestState {
  std::string raw_uri;  // as sent, before the library undoes its escapes
  bool too_many_parameters = false;
  bool head_read = false;
  std::string body;
};

// RFC 9110: a header field's name is a token.
bool IsTokenCharacter(unsigned char c) {
  return std::isalnum(c) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return IsTokenCharacter(static_cast<unsigned char>(c));
  });
}

// Field values and the request target hold no control characters but the tab (no bare CR).
bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The header fields that could frame a request differently for us than for a proxy in front:
// given twice, or continued on a folded line, which the library joins to the field's name.
bool FramingIsAmbiguous(const HttpRequest& request) {
  for (const char* framing : {"Content-Length", "Transfer-Encoding", "Host"}) {
    int count = 0;
    for (const auto& [name, value] : request.headers) {
      if (!StartsWithNoCase(name, framing)) continue;
      if (name.size() != std::strlen(framing)) return true;
      ++count;
    }
    if (count > 1) return true;
  }
  return false;
}

// 400 for a head that breaks HTTP/1.1's grammar in a way that matters: names that are not tokens
// (a space before the colon), control characters in a value, an escaped NUL in the target.
bool HeadIsMalformed(const HttpRequest& request, std::string_view raw_uri) {
  for (const auto& [name, value] : request.headers) {
    if (!IsToken(name) || HasControlCharacter(value)) return true;
  }
  if (HasControlCharacter(raw_uri)) return true;
  for (std::size_t at = raw_uri.find('%'); at != std::string_view::npos;
       at = raw_uri.find('%', at + 1)) {
    if (raw_uri.substr(at + 1, 2) == "00") return true;
  }
  return FramingIsAmbiguous(request);
}

// A header field where the library keeps it: in its buffer of the request head.
struct KeptField {
  std::string_view name;
  std::string_view value;
};

MHD_Result CollectKeptField(void* fields, MHD_ValueKind, const char* key, size_t key_size,
                            const char* value, size_t value_size) {
  static_cast<std::vector<KeptField>*>(fields)->push_back(
      {{key, key_size}, {value ? value : key + key_size, value ? value_size : 0}});
  return MHD_YES;
}

// One line end as the library leaves it, LF or CR LF written over with NULs; `most` 4 for the
// last field's and the empty line's together.
bool IsLineEnd(std::string_view gap, std::size_t most) {
  return !gap.empty() && gap.size() <= most &&
         gap.find_first_not_of('\0') == std::string_view::npos;
}

// Whether the fields the library hands out account for every byte of the head. libmicrohttpd
// 0.9.75 ends a value at a NUL and joins a folded line to the field's name, both without a word;
// the bytes it so drops are still in its buffer, which holds the head from the method on with
// each line end and the colon after each name written over with NULs. So between two fields
// there may be only a line end, and between a name and its value only the colon and blanks.
bool HeadIsReadWhole(std::string_view head, const char* request_line_end,
                     const std::vector<KeptField>& fields) {
  const auto start = reinterpret_cast<std::uintptr_t>(head.data());
  const auto offset_of = [&](const char* at) -> std::optional<std::size_t> {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    if (address < start || address - start > head.size()) return std::nullopt;
    return address - start;
  };
  std::optional<std::size_t> at = offset_of(request_line_end);
  for (const KeptField& field : fields) {
    const std::optional<std::size_t> name = offset_of(field.name.data());
    const std::optional<std::size_t> value = offset_of(field.value.data());
    if (!at || !name || !value || *name < *at || *value <= *name + field.name.size() ||
        !IsLineEnd(head.substr(*at, *name - *at), 2)) {
      return false;
    }
    const std::string_view colon =
        head.substr(*name + field.name.size(), *value - *name - field.name.size());
    if (colon[0] != '\0' || colon.find_first_not_of(" \t", 1) != std::string_view::npos) {
      return false;
    }
    at = *value + field.value.size();
  }
  return at && *at <= head.size() && head.size() - *at >= 2 && IsLineEnd(head.substr(*at), 4);
}

// HeadIsReadWhole for the connection's request, whose method and version the library gave.
bool ConnectionHeadIsReadWhole(MHD_Connection* connection, const char* method,
                               const char* version) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  if (info == nullptr) return false;
  std::vector<KeptField> fields;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &CollectKeptField, &fields);
  return HeadIsReadWhole({method, info->header_size}, version + std::strlen(version), fields);
}

// A body written as it is made: the part being sent and how much of it has gone.
struct StreamedBody {
  BodyPart next_part;
  std::string part;
  std::size_t sent = 0;
};
constexpr std::size_t kStreamBlockBytes = 32 * 1024;

// Copies what is left of the current part, making the next one when it is all sent.
ssize_t ReadStreamedBody(void* body, uint64_t, char* buffer, size_t room) {
  auto& streamed = *static_cast<StreamedBody*>(body);
  if (streamed.sent == streamed.part.size()) {
    streamed.part.clear();
    streamed.sent = 0;
    if (!streamed.next_part(streamed.part)) return MHD_CONTENT_READER_END_WITH_ERROR;
    if (streamed.part.empty()) return MHD_CONTENT_READER_END_OF_STREAM;
  }
  const std::size_t count = std::min(room, streamed.part.size() - streamed.sent);
  std::memcpy(buffer, streamed.part.data() + streamed.sent, count);
  streamed.sent += count;
  return static_cast<ssize_t>(count);
}

void FreeStreamedBody(void* body) { delete static_cast<StreamedBody*>(body); }

MHD_Response* ResponseOf(const HttpResponse& answer) {
  if (!answer.next_part) {
    return MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  }
  auto* body = new StreamedBody{answer.next_part, {}, 0};
  MHD_Response* response = MHD_create_response_from_callback(
      MHD_SIZE_UNKNOWN, kStreamBlockBytes, &ReadStreamedBody, body, &FreeStreamedBody);
  if (response == nullptr) delete body;  // the library frees it only once it holds it
  return response;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

MHD_Result CollectPair(void* pairs, MHD_ValueKind, const char* key, size_t key_size,
                       const char* value, size_t value_size) {
  static_cast<Pairs*>(pairs)->emplace_back(std::string(key, key_size),
                                           value ? std::string(value, value_size) : std::string());
  return MHD_YES;
}

Pairs ConnectionValues(MHD_Connection* connection, MHD_ValueKind kind) {
  Pairs pairs;
  MHD_get_connection_values_n(connection, kind, &CollectPair, &pairs);
  return pairs;
}

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address == nullptr) return {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

std::string PeerAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return info == nullptr ? std::string() : AddressText(info->client_addr);
}

// The request line and header fields as they came, less the escapes the library has undone.
std::size_t HeadBytes(const HttpRequest& request, std::string_view version) {
  std::size_t bytes = request.method.size() + 1 + request.path.size() + 1 + version.size() + 2 + 2;
  for (const auto& [name, value] : request.params) bytes += name.size() + value.size() + 2;
  for (const auto& [name, value] : request.headers) bytes += name.size() + value.size() + 4;
  return bytes;
}

}  // namespace

struct HttpServer::Daemon {
  Daemon(HttpServerOptions options_in, HttpHandler& handler_in)
      : options(std::move(options_in)),
        handler(handler_in),
        connections(options.connections, [](int socket) { shutdown(socket, SHUT_RDWR); }) {}

  ~Daemon() {
    StopPacing();
    if (daemon != nullptr) MHD_stop_daemon(daemon);
    if (listen_socket >= 0) close(listen_socket);
  }

  HttpServerOptions options;
  HttpHandler& handler;
  ConnectionTable connections;
  std::thread pacer;  // closes the connections that fall behind
  bool pacing = false;
  std::string tls_certificate;
  std::string tls_key;
  int listen_socket = -1;  // ours until the daemon takes it
  bool ipv6 = false;
  MHD_Daemon* daemon = nullptr;
  int port = 0;
  std::atomic<int> in_flight{0};
  std::atomic<bool> refusing_connections{false};  // once stopping: connections closed on arrival
  std::mutex state;
  std::condition_variable stop_asked;
  std::condition_variable pace_asked;
  bool stopping = false;

  bool Listen(std::string& error) {
    const std::string where = options.host + ":" + std::to_string(options.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(options.host.c_str(), std::to_string(options.port).c_str(), &hints, &found) !=
            0 ||
        found == nullptr) {
      error = "cannot listen on " + where + ": no such address";
      return false;
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a restart take the port over from connections still closing; unlike
    // SO_REUSEPORT it never lets a second server listen on the same port.
    const int on = 1;
    const bool bound = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                       bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
                       listen(fd, SOMAXCONN) == 0;
    const int family = found->ai_family;
    freeaddrinfo(found);
    if (!bound) {
      error = "cannot listen on " + where + ": " + std::strerror(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    listen_socket = fd;
    ipv6 = family == AF_INET6;
    return true;
  }

  bool Start(std::string& error) {
    unsigned int flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_TURBO;
    if (ipv6) flags |= MHD_USE_IPv6;
    std::vector<MHD_OptionItem> tls_items;
    if (options.tls()) {
      flags |= MHD_USE_TLS;
      tls_items = {{MHD_OPTION_HTTPS_MEM_KEY, 0, tls_key.data()},
                   {MHD_OPTION_HTTPS_MEM_CERT, 0, tls_certificate.data()},
                   {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)}};
    }
    tls_items.push_back({MHD_OPTION_END, 0, nullptr});
    daemon = MHD_start_daemon(
        flags, 0, &Daemon::OnAccept, this, &Daemon::OnRequest, this, MHD_OPTION_LISTEN_SOCKET,
        listen_socket, MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned int>(options.worker_threads), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned int>(options.connections.total * options.worker_threads + 16),
        MHD_OPTION_NOTIFY_CONNECTION, &Daemon::OnConnection, this, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned int>(options.request_timeout.count()),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemoryBytes, MHD_OPTION_NOTIFY_COMPLETED,
        &Daemon::OnCompleted, this, MHD_OPTION_URI_LOG_CALLBACK, &Daemon::OnRequestLine, this,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_ARRAY, tls_items.data(), MHD_OPTION_END);
    if (daemon == nullptr) {
      error = options.tls() ? "cannot use the TLS certificate " + options.tls_certificate +
                                  " and key " + options.tls_key
                            : "cannot start the HTTP server";
      return false;
    }
    listen_socket = -1;  // the daemon's now
    pacing = true;
    pacer = std::thread([this] { KeepPace(); });
    return true;
  }

  void KeepPace() {
    std::unique_lock<std::mutex> lock(state);
    while (pacing) {
      lock.unlock();
      connections.CloseOverdue(Clock::now());
      lock.lock();
      pace_asked.wait_for(lock, kPaceCheckInterval, [this] { return !pacing; });
    }
  }

  void StopPacing() {
    {
      std::lock_guard<std::mutex> lock(state);
      pacing = false;
    }
    pace_asked.notify_all();
    if (pacer.joinable()) pacer.join();
  }

  // Every answer: the route's, with the headers every answer carries.
  MHD_Result Send(MHD_Connection* connection, const HttpResponse& answer, bool close_after) {
    MHD_Response* response = ResponseOf(answer);
    if (response == nullptr) return MHD_NO;
    if (!answer.content_type.empty()) {
      MHD_add_response_header(response, "Content-Type", answer.content_type.c_str());
    }
    MHD_add_response_header(response, "Content-Security-Policy", "default-src 'self'");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    if (options.tls()) {
      MHD_add_response_header(response, "Strict-Transport-Security", kStrictTransportSecurity);
    }
    for (const auto& [name, value] : answer.headers) {
      MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    if (close_after) MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned int>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  // The head, checked before any of the body is read: the answer that refuses it, if any.
  // read_whole: whether the fields account for every byte of the head (HeadIsReadWhole).
  std::optional<int> RefusalOfHead(const HttpRequest& request, std::string_view version,
                                   const RequestState& begun, bool read_whole) {
    if (HeadBytes(request, version) > kMaxHeadBytes) return 431;
    if (begun.too_many_parameters) return 414;
    if (!read_whole || HeadIsMalformed(request, begun.raw_uri)) return 400;
    if (!request.Header("Transfer-Encoding").empty()) return 411;
    const std::string length = request.Header("Content-Length");
    if (length.empty()) return std::nullopt;
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(length.c_str(), &end, 10);
    if (*end != '\0' || length[0] < '0' || length[0] > '9') return 400;
    if (bytes > kMaxBodyBytes) return 413;
    return std::nullopt;
  }

  HttpRequest Head(MHD_Connection* connection, const char* url, const char* method) {
    HttpRequest request;
    request.method = method;
    request.path = url;
    request.params = ConnectionValues(connection, MHD_GET_ARGUMENT_KIND);
    request.headers = ConnectionValues(connection, MHD_HEADER_KIND);
    request.remote_address = PeerAddress(connection);
    return request;
  }

  static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char* version, const char* upload_data,
                              size_t* upload_data_size, void** request_state) {
    Daemon& server = *static_cast<Daemon*>(self);
    auto* state = static_cast<RequestState*>(*request_state);
    if (state == nullptr) return MHD_NO;  // every request begins with its request line
    if (!state->head_read) {
      state->head_read = true;
      server.connections.HeadRead(connection, Clock::now());
      const HttpRequest head = server.Head(connection, url, method);
      const bool read_whole = ConnectionHeadIsReadWhole(connection, method, version);
      if (const std::optional<int> refusal =
              server.RefusalOfHead(head, version, *state, read_whole)) {
        server.connections.Answering(connection);
        return server.Send(connection, server.handler.Refused(*refusal, head), true);
      }
      return MHD_YES;
    }
    if (*upload_data_size > 0) {
      // The length was checked in the head; a body never grows beyond it.
      if (state->body.size() + *upload_data_size > kMaxBodyBytes) return MHD_NO;
      state->body.append(upload_data, *upload_data_size);
      server.connections.BodyRead(connection, *upload_data_size);
      *upload_data_size = 0;
      return MHD_YES;
    }
    server.connections.Answering(connection);
    HttpRequest request = server.Head(connection, url, method);
    request.body = std::move(state->body);
    if (MediaTypeIs(request.Header("Content-Type"), kFormType)) {
      AppendFormParameters(request.body, request.params);
    }
    return server.Send(connection, server.handler.Answer(std::move(request)), false);
  }

  // Called once the request line is read, before the library stores the query's parameters:
  // what it returns is the request's state from then on.
  static void* OnRequestLine(void* self, const char* uri, MHD_Connection*) {
    auto* state = new RequestState;
    ++static_cast<Daemon*>(self)->in_flight;
    state->raw_uri = uri;
    const std::size_t query = state->raw_uri.find('?');
    if (query != std::string::npos &&
        static_cast<std::size_t>(std::count(state->raw_uri.begin() + query, state->raw_uri.end(),
                                            '&')) >= kMaxQueryParameters) {
      state->too_many_parameters = true;
      // The library parses the query from its own buffer after this call: an empty query leaves
      // it nothing to store, and the request is refused on its head.
      const_cast<char*>(uri)[query + 1] = '\0';
    }
    return state;
  }

  static MHD_Result OnAccept(void* self, const sockaddr* address, socklen_t) {
    Daemon& server = *static_cast<Daemon*>(self);
    return !server.refusing_connections &&
                   server.connections.Admit(AddressText(address), Clock::now())
               ? MHD_YES
               : MHD_NO;
  }

  static void OnConnection(void* self, MHD_Connection* connection, void**,
                           MHD_ConnectionNotificationCode code) {
    ConnectionTable& table = static_cast<Daemon*>(self)->connections;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      table.Opened(connection, info == nullptr ? -1 : info->connect_fd, PeerAddress(connection),
                   Clock::now());
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      table.Closed(connection, PeerAddress(connection));
    }
  }

  static void OnCompleted(void* self, MHD_Connection* connection, void** request_state,
                          MHD_RequestTerminationCode) {
    Daemon& server = *static_cast<Daemon*>(self);
    server.connections.AnswerSent(connection, Clock::now());
    auto* state = static_cast<RequestState*>(*request_state);
    if (state == nullptr) return;
    delete state;
    *request_state = nullptr;
    --server.in_flight;
  }

  // Stops taking connections, lets the requests begun finish within the grace time, then closes
  // every connection.
  void Shutdown() {
    StopPacing();
    if (daemon == nullptr) return;
    // Not MHD_quiesce_daemon: with epoll and a pool of threads, libmicrohttpd 0.9.75 races its
    // workers in taking the listening socket out of their epoll sets, and the loser aborts the
    // process. New connections are closed as they are accepted instead.
    refusing_connections = true;
    const auto deadline = std::chrono::steady_clock::now() + options.shutdown_grace;
    while (in_flight > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    MHD_stop_daemon(daemon);
    daemon = nullptr;
  }
};

HttpServer::HttpServer(HttpServerOptions options, HttpHandler& handler)
    : daemon_(std::make_unique<Daemon>(std::move(options), handler)) {}

HttpServer::~HttpServer() = default;

bool HttpServer::Bind(std::string& error) {
  Daemon& s = *daemon_;
  if (s.options.tls() && (!CheckTlsFiles(s.options.tls_certificate, s.options.tls_key, error) ||
                          !ReadWholeFile(s.options.tls_certificate, s.tls_certificate) ||
                          !ReadWholeFile(s.options.tls_key, s.tls_key))) {
    return false;
  }
  return s.Listen(error) && s.Start(error);
}

int HttpServer::port() const { return daemon_->port; }

void HttpServer::Serve() {
  Daemon& s = *daemon_;
  {
    std::unique_lock<std::mutex> lock(s.state);
    s.stop_asked.wait(lock, [&s] { return s.stopping; });
  }
  s.Shutdown();
}

void HttpServer::Stop() {
  std::lock_guard<std::mutex> lock(daemon_->state);
  daemon_->stopping = true;
  daemon_->stop_asked.notify_all();
}

}  // namespace machinedata::http
