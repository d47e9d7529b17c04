// The licence library's one HTTP request, through Windows' own WinHTTP: a JSON POST to the
// vendor's site, read back within a size limit. Certificates are checked as WinHTTP checks them by
// default, against the system's store; nothing here turns a check off.
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "licence/site_http.h"

namespace machinedata {
namespace {

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// An ASCII text (the site's host or path: ReadSiteAddress bounds them) as UTF-16, NUL-terminated.
class WideText {
 public:
  explicit WideText(std::string_view ascii) {
    std::size_t i = 0;
    for (; i < ascii.size() && i + 1 < sizeof units_ / sizeof units_[0]; ++i) units_[i] = ascii[i];
    units_[i] = L'\0';
  }
  const wchar_t* Get() const { return units_; }

 private:
  wchar_t units_[kMaxSiteUrlLength + 32];
};

// The system's proxy: Windows' automatic choice where there is one (8.1 and later), else WinHTTP's
// own setting; a loopback site is asked directly.
HINTERNET OpenSession(bool loopback) {
  const wchar_t* agent = L"machinedata_licence";
  if (loopback) {
    return WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, 0);
  }
  HINTERNET session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session != nullptr) return session;
  return WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                     WINHTTP_NO_PROXY_BYPASS, 0);
}

// One session for each way to a site, opened under a lock by the first call that needs it and kept
// while the process runs: opening one costs Wine's WinHTTP about half of what the request itself
// does. WinHTTP lets threads share a session; each call's timeouts are set on its own request. A
// session that failed to open is tried again by the next call.
HINTERNET SharedSession(const SiteAddress& address) {
  static HINTERNET direct = nullptr;
  static HINTERNET proxied = nullptr;
  static SRWLOCK lock = SRWLOCK_INIT;
  HINTERNET& session = address.loopback ? direct : proxied;
  AcquireSRWLockExclusive(&lock);
  if (session == nullptr) session = OpenSession(address.loopback);
  HINTERNET opened = session;
  ReleaseSRWLockExclusive(&lock);
  return opened;
}

bool NumberHeader(HINTERNET request, DWORD query, DWORD& value) {
  DWORD size = sizeof value;
  return WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                             WINHTTP_NO_HEADER_INDEX) != FALSE;
}

// A short header's value in ASCII; "" when absent or long.
std::string ShortHeader(HINTERNET request, DWORD query) {
  wchar_t value[32];
  DWORD size = sizeof value;
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return "";
  }
  std::string ascii;
  for (DWORD i = 0; i < size / sizeof(wchar_t); ++i) {
    ascii += value[i] < 0x80 ? static_cast<char>(value[i]) : '?';
  }
  return ascii;
}

// The body, up to one chunk past the limit (then too_large and the rest left unread); a body
// broken off is left empty, which no answer reads as.
void ReadBody(HINTERNET request, SiteExchange& exchange) {
  char chunk[4096];
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk, sizeof chunk, &read)) {
      exchange.body.clear();
      return;
    }
    if (read == 0) return;
    exchange.body.append(chunk, read);
    if (exchange.body.size() > kMaxSiteAnswerBytes) {
      exchange.too_large = true;
      exchange.body.clear();
      return;
    }
  }
}

// No redirect followed, the answer's head awaited no longer than each other step, and the
// connection closed after its one request (a kept-alive one costs Wine's WinHTTP some 40 ms a call
// when the session closes, and a call never asks twice).
bool SendRequest(HINTERNET request, std::string_view json, int timeout_ms) {
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  DWORD head_timeout = static_cast<DWORD>(timeout_ms);
  DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
  if (!WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) ||
      !WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_timeout,
                        sizeof head_timeout) ||
      !WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive,
                        sizeof no_keep_alive)) {
    return false;
  }
  const DWORD length = static_cast<DWORD>(json.size());
  return WinHttpSendRequest(request, L"Content-Type: application/json\r\n", static_cast<DWORD>(-1),
                            const_cast<char*>(json.data()), length, length, 0) &&
         WinHttpReceiveResponse(request, nullptr);
}

void ReadAnswer(HINTERNET request, SiteExchange& exchange) {
  DWORD status = 0;
  if (!NumberHeader(request, WINHTTP_QUERY_STATUS_CODE, status)) return;
  exchange.answered = true;
  exchange.status = static_cast<int>(status);
  exchange.retry_after = ShortHeader(request, WINHTTP_QUERY_RETRY_AFTER);
  DWORD length = 0;
  if (NumberHeader(request, WINHTTP_QUERY_CONTENT_LENGTH, length) && length > kMaxSiteAnswerBytes) {
    exchange.too_large = true;
    return;
  }
  ReadBody(request, exchange);
}

}  // namespace

SiteExchange PostToSite(const SiteAddress& address, std::string_view path, std::string_view json,
                        int timeout_ms) {
  SiteExchange exchange;
  const HINTERNET session = SharedSession(address);
  if (session == nullptr) return exchange;
  const InternetHandle connection(
      WinHttpConnect(session, WideText(address.host).Get(), address.port, 0));
  if (!connection) return exchange;
  const InternetHandle request(WinHttpOpenRequest(
      connection.Get(), L"POST", WideText(path).Get(), nullptr, WINHTTP_NO_REFERER,
      WINHTTP_DEFAULT_ACCEPT_TYPES, address.secure ? WINHTTP_FLAG_SECURE : 0));
  // An address needs no look-up, and a look-up with a time limit is one handed to another thread
  // (Wine's WinHTTP): without a limit (0) the address is read on this one.
  const int resolve_timeout_ms = address.address_literal ? 0 : timeout_ms;
  if (!request ||
      !WinHttpSetTimeouts(request.Get(), resolve_timeout_ms, timeout_ms, timeout_ms, timeout_ms) ||
      !SendRequest(request.Get(), json, timeout_ms)) {
    return exchange;
  }
  ReadAnswer(request.Get(), exchange);
  return exchange;
}

}  // namespace machinedata
