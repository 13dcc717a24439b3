// SCSI transport of Windows 95, 98 and Me: the CDB goes to the ASPI manager
// (wnaspi32.dll, bound at run time by name) as an execute request on the host
// adapter, target and LUN the disk driver reported.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "library/disks/Scsi.h"

// ASPI's execute request with a 14-byte sense length, as the manager reads it.
struct AspiExecRequest {
    uint8_t SRB_Cmd;
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t SRB_Target;
    uint8_t SRB_Lun;
    uint16_t SRB_Rsvd1;
    uint32_t SRB_BufLen;
    uint8_t* SRB_BufPointer;
    uint8_t SRB_SenseLen;
    uint8_t SRB_CDBLen;
    uint8_t SRB_HaStat;
    uint8_t SRB_TargStat;
    void* SRB_PostProc;
    uint8_t SRB_Rsvd2[20];
    uint8_t CDBByte[16];
    uint8_t SenseArea[16];
};
static_assert(offsetof(AspiExecRequest, SRB_Target) == 8, "ASPI request layout");
static_assert(offsetof(AspiExecRequest, SRB_BufLen) == 12, "ASPI request layout");
static_assert(offsetof(AspiExecRequest, SRB_BufPointer) == 16, "ASPI request layout");
static_assert(offsetof(AspiExecRequest, SRB_SenseLen) == 20, "ASPI request layout");
static_assert(offsetof(AspiExecRequest, SRB_PostProc) == 24, "ASPI request layout");
static_assert(offsetof(AspiExecRequest, CDBByte) == 48, "ASPI request layout");
static_assert(offsetof(AspiExecRequest, SenseArea) == 64, "ASPI request layout");
static_assert(sizeof(AspiExecRequest) == 80, "ASPI request of a 32-bit program");

// ASPI's request to abort a pending request.
struct AspiAbortRequest {
    uint8_t SRB_Cmd;
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    void* SRB_ToAbort;
};
static_assert(sizeof(AspiAbortRequest) == 12, "ASPI abort request of a 32-bit program");

namespace aspi {
constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;
constexpr uint8_t SC_ABORT_SRB = 0x03;
constexpr uint8_t SS_PENDING = 0x00;
constexpr uint8_t SS_COMP = 0x01;
constexpr uint8_t SS_NO_ADAPTERS = 0xE8;
constexpr uint8_t SRB_POSTING = 0x01;
constexpr uint8_t SRB_DIR_IN = 0x08;
constexpr uint8_t SRB_DIR_OUT = 0x10;
constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;
constexpr uint8_t SenseLength = 14;

using GetSupportInfoProc = DWORD(__cdecl*)();
using SendCommandProc = DWORD(__cdecl*)(void* request);
using PostProc = void(__cdecl*)(void* request);
} // namespace aspi

class clW98Scsi : public clScsi {
public:
    // How long a command waits for ASPI to complete it before it fails.
    static constexpr DWORD CompletionTimeLimit = 10000;

    clW98Scsi();
    ~clW98Scsi() override;

    bool DataIn(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length) override;
    uint8_t* DataInInternal(const uint8_t* cdb, uint8_t cdbLength, uint16_t* length) override;
    bool DataOut(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length) override;

    // Loads and checks ASPI once; true when it is bound.
    static bool BindAspi();
    // Releases ASPI; the next command binds again.
    static void UnbindAspi();
    static bool AspiBound();
    // The support information names a status of success or "no adapters".
    static bool AspiSupportAccepted();
    // Sends the shared request (its data fields already set) and waits for it.
    static bool ExecuteAspiCommand(uint8_t hostAdapter, uint8_t target, uint8_t lun,
                                   const uint8_t* cdb);
    // Waits for the completion of the pending request; false when the time
    // limit passed first.
    static bool WaitForAspiCompletion();
    // Posting routine that ASPI calls when a request completes.
    static void __cdecl OnAspiPosted(void* request);

    // The request and the data buffer shared by every ASPI transport.
    static AspiExecRequest& AspiRequest();
    static uint8_t* AspiBuffer();
    static HANDLE CompletionEvent();
    static bool CompletionFlag();

private:
    bool Execute(const uint8_t* cdb, uint8_t cdbLength, uint8_t direction, void* buffer,
                 uint32_t length);
};
