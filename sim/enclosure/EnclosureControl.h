// The enclosures' control channel: a hidden window titled "Vexo Enclosure" in
// the process that holds the enclosures, taking text commands by WM_COPYDATA
// from any other process. <n> is the enclosure, counted from 1 (1 when left out):
//   "press <pin> [<n>]"    holds the chip's button on that pin down (pins from 1)
//   "release <pin> [<n>]"  lets it go
//   "click <pin> [<n>]"    holds it down until the chip's next read of its buttons
//   "release"              lets every button of every enclosure go
//   "attach [<n>]"         plugs the enclosure in
//   "detach [<n>]"         unplugs it: it stops answering at once, and the
//                          window announces its removal kRemovalNoticeMs later
// The message's result is 1 for a command carried out, 0 otherwise.
#pragma once

#include <windows.h>

#include <string>

namespace vexo::sim {

class SimEnclosures;

constexpr const char* kEnclosureWindowTitle = "Vexo Enclosure";
// How long after a detach its removal is announced, as Windows reports a
// surprise removal only after requests to the device have begun to fail.
constexpr UINT kRemovalNoticeMs = 500;

// Carries out one command; false for an unknown or malformed command, an
// enclosure that does not exist, or a pin the chip does not have. A detach
// only pulls the enclosure (SimEnclosure::Pull); its removal is announced
// by whoever runs the command.
bool RunEnclosureCommand(SimEnclosures& enclosures, const std::string& command);

// The hidden window; it answers until this object is destroyed. Messages it
// does not handle go to the default window procedure.
class EnclosureControl {
public:
    explicit EnclosureControl(SimEnclosures& enclosures);
    ~EnclosureControl();
    EnclosureControl(const EnclosureControl&) = delete;
    EnclosureControl& operator=(const EnclosureControl&) = delete;

    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    SimEnclosures& enclosures_;
    HWND window_ = nullptr;
    bool removalTimer_ = false; // removals are waiting for the timer
};

// Sends a command to the enclosure window of any process: 1 when it was
// carried out, 0 when it was refused, -1 when no enclosure window exists.
int SendEnclosureCommand(const std::string& command);

} // namespace vexo::sim
