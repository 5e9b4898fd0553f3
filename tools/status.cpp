// tavir-manifest --status
#include "check.h"
#include "realmline.h"

namespace tavir {

int runStatus(const std::string& statusURL, std::ostream& out, std::ostream& err) {
  std::string why;
  RealmLine line = fetchRealmStatus(statusURL, kStatusTimeout, &why);
  // The status line is printed even when the fetch failed; a nonempty `why` also goes to `err` and
  // makes the result 1.
  out << line.text << "\n" << std::flush;
  if (why.empty()) return 0;
  err << "tavir-manifest: " << why << "\n";
  return 1;
}

}  // namespace tavir
