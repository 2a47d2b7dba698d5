/*
 * Keeps up to four different listeners in a fixed table and calls them in the order they were
 * added.
 */
#include "platform/types/UserWaits.h"

namespace {

UserWaitListener g_listeners[4] = {};

}  // namespace

void AddUserWaitListener(UserWaitListener listener) {
  for (UserWaitListener& slot : g_listeners) {
    if (slot == listener) return;
    if (!slot) {
      slot = listener;
      return;
    }
  }
}

void NotifyUserWaits() {
  for (UserWaitListener listener : g_listeners)
    if (listener) listener();
}
