// One QApplication for the whole test program, so that tests of the Qt host
// and of real widgets can run beside the scripted ones. The hosts get the
// program's resource numbers, as the program's start gives them.
#include <gtest/gtest.h>

#include <QApplication>

#include "resources/resource.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  SetResourceIds(ProgramResourceIds());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
