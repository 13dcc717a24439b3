#include <gtest/gtest.h>

#include <vector>

#include "library/objects/VexoObject.h"

namespace {

// A child that records its own deletion.
class Tracked : public clVexoObject {
public:
    explicit Tracked(std::vector<int>* deleted = nullptr, int id = 0) : deleted(deleted), id(id) {}
    ~Tracked() override {
        if (deleted != nullptr)
            deleted->push_back(id);
    }

private:
    std::vector<int>* deleted;
    int id;
};

class TrackedList : public clVexoObjectList {
public:
    explicit TrackedList(std::vector<int>* deleted = nullptr, int id = 0)
        : deleted(deleted), id(id) {}
    ~TrackedList() override {
        if (deleted != nullptr)
            deleted->push_back(id);
    }

private:
    std::vector<int>* deleted;
    int id;
};

// A list whose factory makes tracked children.
class FactoryList : public clVexoObjectList {
public:
    bool fail = false;
    int made = 0;
    clVexoObject* CreateChild() override {
        if (fail)
            return nullptr;
        ++made;
        return new Tracked;
    }
};

// Checks both directions of the chain against the expected order.
void ExpectChain(const clVexoObjectList& list, const std::vector<clVexoObject*>& expected) {
    std::vector<clVexoObject*> forward;
    for (clVexoObject* at = list.First(); at != nullptr && forward.size() <= expected.size();
         at = at->Next())
        forward.push_back(at);
    ASSERT_EQ(forward, expected);
    std::vector<clVexoObject*> backward;
    for (clVexoObject* at = list.Last(); at != nullptr && backward.size() <= expected.size();
         at = at->Previous())
        backward.insert(backward.begin(), at);
    EXPECT_EQ(backward, expected);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(list.IndexOf(expected[i]), static_cast<int32_t>(i));
}

} // namespace

TEST(VexoObject, KindsAndDefaults) {
    clVexoObject plain;
    clVexoObjectList list;
    EXPECT_EQ(plain.Kind(), 0);
    EXPECT_EQ(list.Kind(), 1);
    EXPECT_EQ(plain.Name(), nullptr);
    EXPECT_EQ(plain.ObjectReserved(), 0);
    EXPECT_EQ(plain.Owner(), nullptr);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.IndexOf(&plain), -1);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    list.DeleteChildren();
    EXPECT_EQ(list.First(), nullptr);
}

TEST(VexoObjectList, AppendInsertAndUnlinkKeepBothDirections) {
    clVexoObjectList list;
    Tracked a, b, c, d;
    list.Append(&a);
    EXPECT_EQ(a.Previous(), nullptr);
    EXPECT_EQ(a.Next(), nullptr);
    list.Append(&b);
    list.Append(&c);
    ExpectChain(list, {&a, &b, &c});

    list.InsertAfter(&d, &a); // in the middle
    ExpectChain(list, {&a, &d, &b, &c});
    list.Unlink(&d);
    ExpectChain(list, {&a, &b, &c});
    list.InsertAfter(&d, nullptr); // at the head
    ExpectChain(list, {&d, &a, &b, &c});
    list.Unlink(&d);

    list.Unlink(&b); // middle
    ExpectChain(list, {&a, &c});
    EXPECT_EQ(b.Previous(), nullptr);
    EXPECT_EQ(b.Next(), nullptr);
    list.Unlink(&a); // first
    ExpectChain(list, {&c});
    list.Unlink(&c); // last and only
    ExpectChain(list, {});
    list.Append(nullptr);
    list.Unlink(nullptr);
    list.InsertAfter(nullptr, nullptr);
    ExpectChain(list, {});
}

TEST(VexoObjectList, ForeignObjectsLeaveTheChainIntact) {
    clVexoObjectList list, other, single, unowned;
    Tracked a, b, stranger, x, y, only, orphan;
    list.Append(&a);
    list.Append(&b);
    other.Append(&x);
    other.Append(&y);
    // The only child of another list has no sibling links; its owner tells.
    single.Append(&only);
    only.SetOwner(&single);
    // Nor has an only child appended without its owner set.
    unowned.Append(&orphan);

    list.Append(&a);                 // already in the chain: no loop
    list.Append(&x);                 // linked into another chain
    list.InsertAfter(&stranger, &x); // `after` is not in this chain
    list.Unlink(&stranger);          // never linked
    list.Unlink(&y);                 // in another chain
    list.Append(&only);
    list.InsertAfter(&only, &a);
    list.InsertAfter(&only, nullptr);
    list.Append(&orphan);
    list.InsertAfter(&orphan, nullptr);
    ExpectChain(list, {&a, &b});
    ExpectChain(other, {&x, &y});
    ExpectChain(single, {&only});
    ExpectChain(unowned, {&orphan});
    list.Unlink(&orphan); // in another chain
    ExpectChain(unowned, {&orphan});
    unowned.Unlink(&orphan);
    single.Unlink(&only);
    only.SetOwner(nullptr);
    other.Unlink(&x);
    other.Unlink(&y);
    list.Unlink(&a);
    list.Unlink(&b);
}

TEST(VexoObjectList, MovesAnObjectUnlinkedFromAnotherList) {
    std::vector<int> deleted;
    clVexoObjectList from;
    Tracked* moved = new Tracked(&deleted, 1);
    {
        clVexoObjectList to;
        from.Append(moved);
        moved->SetOwner(&from);

        // Unlink, append, then take over ownership: the owner link still
        // names the first list while it is appended.
        from.Unlink(moved);
        to.Append(moved);
        ExpectChain(to, {moved});
        ExpectChain(from, {});
        moved->SetOwner(&to);
    }
    EXPECT_EQ(deleted, (std::vector<int>{1}));
}

TEST(VexoObjectList, DeletesExactlyTheOwnedChildrenOnce) {
    std::vector<int> deleted;
    Tracked notOwned(&deleted, 99);
    {
        clVexoObjectList list;
        Tracked* owned1 = new Tracked(&deleted, 1);
        Tracked* owned2 = new Tracked(&deleted, 2);
        list.Append(owned1);
        owned1->SetOwner(&list);
        list.Append(&notOwned);
        list.Append(owned2);
        owned2->SetOwner(&list);

        list.DeleteChildren();
        EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
        EXPECT_EQ(list.First(), nullptr);
        // The survivor was dropped from the chain with its links cleared.
        EXPECT_EQ(notOwned.Previous(), nullptr);
        EXPECT_EQ(notOwned.Next(), nullptr);
        list.DeleteChildren();
    }
    // Destroying the emptied list deletes nothing a second time.
    EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
}

TEST(VexoObjectList, DestroysNestedListsDepthFirst) {
    std::vector<int> deleted;
    TrackedList* root = new TrackedList(&deleted, 0);
    TrackedList* hub = new TrackedList(&deleted, 1);
    root->Append(hub);
    hub->SetOwner(root);
    for (int id = 10; id < 12; ++id) {
        Tracked* port = new Tracked(&deleted, id);
        hub->Append(port);
        port->SetOwner(hub);
    }
    Tracked* leaf = new Tracked(&deleted, 2);
    root->Append(leaf);
    leaf->SetOwner(root);

    delete root;
    // Each list records itself before its own children go.
    EXPECT_EQ(deleted, (std::vector<int>{0, 1, 10, 11, 2}));
}

TEST(VexoObjectList, FactoryHook) {
    FactoryList list;
    clVexoObject* first = list.AddNewChild();
    clVexoObject* second = list.AddNewChild();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Owner(), &list);
    EXPECT_EQ(second->Owner(), &list);
    ExpectChain(list, {first, second});

    list.fail = true;
    EXPECT_EQ(list.AddNewChild(), nullptr);
    ExpectChain(list, {first, second});

    clVexoObjectList plain;
    EXPECT_EQ(plain.AddNewChild(), nullptr);
    EXPECT_EQ(plain.First(), nullptr);
}
