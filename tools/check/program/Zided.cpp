// Zided's one application object and its entry point.
#include "tools/check/CheckTool.h"

CCheckApp theApp;

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine,
                               int nCmdShow) {
    return AfxWinMain(instance, previous, cmdLine, nCmdShow);
}
