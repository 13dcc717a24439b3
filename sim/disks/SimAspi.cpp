/*
 * Plays the manager behind the ASPI entry points, working directly on the caller's raw request
 * blocks. The entry functions forward to the one current manager; Send logs a request, checks its
 * address and either answers it, performs it at once or queues it. Queued requests leave the queue
 * through Run, which performs and then notifies, or through an abort. The queue holds pointers to
 * the callers' blocks, so a block must stay valid until its request has finished.
 */
#include "sim/disks/SimAspi.h"

#include <algorithm>
#include <cstring>

#include "platform/seam/DeviceSeam.h"

namespace vexo::sim {

namespace {

SimAspi* current = nullptr;

// Request codes, statuses and flags of ASPI for Win32.
constexpr uint8_t HaInquiry = 0x00;
constexpr uint8_t GetDevType = 0x01;
constexpr uint8_t ExecScsiCmd = 0x02;
constexpr uint8_t AbortSrb = 0x03;
constexpr uint8_t StatusPending = 0x00;
constexpr uint8_t Comp = 0x01;
constexpr uint8_t Aborted = 0x02;
constexpr uint8_t Err = 0x04;
constexpr uint8_t InvalidCmd = 0x80;
constexpr uint8_t InvalidHa = 0x81;
constexpr uint8_t NoDevice = 0x82;
constexpr uint8_t FlagPosting = 0x01;
constexpr uint8_t FlagDirIn = 0x08;
constexpr uint8_t FlagEventNotify = 0x40;

// Offsets within the requests (32-bit layout).
constexpr size_t ExecSize = 80;
constexpr size_t AbortSize = 12;
constexpr size_t HaInquirySize = 60;
constexpr size_t DevTypeSize = 12;

template <typename T> T Get(const uint8_t* request, size_t offset) {
    T value;
    std::memcpy(&value, request + offset, sizeof value);
    return value;
}

DWORD __cdecl EntryGetSupportInfo() {
    return current != nullptr ? current->SupportInfo() : 0xE300; // no manager
}

DWORD __cdecl EntrySendCommand(void* request) {
    // Without a manager the request's status byte is left unwritten; only the return value tells
    // the caller.
    return current != nullptr ? current->Send(request) : 0xE3;
}

// Stands in for functions that take arguments; with __cdecl the caller removes them from the
// stack, so ignoring them does no harm.
DWORD __cdecl EntryUnused() {
    return 0;
}

} // namespace

SimAspi::SimAspi() {
    MakeCurrent();
}

SimAspi::~SimAspi() {
    // Destroying an older manager must not cut off a newer one. The manager that was current
    // earlier is not brought back.
    if (current == this)
        current = nullptr;
}

SimAspi* SimAspi::Current() {
    return current;
}

void SimAspi::MakeCurrent() {
    current = this;
}

std::map<std::string, FARPROC> SimAspi::EntryPoints() {
    auto entry = [](auto function) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
    };
    return {{"GetASPI32SupportInfo", entry(&EntryGetSupportInfo)},
            {"SendASPI32Command", entry(&EntrySendCommand)},
            {"GetASPI32Buffer", entry(&EntryUnused)},
            {"FreeASPI32Buffer", entry(&EntryUnused)},
            {"TranslateASPI32Address", entry(&EntryUnused)}};
}

void SimAspi::AddDisk(uint8_t hostAdapter, uint8_t target, uint8_t lun, SimDisk* disk) {
    targets_.push_back({hostAdapter, target, lun, disk});
}

// If an address was added twice, the first disk added wins.
SimDisk* SimAspi::Find(uint8_t hostAdapter, uint8_t target, uint8_t lun) const {
    for (const Target& t : targets_)
        if (t.hostAdapter == hostAdapter && t.target == target && t.lun == lun)
            return t.disk;
    return nullptr;
}

DWORD SimAspi::SupportInfo() {
    ++supportCalls;
    return supportInfo;
}

DWORD SimAspi::Send(void* request) {
    if (request == nullptr)
        return InvalidCmd;
    uint8_t* srb = static_cast<uint8_t*>(request);
    const uint8_t command = srb[0];
    const uint8_t hostAdapter = srb[2];
    // An unknown command is logged by its first 4 bytes only, as its real size is not known.
    size_t size = command == ExecScsiCmd  ? ExecSize
                  : command == AbortSrb   ? AbortSize
                  : command == HaInquiry  ? HaInquirySize
                  : command == GetDevType ? DevTypeSize
                                          : 4;
    requests.emplace_back(srb, srb + size);

    auto finish = [&](uint8_t status) {
        srb[1] = status;
        return DWORD(status);
    };
    switch (command) {
    case HaInquiry:
        // Adapter 0 is answered even when there are no adapters, so a caller can learn that the
        // count is 0.
        if (hostAdapter >= adapterCount && !(hostAdapter == 0 && adapterCount == 0))
            return finish(InvalidHa);
        srb[8] = adapterCount;
        srb[9] = 7; // the adapter's own SCSI id
        std::memcpy(srb + 10, "ASPI for WIN32  ", 16);
        std::memcpy(srb + 26, "SIM HOST ADAPTER", 16);
        return finish(Comp);
    case GetDevType: {
        if (hostAdapter >= adapterCount)
            return finish(InvalidHa);
        SimDisk* disk = Find(hostAdapter, srb[8], srb[9]);
        if (disk == nullptr)
            return finish(NoDevice);
        srb[10] = disk->inquiry.empty() ? 0 : static_cast<uint8_t>(disk->inquiry[0] & 0x1F);
        return finish(Comp);
    }
    case AbortSrb: {
        ++aborts;
        uint8_t* target = Get<uint8_t*>(srb, 8);
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const Pending& p) { return p.request == target; });
        // Only a request still in the queue is changed; one already finished keeps its status, and
        // the abort itself reports success either way.
        if (it != pending_.end()) {
            // Removed and marked before Notify, because a posting routine may read the status or
            // call Send again.
            pending_.erase(it);
            target[1] = Aborted;
            Notify(target, 'A');
        }
        return finish(Comp);
    }
    case ExecScsiCmd:
        if (hostAdapter >= adapterCount)
            return finish(InvalidHa);
        if (Find(hostAdapter, srb[8], srb[9]) == nullptr)
            return finish(NoDevice);
        if (completion == Completion::Immediate) {
            // No event is signalled and no routine is called here, even if the request's flags ask
            // for it.
            Perform(srb);
            completions += 'I';
            return srb[1];
        }
        srb[1] = StatusPending;
        pending_.push_back(
            {srb, Devices().GetTickCount() + delay, completion == Completion::Never});
        return StatusPending;
    default:
        return finish(InvalidCmd);
    }
}

void SimAspi::Perform(uint8_t* srb) {
    SimDisk* disk = Find(srb[2], srb[8], srb[9]);
    if (disk == nullptr) {
        srb[1] = NoDevice;
        return;
    }
    const uint8_t flags = srb[3];
    const uint32_t length = Get<uint32_t>(srb, 12);
    uint8_t* buffer = Get<uint8_t*>(srb, 16);
    const uint8_t senseLength = srb[20];
    // The command area is the 16 bytes from 48 to 63, with the sense area right behind it, so a
    // larger length must not be passed on.
    const uint8_t cdbLength = std::min<uint8_t>(srb[21], 16);
    ScsiOutcome outcome =
        disk->ExecuteCdb(srb + 48, cdbLength, (flags & FlagDirIn) != 0, buffer, length);
    if (outcome.status == 0) {
        srb[1] = Comp;
        return;
    }
    srb[1] = Err;
    srb[23] = outcome.status;
    // Sense data within the length asked for and the request's sense area.
    size_t n = std::min<size_t>({senseLength, size_t(16), outcome.sense.size()});
    std::memcpy(srb + 64, outcome.sense.data(), n);
}

void SimAspi::Notify(uint8_t* srb, char how) {
    const uint8_t flags = srb[3];
    // One field holds either the event or the routine, depending on the flags; the event flag wins
    // if both are set.
    void* post = Get<void*>(srb, 24);
    if ((flags & FlagEventNotify) != 0) {
        ::SetEvent(static_cast<HANDLE>(post));
        completions += how == 'A' ? 'A' : 'E';
    } else if ((flags & FlagPosting) != 0 && post != nullptr) {
        reinterpret_cast<void(__cdecl*)(void*)>(post)(srb);
        // Recorded after the call, so letters for requests that the routine itself completes come
        // before this one. With neither flag set, a completion by Run is recorded as 'C'.
        completions += how == 'A' ? 'A' : 'P';
    } else {
        completions += how;
    }
}

void SimAspi::Run(DWORD now) {
    for (size_t i = 0; i < pending_.size();) {
        // A copy, since the erase below invalidates a reference into the vector.
        Pending p = pending_[i];
        // The signed difference survives a tick count wrap: due 0xFFFFFFF5 and now 0x00000005 give
        // 16, so the request is due.
        if (!p.never && static_cast<LONG>(now - p.due) >= 0) {
            // Taken out before Notify, whose routine may queue new requests. The index stays put
            // because the next entry moves into this slot.
            pending_.erase(pending_.begin() + static_cast<ptrdiff_t>(i));
            Perform(p.request);
            Notify(p.request, 'C');
        } else {
            ++i;
        }
    }
}

} // namespace vexo::sim
