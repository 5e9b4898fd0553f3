// The realm line: what the status endpoint says, and the task that asks it
// once a minute.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "constants.h"
#include "launcherview.h"

namespace tavir {

struct RealmLine {
  std::string text;
  Rgb colour;
  bool operator==(const RealmLine&) const = default;
};

// Asks the status endpoint; every failure reads "Realm: unreachable", and
// sets *why, when given, to what went wrong. The status code is not looked
// at: whatever body came back is decoded.
RealmLine fetchRealmStatus(const std::string& statusURL,
                           std::chrono::milliseconds timeout = kStatusTimeout,
                           std::string* why = nullptr);

// The text and colour for a decoded status document.
RealmLine realmLineFor(bool online, int64_t players);

// The poller task: asks, hands the answer to the UI thread, sleeps
// `interval` and asks again, for as long as `keepGoing` says yes (for the
// life of the process in the launcher).
void runRealmPoller(const std::string& statusURL, LauncherView& view,
                    const std::function<bool()>& keepGoing = [] { return true; },
                    std::chrono::milliseconds interval = kStatusPollInterval);

}  // namespace tavir
