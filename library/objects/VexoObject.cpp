/*
 * Keeps doubly linked chains whose links live in the objects themselves, so an object sits in at
 * most one chain. Two pointers have separate jobs: chain names the list that links the object,
 * owner the one that deletes it. InsertAfter and Unlink keep previous, next and chain in step and
 * leave owner alone; AddNewChild sets it.
 */
#include "library/objects/VexoObject.h"

clVexoObject::clVexoObject()
    : kind(0), previous(nullptr), next(nullptr), owner(nullptr), chain(nullptr) {}

clVexoObject::~clVexoObject() = default;

const char* clVexoObject::Name() const {
    return nullptr;
}

int32_t clVexoObject::ObjectReserved() const {
    return 0;
}

clVexoObjectList::clVexoObjectList() : firstChild(nullptr) {
    kind = 1;
}

// A subclass's own part is already destroyed at this point, so the destructors of the children
// must not rely on it.
clVexoObjectList::~clVexoObjectList() {
    DeleteChildren();
}

// The default factory makes nothing, so AddNewChild adds no child unless a subclass overrides
// this.
clVexoObject* clVexoObjectList::CreateChild() {
    return nullptr;
}

clVexoObject* clVexoObjectList::AddNewChild() {
    clVexoObject* child = CreateChild();
    if (child == nullptr)
        return nullptr;
    Append(child);
    child->owner = this;
    return child;
}

// No tail pointer is kept, so each Append walks the whole chain.
clVexoObject* clVexoObjectList::Last() const {
    clVexoObject* last = firstChild;
    while (last != nullptr && last->next != nullptr)
        last = last->next;
    return last;
}

void clVexoObjectList::InsertAfter(clVexoObject* object, clVexoObject* after) {
    // An object that sits in a chain (this or another) stays where it is.
    if (object == nullptr || object->chain != nullptr)
        return;
    if (after != nullptr && after->chain != this)
        return;
    // A null position means the front: inserting X into A, B this way gives X, A, B. Append on an
    // empty list takes the same path.
    clVexoObject* successor = after != nullptr ? after->next : firstChild;
    object->previous = after;
    object->next = successor;
    object->chain = this;
    if (successor != nullptr)
        successor->previous = object;
    if (after != nullptr)
        after->next = object;
    else
        firstChild = object;
}

void clVexoObjectList::Append(clVexoObject* object) {
    InsertAfter(object, Last());
}

void clVexoObjectList::Unlink(clVexoObject* object) {
    if (object == nullptr || object->chain != this)
        return;
    // The first child has no previous, so firstChild is moved on instead.
    if (object == firstChild)
        firstChild = object->next;
    else
        object->previous->next = object->next;
    if (object->next != nullptr)
        object->next->previous = object->previous;
    object->previous = nullptr;
    object->next = nullptr;
    // Clearing chain is what lets InsertAfter accept the object again.
    object->chain = nullptr;
}

int32_t clVexoObjectList::IndexOf(const clVexoObject* object) const {
    if (object == nullptr)
        return -1;
    int32_t index = 0;
    for (const clVexoObject* child = firstChild; child != nullptr; child = child->next, ++index) {
        if (child == object)
            return index;
    }
    return -1;
}

void clVexoObjectList::DeleteChildren() {
    while (firstChild != nullptr) {
        clVexoObject* child = firstChild;
        // The child is fully detached before it is deleted, so its destructor sees an intact chain
        // without it, and each round starts afresh from firstChild.
        firstChild = child->next;
        if (firstChild != nullptr)
            firstChild->previous = nullptr;
        child->previous = nullptr;
        child->next = nullptr;
        child->chain = nullptr;
        // A child with another owner, or none, is only unlinked.
        if (child->owner == this)
            delete child;
    }
}
