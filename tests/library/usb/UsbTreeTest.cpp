// The generic tree: ports, hubs and devices with scripted descriptor replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/usb/UsbTree.h"
#include "library/util/TextHelpers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A port whose descriptor requests get a scripted reply.
class ScriptedPort : public clUsbPort {
public:
    bool ok = true;
    Bytes reply;
    // Reported whatever the size of reply, so a port can claim fewer or more bytes than it copies.
    uint16_t returned = 0;
    int refreshes = 0;
    std::vector<Bytes> setups;

    // Keeps a copy of each 8-byte setup, then copies no more than the length in its bytes 6 and 7,
    // low byte first. The count and the result come from the script and are not derived from the
    // copy.
    bool GetDescriptor(const uint8_t* setup, uint8_t* buffer, uint16_t* count) override {
        setups.emplace_back(setup, setup + 8);
        const uint16_t length = uint16_t(setup[6] | (setup[7] << 8));
        std::memcpy(buffer, reply.data(), reply.size() < length ? reply.size() : length);
        *count = returned;
        return ok;
    }
    bool RefreshConnection() override {
        ++refreshes;
        return true;
    }
};

class ScriptedHub : public clUsbGenHub {
public:
    Bytes descriptor;
    // Ports made here are scripted ones, which is what makes the static_cast in PortOf valid for
    // ports of a ScriptedHub.
    clUsbPort* CreatePort() override { return new ScriptedPort; }
    const uint8_t* DeviceDescriptor() override {
        return descriptor.empty() ? nullptr : descriptor.data();
    }
    // The version sits in bytes 2 and 3, low byte first: 0x110 is stored as 10 01.
    void SetVersion(uint16_t bcd) {
        descriptor.assign(18, 0);
        descriptor[2] = uint8_t(bcd);
        descriptor[3] = uint8_t(bcd >> 8);
    }
    // A hub descriptor of the given port count.
    void TakeDescriptor(uint8_t ports) {
        auto* block = static_cast<uint8_t*>(AllocZeroed(kUsbHubDescriptorSize));
        block[0] = 9;
        block[1] = 0x29;
        block[2] = ports;
        // The block passes to the hub and is not freed here; each test calls ReadInfo next, before
        // it asks for a port.
        SetHubDescriptor(block);
    }
};

ScriptedPort* PortOf(clUsbHub* hub, uint32_t number) {
    return static_cast<ScriptedPort*>(hub->PortAt(number));
}

Bytes StringDescriptor(uint8_t length, uint8_t type, const std::string& text) {
    Bytes bytes = {length, type};
    for (char c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(0x04); // high byte dropped
    }
    return bytes;
}

struct TextCase {
    const char* what;
    bool ok;
    Bytes reply;
    uint16_t returned;
    const char* expected;
};

TEST(UsbDescriptorTest, StringTextReadWithinTheReply) {
    // Two header bytes plus two per character: "abcd" needs 10. An odd 9 cannot hold whole
    // characters, and a length of 10 with only 6 bytes returned reaches past the reply; both give
    // null. A bare header of 2 is valid and gives an empty text, not null.
    const std::vector<TextCase> cases = {
        {"four characters", true, StringDescriptor(10, 3, "abcd"), 10, "abcd"},
        {"odd length", true, StringDescriptor(9, 3, "abcd"), 9, nullptr},
        {"other type", true, StringDescriptor(10, 2, "abcd"), 10, nullptr},
        {"length beyond the reply", true, StringDescriptor(10, 3, "abcd"), 6, nullptr},
        {"failed request", false, StringDescriptor(10, 3, "abcd"), 10, nullptr},
        {"empty string", true, StringDescriptor(2, 3, ""), 2, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort port;
        port.ok = c.ok;
        port.reply = c.reply;
        port.returned = c.returned;
        char* text = GetStringText(&port, 5);
        if (c.expected == nullptr)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_STREQ(text, c.expected);
        FreeBlock(text);
        ASSERT_EQ(port.setups.size(), 1u);
        // String 5 of type 3 in language 0x0409, with the longest length a one-byte descriptor
        // length can state, 255.
        EXPECT_EQ(port.setups[0], (Bytes{0x80, 6, 5, 3, 0x09, 0x04, 255, 0}));
    }
    // Index 0 means that a device has no such string, so no request may be sent for it.
    ScriptedPort port;
    EXPECT_EQ(GetStringText(&port, 0), nullptr);
    EXPECT_TRUE(port.setups.empty());
    EXPECT_EQ(GetStringText(nullptr, 1), nullptr);
}

TEST(UsbDescriptorTest, HubDescriptorLengthMustMatchTheReply) {
    ScriptedPort port;
    port.reply = {9, 0x29, 4, 0, 0, 50, 100, 0, 0xFF};
    port.returned = 9;
    uint8_t* descriptor = GetHubDescriptor(&port);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor[2], 4);
    FreeBlock(descriptor);
    EXPECT_EQ(port.setups[0], (Bytes{0xA0, 6, 0, 0x29, 0, 0, 71, 0}));
    // One byte less than the length the descriptor states.
    port.returned = 8;
    EXPECT_EQ(GetHubDescriptor(&port), nullptr);
    // The full count is restored first, so the wrong type alone causes the refusal.
    port.returned = 9;
    port.reply[1] = 0x28;
    EXPECT_EQ(GetHubDescriptor(&port), nullptr);
}

TEST(UsbHubTest, PortsFromTheHubDescriptor) {
    // A count of 0 must give an empty port list, and the hub still knows its parent port.
    for (uint8_t count : {uint8_t(4), uint8_t(0)}) {
        SCOPED_TRACE(int(count));
        ScriptedHub top;
        top.TakeDescriptor(1);
        top.ReadInfo();
        auto* hub = new ScriptedHub;
        PortOf(&top, 1)->Attach(hub);
        // The hub has no hub descriptor yet, so ReadInfo asks the port it is attached to. Only the
        // first three bytes are scripted, though 9 are reported.
        PortOf(&top, 1)->reply = {9, 0x29, count};
        PortOf(&top, 1)->returned = 9;
        hub->ReadInfo();
        std::vector<uint32_t> numbers;
        for (clUsbPort* port = hub->FirstPort(); port != nullptr; port = port->NextPort())
            numbers.push_back(port->PortNumber());
        std::vector<uint32_t> expected;
        for (uint32_t i = 1; i <= count; ++i)
            expected.push_back(i);
        EXPECT_EQ(numbers, expected);
        EXPECT_EQ(hub->ParentPort(), top.PortAt(1));
    }
}

TEST(UsbHubTest, VersionComesFromTheDescriptorOrTheHubAbove) {
    ScriptedHub top; // no parent port: 0
    top.TakeDescriptor(1);
    top.ReadInfo();
    top.SetVersion(0x110);
    EXPECT_EQ(top.UsbVersion(), 0);

    auto* middle = new ScriptedHub;
    PortOf(&top, 1)->Attach(middle);
    middle->TakeDescriptor(1);
    middle->ReadInfo();
    middle->SetVersion(0x110);
    EXPECT_EQ(middle->UsbVersion(), 0x110);

    auto* lower = new ScriptedHub;
    PortOf(middle, 1)->Attach(lower);
    lower->SetVersion(0x200);
    // The hub above limits the version: 0x200 below a 0x110 hub counts as 0x110.
    EXPECT_EQ(lower->UsbVersion(), 0x110);
    lower->descriptor.clear();
    EXPECT_EQ(lower->UsbVersion(), 0x110);

    auto* device = new clUsbDevice;
    lower->TakeDescriptor(1);
    lower->ReadInfo();
    PortOf(lower, 1)->Attach(device);
    lower->SetVersion(0x100);
    // The port has no reply scripted, so the device takes the version of its hub, here 0x100,
    // which is below the 0x110 further up.
    EXPECT_EQ(device->UsbVersion(), 0x100);
    EXPECT_EQ(device->UsbVendorId(), 0);
    EXPECT_EQ(device->UsbProductId(), 0);
    EXPECT_EQ(device->Manufacturer(), nullptr);
}

TEST(UsbPortTest, AttachMarksEarlierObjectsRemoved) {
    ScriptedHub hub;
    hub.TakeDescriptor(1);
    hub.ReadInfo();
    ScriptedPort* port = PortOf(&hub, 1);
    EXPECT_EQ(port->AttachedDevice(), nullptr);
    port->MarkDevicesRemoved();
    port->DeleteDevices();

    auto* first = new clUsbDevice;
    auto* second = new ScriptedHub;
    port->Attach(first);
    EXPECT_EQ(port->AttachedDevice(), first);
    port->Attach(second);
    EXPECT_EQ(first->IsRemoved(), 1);
    EXPECT_EQ(port->AttachedDevice(), second);
    EXPECT_EQ(port->First(), first);
    EXPECT_EQ(first->Port(), port);
    // Attaching null changes nothing: the current hub stays the attached one.
    port->Attach(nullptr);
    EXPECT_EQ(port->AttachedDevice(), second);
}

TEST(UsbHubTest, RemovedMarkReachesEveryLevelAndStopsPortRefreshes) {
    ScriptedHub top;
    top.TakeDescriptor(2);
    top.ReadInfo();
    auto* middle = new ScriptedHub;
    PortOf(&top, 1)->Attach(middle);
    middle->TakeDescriptor(1);
    middle->ReadInfo();
    auto* deep = new clUsbDevice;
    PortOf(middle, 1)->Attach(deep);
    auto* sibling = new clUsbDevice;
    PortOf(&top, 2)->Attach(sibling);

    // Ports start changed, so a present hub answers true at once.
    top.SetRemoved(0);
    EXPECT_TRUE(top.RefreshPorts());
    // With both marks cleared and RefreshConnection marking nothing, the hub has no change to
    // report.
    PortOf(&top, 1)->SetChanged(0);
    PortOf(&top, 2)->SetChanged(0);
    EXPECT_FALSE(top.RefreshPorts());
    const int before = PortOf(&top, 1)->refreshes;

    // One call on the top hub reaches the device two hubs down and the sibling on the other port.
    top.SetRemoved(1);
    EXPECT_EQ(middle->IsRemoved(), 1);
    EXPECT_EQ(deep->IsRemoved(), 1);
    EXPECT_EQ(sibling->IsRemoved(), 1);
    // A removed hub answers false and reads no port.
    const int afterMarks = PortOf(&top, 1)->refreshes;
    EXPECT_GT(afterMarks, before); // the removed devices asked their ports
    EXPECT_FALSE(top.RefreshPorts());
    EXPECT_EQ(PortOf(&top, 1)->refreshes, afterMarks);
}

} // namespace
