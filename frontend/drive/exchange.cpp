// The exchange directory's lock, waited for (see exchange.hpp).
#include "drive/exchange.hpp"

#include <optional>

#include "drive/console.hpp"
#include "drive/host.hpp"
#include "exit_codes.hpp"

namespace zor::frontend::exchange {
namespace {

// Read when hold() runs, so set_wait() has to come before it to count.
std::chrono::seconds g_wait = kDefaultWait;

std::string where() { return host::native_path(ZOR_EXCHANGE_DIR); }

}  // namespace

void set_wait(std::chrono::seconds wait) { g_wait = wait; }

std::chrono::seconds wait_time() { return g_wait; }

std::string waiting_sentence() { return "another zor is using " + where() + "; waiting"; }

void hold() {
  std::string error;
  // A try without waiting, so that a free directory is taken with no sign or sentence shown.
  host::LockState state = host::lock_exchange(std::chrono::milliseconds(0), error);
  if (state == host::LockState::kBusy && g_wait.count() > 0) {
    // Declared outside the terminal check so that it turns through the second try; it goes at the
    // end of this block, blanking its line before a Failure is thrown.
    std::optional<console::BusySign> sign;
    if (host::is_terminal(2)) {
      sign.emplace(waiting_sentence(), 2, std::chrono::milliseconds(0));
    } else {
      host::write_all(2, "zor: " + waiting_sentence() + "\n");
    }
    state = host::lock_exchange(g_wait, error);
  }
  // Also reached straight from the first try when the wait is 0: "after 0 s".
  if (state == host::LockState::kBusy) {
    throw Failure(kExitBusy, "another zor is still using " + where() + " after " +
                                 std::to_string(g_wait.count()) +
                                 " s; try again when it is done (--wait SECONDS waits longer)");
  }
  if (state == host::LockState::kFailed) throw Failure(kExitLibrary, error);
}

}  // namespace zor::frontend::exchange
