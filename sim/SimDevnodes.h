// The simulated device tree: devnodes with parent, children and siblings, a
// device instance id and registry properties, answered the way the
// configuration manager answers (CONFIGRET results).
#pragma once

#include <windows.h>
#include <cfgmgr32.h>

#include <map>
#include <string>
#include <vector>

namespace vexo::sim {

class SimDevnodes {
public:
    SimDevnodes();

    // The root devnode, present from the start.
    DEVINST Root() const { return root_; }

    // A new devnode as the last child of parent; numbers are never reused, so a
    // device that comes back gets a new devnode.
    DEVINST Add(DEVINST parent, const std::string& deviceId);
    // Removes the devnode with everything below it; the numbers removed are
    // appended to removed when it is given.
    void Remove(DEVINST devnode, std::vector<DEVINST>* removed = nullptr);
    bool Exists(DEVINST devnode) const;

    // Registry properties (CM_DRP_*). A text is stored with its terminator;
    // SetPropertyBytes stores the bytes exactly as given (no terminator added).
    void SetProperty(DEVINST devnode, ULONG property, const std::string& text);
    void SetPropertyBytes(DEVINST devnode, ULONG property, const std::vector<BYTE>& bytes,
                          ULONG type = REG_SZ);
    void ClearProperty(DEVINST devnode, ULONG property);

    // Whether an eject or removal of this devnode is refused.
    void SetVetoRemoval(DEVINST devnode, bool veto);

    // Answers of the configuration manager.
    CONFIGRET GetChild(PDEVINST result, DEVINST devnode) const;
    CONFIGRET GetSibling(PDEVINST result, DEVINST devnode) const;
    CONFIGRET GetParent(PDEVINST result, DEVINST devnode) const;
    CONFIGRET GetStatus(PULONG status, PULONG problem, DEVINST devnode) const;
    CONFIGRET GetDeviceIdSize(PULONG size, DEVINST devnode) const;
    CONFIGRET GetDeviceId(DEVINST devnode, PCHAR buffer, ULONG size) const;
    CONFIGRET GetRegistryProperty(DEVINST devnode, ULONG property, PULONG type, PVOID buffer,
                                  PULONG size) const;
    // Eject (NT) and query/remove (9x): a refused removal leaves the devnode,
    // an accepted one removes its subtree. Each request is logged.
    CONFIGRET RequestEject(DEVINST devnode, PPNP_VETO_TYPE vetoType, LPSTR vetoName,
                           ULONG vetoNameSize);
    CONFIGRET QueryRemoveSubtree(DEVINST devnode);
    CONFIGRET RemoveSubtree(DEVINST devnode);

    struct RemovalRequest {
        std::string call; // "eject", "query", "remove"
        DEVINST devnode;
    };
    const std::vector<RemovalRequest>& RemovalRequests() const { return removalRequests_; }

private:
    struct Property {
        ULONG type;
        std::vector<BYTE> bytes;
    };
    struct Node {
        DEVINST parent = 0;
        std::vector<DEVINST> children;
        std::string deviceId;
        std::map<ULONG, Property> properties;
        bool vetoRemoval = false;
    };
    const Node* Find(DEVINST devnode) const;

    std::map<DEVINST, Node> nodes_;
    DEVINST root_ = 0;
    DEVINST next_ = 1;
    std::vector<RemovalRequest> removalRequests_;
};

} // namespace vexo::sim
