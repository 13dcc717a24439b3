// What the class library takes from the built programs' resources: the frame's
// icon, menu and accelerator table 128, the about box 100 and the manifests.
#include "tests/backup/integration/support/ProgramRunner.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Opens each built program as a plain data file, so that none of its code runs, and compares the
// resources with fixed expectations. The program table drives the three tests: each loops over it,
// opens the file through Resources for one pass and names the program in the failure trace. Icon
// group, dialog and manifest are read as byte blocks and picked apart by hand, while accelerators
// and menu go through the system's own calls. Where an ASSERT fails the test ends there, and later
// programs in the table go unchecked.
struct Program {
    const char* exe;
    std::wstring name;
    const char* manifest; // a text the manifest holds, or null for none
    bool dependencies;    // whether it names any assembly it depends on
};

// A null manifest demands that the program has none at all; its dependencies flag is then not
// looked at.
const Program kPrograms[] = {
    {VAZARUR_EXE, L"Vazarur", nullptr, false},
    {ZIDED_EXE, L"Zided", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", true},
    {KELMONT_EXE, L"Kelmont", "<assembly", false},
};

// A program's file opened for its resources only.
class Resources {
public:
    explicit Resources(const char* exe)
        : m_module(LoadLibraryExW(vexotest::WindowsPath(exe).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE)) {}
    ~Resources() {
        if (m_module)
            FreeLibrary(m_module);
    }
    // Two copies would each free the same module handle, so copying is barred.
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    HMODULE Module() const { return m_module; }
    // The bytes of a resource, or an empty block.
    std::string Block(LPCSTR type, UINT id) const {
        // A missing resource gives an empty block, which is how the manifest test sees that a
        // program has none.
        HRSRC found = FindResourceA(m_module, MAKEINTRESOURCEA(id), type);
        if (!found)
            return std::string();
        // The pointer leads into the mapped file and dies with the module, so the bytes are
        // copied. The size is passed because a resource may hold zero bytes.
        const char* data = static_cast<const char*>(LockResource(LoadResource(m_module, found)));
        return std::string(data, SizeofResource(m_module, found));
    }

private:
    HMODULE m_module;
};

#pragma pack(push, 2)
// One record of an icon group, following a header of three words. Packed by 2 it takes 14 bytes,
// as in the file; default alignment would round it to 16 and every entry after the first would be
// read from the wrong place.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// A text of a dialog template after *at: none, an ordinal or a string.
std::wstring TemplateText(const std::string& block, size_t* at) {
    const auto* word = reinterpret_cast<const WORD*>(block.data() + *at);
    // The word after 0xFFFF is the ordinal, so FFFF 0080 gives "#128" and takes 4 bytes.
    if (word[0] == 0xFFFF) {
        *at += 4;
        return L"#" + std::to_wstring(word[1]);
    }
    // An absent text is a single zero word: it comes out as an empty string and still moves *at by
    // 2. A text of four letters moves it by (4 + 1) * 2 = 10.
    std::wstring text(reinterpret_cast<const wchar_t*>(word));
    *at += (text.size() + 1) * 2;
    return text;
}

} // namespace

TEST(ProgramResources, FrameIconInThreeSizesOf32Bits) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(std::string(program.name.begin(), program.name.end()));
        Resources resources(program.exe);
        ASSERT_NE(resources.Module(), nullptr);
        std::string group = resources.Block(RT_GROUP_ICON, 128);
        ASSERT_GE(group.size(), 6u);
        WORD count = reinterpret_cast<const WORD*>(group.data())[2];
        // The third header word is the entry count. Three entries must make exactly 6 + 3 * 14 =
        // 48 bytes, which keeps the loop below inside the block.
        ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));
        std::set<std::pair<int, int>> sizes;
        for (WORD i = 0; i < count; ++i) {
            const auto* entry = reinterpret_cast<const GroupIconEntry*>(group.data() + 6) + i;
            EXPECT_EQ(entry->width, entry->height);
            sizes.insert({entry->width, entry->bitCount});
        }
        EXPECT_EQ(sizes, (std::set<std::pair<int, int>>{{16, 32}, {32, 32}, {48, 32}}));
    }
}

TEST(ProgramResources, MenuAndKeysOfTheStandardCommands) {
    // Keys and commands: new, open, save, undo, cut, copy, paste, next and previous pane.
    const BYTE ctrl = FVIRTKEY | FCONTROL, shift = FVIRTKEY | FSHIFT, alt = FVIRTKEY | FALT;
    const std::set<std::tuple<int, int, int>> keys = {
        {ctrl, 'N', 57600},        {ctrl, 'O', 57601},        {ctrl, 'S', 57603},
        {ctrl, 'Z', 57643},        {alt, VK_BACK, 57643},     {ctrl, 'X', 57635},
        {shift, VK_DELETE, 57635}, {ctrl, 'C', 57634},        {ctrl, VK_INSERT, 57634},
        {ctrl, 'V', 57637},        {shift, VK_INSERT, 57637}, {FVIRTKEY, VK_F6, 57680},
        {shift, VK_F6, 57681}};
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(std::string(program.name.begin(), program.name.end()));
        Resources resources(program.exe);
        HACCEL table = LoadAcceleratorsW(resources.Module(), MAKEINTRESOURCEW(128));
        ASSERT_NE(table, nullptr);
        // With no destination the call returns the number of entries, which sizes the vector for
        // the second call.
        std::vector<ACCEL> entries(static_cast<size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
        CopyAcceleratorTableW(table, entries.data(), static_cast<int>(entries.size()));
        std::set<std::tuple<int, int, int>> found;
        // FNOINVERT only affects menu highlighting, so it is masked out before comparing.
        for (const ACCEL& entry : entries)
            found.insert({entry.fVirt & ~FNOINVERT, entry.key, entry.cmd});
        EXPECT_EQ(found, keys);
        DestroyAcceleratorTable(table);

        HMENU menu = LoadMenuW(resources.Module(), MAKEINTRESOURCEW(128));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(GetMenuItemCount(menu), 3); // File, Edit, Help
        EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 0), 57600u);
        EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 1), 0), 57643u);
        wchar_t about[64] = {};
        // Looked up by command, so the item's position within the Help menu does not matter.
        GetMenuStringW(GetSubMenu(menu, 2), 57664, about, 64, MF_BYCOMMAND);
        EXPECT_EQ(std::wstring(about), L"&About " + program.name + L"...");
        DestroyMenu(menu);
    }
}

TEST(ProgramResources, AboutBoxAndManifest) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(std::string(program.name.begin(), program.name.end()));
        Resources resources(program.exe);
        // An extended template: version, signature, help id, styles, item count, place.
        std::string dialog = resources.Block(RT_DIALOG, 100);
        // The fixed head takes 26 bytes: two words, three DWORDs, the item count and four words of
        // place. The texts start right behind it.
        ASSERT_GT(dialog.size(), 26u);
        const auto* word = reinterpret_cast<const WORD*>(dialog.data());
        // This signature tells an extended template from a plain one, whose fields lie elsewhere;
        // the indexes below depend on it.
        ASSERT_EQ(word[1], 0xFFFF);
        EXPECT_EQ(word[8], 4); // icon, two lines, OK
        // Words 9 to 12 are x, y, width and height, so this is the size in dialog units.
        EXPECT_EQ(std::make_pair(word[11], word[12]), std::make_pair(WORD(235), WORD(55)));
        // The texts have no fixed offsets: menu and class must be read in this order to find where
        // the title begins.
        size_t at = 26;
        TemplateText(dialog, &at); // menu
        TemplateText(dialog, &at); // class
        EXPECT_EQ(TemplateText(dialog, &at), L"About " + program.name);

        std::string manifest = resources.Block(RT_MANIFEST, 1);
        if (!program.manifest) {
            EXPECT_TRUE(manifest.empty());
            continue;
        }
        EXPECT_NE(manifest.find(program.manifest), std::string::npos);
        EXPECT_EQ(manifest.find("<dependency>") != std::string::npos, program.dependencies);
    }
}
