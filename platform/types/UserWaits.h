// The moments the program waits for the user (a box or a dialog is up):
// the layers below the window framework are told, so that the disk
// services let go of what they keep open for no file, and a medium can be
// taken out while the user reads.
#pragma once

using UserWaitListener = void (*)();

// Adds a listener; at most a few, each added once at start-up.
void AddUserWaitListener(UserWaitListener listener);

// The program is about to wait for the user.
void NotifyUserWaits();
