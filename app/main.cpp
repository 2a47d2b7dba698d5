// The program's entry. TODO(app): start the application object through the
// framework's AfxWinMain once the Qt host is there.
int main() { return 0; }
