/*
 * Turns what the realm status endpoint answers into the text and colour the window shows, and runs
 * the loop that refreshes it. fetchRealmStatus gathers the body through BodyOnly, decodes it, and
 * maps the result through realmLineFor. runRealmPoller calls it round after round and posts each
 * result to the view's UI thread.
 */
#include "realmline.h"

#include <thread>

#include "http.h"
#include "realmstatus.h"

namespace tavir {
namespace {

// A status document is a few dozen bytes; a body past this is no answer.
constexpr size_t kMaxStatusBody = 1 << 20;

class BodyOnly : public HttpReceiver {
 public:
  bool onStatus(int) override { return true; }
  bool onPiece(const char* data, size_t size) override {
    // Returning false stops the transfer, which httpGet reports as Stopped.
    if (body.size() + size > kMaxStatusBody) return false;
    body.append(data, size);
    return true;
  }
  std::string body;
};

}  // namespace

RealmLine realmLineFor(bool online, int64_t players) {
  if (!online) return {"Realm: OFFLINE", kRealmDown};
  // One player takes the singular "hero".
  if (players == 1) return {"Realm: ONLINE - 1 hero in Azeroth", kRealmOnline};
  return {"Realm: ONLINE - " + std::to_string(players) + " heroes in Azeroth", kRealmOnline};
}

RealmLine fetchRealmStatus(const std::string& statusURL, std::chrono::milliseconds timeout,
                           std::string* why) {
  const RealmLine unreachable{"Realm: unreachable", kRealmDown};
  BodyOnly body;
  std::string err;
  HttpResult result = httpGet(statusURL, timeout, body, &err);
  if (result == HttpResult::Stopped) err = "the answer is larger than any status document";
  RealmStatus status;
  if (result != HttpResult::Ok || !decodeRealmStatus(body.body, &status, &err)) {
    if (why != nullptr) *why = err;
    return unreachable;
  }
  return realmLineFor(status.Online, status.Players);
}

void runRealmPoller(const std::string& statusURL, LauncherView& view,
                    const std::function<bool()>& keepGoing, std::chrono::milliseconds interval) {
  while (keepGoing()) {
    RealmLine line = fetchRealmStatus(statusURL);
    // `line` is captured by value, so each closure carries its own copy; `view` is captured by
    // reference and must outlive every posted closure.
    view.post([&view, line] { view.setRealmText(line.text, line.colour); });
    // The first fetch comes before any sleep, and keepGoing is checked only between rounds, so
    // stopping can take up to one fetch plus one interval.
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace tavir
