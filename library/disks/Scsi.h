// SCSI command channel of a disk: one CDB with a data phase into the caller's
// buffer, out of it, or into the transport kind's own 1024-byte buffer; and
// the NT transport that sends the CDB by pass-through on a device handle.
#pragma once

#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstdint>

#include "library/objects/VexoObject.h"

class clScsi : public clVexoObject {
public:
    // Size of the buffer that DataInInternal fills and returns.
    static constexpr uint16_t InternalBufferSize = 1024;
    static constexpr uint8_t MaxCdbLength = 16;

    clScsi();
    ~clScsi() override;

    // Data-in command of *length bytes into buffer; *length becomes the count
    // transferred. False here.
    virtual bool DataIn(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length);
    // Data-in command of up to 1024 bytes into the transport's own buffer,
    // which is returned and stays valid until the next data-in command of this
    // transport kind. Null here and on failure (*length then unchanged).
    virtual uint8_t* DataInInternal(const uint8_t* cdb, uint8_t cdbLength, uint16_t* length);
    // Data-out command of *length bytes from buffer. False here.
    virtual bool DataOut(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length);

    // INQUIRY with allocation length *length, through DataInInternal.
    uint8_t* Inquiry(uint16_t* length);
    // READ CAPACITY(10): last logical block address and block length; both 0
    // on failure.
    bool ReadCapacityData(uint32_t* lastLba, uint32_t* blockLength);
    // The last logical block address, 0 on failure.
    uint32_t ReadCapacity();

    uint8_t PathId() const { return pathId; }
    uint8_t PortNumber() const { return portNumber; }
    uint8_t TargetId() const { return targetId; }
    uint8_t Lun() const { return lun; }
    void SetPathId(uint8_t value) { pathId = value; }
    void SetTargetId(uint8_t value) { targetId = value; }
    void SetLun(uint8_t value) { lun = value; }

protected:
    static bool CdbLengthValid(const uint8_t* cdb, uint8_t cdbLength) {
        return cdb != nullptr && cdbLength >= 1 && cdbLength <= MaxCdbLength;
    }

    uint8_t pathId;
    uint8_t portNumber;
    uint8_t targetId;
    uint8_t lun;
};

// The request block of the NT pass-through: the SCSI_PASS_THROUGH_DIRECT
// header, then the sense area. Input and output of one control call.
struct ScsiPassThroughRequest {
    SCSI_PASS_THROUGH_DIRECT header;
    uint8_t headerPadding[4];
    uint8_t sense[24];
    uint8_t tailPadding[8];
};
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44, "pass-through header of a 32-bit program");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == 8, "pass-through layout");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12, "pass-through layout");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16, "pass-through layout");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20, "pass-through layout");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24, "pass-through layout");
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28, "pass-through layout");
static_assert(offsetof(ScsiPassThroughRequest, sense) == 48, "sense area follows the header");
static_assert(sizeof(ScsiPassThroughRequest) == 80, "pass-through request block");
static_assert(sizeof(SCSI_ADDRESS) == 8, "SCSI address record");

class clNtScsi : public clScsi {
public:
    static constexpr uint32_t TimeOutSeconds = 10;

    clNtScsi();
    ~clNtScsi() override;

    bool DataIn(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length) override;
    uint8_t* DataInInternal(const uint8_t* cdb, uint8_t cdbLength, uint16_t* length) override;
    bool DataOut(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length) override;

    // The handle for the control calls; invalid here, so that a bare NT
    // transport fails every command.
    virtual HANDLE DeviceHandle();

    // Fills port number, path id, target id and LUN from the device; the
    // fields keep their values when the device does not answer.
    void ReadAddress();

    // The request block and the data buffer shared by every NT transport.
    static ScsiPassThroughRequest& PassThroughRequest();
    static uint8_t* PassThroughBuffer();

private:
    // Sends the CDB with the given data phase; on success *transferred is the
    // count the driver reports, never more than was asked.
    bool Execute(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, void* buffer, uint32_t length,
                 uint32_t* transferred);
};
