// Start-up is the application object's; see app/App.cpp.
int main() { return 0; }
