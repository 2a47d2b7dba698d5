// The program's entry: the framework starts the application object.
#include "app/App.h"

CQuorvaneApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv, theApp); }
