// One WinHTTP request in asynchronous mode, for http-winhttp.cpp: the state
// it shares with WinHTTP's status callback, and the wait for each step it
// starts, which ends at the step's completion or at the request's deadline.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace tavir::winhttp {

using Clock = std::chrono::steady_clock;

// Body reads go into a buffer this large; the portable layer splits them.
constexpr DWORD kReadBuffer = 256 * 1024;

// Milliseconds until `deadline`, 0 once it has passed.
int remainingMs(Clock::time_point deadline);

// How many Pendings are not yet freed.
int pendingsAlive();

// What one request shares with WinHTTP's status callback. The callback runs
// on WinHTTP's threads (or inside the call that started a step) and may still
// come after the caller has given the request up, so this lives until both
// are done with it: the caller, and WinHTTP, whose last word on a handle is
// HANDLE_CLOSING. The read buffer is here for the same reason: a read that
// was abandoned may still be filling it.
class Pending {
 public:
  Pending();
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  // The caller's share and WinHTTP's; the last one out frees it.
  void release();

  // Waits until the step just started completes or the deadline passes.
  // `started` is what the call that started it returned. 0 when the step
  // succeeded, otherwise the error (ERROR_WINHTTP_TIMEOUT at the deadline).
  DWORD await(BOOL started, Clock::time_point deadline);
  // How many bytes the last step made available or read; read after await.
  DWORD bytes() const { return bytes_; }
  // The flags of the last SECURE_FAILURE: what the certificate check objected to.
  DWORD certificateFlags() const { return certFlags_.load(); }

  static void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD size);

  std::vector<char> buffer;

 private:
  ~Pending();
  void complete(DWORD error, DWORD bytes);

  std::atomic<int> owners_{2};
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
  bool done_ = false;
  DWORD error_ = 0;
  DWORD bytes_ = 0;
  std::atomic<DWORD> certFlags_{0};
};

// A request handle with its Pending attached. Closing the handle is what
// stops whatever step is still under way.
class Request {
 public:
  explicit Request(HINTERNET h) : h_(h) {}
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

  // Routes the handle's status callbacks to a new Pending. False, with the
  // error in GetLastError, when WinHTTP refuses.
  bool attach();
  Pending& pending() { return *pending_; }

 private:
  HINTERNET h_;
  Pending* pending_ = nullptr;
  bool attached_ = false;
};

}  // namespace tavir::winhttp
