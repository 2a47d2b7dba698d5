// Cases that depend on who owns a file run as an unprivileged user, since
// root may do what users may not.
//
//   if (qvtest::RunningAsRoot()) return qvtest::RerunAsUser();  // this test again, as nobody
//   std::string shared = qvtest::SharedFolder();                 // "" : skip
//
// Run as root, such a test runs itself again in a process of user nobody,
// with a shared folder made for it, and passes when that run passes. Run as
// a user (the rerun, or scripts/test's run as nobody), it finds in the
// environment variable QUORVANE_TEST_SHARED a folder of root's that every
// user may write to (mode 1777, so only a file's owner may remove it) holding
// FOREIGN.DAT, a file of root's with mode 0666: readable and writable by
// this user, but not this user's.
#pragma once

#include <string>

namespace qvtest {

bool RunningAsRoot();

// The shared folder of this run, or "" when none was given.
std::string SharedFolder();

// As root: makes a shared folder (FOREIGN.DAT holding `bytes`), runs the
// current test again as user nobody with it, and reports that run's result
// as this test's (skipped when no process of that user can be started).
void RerunAsUser(const std::string& bytes = std::string(5000, 'f'));

}  // namespace qvtest
