// An enclosure's volume and its drive letter as the session shows them: the
// volume may come after its disk, and its letter may outlive it. Drive C:,
// which the session always has, stands for the letter, so that no other
// program of the session sees a drive come or go.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "sim/enclosure/EnclosureVolumes.h"

namespace {

using vexo::sim::DriveLetterDefined;
using vexo::sim::LeaveLetter;
using vexo::sim::MountVolume;
using vexo::sim::VolumeMounted;

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class EnclosureVolumesTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        volumes = std::wstring(temp) + L"vexo-volumes-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(volumes.c_str(), nullptr);
        CreateDirectoryW(Aside().c_str(), nullptr);
        ASSERT_TRUE(DriveLetterDefined('C'));
    }
    void TearDown() override {
        RemoveDirectoryW(InPlace().c_str());
        RemoveDirectoryW(Aside().c_str());
        RemoveDirectoryW(volumes.c_str());
    }
    std::wstring InPlace() const { return volumes + L"\\C"; }
    std::wstring Aside() const { return volumes + L"\\C-detached"; }

    std::wstring volumes;
};

TEST_F(EnclosureVolumesTest, VolumeComesAndGoesApartFromItsLetter) {
    const struct {
        const char* step;
        bool (*act)(char, const std::wstring&);
        bool mounted; // and the folder in place
    } steps[] = {
        // The disk has arrived, its volume not yet: the folder is still aside.
        {"before the volume", nullptr, false},
        {"the late volume", MountVolume, true},
        {"mounted again", MountVolume, true},
        // The disk has gone and the volume with it; the letter stays.
        {"the letter lingers", LeaveLetter, false},
        {"lingers again", LeaveLetter, false},
        {"back", MountVolume, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (s.act) {
            EXPECT_TRUE(s.act('C', volumes));
        }
        EXPECT_EQ(VolumeMounted('C', volumes), s.mounted);
        EXPECT_TRUE(DriveLetterDefined('C'));
        EXPECT_EQ(IsFolder(InPlace()), s.mounted);
        EXPECT_EQ(IsFolder(Aside()), !s.mounted);
    }
}

TEST_F(EnclosureVolumesTest, WithoutAVolumesFolderOnlyTheLetterCounts) {
    EXPECT_TRUE(VolumeMounted('C', L""));
    EXPECT_FALSE(LeaveLetter('C', L""));
    EXPECT_TRUE(VolumeMounted('C', L""));
    // A volume whose folder is nowhere.
    RemoveDirectoryW(Aside().c_str());
    EXPECT_FALSE(LeaveLetter('C', volumes));
}

} // namespace
