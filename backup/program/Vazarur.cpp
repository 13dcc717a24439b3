// The backup program's one application object and its entry point.
#include "backup/frame/VazarurApp.h"

CVazarurApp theApp;

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine,
                               int nCmdShow) {
    return AfxWinMain(instance, previous, cmdLine, nCmdShow);
}
