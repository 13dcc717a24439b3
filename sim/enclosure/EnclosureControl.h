// The enclosure's control channel: a hidden window titled "Vexo Enclosure" in
// the process that holds the enclosure, taking text commands by WM_COPYDATA
// from any other process:
//   "press <pin>"    holds the chip's button on that pin down (pins from 1)
//   "release <pin>"  lets it go
//   "release"        lets every button go
// The message's result is 1 for a command carried out, 0 otherwise.
#pragma once

#include <windows.h>

#include <string>

namespace vexo::sim {

class SimEnclosure;

constexpr const char* kEnclosureWindowTitle = "Vexo Enclosure";

// Carries out one command on the enclosure; false for an unknown or malformed
// command, or a pin the chip does not have.
bool RunEnclosureCommand(SimEnclosure& enclosure, const std::string& command);

// The hidden window; it answers until this object is destroyed. Messages it
// does not handle go to the default window procedure.
class EnclosureControl {
public:
    explicit EnclosureControl(SimEnclosure& enclosure);
    ~EnclosureControl();
    EnclosureControl(const EnclosureControl&) = delete;
    EnclosureControl& operator=(const EnclosureControl&) = delete;

    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    SimEnclosure& enclosure_;
    HWND window_ = nullptr;
};

// Sends a command to the enclosure window of any process: 1 when it was
// carried out, 0 when it was refused, -1 when no enclosure window exists.
int SendEnclosureCommand(const std::string& command);

} // namespace vexo::sim
