// Replies of the host-controller and hub drivers that are short, long or
// carry names without a terminator.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "library/objects/DevicePaths.h"
#include "library/usb/WinUsbHub.h"
#include "library/usb/WinUsbPort.h"
#include "library/util/TextHelpers.h"
#include "sim/SimMachine.h"
#include "sim/SimPlainDevice.h"

namespace {

using Bytes = std::vector<BYTE>;

// One scripted reply: the bytes the driver writes and the count it reports.
struct Reply {
    BOOL ok;
    Bytes bytes;
    // Set apart from the size of bytes, so a script can claim fewer or more bytes than were
    // written.
    DWORD returned;
};

Bytes Le32(uint32_t value) {
    return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
}

// Header bytes, then the name in UTF-16 with or without its terminator.
Bytes NameReply(Bytes header, const std::string& name, bool terminated = true) {
    for (char c : name) {
        header.push_back(BYTE(c));
        header.push_back(0);
    }
    if (terminated) {
        header.push_back(0);
        header.push_back(0);
    }
    return header;
}

Reply Full(const Bytes& bytes) {
    return {TRUE, bytes, DWORD(bytes.size())};
}

// Opens one simulated device whose controls are answered in turn from replies: a test scripts the
// driver, calls the function under test and reads the requests back from the machine's control
// log.
class RepliesTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        driver.onControl = [this](DWORD, const void*, DWORD, void* out, DWORD outSize,
                                  DWORD* returned) {
            // With the script used up a request fails, so one request too many cannot pass for a
            // good reply.
            if (replies.empty())
                return FALSE;
            Reply reply = replies.front();
            replies.pop_front();
            // The copy is cut to the caller's block, but the reported count is not: a case can
            // report 4000 for a block of 14 bytes.
            const size_t count = reply.bytes.size() < outSize ? reply.bytes.size() : outSize;
            if (count != 0)
                std::memcpy(out, reply.bytes.data(), count);
            *returned = reply.returned;
            return reply.ok;
        };
        machine.AddDevice("\\\\.\\DRIVER", &driver);
        handle = OpenDevicePath("DRIVER");
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { CloseHandleIfValid(handle); }

    // Frees the text after copying it and turns null into "(null)", so a missing name and an empty
    // one compare differently.
    static std::string Take(char* text) {
        std::string s = text ? text : "(null)";
        FreeBlock(text);
        return s;
    }
    // Bytes of the input of each control sent.
    std::vector<size_t> InputSizes() const {
        std::vector<size_t> sizes;
        for (const auto& record : machine.ControlLog())
            sizes.push_back(record.input.size());
        return sizes;
    }

    vexo::sim::SimMachine machine;
    vexo::sim::SimPlainDevice driver;
    std::deque<Reply> replies;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

struct NameCase {
    const char* what;
    std::vector<Reply> replies;
    std::string expected;
    size_t controls;
};

// Root hub name: 6 bytes first, then a block of the length asked for.
TEST_F(RepliesTest, RootHubName) {
    const Bytes needed = NameReply(Le32(4 + 2 * 5), "ROOT", true); // actual length 14
    // The length counts its own 4 bytes, so 6 leaves room for a single character and no second
    // request follows. A count of 8 leaves 4 bytes of name, hence "RO". In the case without
    // terminator the block is 12 bytes, so the X characters are cut off and the text must end
    // after 8 bytes of name.
    const std::vector<NameCase> cases = {
        {"first request fails", {{FALSE, {}, 0}}, "(null)", 1},
        {"first reply too short for its length", {{TRUE, Le32(14), 3}}, "(null)", 1},
        {"nothing more needed", {Full(NameReply(Le32(6), "R", false))}, "(null)", 1},
        {"absurd length", {Full(Le32(0x7FFFFFFF))}, "(null)", 1},
        {"whole name", {Full(needed), Full(needed)}, "ROOT", 2},
        {"name without terminator",
         {Full(NameReply(Le32(12), "ROOT", false)), Full(NameReply(Le32(12), "ROOTXXXX", false))},
         "ROOT",
         2},
        {"reply shorter than the name", {Full(needed), {TRUE, needed, 8}}, "RO", 2},
        {"reply claiming more than the block", {Full(needed), {TRUE, needed, 4000}}, "ROOT", 2},
        {"reply without a name", {Full(needed), {TRUE, needed, 4}}, "(null)", 2},
        {"second request fails", {Full(needed), {FALSE, {}, 0}}, "(null)", 2},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces what the last case left unused; the log is not cleared, so requests are counted
        // as a difference.
        replies.assign(c.replies.begin(), c.replies.end());
        const size_t before = machine.ControlLog().size();
        EXPECT_EQ(Take(GetRootHubName(handle)), c.expected);
        EXPECT_EQ(machine.ControlLog().size() - before, c.controls);
    }
}

TEST_F(RepliesTest, HostControllerDriverKeyLongerThanTheFirstBlock) {
    const std::string key(300, 'K');
    const Bytes reply = NameReply(Le32(4 + 2 * 301), key);
    // The same reply serves both requests: the first block takes 512 of its 606 bytes, and the
    // second, sized from that reply, takes them all.
    replies = {Full(reply), Full(reply)};
    EXPECT_EQ(Take(GetHcdDriverKeyName(handle)), key);
    EXPECT_EQ(InputSizes(), (std::vector<size_t>{512, 606}));

    // One that fits needs one request.
    replies = {Full(NameReply(Le32(12), "KEY"))};
    EXPECT_EQ(Take(GetHcdDriverKeyName(handle)), "KEY");
    EXPECT_EQ(Take(GetHcdDriverKeyName(INVALID_HANDLE_VALUE)), "(null)");
}

TEST_F(RepliesTest, ConnectionDriverKey) {
    const Bytes head = {3, 0, 0, 0};
    auto withLength = [&](uint32_t length) {
        Bytes b = head;
        Bytes l = Le32(length);
        b.insert(b.end(), l.begin(), l.end());
        return b;
    };
    // The header is 8 bytes, port and length. A count of 7 does not cover it, and a length of 10
    // leaves 2 bytes, too few for a name and its terminator. A length of 14 leaves 6 bytes,
    // exactly KEY, so ZZ is cut off.
    const std::vector<NameCase> cases = {
        {"short first reply", {{TRUE, withLength(20), 7}}, "(null)", 1},
        {"length without a name", {Full(withLength(10))}, "(null)", 1},
        {"name", {Full(withLength(18)), Full(NameReply(withLength(18), "KEY"))}, "KEY", 2},
        {"name without terminator",
         {Full(withLength(14)), Full(NameReply(withLength(14), "KEYZZ", false))},
         "KEY",
         2},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        replies.assign(c.replies.begin(), c.replies.end());
        const size_t before = machine.ControlLog().size();
        EXPECT_EQ(Take(GetConnectionDriverKeyName(handle, 3)), c.expected);
        ASSERT_EQ(machine.ControlLog().size() - before, c.controls);
        // Every request names the port.
        EXPECT_EQ(machine.ControlLog().back().input[0], 3);
    }
}

TEST_F(RepliesTest, ConnectionInformationNeedsItsFixedPart) {
    uint8_t block[365];
    // Both replies write all 365 bytes; the reported count alone decides, and 34 is one byte short
    // of the fixed part.
    replies = {{TRUE, Bytes(365, 1), 34}};
    EXPECT_FALSE(GetNodeConnectionInfo(handle, 2, block, sizeof(block)));
    replies = {{TRUE, Bytes(365, 1), 35}};
    EXPECT_TRUE(GetNodeConnectionInfo(handle, 2, block, sizeof(block)));
    EXPECT_EQ(machine.ControlLog().back().input[0], 2);
    EXPECT_FALSE(GetNodeConnectionInfo(handle, 2, nullptr, 365));
    EXPECT_FALSE(GetNodeConnectionInfo(INVALID_HANDLE_VALUE, 2, block, sizeof(block)));
}

TEST_F(RepliesTest, DescriptorRepliesWithinTheRequestedLength) {
    uint8_t setup[8] = {0x80, 6, 0, 3, 9, 4, 8, 0}; // wLength 8
    Bytes data(12 + 9, 0x55);
    struct Case {
        DWORD returned;
        bool ok;
        uint16_t length;
    };
    // The header takes 12 bytes and the data at most 8. So 11 fails, 12 succeeds with no data, 20
    // gives the full 8, and 21 fails because it exceeds the 20-byte block.
    for (const Case& c :
         {Case{11, false, 0}, Case{12, true, 0}, Case{20, true, 8}, Case{21, false, 0}}) {
        SCOPED_TRACE(c.returned);
        replies = {{TRUE, data, c.returned}};
        uint8_t buffer[8] = {};
        // Starts at a value no case expects, so a failed call must be seen to write 0.
        uint16_t length = 77;
        EXPECT_EQ(GetDescriptorFromConnection(handle, 1, setup, buffer, &length), c.ok);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(machine.ControlLog().back().input.size(), 20u);
    }
    // The block is sized in 32 bits, so the longest request still has its header.
    setup[6] = 0xFF;
    // wLength is now 65535, and with the header the block is 65547 bytes; in 16 bits that would
    // wrap to 11.
    setup[7] = 0xFF;
    replies = {{FALSE, {}, 0}};
    uint16_t length = 1;
    EXPECT_FALSE(GetDescriptorFromConnection(handle, 1, setup, nullptr, &length));
    EXPECT_EQ(machine.ControlLog().back().input.size(), 12u + 0xFFFF);
    EXPECT_EQ(length, 0);
}

TEST_F(RepliesTest, HubNodeDescriptorMustHoldItsFirstBytes) {
    Bytes node(76, 0);
    node[4] = 9;
    node[5] = 0x29;
    node[6] = 4;
    // The descriptor begins at byte 4 of the reply, so 6 bytes stop short of its third byte, the
    // port count, and 7 just include it.
    replies = {{TRUE, node, 6}};
    EXPECT_EQ(GetHubNodeDescriptor(handle), nullptr);
    replies = {{TRUE, node, 7}};
    uint8_t* descriptor = GetHubNodeDescriptor(handle);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor[2], 4);
    FreeBlock(descriptor);
}

} // namespace
