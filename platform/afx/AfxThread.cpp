/*
 * Runs a plain function on a new thread through a heap object: AfxBeginThread fills in the object
 * while the thread is suspended, and Start calls the function, then deletes the object if
 * m_bAutoDelete is set.
 */
#include "platform/afx/AfxThread.h"

#include <process.h>

CWinThread::~CWinThread() {
    if (m_hThread != nullptr)
        CloseHandle(m_hThread);
}

unsigned __stdcall CWinThread::Start(void* self) {
    auto* thread = static_cast<CWinThread*>(self);
    UINT code = thread->m_proc(thread->m_param);
    if (thread->m_bAutoDelete)
        delete thread;
    return code;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize,
                           DWORD createFlags, LPSECURITY_ATTRIBUTES security) {
    auto* thread = new CWinThread(proc, param);
    unsigned id = 0;
    // Made suspended so that the object is complete before the function runs.
    uintptr_t handle =
        _beginthreadex(security, stackSize, &CWinThread::Start, thread, CREATE_SUSPENDED, &id);
    if (handle == 0) {
        delete thread;
        return nullptr;
    }
    thread->m_hThread = reinterpret_cast<HANDLE>(handle);
    thread->m_nThreadID = id;
    thread->SetThreadPriority(priority);
    // With CREATE_SUSPENDED in createFlags the function does not run until the caller calls
    // ResumeThread.
    if (!(createFlags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}
