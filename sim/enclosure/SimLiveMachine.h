// A simulated machine on the real clock, for the simulated builds of the
// programs: the tick count is the system's and sleeps really sleep, so the
// programs' timing rules run as on Windows.
#pragma once

#include "sim/SimMachine.h"

namespace vexo::sim {

class SimLiveMachine : public SimMachine {
public:
    DWORD GetTickCount() override { return ::GetTickCount(); }
    void Sleep(DWORD milliseconds) override {
        ::Sleep(milliseconds);
        SimMachine::Sleep(milliseconds);
    }
};

} // namespace vexo::sim
