// A process a test started, stopped by its own pid when the test ends.
#pragma once

#include <QProcess>

struct Started {
  QProcess process;
  int patienceMs = 20000;  // for the process to end once killed
  ~Started() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(patienceMs);
  }
};
