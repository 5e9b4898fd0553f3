/*
 * Runs one asynchronous WinHTTP request step by step. Request hands a reference-counted Pending to
 * the handle as its callback context. The caller starts a step and blocks in Pending::await, while
 * onStatus records the outcome on WinHTTP's side through complete and wakes the waiter. The
 * Pending is freed only after both the caller's share and WinHTTP's share (dropped at
 * HANDLE_CLOSING) are released.
 */
#include "winhttp-request.h"

#include <algorithm>
#include <climits>

namespace tavir::winhttp {
namespace {

// Counts Pendings constructed but not yet destroyed, as pendingsAlive reports.
std::atomic<int> alive{0};

}  // namespace

int remainingMs(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline gives a negative count, clamped to 0; a far one is capped at INT_MAX.
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

int pendingsAlive() { return alive.load(); }

Pending::Pending() : buffer(kReadBuffer) { ++alive; }

Pending::~Pending() { --alive; }

void Pending::release() {
  // fetch_sub returns the count before decrementing, so 1 means this call dropped the last of the
  // two shares.
  if (owners_.fetch_sub(1) == 1) delete this;
}

DWORD Pending::await(BOOL started, Clock::time_point deadline) {
  // A step that failed to start gets no callback, so its error comes straight from GetLastError.
  if (!started) return GetLastError();
  AcquireSRWLockExclusive(&lock_);
  // Rechecking done_ and recomputing the wait after each wake keeps a spurious wake from ending
  // it.
  for (DWORD ms; !done_ && (ms = static_cast<DWORD>(remainingMs(deadline))) > 0;) {
    SleepConditionVariableSRW(&changed_, &lock_, ms, 0);  // woken early at times
  }
  bool done = done_;
  // Cleared so the next step's await waits for that step's own completion.
  done_ = false;
  DWORD error = error_;
  ReleaseSRWLockExclusive(&lock_);
  return done ? error : ERROR_WINHTTP_TIMEOUT;
}

void CALLBACK Pending::onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD size) {
  auto* self = reinterpret_cast<Pending*>(context);
  if (!self) return;
  auto word = [&] { return info && size >= sizeof(DWORD) ? *static_cast<DWORD*>(info) : 0; };
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      self->certFlags_ = word();
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      self->complete(0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      self->complete(0, word());
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      self->complete(0, size);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
      // An error result carrying 0 would read as success in await, so it becomes an internal
      // error.
      DWORD error = result && result->dwError ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      self->complete(error, 0);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      self->release();
      break;
    default:
      break;
  }
}

// A slim lock and condition variable rather than an event: a step that
// completes at once, as most reads do, then costs no call into the kernel.
void Pending::complete(DWORD error, DWORD bytes) {
  AcquireSRWLockExclusive(&lock_);
  error_ = error;
  bytes_ = bytes;
  done_ = true;
  ReleaseSRWLockExclusive(&lock_);
  WakeConditionVariable(&changed_);
}

Request::~Request() {
  if (h_) WinHttpCloseHandle(h_);
  // Without the callback in place WinHTTP never takes its share.
  if (pending_ && !attached_) pending_->release();
  if (pending_) pending_->release();
}

bool Request::attach() {
  pending_ = new Pending;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(pending_);
  if (!WinHttpSetOption(h_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return false;
  DWORD events = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                 WINHTTP_CALLBACK_FLAG_HANDLES;
  if (WinHttpSetStatusCallback(h_, Pending::onStatus, events, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return false;
  }
  // Set only after both calls succeed; otherwise the destructor also releases WinHTTP's share.
  attached_ = true;
  return true;
}

}  // namespace tavir::winhttp
