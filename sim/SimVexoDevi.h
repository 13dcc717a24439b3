// The simulated VexoDevi kernel driver at "\\.\VEXODEVI". Each open of the
// driver gets its own session: IOCTL_VEXODEVI_OPEN opens the named device for
// that session (the request must be the "\DosDevices\" + name layout, exactly
// 2n + 26 bytes), IOCTL_VEXODEVI_GET_HANDLE hands out a 4-byte handle of the
// machine to that device, and reads and writes on the driver handle go to it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vexo::sim {

class SimMachine;

class SimVexoDevi {
public:
    static constexpr DWORD kOpen = 0x222040;
    static constexpr DWORD kGetHandle = 0x222044;
    static constexpr const char* kPath = "\\\\.\\VEXODEVI";

    // Registers the driver's path on the machine until this object is
    // destroyed; the machine must outlive it (declare the machine first).
    explicit SimVexoDevi(SimMachine& machine);
    ~SimVexoDevi();
    SimVexoDevi(const SimVexoDevi&) = delete;
    SimVexoDevi& operator=(const SimVexoDevi&) = delete;

    // Behaviour.
    bool refuseOpen = false;    // every open request fails
    bool refuseHandle = false;  // every handle request fails
    DWORD handleReplyBytes = 4; // byte count reported with a handle (a faulty driver: fewer)
    bool nullHandle = false;    // handle requests succeed with a handle value of 0

    // What the driver saw: each open request as sent, the names it decoded
    // (valid requests only) and the handles it handed out.
    const std::vector<std::vector<BYTE>>& Requests() const { return requests_; }
    const std::vector<std::string>& OpenedNames() const { return openedNames_; }
    const std::vector<HANDLE>& HandedOut() const { return handedOut_; }
    int SessionsOpen() const { return sessionsOpen_; }

    // Decodes a request; false when it is not the exact layout.
    static bool DecodeRequest(const BYTE* data, DWORD size, std::string& name);

private:
    class Session;
    friend class Session;

    SimMachine& machine_;
    std::vector<std::vector<BYTE>> requests_;
    std::vector<std::string> openedNames_;
    std::vector<HANDLE> handedOut_;
    int sessionsOpen_ = 0;
};

} // namespace vexo::sim
