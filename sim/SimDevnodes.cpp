/*
 * Keeps a device tree in a map from devnode number to node and answers configuration manager
 * queries from it. Parents list their children and children name their parent, so Add and Remove
 * have to change both sides together. Numbers start at 1 and only count up, which leaves 0 free to
 * mean no devnode. The eject and removal calls log the request first, then look at the veto flag,
 * and finally go through Remove.
 */
#include "sim/SimDevnodes.h"

#include <algorithm>
#include <cstring>

namespace vexo::sim {

SimDevnodes::SimDevnodes() {
    // The first number handed out is 1, and the root's own parent stays 0, a number Find cannot
    // match. GetSibling and GetParent rely on that to stop at the top.
    root_ = next_++;
    nodes_[root_].deviceId = "HTREE\\ROOT\\0";
}

DEVINST SimDevnodes::Add(DEVINST parent, const std::string& deviceId) {
    if (!Exists(parent))
        return 0;
    DEVINST devnode = next_++;
    Node& node = nodes_[devnode];
    node.parent = parent;
    node.deviceId = deviceId;
    nodes_[parent].children.push_back(devnode);
    return devnode;
}

// Works from the leaves up: each child's subtree goes first, then the devnode leaves its parent's
// list and the map. With 2 holding 3 and 4, removed receives 3, 4, 2. Unknown numbers and the root
// are ignored, and a request for the root leaves its children in place too.
void SimDevnodes::Remove(DEVINST devnode, std::vector<DEVINST>* removed) {
    auto it = nodes_.find(devnode);
    if (it == nodes_.end() || devnode == root_)
        return;
    // A copy, since each recursive call erases its devnode from this very children list while the
    // loop runs.
    std::vector<DEVINST> children = it->second.children;
    for (DEVINST child : children)
        Remove(child, removed);
    auto parent = nodes_.find(it->second.parent);
    if (parent != nodes_.end()) {
        auto& siblings = parent->second.children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), devnode), siblings.end());
    }
    nodes_.erase(it);
    if (removed)
        removed->push_back(devnode);
}

bool SimDevnodes::Exists(DEVINST devnode) const {
    return Find(devnode) != nullptr;
}

const SimDevnodes::Node* SimDevnodes::Find(DEVINST devnode) const {
    auto it = nodes_.find(devnode);
    return it == nodes_.end() ? nullptr : &it->second;
}

// "ab" is stored as three bytes, a, b and 0, so the size a later query reports counts the
// terminator.
void SimDevnodes::SetProperty(DEVINST devnode, ULONG property, const std::string& text) {
    std::vector<BYTE> bytes(text.begin(), text.end());
    bytes.push_back(0);
    SetPropertyBytes(devnode, property, bytes, REG_SZ);
}

void SimDevnodes::SetPropertyBytes(DEVINST devnode, ULONG property, const std::vector<BYTE>& bytes,
                                   ULONG type) {
    auto it = nodes_.find(devnode);
    if (it != nodes_.end())
        it->second.properties[property] = Property{type, bytes};
}

void SimDevnodes::ClearProperty(DEVINST devnode, ULONG property) {
    auto it = nodes_.find(devnode);
    if (it != nodes_.end())
        it->second.properties.erase(property);
}

void SimDevnodes::SetVetoRemoval(DEVINST devnode, bool veto) {
    auto it = nodes_.find(devnode);
    if (it != nodes_.end())
        it->second.vetoRemoval = veto;
}

CONFIGRET SimDevnodes::GetChild(PDEVINST result, DEVINST devnode) const {
    if (!result)
        return CR_INVALID_POINTER;
    *result = 0;
    const Node* node = Find(devnode);
    if (!node)
        return CR_INVALID_DEVNODE;
    if (node->children.empty())
        return CR_NO_SUCH_DEVNODE;
    *result = node->children.front();
    return CR_SUCCESS;
}

// Finds the devnode in its parent's list and takes the one after it, so GetChild followed by
// repeated GetSibling calls walks the children in the order they were added. The root and a last
// child both end with CR_NO_SUCH_DEVNODE.
CONFIGRET SimDevnodes::GetSibling(PDEVINST result, DEVINST devnode) const {
    if (!result)
        return CR_INVALID_POINTER;
    *result = 0;
    const Node* node = Find(devnode);
    if (!node)
        return CR_INVALID_DEVNODE;
    const Node* parent = Find(node->parent);
    if (!parent)
        return CR_NO_SUCH_DEVNODE;
    auto it = std::find(parent->children.begin(), parent->children.end(), devnode);
    if (it == parent->children.end() || ++it == parent->children.end())
        return CR_NO_SUCH_DEVNODE;
    *result = *it;
    return CR_SUCCESS;
}

CONFIGRET SimDevnodes::GetParent(PDEVINST result, DEVINST devnode) const {
    if (!result)
        return CR_INVALID_POINTER;
    *result = 0;
    const Node* node = Find(devnode);
    if (!node)
        return CR_INVALID_DEVNODE;
    if (!node->parent)
        return CR_NO_SUCH_DEVNODE;
    *result = node->parent;
    return CR_SUCCESS;
}

CONFIGRET SimDevnodes::GetStatus(PULONG status, PULONG problem, DEVINST devnode) const {
    if (!status || !problem)
        return CR_INVALID_POINTER;
    if (!Find(devnode))
        return CR_INVALID_DEVNODE;
    *status = DN_STARTED | DN_DRIVER_LOADED;
    *problem = 0;
    return CR_SUCCESS;
}

// The length leaves out the terminator, so a caller who wants one must allocate one more byte.
CONFIGRET SimDevnodes::GetDeviceIdSize(PULONG size, DEVINST devnode) const {
    if (!size)
        return CR_INVALID_POINTER;
    *size = 0;
    const Node* node = Find(devnode);
    if (!node)
        return CR_INVALID_DEVNODE;
    *size = static_cast<ULONG>(node->deviceId.size());
    return CR_SUCCESS;
}

// Like Windows: a buffer of exactly the id's length gets the id without a
// terminator and still succeeds; a shorter one gets the part that fits.
CONFIGRET SimDevnodes::GetDeviceId(DEVINST devnode, PCHAR buffer, ULONG size) const {
    if (!buffer)
        return CR_INVALID_POINTER;
    const Node* node = Find(devnode);
    if (!node)
        return CR_INVALID_DEVNODE;
    const std::string& id = node->deviceId;
    // For the root's 12-character id, size 13 gives the id and a 0, size 12 the bare id with
    // CR_SUCCESS, and size 8 gives "HTREE\RO" with CR_BUFFER_SMALL.
    ULONG copied = std::min<ULONG>(size, static_cast<ULONG>(id.size()));
    std::memcpy(buffer, id.data(), copied);
    if (copied < size)
        buffer[copied] = 0;
    return size < id.size() ? CR_BUFFER_SMALL : CR_SUCCESS;
}

// size is the buffer's capacity on entry and the value's length on return, so a call with a null
// buffer asks how much to allocate. The type is filled in even when the buffer is too small.
CONFIGRET SimDevnodes::GetRegistryProperty(DEVINST devnode, ULONG property, PULONG type,
                                           PVOID buffer, PULONG size) const {
    if (!size)
        return CR_INVALID_POINTER;
    const Node* node = Find(devnode);
    if (!node)
        return CR_INVALID_DEVNODE;
    auto it = node->properties.find(property);
    if (it == node->properties.end()) {
        *size = 0;
        return CR_NO_SUCH_VALUE;
    }
    const Property& value = it->second;
    if (type)
        *type = value.type;
    ULONG needed = static_cast<ULONG>(value.bytes.size());
    if (!buffer || *size < needed) {
        *size = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, value.bytes.data(), needed);
    *size = needed;
    return CR_SUCCESS;
}

CONFIGRET SimDevnodes::RequestEject(DEVINST devnode, PPNP_VETO_TYPE vetoType, LPSTR vetoName,
                                    ULONG vetoNameSize) {
    removalRequests_.push_back({"eject", devnode});
    const Node* node = Find(devnode);
    if (!node)
        return CR_INVALID_DEVNODE;
    if (node->vetoRemoval) {
        if (vetoType)
            *vetoType = PNP_VetoDevice;
        if (vetoName && vetoNameSize > 0) {
            // One byte is kept for the terminator: with vetoNameSize 8 at most 7 characters of the
            // id are copied.
            std::string id = node->deviceId.substr(0, vetoNameSize - 1);
            std::memcpy(vetoName, id.c_str(), id.size() + 1);
        }
        return CR_REMOVE_VETOED;
    }
    // node points into the map and dangles once Remove has erased the entry, so the veto must be
    // read before this.
    Remove(devnode);
    return CR_SUCCESS;
}

CONFIGRET SimDevnodes::QueryRemoveSubtree(DEVINST devnode) {
    removalRequests_.push_back({"query", devnode});
    const Node* node = Find(devnode);
    if (!node)
        return CR_INVALID_DEVNODE;
    return node->vetoRemoval ? CR_REMOVE_VETOED : CR_SUCCESS;
}

CONFIGRET SimDevnodes::RemoveSubtree(DEVINST devnode) {
    removalRequests_.push_back({"remove", devnode});
    const Node* node = Find(devnode);
    if (!node)
        return CR_INVALID_DEVNODE;
    if (node->vetoRemoval)
        return CR_REMOVE_VETOED;
    Remove(devnode);
    return CR_SUCCESS;
}

} // namespace vexo::sim
