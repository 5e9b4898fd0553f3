// bench-winhttp-loop URL FILE: the plainest WinHTTP download there is, as the
// yardstick for the Windows launcher's: one synchronous GET, WinHttpReadData
// into a 1 MiB buffer until it gives 0 bytes, BCrypt SHA-1 over each read,
// WriteFile to FILE. Prints the digest. Exits 0 on success, 1 on a failure,
// 2 on a wrong command line. For bench/run, under Wine.
#include <windows.h>
#include <bcrypt.h>
#include <winhttp.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// Reports which step failed with the thread's last Win32 error code, and gives back the exit
// status 1 so that every failure path can simply return it.
int fail(const char* what) {
  std::fprintf(stderr, "bench-winhttp-loop: %s failed: %lu\n", what, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-winhttp-loop URL FILE\n");
    return 2;
  }
  // WinHttpCrackUrl copies the host and path into these buffers because their lengths are nonzero;
  // the lengths count wchar_t, and a URL part that does not fit makes the crack fail with exit
  // status 1.
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256], path[2048];
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!WinHttpCrackUrl(argv[1], 0, 0, &parts)) return fail("WinHttpCrackUrl");

  HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  // Each handle is opened only when the one before it was, so the single null check on `request`
  // catches a failed open, connect or request alike.
  HINTERNET connection = session ? WinHttpConnect(session, host, parts.nPort, 0) : nullptr;
  HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", path, nullptr,
                                                      WINHTTP_NO_REFERER,
                                                      WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                 : nullptr;
  if (!request) return fail("WinHttpOpenRequest");
  // Both calls block, and the response is only complete once headers have arrived; the HTTP status
  // code is never read, so an error page's body is hashed and written like any other.
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0) ||
      !WinHttpReceiveResponse(request, nullptr)) {
    return fail("the request");
  }

  BCRYPT_ALG_HANDLE sha1 = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // BCrypt calls return an NTSTATUS, where 0 is success.
  if (BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(sha1, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
    return fail("BCrypt");
  }
  HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail("CreateFileW");

  // 1 << 20 is 1048576 bytes, the most any one WinHttpReadData call is asked for.
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    DWORD n = 0;
    if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &n)) {
      return fail("WinHttpReadData");
    }
    if (n == 0) break;
    // Each chunk is hashed before it is written, in read order, so the digest covers exactly the
    // bytes that reach FILE.
    BCryptHashData(hash, buffer.data(), n, 0);
    DWORD written = 0;
    // A short write counts as a failure as well as a failed call.
    if (!WriteFile(file, buffer.data(), n, &written, nullptr) || written != n) {
      return fail("WriteFile");
    }
  }
  CloseHandle(file);
  // A SHA-1 digest is 20 bytes, printed as 40 lowercase hex digits.
  unsigned char digest[20];
  BCryptFinishHash(hash, digest, sizeof digest, 0);
  for (unsigned char b : digest) std::printf("%02x", b);
  std::printf("\n");
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(sha1, 0);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return 0;
}
