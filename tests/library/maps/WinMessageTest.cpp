/*
 * Opens real hidden windows on a clock moved by hand and checks what TclWinMessage makes of the
 * messages sent to them. A message goes from Send through the window procedure to the message
 * hook, then, if it decodes, to a device event; later ticks of the clock end in either a quiet
 * tick or one settled callback. The Recorder keeps every callback with its order or time for the
 * tests to compare. The manual timers must be installed before a window opens and stay until it is
 * gone. Separate tests cover the power message helpers, notification registration and broadcasts
 * from another process.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/maps/WinMessage.h"
#include "platform/vcl/ManualTimers.h"
#include "sim/SimMachine.h"

namespace {

// What value holds depends on kind: the drive unit mask for kinds 1 and 2, the address of the
// interface name for 3, the devnode for 4. Action is 1 for an arrival, 2 for a completed removal,
// 3 for a removal query or a pending removal.
struct Event {
    std::uintptr_t value;
    int action;
    int kind;
    std::string name; // copied for kind 3: the text is valid only during the call
};

// Records every callback with the time it came at.
struct Recorder : vcl::TObject {
    // Must be set before a tick can arrive, since both tick callbacks read the time through it;
    // Reset leaves it in place.
    vcl::TManualTimers* timers = nullptr;
    std::vector<unsigned long long> settled;
    std::vector<unsigned long long> quiet;
    std::vector<Event> events;
    std::vector<UINT> messages;
    std::vector<size_t> eventsBeforeMessage; // events already seen when the hook ran
    // Runs inside a settled or quiet callback, after its time was recorded, so a test can act
    // while the window is still waiting for that callback to return.
    std::function<void()> during;

    void Reset() {
        settled.clear();
        quiet.clear();
        events.clear();
        messages.clear();
        eventsBeforeMessage.clear();
        during = nullptr;
    }

    void OnSettled(vcl::TObject*) {
        settled.push_back(timers->Now());
        if (during)
            during();
    }
    void OnQuietTick(vcl::TObject*) {
        quiet.push_back(timers->Now());
        if (during)
            during();
    }
    // The number is read as a text address for interface events only; for the other kinds it is a
    // mask or a devnode and must not be dereferenced.
    void OnDeviceEvent(vcl::TObject*, std::uintptr_t value, int action, int kind) {
        events.push_back({value, action, kind,
                          kind == KIND_INTERFACE ? reinterpret_cast<const char*>(value) : ""});
    }
    void OnWindowMessage(vcl::TObject*, vcl::TMessage& message) {
        messages.push_back(message.Msg);
        eventsBeforeMessage.push_back(events.size());
    }
};

class WinMessageTest : public testing::Test {
protected:
    void SetUp() override {
        // Comes before any window is opened, so that the window's ticks follow timers_ and a test
        // decides when time passes.
        previous_ = vcl::InstallTimers(&timers_);
        recorder_.timers = &timers_;
    }
    void TearDown() override {
        // The window goes while timers_, the source of its ticks, is still installed; only then
        // does the earlier service return.
        window_.reset();
        vcl::InstallTimers(previous_);
    }

    // Opens the window with all four callbacks hooked, at time 0.
    void Open(bool hookQuiet = true) {
        window_.reset(new TclWinMessage);
        window_->OnSettled = vcl::TNotifyEvent(&recorder_, &Recorder::OnSettled);
        // Tests that look only at events and settling pass false, which leaves the quiet list
        // empty.
        if (hookQuiet)
            window_->OnQuietTick = vcl::TNotifyEvent(&recorder_, &Recorder::OnQuietTick);
        window_->OnDeviceEvent = TDeviceEvent(&recorder_, &Recorder::OnDeviceEvent);
        window_->OnWindowMessage = TWindowMessageEvent(&recorder_, &Recorder::OnWindowMessage);
        ASSERT_TRUE(window_->OpenWindow());
    }

    // SendMessage to a window of the same thread calls its procedure directly and returns when
    // that is done. Records on the caller's stack therefore live long enough, and the callbacks
    // can be checked on the next line.
    LRESULT Send(UINT msg, WPARAM wParam, const void* record = nullptr) {
        return SendMessageA(window_->WindowHandle(), msg, wParam, reinterpret_cast<LPARAM>(record));
    }

    vcl::TManualTimers timers_;
    Recorder recorder_;
    std::unique_ptr<TclWinMessage> window_;
    vcl::TimerService* previous_ = nullptr;
};

using Times = std::vector<unsigned long long>;

// Each bit of the mask is one drive, counted from A: 0x14 has bits 2 and 4 set, which means C and
// E. DBTF_MEDIA in the flags marks a change of medium rather than of the drive, and turns kind 1
// into kind 2.
DEV_BROADCAST_VOLUME Volume(DWORD mask, WORD flags) {
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = mask;
    volume.dbcv_flags = flags;
    return volume;
}

DEV_BROADCAST_DEVNODE Devnode(DWORD devnode) {
    DEV_BROADCAST_DEVNODE record = {};
    record.dbcd_size = sizeof(record);
    record.dbcd_devicetype = DBT_DEVTYP_DEVNODE;
    record.dbcd_devnode = devnode;
    return record;
}

// An interface record with the name, sized to hold it and its terminator.
std::vector<char> Interface(const std::string& name) {
    // The name starts at byte 28, so an empty name gives a record of 29 bytes. That is less than
    // the 32 of the padded structure, so a record may be valid although it is smaller than sizeof.
    const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    std::vector<char> bytes(offset + name.size() + 1, '\0');
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(bytes.data());
    record->dbcc_size = static_cast<DWORD>(bytes.size());
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // dbcc_name is declared with one character; the rest of the text lies in the extra bytes
    // allocated above.
    std::memcpy(record->dbcc_name, name.c_str(), name.size() + 1);
    return bytes;
}

// Two pages: bytes are placed at the end of the first, the second cannot be
// read, so any read past the record faults.
class GuardedRecord {
public:
    GuardedRecord() {
        base_ = static_cast<char*>(
            VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        // VirtualProtect fails if it is given no place to store the old protection, so the
        // variable is needed although nobody reads it.
        DWORD old = 0;
        VirtualProtect(base_ + kPage, kPage, PAGE_NOACCESS, &old);
    }
    // MEM_RELEASE frees the whole reservation and requires a size of 0.
    ~GuardedRecord() { VirtualFree(base_, 0, MEM_RELEASE); }
    // The last byte lands right before the unreadable page. The record may take at most kPage
    // bytes, and a second call overwrites what the first one placed. The start follows from the
    // length: 3029 bytes begin at offset 1067.
    const void* Place(const std::vector<char>& bytes) {
        char* start = base_ + kPage - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        return start;
    }

private:
    // Protection applies to whole pages, so this has to be a multiple of the system's page size
    // for the border to fall exactly at base_ + kPage.
    static const size_t kPage = 4096;
    char* base_;
};

// Sends each kind of broadcast to a fresh window and checks two independent results: whether an
// event comes out, and whether the settling count starts. A record that cannot be decoded gives no
// event but still settles, because something did change.
TEST_F(WinMessageTest, DecodesBroadcastsIntoEvents) {
    const auto plainVolume = Volume(0x14, 0);
    const auto mediaVolume = Volume(0x08, DBTF_MEDIA);
    const auto emptyVolume = Volume(0, DBTF_MEDIA);
    const auto node = Devnode(0x2A1);
    const auto nullNode = Devnode(0);
    const auto usb = Interface("\\\\?\\USB#VID_1234&PID_5678#0001#{GUID}");
    const auto emptyName = Interface("");
    // The type alone has to rule out these two: the declared size is 8 bytes more than the
    // variable holds.
    DEV_BROADCAST_HDR port = {sizeof(DEV_BROADCAST_HDR) + 8, DBT_DEVTYP_PORT, 0};
    DEV_BROADCAST_HDR oem = {sizeof(DEV_BROADCAST_HDR) + 8, DBT_DEVTYP_OEM, 0};
    auto shortVolume = Volume(0x04, 0);
    // The declared size decides what may be read, not the memory behind it. Here it covers just
    // the 12-byte header, so the mask counts as absent.
    shortVolume.dbcv_size = sizeof(DEV_BROADCAST_HDR);
    auto shortNode = Devnode(7);
    shortNode.dbcd_size = 12;
    auto nameless = Interface("X");
    // 28 bytes end exactly where the name would begin, leaving no room even for a terminator. The
    // empty name above, with 29 bytes, is the smallest record that gives an event.
    reinterpret_cast<DEV_BROADCAST_HDR*>(nameless.data())->dbch_size = 28;

    const struct {
        const char* what;
        UINT msg;
        WPARAM wParam;
        const void* record;
        bool event;
        int action, kind;
        std::uintptr_t value; // 0: the interface name instead
        bool settles;
    } cases[] = {
        {"volume arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &plainVolume, true, 1, 1, 0x14,
         true},
        {"media arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &mediaVolume, true, 1, 2, 0x08, true},
        {"volume removal", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, &plainVolume, true, 2, 1,
         0x14, true},
        {"devnode arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &node, true, 1, 4, 0x2A1, true},
        {"devnode query", WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, &node, true, 3, 4, 0x2A1, true},
        {"interface arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, usb.data(), true, 1, 3, 0, true},
        {"interface removal", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, usb.data(), true, 2, 3, 0,
         true},
        {"interface pending", WM_DEVICECHANGE, DBT_DEVICEREMOVEPENDING, usb.data(), true, 3, 3, 0,
         true},
        {"empty interface name", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, emptyName.data(), true, 1, 3,
         0, true},
        {"no header", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, nullptr, false, 0, 0, 0, true},
        {"port header", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &port, false, 0, 0, 0, true},
        {"oem header", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, &oem, false, 0, 0, 0, true},
        {"empty unit mask", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &emptyVolume, false, 0, 0, 0, true},
        {"null devnode", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &nullNode, false, 0, 0, 0, true},
        {"short volume", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &shortVolume, false, 0, 0, 0, true},
        {"short devnode", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &shortNode, false, 0, 0, 0, true},
        {"no room for a name", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, nameless.data(), false, 0, 0, 0,
         true},
        {"devnodes changed", WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, nullptr, false, 0, 0, 0, true},
        {"query failed", WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVEFAILED, &node, false, 0, 0, 0,
         false},
        {"type specific", WM_DEVICECHANGE, DBT_DEVICETYPESPECIFIC, &node, false, 0, 0, 0, false},
        {"custom event", WM_DEVICECHANGE, DBT_CUSTOMEVENT, &node, false, 0, 0, 0, false},
        {"config changed", WM_DEVICECHANGE, DBT_CONFIGCHANGED, nullptr, false, 0, 0, 0, false},
        {"user defined", WM_DEVICECHANGE, DBT_USERDEFINED, &node, false, 0, 0, 0, false},
        {"resume", WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, nullptr, false, 0, 0, 0, true},
        {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND, nullptr, false, 0, 0, 0, false},
        {"end session", WM_ENDSESSION, TRUE, nullptr, false, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_.Reset();
        Open(false);
        Send(c.msg, c.wParam, c.record);
        ASSERT_EQ(recorder_.events.size(), c.event ? 1u : 0u);
        if (c.event) {
            const Event& e = recorder_.events[0];
            EXPECT_EQ(e.action, c.action);
            EXPECT_EQ(e.kind, c.kind);
            if (c.kind == KIND_INTERFACE) {
                const auto* record = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(c.record);
                // The event carries the address inside the sent record itself, not that of a copy.
                EXPECT_EQ(e.value, reinterpret_cast<std::uintptr_t>(record->dbcc_name));
                EXPECT_EQ(e.name, record->dbcc_name);
            } else {
                EXPECT_EQ(e.value, c.value);
            }
        }
        // The hook was set before the window opened, so a single entry also means that no message
        // from the window's creation reached it.
        EXPECT_EQ(recorder_.messages, std::vector<UINT>{c.msg}); // the hook saw it first
        EXPECT_EQ(recorder_.eventsBeforeMessage, std::vector<size_t>{0});
        // Ten ticks of 100, just enough for a count started by this message to run out. Each case
        // starts its window at a multiple of 1000.
        timers_.Advance(1000);
        EXPECT_EQ(recorder_.settled.size(), c.settles ? 1u : 0u);
        // Closing here keeps a count or a timer of this case from running into the next.
        window_.reset();
    }
}

// Places records against an unreadable page: a name is accepted when its terminator is the last
// byte of the record, and refused when the record ends without one.
TEST_F(WinMessageTest, InterfaceNamesAreReadOnlyWithinTheRecord) {
    Open(false);
    GuardedRecord guard;
    // A long name whose terminator is the last byte before the unreadable page.
    const std::string longName(3000, 'N');
    Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, guard.Place(Interface(longName)));
    ASSERT_EQ(recorder_.events.size(), 1u);
    EXPECT_EQ(recorder_.events[0].name, longName);

    // The same record without its terminator: no event, and no read past it.
    auto unterminated = Interface(longName);
    unterminated.pop_back();
    // The size must shrink with the data, from 3029 to 3028; otherwise the record would claim a
    // byte in the unreadable page.
    reinterpret_cast<DEV_BROADCAST_HDR*>(unterminated.data())->dbch_size =
        static_cast<DWORD>(unterminated.size());
    Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, guard.Place(unterminated));
    EXPECT_EQ(recorder_.events.size(), 1u);
}

// The last arrival, at 1230, restarts the count, so tick 1 is at 1300 and tick 10 at 2200. The
// ticks at 1100 and 1200 fall inside the burst and are neither quiet nor settled; quiet ticks
// resume at 2300.
TEST_F(WinMessageTest, SettlesOnTheTenthTickAfterTheLastEvent) {
    Open();
    const auto volume = Volume(0x10, 0);
    timers_.Advance(1030);
    for (int i = 0; i < 5; ++i) { // arrivals at 1030, 1080, ..., 1230
        Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &volume);
        timers_.Advance(50);
    }
    timers_.Advance(1500 - 50);
    EXPECT_EQ(recorder_.settled, (Times{2200}));
    EXPECT_EQ(recorder_.quiet, (Times{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 2300, 2400,
                                      2500, 2600, 2700}));
    EXPECT_EQ(recorder_.events.size(), 5u);
}

// A first arrival at 50 would settle at 1000. The message under test follows at 550: if it
// restarts the count, ticks 600 to 1500 are counted and settling moves to 1500; if not, it stays
// at 1000.
TEST_F(WinMessageTest, WhatRestartsTheSettlingCount) {
    const auto node = Devnode(0x31);
    const struct {
        const char* what;
        UINT msg;
        WPARAM wParam;
        const void* record;
        unsigned long long settledAt;
    } cases[] = {
        {"arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &node, 1500},
        {"removal query", WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, &node, 1500},
        {"devnodes changed", WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, nullptr, 1500},
        {"resume", WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, nullptr, 1500},
        {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND, nullptr, 1000},
        {"failed removal query", WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVEFAILED, &node, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_.Reset();
        // Sets the clock back to 0 by assignment, so the installed pointer stays valid. No window
        // is open at this point.
        timers_ = vcl::TManualTimers();
        Open();
        timers_.Advance(50);
        Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &node); // the count starts: ticks 100..1000
        timers_.Advance(500);
        Send(c.msg, c.wParam, c.record); // at 550, on count 5
        timers_.Advance(2000);
        EXPECT_EQ(recorder_.settled, (Times{c.settledAt}));
        window_.reset();
    }
}

// Moves the clock inside a callback, as a message loop run there would, and expects no further
// tick until the callback returns. The next one comes a full 100 later: at 900 after a return at
// 800, at 2600 after one at 2500.
TEST_F(WinMessageTest, NoTickWhileACallbackRuns) {
    Open();
    const auto node = Devnode(0x31);
    int nested = 0;
    recorder_.during = [&] {
        // The running callback is already recorded, so only further ones raise the difference.
        const size_t before = recorder_.quiet.size() + recorder_.settled.size();
        timers_.Advance(700); // messages dispatched inside the callback
        nested += static_cast<int>(recorder_.quiet.size() + recorder_.settled.size() - before);
    };
    timers_.Advance(100); // quiet tick at 100, which returns at 800
    Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &node);
    timers_.Advance(1000); // ticks 900..1800, settled at 1800, which returns at 2500
    recorder_.during = nullptr;
    timers_.Advance(100);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(recorder_.quiet, (Times{100, 2600}));
    EXPECT_EQ(recorder_.settled, (Times{1800}));
}

TEST_F(WinMessageTest, CloseStopsTheTimerAndTheWindow) {
    Open();
    HWND handle = window_->WindowHandle();
    ASSERT_TRUE(IsWindow(handle));
    timers_.Advance(100);
    window_->CloseWindow();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window_->WindowHandle(), nullptr);
    timers_.Advance(1000);
    EXPECT_EQ(recorder_.quiet, (Times{100}));
    // Destroying the object after an explicit CloseWindow must work too.
    window_.reset();

    TclWinMessage unopened; // nothing to close
    EXPECT_EQ(unopened.WindowHandle(), nullptr);
}

// An answer of 0 would hold up the end of the Windows session, even from a window nobody sees.
TEST_F(WinMessageTest, LogOffIsNotRefused) {
    Open();
    EXPECT_NE(Send(WM_QUERYENDSESSION, 0), 0); // the default answer: the session may end
    EXPECT_EQ(recorder_.messages, std::vector<UINT>{WM_QUERYENDSESSION});
}

TEST_F(WinMessageTest, WithoutCallbacksTicksAndEventsDoNothing) {
    // Only the message hook is set; it shows that the broadcast came in.
    window_.reset(new TclWinMessage);
    window_->OnWindowMessage = TWindowMessageEvent(&recorder_, &Recorder::OnWindowMessage);
    ASSERT_TRUE(window_->OpenWindow());
    const auto node = Devnode(0x31);
    Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, &node);
    // The count runs out at 1000 with no one to tell, and the ticks up to 3000 are quiet and
    // equally unheard.
    timers_.Advance(3000);
    EXPECT_EQ(recorder_.messages, std::vector<UINT>{WM_DEVICECHANGE});

    // The burst settled unheard: nothing of it waits for callbacks hooked
    // later, and the timer ticks on.
    window_->OnSettled = vcl::TNotifyEvent(&recorder_, &Recorder::OnSettled);
    window_->OnQuietTick = vcl::TNotifyEvent(&recorder_, &Recorder::OnQuietTick);
    window_->OnDeviceEvent = TDeviceEvent(&recorder_, &Recorder::OnDeviceEvent);
    timers_.Advance(200);
    EXPECT_TRUE(recorder_.settled.empty());
    EXPECT_EQ(recorder_.quiet, (Times{3100, 3200}));
    EXPECT_TRUE(recorder_.events.empty());
}

// Message and wParam must both match: the same number under WM_DEVICECHANGE is no power event. An
// automatic resume does not count as a resume here.
TEST(PowerMessages, SuspendAndResume) {
    EXPECT_TRUE(IsSuspendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND));
    EXPECT_FALSE(IsSuspendMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND));
    EXPECT_FALSE(IsSuspendMessage(WM_DEVICECHANGE, PBT_APMSUSPEND));
    EXPECT_TRUE(IsResumeMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND));
    EXPECT_FALSE(IsResumeMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC));
    EXPECT_FALSE(IsResumeMessage(WM_DEVICECHANGE, PBT_APMRESUMESUSPEND));
}

TEST(InterfaceNotification, RegistersTheClassOnTheWindow) {
    vexo::sim::SimMachine machine;
    machine.Install();
    const GUID hub = {0xf18a0e88, 0xc30c, 0x11d0, {0x88, 0x15, 0x00, 0xa0, 0xc9, 0x06, 0xbe, 0xd8}};

    EXPECT_EQ(RegisterInterfaceNotification(nullptr, hub), nullptr);
    EXPECT_TRUE(machine.Notifications().empty());

    // Never used as a window; the simulated machine just has to show the same value as recipient.
    HWND window = reinterpret_cast<HWND>(0x1234);
    HDEVNOTIFY handle = RegisterInterfaceNotification(window, hub);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(machine.Notifications().count(handle), 1u);
    const auto& notification = machine.Notifications().at(handle);
    EXPECT_EQ(notification.recipient, window);
    EXPECT_EQ(notification.flags, static_cast<DWORD>(DEVICE_NOTIFY_WINDOW_HANDLE));
    // Bytes 0 to 3 hold the size, 4 to 7 the type, 8 to 11 are reserved, 12 to 27 hold the class
    // and 28 to 31 the empty name with padding. Comparing the whole vector also requires the
    // unused bytes to be zero.
    std::vector<BYTE> expected(32, 0);
    expected[0] = 32; // size
    expected[4] = 5;  // device interface
    std::memcpy(&expected[12], &hub, sizeof(hub));
    EXPECT_EQ(notification.filter, expected);

    // A null handle is ignored and leaves the existing registration alone.
    UnregisterNotification(nullptr);
    EXPECT_EQ(machine.Notifications().size(), 1u);
    UnregisterNotification(handle);
    EXPECT_TRUE(machine.Notifications().empty());
}

// Real Windows: another process sends the broadcasts to the hidden window.
TEST_F(WinMessageTest, ReceivesDeviceChangeFromAnotherProcess) {
    Open();
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string sender(path);
    // The sender is expected in the directory of the test program; the + 1 keeps the separator.
    sender = sender.substr(0, sender.find_last_of("\\/") + 1) + "devicechange_sender.exe";
    const std::string name =
        "\\\\?\\USB#VID_0BDA&PID_0151#0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    // Arguments are the window handle in decimal, the interface name and a unit mask. The name
    // needs no quotes: it has no spaces, and CreateProcess involves no shell that would treat &
    // specially.
    std::string command =
        "\"" + sender + "\" " +
        std::to_string(reinterpret_cast<std::uintptr_t>(window_->WindowHandle())) + " " + name +
        " 0x20";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << sender;
    // Answer sent messages until the sender ends.
    const DWORD start = GetTickCount();
    for (;;) {
        // Wakes for a sent message, for the end of the sender, or after 500 ms so that the
        // 30-second limit is checked. The unsigned subtraction stays right when the tick count
        // wraps.
        DWORD wait = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 500, QS_SENDMESSAGE);
        if (wait == WAIT_OBJECT_0 || GetTickCount() - start > 30000)
            break;
        MSG msg;
        // Peeking is what lets Windows deliver the waiting sent messages to the window procedure;
        // without it the sender would stay blocked in its call. PM_NOREMOVE leaves posted messages
        // in the queue.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    // Starts at 1 so that a failed query does not pass as success. A sender still running after
    // the limit gives a nonzero code as well.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 0u);
    ASSERT_EQ(recorder_.events.size(), 2u);
    EXPECT_EQ(recorder_.events[0].kind, KIND_INTERFACE);
    EXPECT_EQ(recorder_.events[0].action, ACTION_ARRIVAL);
    EXPECT_EQ(recorder_.events[0].name, name);
    EXPECT_EQ(recorder_.events[1].kind, KIND_VOLUME_MEDIA);
    EXPECT_EQ(recorder_.events[1].value, 0x20u);
    // The manual clock stood still during the real wait, so both events came at time 0 and share
    // one count, which ends on the tick at 1000.
    timers_.Advance(1000);
    EXPECT_EQ(recorder_.settled.size(), 1u);
}

} // namespace
