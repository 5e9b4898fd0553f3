#include "win32-text.h"

#include <vector>

#include "file.h"
#include "subprocess.h"

namespace tavir {

bool executablePath(std::filesystem::path* out) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return false;
    // A result that fills the buffer may have been cut short.
    if (n < buffer.size()) {
      *out = std::filesystem::path(std::wstring(buffer.data(), n));
      return true;
    }
    if (buffer.size() >= 65536) return false;
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

// Owns a handle for the length of a scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h) : h_(h) {}
  ~ScopedHandle() {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Names the one handle a child may inherit, so that no other inheritable
// handle of ours reaches it. The handle must outlive the list.
class InheritList {
 public:
  explicit InheritList(HANDLE* handle) {
    if (*handle == INVALID_HANDLE_VALUE) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handle,
                                    sizeof(HANDLE), nullptr, nullptr)) {
        list_ = list;
      } else {
        DeleteProcThreadAttributeList(list);
      }
    }
  }
  ~InheritList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

bool startDetached(const std::filesystem::path& program, const std::filesystem::path& workDir,
                   std::string* err) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ScopedHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                               nullptr));
  HANDLE nulHandle = nul.get();
  InheritList inherit(&nulHandle);

  // Without the list every inheritable handle of ours would leak into the
  // game; so without it, or without the NUL device, nothing is inherited and
  // the game simply has no standard handles.
  BOOL inheritHandles = inherit.get() != nullptr;
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof(STARTUPINFOW);
  if (inheritHandles) {
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = nulHandle;
    info.StartupInfo.hStdOutput = nulHandle;
    info.StartupInfo.hStdError = nulHandle;
    info.lpAttributeList = inherit.get();
  }

  // The program is named exactly; the command line only repeats it as the
  // child's argv[0]. CreateProcessW may write into that buffer.
  std::wstring quoted = L"\"" + program.native() + L"\"";
  std::vector<wchar_t> commandLine(quoted.begin(), quoted.end());
  commandLine.push_back(L'\0');

  // No console and a process group of its own: closing the launcher's
  // console window or pressing Ctrl+C in it leaves the game alone. Leaving
  // the launcher's job, where allowed, keeps the game alive when whatever
  // started the launcher tears its job down.
  DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP |
                (inheritHandles ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION child{};
  BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                                inheritHandles, flags | CREATE_BREAKAWAY_FROM_JOB, nullptr,
                                workDir.c_str(), &info.StartupInfo, &child);
  DWORD error = started ? 0 : GetLastError();
  if (!started && error == ERROR_ACCESS_DENIED) {
    // A job that forbids breaking away refuses the whole start.
    started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                             inheritHandles, flags, nullptr, workDir.c_str(), &info.StartupInfo,
                             &child);
    if (!started) error = GetLastError();
  }
  if (!started) {
    *err = "start " + pathToUtf8(program) + ": " + win32::systemMessage(error);
    return false;
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return true;
}

}  // namespace tavir
