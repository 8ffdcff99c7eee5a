// Keeps a Wine session up between the end-to-end tests: while one program of
// the prefix runs, Wine's desktop process stays too, and the programs under
// test start into a settled desktop instead of racing its start for the
// keyboard focus. Does nothing until it is killed.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    GetDesktopWindow();  // brings the desktop process up now
    Sleep(INFINITE);
    return 0;
}
