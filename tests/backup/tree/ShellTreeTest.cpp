#include "tests/backup/tree/TreeFixture.h"

#include "backup/ProgramState.h"

class ShellTree : public ::testing::Test {
protected:
    ScratchFolder scratch;
    CString ini = scratch.Path() + L".ini";
    void TearDown() override { DeleteFileW(ini); }
};

TEST_F(ShellTree, RootHasNoBoxAndDrivesBelowIt) {
    TreeWindow window(ini);
    CBrowserTree& tree = window.tree();
    HTREEITEM root = tree.GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree.GetStateImage(root), CHECK_NONE);
    EXPECT_EQ(tree.GetItemPath(root), L"");
    HTREEITEM c = window.Child(root, L"C:\\");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(tree.GetItemPath(c), L"C:\\");
    EXPECT_EQ(tree.GetStateImage(c), CHECK_UNTICKED);
    for (const CString& path : window.ChildPaths(root)) {
        bool allowed =
            path.GetLength() <= 3 || path == tree.PersonalPath || path == tree.CommonDocumentsPath;
        EXPECT_TRUE(allowed) << static_cast<LPCWSTR>(path);
    }
}
