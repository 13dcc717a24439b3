/*
 * Builds SCSI commands and sends them to a device by NT pass-through. The base class refuses every
 * data phase; its Inquiry and ReadCapacityData only build a CDB and pass it to the virtual
 * DataInInternal. In the NT transport DataIn, DataInInternal and DataOut all lead to Execute,
 * which fills a static request block, sends it on DeviceHandle and checks status and byte count.
 * The block and the data buffer serve all NT transports together, so commands must run one at a
 * time and a returned buffer must be used before the next data-in command.
 */
#include "library/disks/Scsi.h"

#include <cstring>

#include "library/util/TextHelpers.h"
#include "platform/seam/DeviceSeam.h"

namespace {

// Keeps the status and sense bytes of the last command sent, readable through PassThroughRequest,
// until the next Execute clears them.
ScsiPassThroughRequest passThroughRequest;
uint8_t passThroughBuffer[clScsi::InternalBufferSize];

constexpr uint8_t InquiryOpcode = 0x12;
constexpr uint8_t ReadCapacityOpcode = 0x25;

// SCSI sends the high byte first: 00 00 02 00 means 512, so the value loaded on a little-endian
// machine has to be swapped.
uint32_t BigEndian32(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return SwapBytes32(value);
}

} // namespace

// clScsi

clScsi::clScsi() : pathId(0), portNumber(0), targetId(0), lun(0) {}

clScsi::~clScsi() = default;

bool clScsi::DataIn(const uint8_t*, uint8_t, void*, uint32_t*) {
    return false;
}

uint8_t* clScsi::DataInInternal(const uint8_t*, uint8_t, uint16_t*) {
    return nullptr;
}

bool clScsi::DataOut(const uint8_t*, uint8_t, void*, uint32_t*) {
    return false;
}

uint8_t* clScsi::Inquiry(uint16_t* length) {
    if (length == nullptr)
        return nullptr;
    // The allocation length goes in high byte first: 0x0124 becomes 0x01, 0x24.
    const uint8_t cdb[6] = {InquiryOpcode,
                            0,
                            0,
                            static_cast<uint8_t>(*length >> 8),
                            static_cast<uint8_t>(*length & 0xFF),
                            0};
    return DataInInternal(cdb, sizeof cdb, length);
}

bool clScsi::ReadCapacityData(uint32_t* lastLba, uint32_t* blockLength) {
    // Both results are optional, and clearing them up front covers each failing return below.
    if (lastLba != nullptr)
        *lastLba = 0;
    if (blockLength != nullptr)
        *blockLength = 0;
    // The LUN takes the top three bits of byte 1, so LUN 2 gives 0x40. The bytes not listed are
    // zero.
    const uint8_t cdb[10] = {ReadCapacityOpcode, static_cast<uint8_t>(lun << 5)};
    // The reply is two 4-byte values: the last block address, then the block length.
    uint16_t length = 8;
    const uint8_t* data = DataInInternal(cdb, sizeof cdb, &length);
    // A reply without both values is no capacity.
    if (data == nullptr || length < 8)
        return false;
    if (lastLba != nullptr)
        *lastLba = BigEndian32(data);
    if (blockLength != nullptr)
        *blockLength = BigEndian32(data + 4);
    return true;
}

uint32_t clScsi::ReadCapacity() {
    uint32_t lastLba = 0;
    uint32_t blockLength = 0;
    // The result is dropped, so 0 can mean a failure or a one-block device; ReadCapacityData tells
    // them apart.
    ReadCapacityData(&lastLba, &blockLength);
    return lastLba;
}

// clNtScsi

clNtScsi::clNtScsi() = default;

clNtScsi::~clNtScsi() = default;

ScsiPassThroughRequest& clNtScsi::PassThroughRequest() {
    return passThroughRequest;
}

uint8_t* clNtScsi::PassThroughBuffer() {
    return passThroughBuffer;
}

HANDLE clNtScsi::DeviceHandle() {
    return INVALID_HANDLE_VALUE;
}

bool clNtScsi::Execute(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, void* buffer,
                       uint32_t length, uint32_t* transferred) {
    ScsiPassThroughRequest& request = passThroughRequest;
    // Cleared before the CDB is checked, so even a refused command leaves no status or sense data
    // of an earlier one.
    std::memset(&request, 0, sizeof request);
    if (!CdbLengthValid(cdb, cdbLength))
        return false;
    std::memcpy(request.header.Cdb, cdb, cdbLength);
    request.header.CdbLength = cdbLength;
    request.header.DataTransferLength = length;
    request.header.DataBuffer = buffer;
    if (dataIn) {
        // This happens for DataIn too, although its data goes to the caller's buffer. An earlier
        // DataInInternal result is therefore lost, even if the new command fails.
        std::memset(passThroughBuffer, 0, sizeof passThroughBuffer);
        request.header.DataIn = SCSI_IOCTL_DATA_IN;
    } else {
        request.header.DataIn = SCSI_IOCTL_DATA_OUT;
    }

    // Asked for with each command, because the disk closes its handles between steps; the call may
    // open it again.
    HANDLE handle = DeviceHandle();
    if (handle == INVALID_HANDLE_VALUE)
        return false;

    // Length covers the 44-byte header only; the sense area starts at offset 48 and is described
    // by its own length and offset.
    request.header.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    request.header.PathId = pathId;
    request.header.TargetId = targetId;
    request.header.Lun = lun;
    request.header.SenseInfoLength = sizeof request.sense;
    request.header.TimeOutValue = TimeOutSeconds;
    request.header.SenseInfoOffset = offsetof(ScsiPassThroughRequest, sense);

    DWORD returned = 0;
    if (!vexo::Devices().DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request,
                                         sizeof request, &request, sizeof request, &returned,
                                         nullptr))
        return false;
    // The control call can succeed while the device rejects the command; a nonzero status is such
    // a rejection, and the sense bytes remain in the request block.
    if (request.header.ScsiStatus != 0)
        return false;
    // A driver that claims more data than the buffer holds is not believed.
    if (request.header.DataTransferLength > length)
        return false;
    *transferred = request.header.DataTransferLength;
    return true;
}

bool clNtScsi::DataIn(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length) {
    if (length == nullptr)
        return false;
    uint32_t transferred = 0;
    if (!Execute(cdb, cdbLength, true, buffer, *length, &transferred))
        return false;
    *length = transferred;
    return true;
}

uint8_t* clNtScsi::DataInInternal(const uint8_t* cdb, uint8_t cdbLength, uint16_t* length) {
    if (cdb == nullptr || length == nullptr)
        return nullptr;
    // Longer requests are cut to the buffer: 4096 becomes 1024. Execute rejects a larger reported
    // count, so the later cast to 16 bits loses nothing.
    uint32_t asked = *length < InternalBufferSize ? *length : InternalBufferSize;
    uint32_t transferred = 0;
    if (!Execute(cdb, cdbLength, true, passThroughBuffer, asked, &transferred))
        return nullptr;
    *length = static_cast<uint16_t>(transferred);
    return passThroughBuffer;
}

bool clNtScsi::DataOut(const uint8_t* cdb, uint8_t cdbLength, void* buffer, uint32_t* length) {
    if (length == nullptr)
        return false;
    uint32_t transferred = 0;
    // A data-out command does not clear the shared buffer, so a block obtained from DataInInternal
    // can be changed and sent back from there.
    if (!Execute(cdb, cdbLength, false, buffer, *length, &transferred))
        return false;
    *length = transferred;
    return true;
}

void clNtScsi::ReadAddress() {
    HANDLE handle = DeviceHandle();
    if (handle == INVALID_HANDLE_VALUE)
        return;
    SCSI_ADDRESS address = {};
    DWORD returned = 0;
    if (!vexo::Devices().DeviceIoControl(handle, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address,
                                         sizeof address, &returned, nullptr))
        return;
    // A reply too short to hold the address leaves the fields as they were.
    if (returned < sizeof address)
        return;
    // Path, target and LUN go into each later request; the port number is stored but not sent.
    portNumber = address.PortNumber;
    pathId = address.PathId;
    targetId = address.TargetId;
    lun = address.Lun;
}
