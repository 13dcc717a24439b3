/*
 * Simulates a driver that relays I/O to another device of the same machine. The machine's factory
 * makes a Session for an open of the driver path; a successful open request then binds a target to
 * that session, and until then handle requests, reads and writes fail. Sessions share the driver
 * object's behaviour switches and logs, so one place shows the traffic of them all. Refusals made
 * here set the machine's last error.
 */
#include "sim/SimVexoDevi.h"

#include <cstring>
#include <memory>

#include "sim/SimMachine.h"
#include "sim/SimSeekable.h"

namespace vexo::sim {

namespace {
const char kPrefix[] = "\\DosDevices\\";
constexpr DWORD kPrefixUnits = sizeof(kPrefix) - 1; // 12
} // namespace

// For the name "C:" the request is 24 prefix bytes, 4 name bytes and 2 terminator bytes, 30 in
// all. On failure name may hold the characters decoded so far, so use it only when the result is
// true.
bool SimVexoDevi::DecodeRequest(const BYTE* data, DWORD size, std::string& name) {
    name.clear();
    // Prefix, at least one character, terminator; whole UTF-16 units.
    if (!data || size < 2 * kPrefixUnits + 4 || size % 2 != 0)
        return false;
    DWORD units = size / 2;
    for (DWORD i = 0; i < kPrefixUnits; ++i)
        if (data[2 * i] != BYTE(kPrefix[i]) || data[2 * i + 1] != 0)
            return false;
    // Stops one unit short and leaves the terminator to the last check. A zero inside the name
    // fails, so extra terminators are refused; a unit above 0xFF would not fit the one byte a
    // character gets in name.
    for (DWORD i = kPrefixUnits; i + 1 < units; ++i) {
        WORD unit = WORD(data[2 * i] | (data[2 * i + 1] << 8));
        if (unit == 0 || unit > 0xFF)
            return false;
        name.push_back(static_cast<char>(unit));
    }
    return data[size - 2] == 0 && data[size - 1] == 0;
}

// One open of the driver.
class SimVexoDevi::Session : public SimDevice, public SimSeekable {
public:
    explicit Session(SimVexoDevi& driver) : driver_(driver) {}

    // A refused open is not counted, so Close may follow only a successful Open or the session
    // count goes wrong.
    bool Open(DWORD access, DWORD share) override {
        if (!(access & GENERIC_READ) || !(access & GENERIC_WRITE) || !(share & FILE_SHARE_READ) ||
            !(share & FILE_SHARE_WRITE)) {
            driver_.machine_.SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        ++driver_.sessionsOpen_;
        return true;
    }

    void Close() override {
        if (target_)
            target_->Close();
        target_ = nullptr;
        --driver_.sessionsOpen_;
    }

    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        *returned = 0;
        SimMachine& machine = driver_.machine_;
        if (code == kOpen) {
            const BYTE* bytes = static_cast<const BYTE*>(in);
            // Logged before any check, so malformed and refused requests appear too; a null input
            // is logged as an empty request.
            driver_.requests_.emplace_back(bytes, bytes + (in ? inSize : 0));
            std::string name;
            if (!DecodeRequest(bytes, inSize, name) || out || outSize) {
                machine.SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            // A session holds one target until it is closed; a second open request is refused even
            // for the same name.
            if (driver_.refuseOpen || target_) {
                machine.SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            DEVINST devnode = 0;
            SimDevice* target = machine.Handles().DeviceAt(name, &devnode);
            if (!target || (devnode && !machine.Devnodes().Exists(devnode))) {
                machine.SetLastError(ERROR_FILE_NOT_FOUND);
                return FALSE;
            }
            // target_ is set only after this succeeds, so Close never closes a device that the
            // session failed to open.
            if (!target->Open(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE))
                return FALSE;
            target_ = target;
            targetDevnode_ = devnode;
            name_ = name;
            driver_.openedNames_.push_back(name);
            return TRUE;
        }
        if (code == kGetHandle) {
            if (in || inSize || !out || outSize < sizeof(DWORD)) {
                machine.SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            if (driver_.refuseHandle || !target_) {
                machine.SetLastError(ERROR_NOT_READY);
                return FALSE;
            }
            // This reply opens nothing: handedOut_ gains no entry, and 4 bytes are reported
            // whatever handleReplyBytes says.
            if (driver_.nullHandle) {
                std::memset(out, 0, sizeof(DWORD));
                *returned = sizeof(DWORD);
                return TRUE;
            }
            // A second open of the device by path, the name "X" giving "\\.\X". The handle is
            // separate from target_, and Close does not touch it.
            HANDLE handle = machine.CreateFileA(
                ("\\\\.\\" + name_).c_str(), GENERIC_READ | GENERIC_WRITE,
                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle == INVALID_HANDLE_VALUE)
                return FALSE;
            DWORD value = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(handle));
            std::memcpy(out, &value, sizeof(value));
            *returned = driver_.handleReplyBytes;
            driver_.handedOut_.push_back(handle);
            return TRUE;
        }
        machine.SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }

    BOOL ReadAt(ULONGLONG offset, void* buffer, DWORD size, DWORD* read) override {
        *read = 0;
        if (!target_)
            return Refuse();
        if (!TargetThere())
            return Gone();
        // A target without the optional interface gets a plain Read, and the offset is dropped.
        if (auto* seekable = dynamic_cast<SimSeekable*>(target_))
            return seekable->ReadAt(offset, buffer, size, read);
        return target_->Read(buffer, size, read);
    }

    BOOL WriteAt(ULONGLONG offset, const void* buffer, DWORD size, DWORD* written) override {
        *written = 0;
        if (!target_)
            return Refuse();
        if (!TargetThere())
            return Gone();
        if (auto* seekable = dynamic_cast<SimSeekable*>(target_))
            return seekable->WriteAt(offset, buffer, size, written);
        return target_->Write(buffer, size, written);
    }

private:
    BOOL Refuse() {
        driver_.machine_.SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    // The device opened for the session was removed since.
    bool TargetThere() const {
        // A devnode of 0 means there is none to check, so such a target counts as present.
        return !targetDevnode_ || driver_.machine_.Devnodes().Exists(targetDevnode_);
    }
    BOOL Gone() {
        driver_.machine_.SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }

    SimVexoDevi& driver_;
    SimDevice* target_ = nullptr;
    DEVINST targetDevnode_ = 0;
    std::string name_;
};

SimVexoDevi::SimVexoDevi(SimMachine& machine) : machine_(machine) {
    // The lambda keeps this, so the registration must not outlive the object; the destructor
    // withdraws it.
    machine_.Handles().AddFactory(kPath, [this] { return std::make_unique<Session>(*this); });
}

SimVexoDevi::~SimVexoDevi() {
    machine_.Handles().RemoveDevice(kPath);
}

} // namespace vexo::sim
