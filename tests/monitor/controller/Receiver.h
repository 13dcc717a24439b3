// A window titled "ButtonManager@Vexo" that records every WM_COPYDATA it is
// sent, as the backup program's frame receives the button messages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Makes a window that stays hidden and stores the object's address in its user data, where the
// static window procedure finds it. Each WM_COPYDATA then goes through the same path: its bytes
// are copied into received, during runs if it is set, and the sender gets TRUE. Take turns the
// records into texts and empties the list, so a test sees what came since its last call.
class Receiver {
public:
    struct Received {
        WPARAM wParam;
        ULONG_PTR dwData;
        std::vector<uint8_t> bytes;
    };

    Receiver() {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = instance;
        wc.lpszClassName = L"VexoTestReceiver";
        RegisterClassW(&wc);
        window = CreateWindowW(L"VexoTestReceiver", L"ButtonManager@Vexo", WS_OVERLAPPED, 0, 0, 10,
                               10, nullptr, nullptr, instance, nullptr);
        // Messages sent while CreateWindowW runs come before this pointer is set; Proc finds null
        // and gives them the default answer.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Receiver() { DestroyWindow(window); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // The (disk number, state) pairs received, as "disk:state"; cleared.
    std::vector<std::string> Take() {
        std::vector<std::string> texts;
        for (const Received& r : received) {
            // The bytes 0, 0, 0, 0, 5, 0 become "5:0"; a message of another length becomes "size
            // n", so it fails a comparison visibly.
            if (r.bytes.size() == 6)
                texts.push_back(std::to_string(r.bytes[4]) + ":" + std::to_string(r.bytes[5]));
            else
                texts.push_back("size " + std::to_string(r.bytes.size()));
        }
        received.clear();
        return texts;
    }

    HWND window = nullptr;
    std::vector<Received> received;
    // Runs inside each WM_COPYDATA, after it was recorded.
    std::function<void()> during;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Receiver*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_COPYDATA && self != nullptr) {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            const auto* bytes = static_cast<const uint8_t*>(data->lpData);
            // The sender's block is valid only while the message is handled, so its bytes are
            // copied.
            self->received.push_back(
                {wParam, data->dwData, std::vector<uint8_t>(bytes, bytes + data->cbData)});
            if (self->during)
                self->during();
            return TRUE;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
};

using Texts = std::vector<std::string>;
