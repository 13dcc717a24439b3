/*
 * Carries SCSI commands to the ASPI manager and waits for them to finish. The data calls clear the
 * shared request and hand it to Execute, which sets buffer, length and direction;
 * ExecuteAspiCommand then binds the library if needed, adds the address and the CDB, sends the
 * request and waits. Completion arrives through an event or, when none can be created, through a
 * posting routine that sets a flag. The binding, request, buffer and flag are shared by every
 * transport, so only one command may be in progress at a time.
 */
#include "library/disks/W98Scsi.h"

#include <atomic>
#include <cstring>

#include "platform/seam/DeviceSeam.h"

namespace {

// What was obtained from the loaded library. A non-null module is the sign that ASPI is bound, and
// the completion event lives and dies with it.
struct AspiBinding {
    HMODULE module = nullptr;
    aspi::GetSupportInfoProc getSupportInfo = nullptr;
    aspi::SendCommandProc sendCommand = nullptr;
    FARPROC getBuffer = nullptr;
    FARPROC freeBuffer = nullptr;
    FARPROC translateAddress = nullptr;
    HANDLE completionEvent = nullptr;
};

AspiBinding binding;
// Set by the posting routine, which may run on the manager's own thread.
std::atomic<uint8_t> completionFlag{0};

// Static because ASPI keeps using the request after the send call returns; a request on the stack
// could be gone by the time it completes.
AspiExecRequest aspiRequest;
AspiAbortRequest abortRequest;
uint8_t aspiBuffer[clScsi::InternalBufferSize];

// Stands in for a reply when the library or the entry point is absent, so callers need only one
// failure test.
constexpr DWORD NotBound = 0xFFFFFFFF;

DWORD GetSupportInfo() {
    return binding.getSupportInfo != nullptr ? binding.getSupportInfo() : NotBound;
}

DWORD SendCommand(void* request) {
    return binding.sendCommand != nullptr ? binding.sendCommand(request) : NotBound;
}

// Asks ASPI to give up a request whose completion did not come in time, so
// that a late completion does not land in the next command.
void AbortPending() {
    std::memset(&abortRequest, 0, sizeof abortRequest);
    abortRequest.SRB_Cmd = aspi::SC_ABORT_SRB;
    abortRequest.SRB_HaId = aspiRequest.SRB_HaId;
    abortRequest.SRB_ToAbort = &aspiRequest;
    SendCommand(&abortRequest);
}

} // namespace

clW98Scsi::clW98Scsi() = default;

clW98Scsi::~clW98Scsi() = default;

AspiExecRequest& clW98Scsi::AspiRequest() {
    return aspiRequest;
}

uint8_t* clW98Scsi::AspiBuffer() {
    return aspiBuffer;
}

HANDLE clW98Scsi::CompletionEvent() {
    return binding.completionEvent;
}

bool clW98Scsi::CompletionFlag() {
    return completionFlag.load() != 0;
}

bool clW98Scsi::AspiBound() {
    return binding.module != nullptr;
}

// The module is stored before the support check so that UnbindAspi can release it if the check
// fails. A missing support function fails the check; a missing send function shows only when a
// command is sent.
bool clW98Scsi::BindAspi() {
    if (binding.module != nullptr)
        return true;
    vexo::DeviceSeam& devices = vexo::Devices();
    HMODULE module = devices.LoadLibraryA("wnaspi32.dll");
    if (module == nullptr)
        return false;
    binding.module = module;
    binding.getSupportInfo = reinterpret_cast<aspi::GetSupportInfoProc>(
        reinterpret_cast<void*>(devices.GetProcAddress(module, "GetASPI32SupportInfo")));
    binding.sendCommand = reinterpret_cast<aspi::SendCommandProc>(
        reinterpret_cast<void*>(devices.GetProcAddress(module, "SendASPI32Command")));
    binding.getBuffer = devices.GetProcAddress(module, "GetASPI32Buffer");
    binding.freeBuffer = devices.GetProcAddress(module, "FreeASPI32Buffer");
    binding.translateAddress = devices.GetProcAddress(module, "TranslateASPI32Address");
    if (AspiSupportAccepted())
        return true;
    UnbindAspi();
    return false;
}

void clW98Scsi::UnbindAspi() {
    if (binding.module == nullptr)
        return;
    vexo::DeviceSeam& devices = vexo::Devices();
    if (binding.completionEvent != nullptr)
        devices.CloseHandle(binding.completionEvent);
    devices.FreeLibrary(binding.module);
    // Clears the entry points together with the module, so no call can go through a pointer into
    // the freed library.
    binding = AspiBinding{};
}

// The status is in bits 8 to 15 and the upper word must be zero: 0x0102 gives status 0x01 and
// passes, as does 0xE800, a manager without adapters. The low byte is not looked at.
bool clW98Scsi::AspiSupportAccepted() {
    DWORD info = GetSupportInfo();
    if (info == NotBound || (info >> 16) != 0)
        return false;
    uint8_t status = static_cast<uint8_t>(info >> 8);
    return status == aspi::SS_COMP || status == aspi::SS_NO_ADAPTERS;
}

void __cdecl clW98Scsi::OnAspiPosted(void*) {
    completionFlag.store(1);
}

// Polls the event if there is one, otherwise the flag, sleeping between tries until
// CompletionTimeLimit has passed. On false the request is still pending, and the caller must abort
// it.
bool clW98Scsi::WaitForAspiCompletion() {
    vexo::DeviceSeam& devices = vexo::Devices();
    const DWORD start = devices.GetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
    // gives 512 ms.
    auto expired = [&]() { return devices.GetTickCount() - start >= CompletionTimeLimit; };
    HANDLE event = binding.completionEvent;
    if (event != nullptr) {
        while (devices.WaitForSingleObject(event, 50) != WAIT_OBJECT_0) {
            if (expired())
                return false;
            devices.Sleep(10);
        }
        devices.Sleep(1);
        // The event is manual-reset and would otherwise stay signalled into the next wait.
        devices.ResetEvent(event);
        // Keeps CompletionFlag true after completion by event as well as by posting.
        completionFlag.store(1);
        return true;
    }
    while (completionFlag.load() == 0) {
        if (expired())
            return false;
        devices.Sleep(10);
    }
    return true;
}

// Expects Execute to have set the CDB length, buffer and direction. The notification bit is added
// to the direction, so a read with an event is sent with flags 0x08 | 0x40 = 0x48.
bool clW98Scsi::ExecuteAspiCommand(uint8_t hostAdapter, uint8_t target, uint8_t lun,
                                   const uint8_t* cdb) {
    if (cdb == nullptr || !BindAspi())
        return false;
    vexo::DeviceSeam& devices = vexo::Devices();
    // The flag and the event are cleared before sending, because the command may complete before
    // the send call returns.
    completionFlag.store(0);
    if (binding.completionEvent == nullptr)
        binding.completionEvent = devices.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (binding.completionEvent != nullptr) {
        devices.ResetEvent(binding.completionEvent);
        aspiRequest.SRB_PostProc = binding.completionEvent;
        aspiRequest.SRB_Flags |= aspi::SRB_EVENT_NOTIFY;
    } else {
        aspiRequest.SRB_PostProc = reinterpret_cast<void*>(&OnAspiPosted);
        aspiRequest.SRB_Flags |= aspi::SRB_POSTING;
    }
    aspiRequest.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    aspiRequest.SRB_HaId = hostAdapter;
    aspiRequest.SRB_Target = target;
    aspiRequest.SRB_Lun = lun;
    aspiRequest.SRB_SenseLen = aspi::SenseLength;
    // CDBByte holds 16 bytes, so the length set beforehand must not exceed that.
    std::memcpy(aspiRequest.CDBByte, cdb, aspiRequest.SRB_CDBLen);

    DWORD result = SendCommand(&aspiRequest);
    if (result == NotBound)
        return false;
    // Only a pending request is waited for; with another result the status in the request is read
    // at once.
    if (result == aspi::SS_PENDING && !WaitForAspiCompletion()) {
        AbortPending();
        return false;
    }
    return aspiRequest.SRB_Status == aspi::SS_COMP;
}

bool clW98Scsi::Execute(const uint8_t* cdb, uint8_t cdbLength, uint8_t direction, void* buffer,
                        uint32_t length) {
    aspiRequest.SRB_CDBLen = cdbLength;
    aspiRequest.SRB_BufPointer = static_cast<uint8_t*>(buffer);
    // Without a buffer the length must be 0, or ASPI would be told to transfer through a null
    // pointer.
    aspiRequest.SRB_BufLen = buffer != nullptr ? length : 0;
    // Assigned rather than added, which drops notification bits left by an earlier command.
    aspiRequest.SRB_Flags = direction;
    const uint32_t asked = aspiRequest.SRB_BufLen;
    if (!ExecuteAspiCommand(pathId, targetId, lun, cdb))
        return false;
    // A manager that claims a longer transfer than the buffer holds is not believed.
    return aspiRequest.SRB_BufLen <= asked;
}

// The caller's buffer is zeroed first, so bytes the device does not fill read as 0. On failure the
// length is left unchanged.
bool clW98Scsi::DataIn(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length) {
    std::memset(&aspiRequest, 0, sizeof aspiRequest);
    if (length == nullptr || !CdbLengthValid(cdb, cdbLength))
        return false;
    if (buffer != nullptr)
        std::memset(buffer, 0, *length);
    if (!Execute(cdb, cdbLength, aspi::SRB_DIR_IN, buffer, *length))
        return false;
    // ASPI reports no residual count: this is the length asked for.
    *length = aspiRequest.SRB_BufLen;
    return true;
}

// Returns the shared buffer, which the next call on any transport clears; the caller must copy
// what it needs and must not free it.
uint8_t* clW98Scsi::DataInInternal(const uint8_t* cdb, uint8_t cdbLength, uint16_t* length) {
    std::memset(&aspiRequest, 0, sizeof aspiRequest);
    std::memset(aspiBuffer, 0, sizeof aspiBuffer);
    if (length == nullptr || !CdbLengthValid(cdb, cdbLength))
        return nullptr;
    // Requests larger than the shared buffer are cut to its size, and the length written back
    // tells the caller so.
    uint32_t asked = *length < InternalBufferSize ? *length : InternalBufferSize;
    if (!Execute(cdb, cdbLength, aspi::SRB_DIR_IN, aspiBuffer, asked))
        return nullptr;
    *length = static_cast<uint16_t>(aspiRequest.SRB_BufLen);
    return aspiBuffer;
}

// Same path as DataIn, but the buffer is left untouched beforehand because it holds the data to
// send.
bool clW98Scsi::DataOut(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length) {
    std::memset(&aspiRequest, 0, sizeof aspiRequest);
    if (length == nullptr || !CdbLengthValid(cdb, cdbLength))
        return false;
    if (!Execute(cdb, cdbLength, aspi::SRB_DIR_OUT, buffer, *length))
        return false;
    *length = aspiRequest.SRB_BufLen;
    return true;
}
