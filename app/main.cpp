// The program's entry: the framework starts the application object.
#include "app/App.h"
#include "platform/AppPlatform.h"

CQuorvaneApp theApp;

int main(int argc, char** argv) { return QuorvaneWinMain(argc, argv, theApp); }
