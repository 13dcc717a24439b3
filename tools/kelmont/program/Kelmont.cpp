// Kelmont's one application object and its entry point.
#include "tools/kelmont/KelmontTool.h"

CKelmontApp theApp;

extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int nCmdShow) {
    return AfxWinMain(instance, previous, cmdLine, nCmdShow);
}
