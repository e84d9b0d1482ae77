// churn_worker: one task that changes the hosted machine's shared
// structures as fast as it can, for the churn test, which kills such
// workers at random moments and starts new ones in their place.
//
//   churn_worker INDEX PEERS
//
// Publishes "Churn.INDEX" and repeats one round inside a Forbid nest of
// random depth: plain memory (AllocMem/FreeMem, a few blocks kept from one
// round to a later one), a pool (CreatePool, AllocPooled, FreePooled,
// DeletePool), a port of its own published, found and withdrawn, and a
// message to the public port of a random peer "Churn.0" to
// "Churn.<PEERS-1>", which that peer answers and replies. Each block is
// filled with a pattern of its own and checked before it is given back,
// and every message and reply is checked, so that memory handed out twice
// or a message sent to the wrong place shows.
//
// Prints "ready" once its port is public. On Ctrl-C it withdraws the port,
// answers what was queued there, collects replies still under way for at
// most a second (a message to a peer that was killed never comes back),
// prints "stopped rounds=R sent=S replied=P served=V" and ends with 0.
// A failed check prints one line on standard error and ends with 3; a
// refused attach or allocation ends with 2.
#include <dos/dos.h>
#include <hosted/machine.h>
#include <proto/exec.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr ULONG kMessageMagic = 0x4368726e;
constexpr ULONG kAnswerMix = 0x5a5a1234;
constexpr std::size_t kKeptBlocks = 8;
constexpr ULONG kLargestBlock = 256;
constexpr ULONG kPuddleSize = 2048;
constexpr ULONG kThreshold = 256;
constexpr std::size_t kPooledPerRound = 12;
// Messages younger than this count as under way; an older one has most
// likely gone to a peer that was killed, and no longer holds back sending.
constexpr auto kPresumedLost = 200ms;
constexpr std::size_t kMostUnderWay = 8;
constexpr auto kStopDrain = 1s;

constexpr int kRefused = 2;
constexpr int kCheckFailed = 3;

struct ChurnMessage {
    Message message;
    ULONG magic;     // kMessageMagic
    ULONG sender;    // the sending process
    ULONG sequence;  // counts the sender's messages
    ULONG answer;    // set by the peer: sequence ^ kAnswerMix
};

struct SentMessage {
    ChurnMessage* message;
    Clock::time_point sent;
};

struct Block {
    UBYTE* memory;
    ULONG size;
};

int Index = 0;
int Peers = 0;
std::mt19937 Random;
MsgPort* PublicPort = nullptr;
MsgPort* ReplyPort = nullptr;
char PublicName[32];
std::vector<Block> KeptBlocks;
std::vector<SentMessage> UnderWay;
unsigned long Rounds = 0, Sent = 0, Replied = 0, Served = 0;

[[noreturn]] void Stop(int code, const char* what) {
    std::fprintf(stderr, "churn_worker %d (pid %ld): %s\n", Index, static_cast<long>(getpid()), what);
    std::exit(code);
}

ULONG RandomBelow(ULONG bound) { return std::uniform_int_distribution<ULONG>(0, bound - 1)(Random); }

// The byte a block of this process at `memory` is filled with.
UBYTE PatternOf(const void* memory) {
    return static_cast<UBYTE>((reinterpret_cast<std::uintptr_t>(memory) >> 4) ^ static_cast<ULONG>(getpid()));
}

void Fill(UBYTE* memory, ULONG size) { std::memset(memory, PatternOf(memory), size); }

// Every byte is `value`: the first one is, and each equals the next.
bool AllBytesAre(const UBYTE* memory, ULONG size, UBYTE value) {
    return memory[0] == value && std::memcmp(memory, memory + 1, size - 1) == 0;
}

void CheckFilled(const UBYTE* memory, ULONG size) {
    if (!AllBytesAre(memory, size, PatternOf(memory))) Stop(kCheckFailed, "a block was changed while this task held it");
}

void CheckZeroed(const UBYTE* memory, ULONG size) {
    if (!AllBytesAre(memory, size, 0)) Stop(kCheckFailed, "MEMF_CLEAR memory was not zeroed");
}

template <typename T>
T* Require(T* got, const char* what) {
    if (got == nullptr) Stop(kRefused, what);
    return got;
}

// One new block kept; once enough are kept, the oldest is checked and
// given back.
void ChurnMemory() {
    const ULONG size = 1 + RandomBelow(kLargestBlock);
    auto* memory = Require(static_cast<UBYTE*>(AllocMem(size, MEMF_PUBLIC | MEMF_CLEAR)), "AllocMem failed");
    CheckZeroed(memory, size);
    Fill(memory, size);
    KeptBlocks.push_back({memory, size});
    if (KeptBlocks.size() > kKeptBlocks) {
        const Block oldest = KeptBlocks.front();
        KeptBlocks.erase(KeptBlocks.begin());
        CheckFilled(oldest.memory, oldest.size);
        FreeMem(oldest.memory, oldest.size);
    }
}

// A pool with small allocations and large ones (beyond its threshold),
// half of them freed one by one and the rest with the pool.
void ChurnPool() {
    APTR pool = Require(CreatePool(MEMF_CLEAR, kPuddleSize, kThreshold), "CreatePool failed");
    Block pooled[kPooledPerRound];
    for (Block& block : pooled) {
        block.size = 1 + RandomBelow(2 * kThreshold);
        block.memory = Require(static_cast<UBYTE*>(AllocPooled(pool, block.size)), "AllocPooled failed");
        CheckZeroed(block.memory, block.size);
        Fill(block.memory, block.size);
    }
    for (std::size_t i = 0; i < kPooledPerRound; ++i) {
        CheckFilled(pooled[i].memory, pooled[i].size);
        if (i % 2 == 0) FreePooled(pool, pooled[i].memory, pooled[i].size);
    }
    DeletePool(pool);
}

// A port of this task's own is found while published and not after.
void ChurnPort() {
    char name[48];
    std::snprintf(name, sizeof name, "Churn.%d.own.%ld", Index, static_cast<long>(getpid()));
    MsgPort* port = Require(CreateMsgPort(), "CreateMsgPort failed");
    port->mp_Node.ln_Name = name;
    port->mp_Node.ln_Pri = static_cast<BYTE>(RandomBelow(5)) - 2;
    AddPort(port);
    if (FindPort(name) != port) Stop(kCheckFailed, "a published port was not found");
    RemPort(port);
    if (FindPort(name) != nullptr) Stop(kCheckFailed, "a withdrawn port was still found");
    DeleteMsgPort(port);
}

std::size_t CountUnderWay() {
    const auto now = Clock::now();
    return static_cast<std::size_t>(
        std::count_if(UnderWay.begin(), UnderWay.end(), [&](const SentMessage& s) { return now - s.sent < kPresumedLost; }));
}

void SendToPeer() {
    if (Peers < 2 || CountUnderWay() >= kMostUnderWay) return;
    int peer = static_cast<int>(RandomBelow(static_cast<ULONG>(Peers - 1)));
    if (peer >= Index) ++peer;
    char name[32];
    std::snprintf(name, sizeof name, "Churn.%d", peer);
    MsgPort* port = FindPort(name);
    if (port == nullptr) return;  // between a kill and the new start
    auto* message = Require(static_cast<ChurnMessage*>(AllocMem(sizeof(ChurnMessage), MEMF_PUBLIC | MEMF_CLEAR)),
                            "AllocMem of a message failed");
    message->message.mn_ReplyPort = ReplyPort;
    message->message.mn_Length = sizeof(ChurnMessage);
    message->magic = kMessageMagic;
    message->sender = static_cast<ULONG>(getpid());
    message->sequence = static_cast<ULONG>(++Sent);
    UnderWay.push_back({message, Clock::now()});
    PutMsg(port, &message->message);
}

void ServePeers() {
    while (Message* got = GetMsg(PublicPort)) {
        auto* message = reinterpret_cast<ChurnMessage*>(got);
        if (got->mn_Length != sizeof(ChurnMessage) || message->magic != kMessageMagic)
            Stop(kCheckFailed, "a message on the public port is not one of a worker");
        message->answer = message->sequence ^ kAnswerMix;
        ReplyMsg(got);
        ++Served;
    }
}

void CollectReplies() {
    while (Message* got = GetMsg(ReplyPort)) {
        auto* message = reinterpret_cast<ChurnMessage*>(got);
        const auto sent = std::find_if(UnderWay.begin(), UnderWay.end(),
                                       [&](const SentMessage& s) { return s.message == message; });
        if (sent == UnderWay.end()) Stop(kCheckFailed, "a reply of a message this task did not send");
        if (got->mn_Node.ln_Type != NT_REPLYMSG || message->answer != (message->sequence ^ kAnswerMix))
            Stop(kCheckFailed, "a reply without the peer's answer");
        UnderWay.erase(sent);
        FreeMem(message, sizeof(ChurnMessage));
        ++Replied;
    }
}

// Each step in a Forbid nest of its own inside the round's.
template <typename Step>
void Nested(Step step) {
    const ULONG depth = RandomBelow(3);
    for (ULONG i = 0; i < depth; ++i) Forbid();
    step();
    for (ULONG i = 0; i < depth; ++i) Permit();
}

void ChurnRound() {
    Forbid();
    Nested(ChurnMemory);
    Nested(ChurnPool);
    Nested(ChurnPort);
    Nested(SendToPeer);
    Nested(ServePeers);
    Nested(CollectReplies);
    Permit();
    ++Rounds;
}

void Publish() {
    std::snprintf(PublicName, sizeof PublicName, "Churn.%d", Index);
    PublicPort = Require(CreateMsgPort(), "CreateMsgPort of the public port failed");
    PublicPort->mp_Node.ln_Name = PublicName;
    ReplyPort = Require(CreateMsgPort(), "CreateMsgPort of the reply port failed");
    AddPort(PublicPort);
}

// Nobody finds the port any more; what was queued there is answered, and
// replies still under way are waited for within a bound.
void Withdraw() {
    Forbid();
    RemPort(PublicPort);
    Permit();
    const auto deadline = Clock::now() + kStopDrain;
    do {
        Forbid();
        ServePeers();
        CollectReplies();
        Permit();
        if (UnderWay.empty()) break;
        sched_yield();
    } while (Clock::now() < deadline);
}

void Cleanup() {
    for (const Block& block : KeptBlocks) {
        CheckFilled(block.memory, block.size);
        FreeMem(block.memory, block.size);
    }
    DeleteMsgPort(PublicPort);
    DeleteMsgPort(ReplyPort);
}

bool StopRequested() { return (SetSignal(0, 0) & SIGBREAKF_CTRL_C) != 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (Index = std::atoi(argv[1])) < 0 || (Peers = std::atoi(argv[2])) <= Index) {
        std::fprintf(stderr, "usage: churn_worker INDEX PEERS (0 <= INDEX < PEERS)\n");
        return 1;
    }
    Random.seed(static_cast<std::mt19937::result_type>(getpid()));
    std::string error;
    if (!hosted::Attach(argc, argv, error)) Stop(kRefused, error.c_str());
    Publish();
    std::printf("ready\n");
    std::fflush(stdout);
    while (!StopRequested()) {
        ChurnRound();
        sched_yield();  // lets a task that waits for the lock have it
    }
    Withdraw();
    Cleanup();
    std::printf("stopped rounds=%lu sent=%lu replied=%lu served=%lu\n", Rounds, Sent, Replied, Served);
    return 0;
}
