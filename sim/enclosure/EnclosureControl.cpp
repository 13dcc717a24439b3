/*
 * Carries text commands from any process to the enclosures through a hidden window.
 * SendEnclosureCommand finds the window and sends the text, Procedure limits its length, and
 * RunEnclosureCommand splits it and acts on an enclosure or its chip. A detach takes two steps:
 * the command pulls the enclosure, and a timer on the window later has the removal announced. The
 * window reaches its object through its user data, and the thread that created it must pump
 * messages for commands and timer to work.
 */
#include "sim/enclosure/EnclosureControl.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "sim/enclosure/SimEnclosure.h"

namespace vexo::sim {

namespace {

const char kClassName[] = "VexoEnclosureControl";
const UINT_PTR kRemovalTimer = 1;
// Commands are short texts; anything longer is refused unread.
const DWORD kMaxCommand = 256;

// A number of one or two digits (a pin or an enclosure).
bool ParseNumber(const std::string& text, int& number) {
    // Two digits at most keep atoi far from overflow: "07" gives 7 and "100" is refused. On
    // failure, number keeps its old value.
    if (text.empty() || text.size() > 2)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    number = std::atoi(text.c_str());
    return true;
}

// The enclosure named by words[at], or the first one when there is no such word.
SimEnclosure* EnclosureNamed(SimEnclosures& enclosures, const std::vector<std::string>& words,
                             size_t at) {
    // A missing word means enclosure 1, but a word that is no number is refused and does not fall
    // back to 1.
    int number = 1;
    if (words.size() > at && !ParseNumber(words[at], number))
        return nullptr;
    // "0" parses but is refused here, and so is the default 1 when there are no enclosures.
    if (number < 1 || size_t(number) > enclosures.Count())
        return nullptr;
    return &enclosures.At(size_t(number - 1));
}

} // namespace

bool RunEnclosureCommand(SimEnclosures& enclosures, const std::string& command) {
    std::istringstream stream(command);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    if (words.empty())
        return false;
    const std::string& verb = words[0];
    // Without a pin, release acts on all enclosures and succeeds even if there are none; with a
    // pin it is handled further down.
    if (words.size() == 1 && verb == "release") {
        for (size_t i = 0; i < enclosures.Count(); ++i)
            enclosures.At(i).Chip().ReleaseAll();
        return true;
    }
    // An extra word fails the size test, so the command reaches the final refusal and nothing is
    // attached or pulled.
    if ((verb == "attach" || verb == "detach") && words.size() <= 2) {
        SimEnclosure* enclosure = EnclosureNamed(enclosures, words, 1);
        if (enclosure == nullptr)
            return false;
        if (verb == "attach")
            enclosure->Attach();
        else
            enclosure->Pull();
        return true;
    }
    int pin = 0;
    // Only the form of the pin is checked here; whether the chip has it is decided by the
    // enclosure, whose answer becomes the command's result.
    if ((verb == "press" || verb == "release" || verb == "click") &&
        (words.size() == 2 || words.size() == 3) && ParseNumber(words[1], pin)) {
        SimEnclosure* enclosure = EnclosureNamed(enclosures, words, 2);
        if (enclosure == nullptr)
            return false;
        if (verb == "click")
            return enclosure->Click(pin);
        return verb == "press" ? enclosure->Press(pin) : enclosure->Release(pin);
    }
    return false;
}

EnclosureControl::EnclosureControl(SimEnclosures& enclosures) : enclosures_(enclosures) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass); // already registered by an earlier control: fine
    // A top-level window without WS_VISIBLE: it stays hidden, yet FindWindowA finds it, which
    // would not work for a message-only window.
    window_ = CreateWindowExA(0, kClassName, kEnclosureWindowTitle, WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, instance, nullptr);
    // Set after creation, so messages sent while the window is being created meet a null pointer
    // and must not rely on the object.
    if (window_ != nullptr)
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

EnclosureControl::~EnclosureControl() {
    if (window_ != nullptr) {
        // Cleared first, because DestroyWindow sends messages to Procedure while this object is
        // going away. Windows lets only the creating thread destroy the window, so the object must
        // be destroyed there.
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

LRESULT CALLBACK EnclosureControl::Procedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* self = reinterpret_cast<EnclosureControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (self == nullptr || data == nullptr || data->lpData == nullptr ||
            data->cbData > kMaxCommand)
            return 0;
        // The text is taken within the bytes sent, up to a terminator if any.
        std::string command(static_cast<const char*>(data->lpData), data->cbData);
        // Without a terminator, find returns npos and substr keeps the whole text.
        command = command.substr(0, command.find('\0'));
        const bool done = RunEnclosureCommand(self->enclosures_, command);
        // One timer serves all pending removals, so none is started while the flag is set. If
        // SetTimer fails, the flag stays false and the next command tries again.
        for (size_t i = 0; i < self->enclosures_.Count() && !self->removalTimer_; ++i)
            if (self->enclosures_.At(i).RemovalPending())
                self->removalTimer_ =
                    SetTimer(window, kRemovalTimer, kRemovalNoticeMs, nullptr) != 0;
        return done ? 1 : 0;
    }
    if (message == WM_TIMER && wParam == kRemovalTimer) {
        // Windows timers repeat, so this one is stopped at its first tick.
        KillTimer(window, kRemovalTimer);
        auto* self = reinterpret_cast<EnclosureControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self == nullptr)
            return 0;
        // Cleared before the announcements, so that a command handled while they run can start a
        // new timer.
        self->removalTimer_ = false;
        for (size_t i = 0; i < self->enclosures_.Count(); ++i)
            self->enclosures_.At(i).AnnounceRemoval();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int SendEnclosureCommand(const std::string& command) {
    HWND window = FindWindowA(kClassName, kEnclosureWindowTitle);
    if (window == nullptr)
        return -1;
    // The terminator is not counted; Procedure copes with text with or without one.
    COPYDATASTRUCT data = {};
    data.cbData = DWORD(command.size());
    data.lpData = const_cast<char*>(command.data());
    // Sent and not posted, because WM_COPYDATA data is valid only during the call. The sender
    // therefore waits until the command has run.
    return SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == 1 ? 1 : 0;
}

} // namespace vexo::sim
