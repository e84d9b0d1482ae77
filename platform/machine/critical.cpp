// Holding back the signals that would end or stop the process while it is
// inside the machine lock, laying the machine out or detaching (see
// critical.h and lock.h).
#include "machine/critical.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace hosted::internal {
namespace {

constexpr std::array kHeldBack = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGINT};

// Process-wide, since a signal is delivered to whichever thread does not
// block it: depth of the stretches in progress, and the signals that came
// during them.
constinit std::atomic<int> gCriticalDepth{0};
constinit std::atomic<unsigned long> gPending{0};

void OnHeldBackSignal(int signalNumber);

void SetHandler(int signalNumber, void (*handler)(int)) {
    const struct sigaction action = HandlerAction(handler);
    sigaction(signalNumber, &action, nullptr);
}

// Gives the signal its default action now: ends the process, or stops it
// and, once continued, holds the signal back again.
void ActOn(int signalNumber) {
    const int savedErrno = errno;
    SetHandler(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    raise(signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    SetHandler(signalNumber, OnHeldBackSignal);
    errno = savedErrno;
}

void OnHeldBackSignal(int signalNumber) {
    if (gCriticalDepth.load() > 0) {
        gPending.fetch_or(1UL << signalNumber);
        return;
    }
    ActOn(signalNumber);
}

}  // namespace

struct sigaction HandlerAction(void (*handler)(int)) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = handler;
    return action;
}

// Each handler is put in place in the one call that also reads what it
// replaces, and a disposition other than the default (a signal the process
// ignores, say) is put back at once. The signals stay blocked meanwhile, so
// that none meets the handler it does not keep.
void InstallSignalDeferral() {
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    for (int signalNumber : kHeldBack) sigaddset(&held, signalNumber);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    const struct sigaction deferral = HandlerAction(OnHeldBackSignal);
    for (int signalNumber : kHeldBack) {
        struct sigaction replaced {};
        if (sigaction(signalNumber, &deferral, &replaced) != 0) continue;
        if (replaced.sa_handler != SIG_DFL || (replaced.sa_flags & SA_SIGINFO) != 0)
            sigaction(signalNumber, &replaced, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void EnterCritical() { gCriticalDepth.fetch_add(1); }

void ForgetCriticalStretches() {
    gCriticalDepth.store(0);
    gPending.store(0);
}

void LeaveCritical() {
    if (gCriticalDepth.fetch_sub(1) != 1) return;
    // A signal that comes after this look finds the depth at 0 and acts at
    // once; only one that came before can be pending here.
    if (gPending.load() == 0) return;
    unsigned long pending = gPending.exchange(0);
    for (int signalNumber : kHeldBack) {
        if ((pending & (1UL << signalNumber)) != 0) ActOn(signalNumber);
    }
}

}  // namespace hosted::internal
