#include "sim/enclosure/EnclosureControl.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "sim/enclosure/SimEnclosure.h"

namespace vexo::sim {

namespace {

const char kClassName[] = "VexoEnclosureControl";
// Commands are short texts; anything longer is refused unread.
const DWORD kMaxCommand = 256;

// A pin number of one or two digits.
bool ParsePin(const std::string& text, int& pin) {
    if (text.empty() || text.size() > 2)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    pin = std::atoi(text.c_str());
    return true;
}

} // namespace

bool RunEnclosureCommand(SimEnclosure& enclosure, const std::string& command) {
    std::istringstream stream(command);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    int pin = 0;
    if (words.size() == 2 && words[0] == "press")
        return ParsePin(words[1], pin) && enclosure.Press(pin);
    if (words.size() == 2 && words[0] == "release")
        return ParsePin(words[1], pin) && enclosure.Release(pin);
    if (words.size() == 1 && words[0] == "release") {
        enclosure.Chip().ReleaseAll();
        return true;
    }
    return false;
}

EnclosureControl::EnclosureControl(SimEnclosure& enclosure) : enclosure_(enclosure) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass); // already registered by an earlier control: fine
    window_ = CreateWindowExA(0, kClassName, kEnclosureWindowTitle, WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, instance, nullptr);
    if (window_ != nullptr)
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

EnclosureControl::~EnclosureControl() {
    if (window_ != nullptr) {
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
        command = command.substr(0, command.find('\0'));
        return RunEnclosureCommand(self->enclosure_, command) ? 1 : 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int SendEnclosureCommand(const std::string& command) {
    HWND window = FindWindowA(kClassName, kEnclosureWindowTitle);
    if (window == nullptr)
        return -1;
    COPYDATASTRUCT data = {};
    data.cbData = DWORD(command.size());
    data.lpData = const_cast<char*>(command.data());
    return SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == 1 ? 1 : 0;
}

} // namespace vexo::sim
