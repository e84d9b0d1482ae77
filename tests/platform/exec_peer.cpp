// A second (and third) task for the hosted machine's tests. Each mode does
// one thing a test needs from another process and reports on stdout.
//
//   echo NAME          publish NAME, reply every message, stamping its
//                      order of arrival; end on a message of length 0
//   lazyecho NAME LAZY publish NAME, print "published" and take every
//                      message by polling the port, never sleeping. The
//                      first LAZY messages are replied only once their
//                      sender sleeps, as by a partner that needs the very
//                      processor its waiter holds; each later one a few
//                      microseconds after it came. End on a message of
//                      length 0 and print "lazy L spun S eager E woken W":
//                      S lazy messages whose sender slept more than 3 us
//                      later than it usually did (it spun first), W eager
//                      replies that had to wake their sender
//   serve NAME         publish NAME, print "published", reply every message
//                      until Ctrl-C, printing "replied N" (N so far) after
//                      each batch
//   client NAME COUNT [INFLIGHT]
//                      COUNT round trips to NAME, INFLIGHT (8) in flight at
//                      once; checks order and replies, prints "ok COUNT"
//   publish NAME       publish NAME, print "published", wait for Ctrl-C
//   addport NAME       print "adding" before attaching, publish NAME, print
//                      "added", withdraw it, end
//   forbid FILE        Forbid, print "held"; once FILE exists print
//                      "permitting", Permit, print "released"
//   break              print "ready", Wait for Ctrl-C, print the bits
//   hammer MICROS      print "hammering", then until Ctrl-C take Forbid,
//                      keep it MICROS microseconds busy, Permit, at once again
//   forbidwait NAME    inside Forbid: publish NAME, print "waiting", wait
//                      for one message and reply it
//   send NAME          one message to NAME; print "replied" on its reply
//   sendexit NAME      one message to NAME, then end at once
//   sendbare NAME      one message to NAME without a reply port, then end
//   sendpair NAME      one message to NAME that carries the address of a
//                      second message of its own, never sent; print
//                      "replied" on a reply
//   holdreply NAME     publish NAME, print "published"; take one message,
//                      print "taken", wait for Ctrl-C, reply it, print
//                      "replied"
//   putdie NAME [COUNT] inside Forbid: COUNT (1) messages to NAME, print
//                      "put" and die with SIGKILL before Permit
//   hog MIB            allocate MIB MiB and end without freeing it
//   fill               allocate until the segment is full, print "full",
//                      wait for Ctrl-C
//   alloc BYTES        AllocMem BYTES bytes once, print "null" or "allocated"
//   lastblock          fill the segment with small blocks, copy 156 bytes
//                      from the highest one, print "copied"
//   tear NAME          publish NAME, inside Forbid break the public list's
//                      links at it, print "torn" and die with SIGKILL
//   list               without attaching: the public ports named ExecTest*,
//                      one line "name priority alive|dead" each
//   misuse KIND NAME   break exec's rules once, as KIND says; prints "not
//                      refused" and ends with 0 if the platform lets it:
//                      put-twice   put one message on NAME twice in a row
//                      stack       put a message on NAME that is on the stack
//                      heap        put a message on NAME from malloc
//                      reply-unsent reply a message of its own that has no
//                                  reply port and was never sent (NAME is
//                                  looked up only)
//                      reply-twice publish NAME, print "taken" once a message
//                                  is taken, reply it twice in a row
//                      reply-taken the same, replying again once the sender
//                                  has taken the reply back
//                      reply-queued publish NAME, print "queued" once a
//                                  message is queued, reply it untaken
//                      reply-other publish NAME, take a message of
//                                  sendpair, print "taken", reply the second
//                                  message it names (never sent to it), then
//                                  the one it took
//                      reply-freed publish NAME, take a message, print
//                                  "taken", wait for Ctrl-C (its sender has
//                                  ended), reply it twice
#include <dos/dos.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include "machine/tasks.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What "send" puts into its message, for a test that checks the message
// is still whole while it holds it.
constexpr ULONG kSentSequence = 0x5e1f5e1f;

struct TestMessage {
    Message message;
    ULONG sequence;  // set by the client
    ULONG stamp;     // arrival order, set by the echo
};

// What sendpair sends: a message that names a second one of its sender.
struct PairMessage {
    Message message;
    Message* other;
};

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

int Fail(const char* why) {
    std::fprintf(stderr, "exec_peer: %s\n", why);
    return 1;
}

MsgPort* Publish(const char* name) {
    MsgPort* port = CreateMsgPort();
    if (port == nullptr) return nullptr;
    port->mp_Node.ln_Name = const_cast<char*>(name);
    AddPort(port);
    return port;
}

int Echo(const char* name) {
    MsgPort* port = Publish(name);
    if (port == nullptr) return Fail("no port");
    Say("published");
    ULONG stamp = 0;
    for (bool done = false; !done;) {
        WaitPort(port);
        while (Message* message = GetMsg(port)) {
            done = done || message->mn_Length == 0;
            reinterpret_cast<TestMessage*>(message)->stamp = stamp++;
            ReplyMsg(message);
        }
    }
    RemPort(port);
    DeleteMsgPort(port);
    std::printf("echoed %lu\n", static_cast<unsigned long>(stamp));
    return 0;
}

// The task that sent `message` sleeps in Wait for its reply.
bool SenderSleeps(const Message* message) {
    return hosted::internal::SleepingWord(message->mn_ReplyPort->mp_SigTask).load() != 0;
}

Message* PollPort(MsgPort* port) {
    for (;;) {
        if (Message* message = GetMsg(port)) return message;
        __builtin_ia32_pause();
    }
}

void BusyFor(std::chrono::nanoseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) __builtin_ia32_pause();
}

// How much later than usual a lazy message's sender may fall asleep and
// still count as one that slept at once; an eager reply comes that much
// later than a sender usually falls asleep.
constexpr std::chrono::nanoseconds kBeyondUsual = std::chrono::microseconds(3);

std::chrono::nanoseconds Median(std::vector<std::chrono::nanoseconds> times) {
    if (times.empty()) return {};
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

int LazyEcho(const char* name, ULONG lazy) {
    MsgPort* port = Publish(name);
    if (port == nullptr) return Fail("no port");
    Say("published");
    std::vector<std::chrono::nanoseconds> untilAsleep;
    untilAsleep.reserve(lazy);
    std::chrono::nanoseconds usual{};
    ULONG stamp = 0;
    unsigned long woken = 0;
    for (;;) {
        Message* message = PollPort(port);
        if (message->mn_Length == 0) {
            ReplyMsg(message);
            break;
        }
        const auto taken = std::chrono::steady_clock::now();
        if (stamp < lazy) {
            while (!SenderSleeps(message)) __builtin_ia32_pause();
            untilAsleep.push_back(std::chrono::steady_clock::now() - taken);
        } else {
            if (stamp == lazy) usual = Median(untilAsleep);
            // By then a sender that sleeps at once sleeps; one that spins
            // sees the reply within its spin.
            BusyFor(usual + kBeyondUsual);
        }
        reinterpret_cast<TestMessage*>(message)->stamp = stamp++;
        ReplyMsg(message);
        const bool wokeSender = hosted::internal::TakeWokenSleeper() != nullptr;
        if (stamp > lazy) woken += wokeSender;
    }
    const auto spun = std::count_if(untilAsleep.begin(), untilAsleep.end(), [&](auto time) {
        return time > usual + kBeyondUsual;
    });
    std::printf("lazy %zu spun %ld eager %lu woken %lu\n", untilAsleep.size(),
                static_cast<long>(spun), static_cast<unsigned long>(stamp - untilAsleep.size()),
                woken);
    RemPort(port);
    DeleteMsgPort(port);
    return 0;
}

int Serve(const char* name) {
    MsgPort* port = Publish(name);
    if (port == nullptr) return Fail("no port");
    Say("published");
    unsigned long replied = 0;
    while ((Wait((1UL << port->mp_SigBit) | SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C) == 0) {
        bool any = false;
        while (Message* message = GetMsg(port)) {
            ReplyMsg(message);
            ++replied;
            any = true;
        }
        if (any) {
            std::printf("replied %lu\n", replied);
            std::fflush(stdout);
        }
    }
    return 0;
}

void Send(MsgPort* to, TestMessage* message, ULONG sequence, UWORD length) {
    message->sequence = sequence;
    message->message.mn_Length = length;
    Forbid();
    PutMsg(to, &message->message);
    Permit();
}

int Client(const char* name, ULONG count, ULONG inFlight) {
    if (inFlight == 0) return Fail("nothing in flight");
    MsgPort* reply = CreateMsgPort();
    MsgPort* to = FindPort(name);
    auto* messages = static_cast<TestMessage*>(AllocMem(sizeof(TestMessage) * inFlight, MEMF_CLEAR));
    if (reply == nullptr || to == nullptr || messages == nullptr) return Fail("no port or memory");
    for (ULONG i = 0; i < inFlight; ++i) messages[i].message.mn_ReplyPort = reply;
    ULONG sent = 0;
    ULONG received = 0;
    while (sent < inFlight && sent < count) Send(to, &messages[sent], sent, sizeof(TestMessage)), ++sent;
    while (received < count) {
        WaitPort(reply);
        while (auto* back = reinterpret_cast<TestMessage*>(GetMsg(reply))) {
            if (back->message.mn_Node.ln_Type != NT_REPLYMSG) return Fail("reply not marked NT_REPLYMSG");
            if (back->sequence != received || back->stamp != received) {
                std::fprintf(stderr, "exec_peer: reply %lu has sequence %lu stamp %lu\n",
                             static_cast<unsigned long>(received), static_cast<unsigned long>(back->sequence),
                             static_cast<unsigned long>(back->stamp));
                return 1;
            }
            ++received;
            if (sent < count) Send(to, back, sent++, sizeof(TestMessage));
        }
    }
    Send(to, &messages[0], count, 0);  // the echo's stop
    WaitPort(reply);
    GetMsg(reply);
    FreeMem(messages, sizeof(TestMessage) * inFlight);
    DeleteMsgPort(reply);
    std::printf("ok %lu\n", static_cast<unsigned long>(received));
    return 0;
}

int Hold(const char* name) {
    if (Publish(name) == nullptr) return Fail("no port");
    Say("published");
    Wait(SIGBREAKF_CTRL_C);
    return 0;
}

int AddAndLeave(const char* name) {
    MsgPort* port = Publish(name);
    if (port == nullptr) return Fail("no port");
    Say("added");
    RemPort(port);
    DeleteMsgPort(port);
    return 0;
}

int ForbidUntil(const char* file) {
    Forbid();
    Say("held");
    // Bounded: a test that never releases it does not leave us behind.
    for (int i = 0; i < 3000 && access(file, F_OK) != 0; ++i) usleep(10000);
    Say("permitting");
    Permit();
    Say("released");
    return 0;
}

int Hammer(long holdMicroseconds) {
    Say("hammering");
    const auto hold = std::chrono::microseconds(holdMicroseconds);
    while ((SetSignal(0, 0) & SIGBREAKF_CTRL_C) == 0) {
        Forbid();
        for (const auto end = std::chrono::steady_clock::now() + hold; std::chrono::steady_clock::now() < end;) {
        }
        Permit();
    }
    return 0;
}

int AwaitBreak() {
    Say("ready");
    const ULONG got = Wait(SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F);
    std::printf("break %08lx\n", static_cast<unsigned long>(got));
    return 0;
}

int WaitInsideForbid(const char* name) {
    Forbid();
    MsgPort* port = Publish(name);
    if (port == nullptr) return Fail("no port");
    Say("waiting");
    WaitPort(port);
    ReplyMsg(GetMsg(port));
    Say("replied");
    RemPort(port);
    Permit();
    return 0;
}

// Puts `message` on the public port `name`, the look-up and the put under
// one Forbid. False when there is no such port.
bool PutOnPublicPort(const char* name, Message* message) {
    Forbid();
    MsgPort* to = FindPort(name);
    if (to != nullptr) PutMsg(to, message);
    Permit();
    return to != nullptr;
}

// Takes the one reply that comes to `reply` and prints "replied".
int AwaitReply(MsgPort* reply) {
    WaitPort(reply);
    GetMsg(reply);
    Say("replied");
    return 0;
}

enum class After { AwaitReply, End, NoReplyPort };

int SendOne(const char* name, After after) {
    MsgPort* reply = after == After::NoReplyPort ? nullptr : CreateMsgPort();
    auto* shared = static_cast<TestMessage*>(AllocMem(sizeof(TestMessage), MEMF_CLEAR));
    if ((reply == nullptr && after != After::NoReplyPort) || shared == nullptr) return Fail("no port or memory");
    shared->message.mn_ReplyPort = reply;
    shared->sequence = kSentSequence;
    if (!PutOnPublicPort(name, &shared->message)) return Fail("no such port");
    return after == After::AwaitReply ? AwaitReply(reply) : 0;
}

int SendPair(const char* name) {
    MsgPort* reply = CreateMsgPort();
    auto* sent = static_cast<PairMessage*>(AllocMem(sizeof(PairMessage), MEMF_CLEAR));
    auto* kept = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_CLEAR));
    if (reply == nullptr || sent == nullptr || kept == nullptr) return Fail("no port or memory");
    sent->message.mn_ReplyPort = reply;
    kept->mn_ReplyPort = reply;
    kept->mn_Node.ln_Type = NT_MESSAGE;
    sent->other = kept;
    if (!PutOnPublicPort(name, &sent->message)) return Fail("no such port");
    return AwaitReply(reply);
}

int HoldThenReply(const char* name) {
    MsgPort* port = Publish(name);
    if (port == nullptr) return Fail("no port");
    Say("published");
    Message* message = WaitPort(port);
    GetMsg(port);
    Say("taken");
    Wait(SIGBREAKF_CTRL_C);
    ReplyMsg(message);
    Say("replied");
    return 0;
}

int PutAndDie(const char* name, unsigned long count) {
    MsgPort* reply = CreateMsgPort();
    std::vector<TestMessage*> messages;
    for (unsigned long i = 0; i < count; ++i) {
        auto* message = static_cast<TestMessage*>(AllocMem(sizeof(TestMessage), MEMF_CLEAR));
        if (message == nullptr) return Fail("no memory");
        message->message.mn_ReplyPort = reply;
        messages.push_back(message);
    }
    if (reply == nullptr) return Fail("no port");
    Forbid();
    MsgPort* to = FindPort(name);
    if (to == nullptr) return Fail("no such port");
    for (TestMessage* message : messages) PutMsg(to, &message->message);
    Say("put");
    raise(SIGKILL);
    return 1;
}

int Hog(unsigned long mebibytes) {
    for (unsigned long i = 0; i < mebibytes; ++i) {
        if (AllocMem(1UL << 20, MEMF_ANY) == nullptr) return Fail("out of memory");
    }
    Say("hogged");
    return 0;
}

int Fill() {
    for (ULONG size = 16UL << 10; size >= 16; size /= 2) {
        while (AllocMem(size, MEMF_ANY) != nullptr) {
        }
    }
    Say("full");
    Wait(SIGBREAKF_CTRL_C);
    return 0;
}

int AllocateOnce(IPTR bytes) {
    Say(AllocMem(bytes, MEMF_ANY) == nullptr ? "null" : "allocated");
    return 0;
}

int CopyFromLastBlock() {
    constexpr ULONG kRecordSize = 156;
    constexpr ULONG kShort = 24;
    APTR highest = nullptr;
    while (APTR block = AllocMem(kShort, MEMF_CLEAR)) highest = std::max(highest, block);
    if (highest == nullptr) return Fail("no memory at all");
    const IPTR end = hosted::SegmentAddress() + hosted::SegmentSize();
    if (reinterpret_cast<IPTR>(highest) + kRecordSize > end) return Fail("a block too close to the end");
    unsigned char copy[kRecordSize];
    CopyMem(highest, copy, kRecordSize);
    Say("copied");
    return 0;
}

int TearPublicList(const char* name) {
    MsgPort* port = Publish(name);
    if (port == nullptr) return Fail("no port");
    Forbid();
    port->mp_Node.ln_Pred = &port->mp_Node;
    Say("torn");
    raise(SIGKILL);
    return 1;
}

int NotRefused() {
    Say("not refused");
    return 0;
}

int PutAgain(const char* name, const std::string& kind) {
    MsgPort* to = FindPort(name);
    MsgPort* reply = CreateMsgPort();
    if (to == nullptr || reply == nullptr) return Fail("no such port, or no reply port");
    // Room for a log record, so that a viewer reads zeros, not past the end.
    constexpr std::size_t kSize = 512;
    Message onStack{};
    void* memory = kind == "stack"  ? static_cast<void*>(&onStack)
                   : kind == "heap" ? std::calloc(1, kSize)
                                    : AllocMem(kSize, MEMF_CLEAR);
    auto* message = static_cast<Message*>(memory);
    message->mn_Length = sizeof(Message);
    message->mn_ReplyPort = reply;
    if (kind == "reply-unsent") {
        message->mn_ReplyPort = nullptr;
        ReplyMsg(message);
        return NotRefused();
    }
    Forbid();
    PutMsg(to, message);
    if (kind == "put-twice") PutMsg(to, message);
    Permit();
    return NotRefused();
}

// Bounded: the sender takes its reply back within moments.
bool WaitUntilTakenBack(Message* message) {
    const List* replies = &message->mn_ReplyPort->mp_MsgList;
    for (int i = 0; i < 1000 && replies->lh_Head->ln_Succ != nullptr; ++i) usleep(10000);
    return replies->lh_Head->ln_Succ == nullptr;
}

int ReplyAgain(const char* name, const std::string& kind) {
    MsgPort* port = Publish(name);
    if (port == nullptr) return Fail("no port");
    Say("published");
    Message* message = WaitPort(port);
    if (kind == "reply-queued") {
        Say("queued");
        ReplyMsg(message);
        return NotRefused();
    }
    GetMsg(port);
    Say("taken");
    if (kind == "reply-other") {
        ReplyMsg(reinterpret_cast<PairMessage*>(message)->other);
        Say("not refused");
        ReplyMsg(message);
        return NotRefused();
    }
    if (kind == "reply-freed") Wait(SIGBREAKF_CTRL_C);
    if (kind == "reply-twice") Forbid();  // the first reply is still queued at the second
    ReplyMsg(message);
    if (kind == "reply-taken" && !WaitUntilTakenBack(message)) return Fail("the reply was not taken back");
    ReplyMsg(message);
    if (kind == "reply-twice") Permit();
    return NotRefused();
}

int Misuse(const std::string& kind, const char* name) {
    if (kind == "put-twice" || kind == "stack" || kind == "heap" || kind == "reply-unsent")
        return PutAgain(name, kind);
    if (kind.starts_with("reply-")) return ReplyAgain(name, kind);
    return Fail("unknown misuse");
}

int ListWithoutAttaching() {
    std::vector<hosted::PublicPortInfo> ports;
    std::string error;
    if (!hosted::ListPublicPorts(ports, error)) return Fail(error.c_str());
    for (const auto& port : ports) {
        if (port.name.starts_with("ExecTest"))
            std::printf("%s %d %s\n", port.name.c_str(), port.priority, port.ownerAlive ? "alive" : "dead");
    }
    return hosted::IsAttached() ? Fail("attached by listing") : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "list") == 0) return ListWithoutAttaching();
    // Before anything that takes the machine's lock, so that a test can
    // tell that it is about to.
    if (argc > 1 && std::strcmp(argv[1], "addport") == 0) Say("adding");
    std::string error;
    if (!hosted::Attach(argc, argv, error)) return Fail(error.c_str());
    const std::string mode = argc > 1 ? argv[1] : "";
    const char* arg = argc > 2 ? argv[2] : "";
    if (mode == "echo") return Echo(arg);
    if (mode == "client" && argc > 3)
        return Client(arg, static_cast<ULONG>(std::strtoul(argv[3], nullptr, 10)),
                      argc > 4 ? static_cast<ULONG>(std::strtoul(argv[4], nullptr, 10)) : 8);
    if (mode == "publish") return Hold(arg);
    if (mode == "addport") return AddAndLeave(arg);
    if (mode == "forbid") return ForbidUntil(arg);
    if (mode == "break") return AwaitBreak();
    if (mode == "hammer") return Hammer(std::strtol(arg, nullptr, 10));
    if (mode == "forbidwait") return WaitInsideForbid(arg);
    if (mode == "serve") return Serve(arg);
    if (mode == "lazyecho" && argc > 3)
        return LazyEcho(arg, static_cast<ULONG>(std::strtoul(argv[3], nullptr, 10)));
    if (mode == "send") return SendOne(arg, After::AwaitReply);
    if (mode == "sendexit") return SendOne(arg, After::End);
    if (mode == "sendbare") return SendOne(arg, After::NoReplyPort);
    if (mode == "sendpair") return SendPair(arg);
    if (mode == "holdreply") return HoldThenReply(arg);
    if (mode == "putdie") return PutAndDie(arg, argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1);
    if (mode == "fill") return Fill();
    if (mode == "alloc") return AllocateOnce(static_cast<IPTR>(std::strtoull(arg, nullptr, 10)));
    if (mode == "lastblock") return CopyFromLastBlock();
    if (mode == "tear") return TearPublicList(arg);
    if (mode == "hog") return Hog(std::strtoul(arg, nullptr, 10));
    if (mode == "misuse" && argc > 3) return Misuse(arg, argv[3]);
    return Fail("unknown mode");
}
