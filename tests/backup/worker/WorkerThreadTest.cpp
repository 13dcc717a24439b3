// Worker threads of the frame layer: the function runs with its argument, and
// a thread kept by its starter can be waited for after it has ended (the
// backup runs cover the thread that deletes itself).
#include "platform/afx/AfxThread.h"

#include <gtest/gtest.h>

namespace {

UINT Twice(LPVOID param) {
    auto* value = static_cast<int*>(param);
    *value *= 2;
    return UINT(*value);
}

TEST(WorkerThread, KeptThreadIsWaitedForAfterItEnds) {
    int value = 21;
    CWinThread* thread = AfxBeginThread(Twice, &value, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = FALSE;
    EXPECT_EQ(value, 21); // not yet run
    thread->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(value, 42);
    delete thread;
}

} // namespace
