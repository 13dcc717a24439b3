// Base of the device model: an object that stands in at most one intrusive
// sibling chain and knows the list that owns it, and a list that heads such a
// chain and deletes the children it owns.
#pragma once

#include <cstdint>

class clVexoObjectList;

class clVexoObject {
public:
    clVexoObject();
    virtual ~clVexoObject();

    // Display name; plain objects have none.
    virtual const char* Name() const;
    virtual int32_t ObjectReserved() const;

    // 0 for a plain object, 1 for a list.
    uint8_t Kind() const { return kind; }
    clVexoObject* Previous() const { return previous; }
    clVexoObject* Next() const { return next; }

    // The list (or holding object) that deletes this object; not owned.
    clVexoObjectList* Owner() const { return owner; }
    void SetOwner(clVexoObjectList* list) { owner = list; }

    clVexoObject(const clVexoObject&) = delete;
    clVexoObject& operator=(const clVexoObject&) = delete;

protected:
    uint8_t kind;

private:
    friend class clVexoObjectList;
    clVexoObject* previous;
    clVexoObject* next;
    clVexoObjectList* owner;
    // The list whose chain holds this object, or null; an only child has no
    // sibling links, and its owner link may be unset or name another list.
    clVexoObjectList* chain;
};

class clVexoObjectList : public clVexoObject {
public:
    clVexoObjectList();
    // Deletes the children this list owns.
    ~clVexoObjectList() override;

    // Factory for one new child of the list's kind; none here.
    virtual clVexoObject* CreateChild();
    // CreateChild, then append it and make this list its owner; null when
    // nothing was created.
    virtual clVexoObject* AddNewChild();

    clVexoObject* First() const { return firstChild; }
    clVexoObject* Last() const;

    // Links the object in right after `after` (at the head when `after` is
    // null). Ignored for a null object, an object that sits in a chain (this
    // or another) or an `after` that is not in this one. The owner link is left
    // alone, so an object unlinked from one list can be appended to another.
    void InsertAfter(clVexoObject* object, clVexoObject* after);
    void Append(clVexoObject* object);
    // Takes the object out of this chain and clears its sibling links; an
    // object that is not in the chain is left alone.
    void Unlink(clVexoObject* object);
    // Position from 0 at the first child; -1 when not in the chain.
    int32_t IndexOf(const clVexoObject* object) const;
    // Empties the chain, deleting the children whose owner is this list. The
    // others stay alive with their sibling links cleared.
    void DeleteChildren();

private:
    clVexoObject* firstChild;
};
