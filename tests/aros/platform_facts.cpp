// Prints the facts of the platform's headers and dos texts that the
// programs rely on: type sizes, structure layouts, constants, the type of
// every operation the hosted platform declares, and the text that Fault
// gives for every dos error code from 100 to 399. Built for the
// hosted machine and for each AROS line, the outputs must be the same line
// for line, but for the facts that a line is known to print otherwise
// (tests/aros/facts-<line>.txt): any other hosted header or text that
// differs from AROS's is a fault of the hosted one.
#include <dos/dos.h>
#include <exec/memory.h>
#include <exec/nodes.h>
#include <exec/ports.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/intuition.h>
#include <proto/utility.h>
#include <utility/date.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace {

void PrintFact(const char* name, long value) { std::printf("%s %ld\n", name, value); }

#define FACT(expression) PrintFact(#expression, static_cast<long>(expression))

void PrintTypeFacts() {
    FACT(sizeof(BYTE));
    FACT(sizeof(UBYTE));
    FACT(sizeof(WORD));
    FACT(sizeof(UWORD));
    FACT(sizeof(LONG));
    FACT(sizeof(ULONG));
    FACT(sizeof(IPTR));
    FACT(sizeof(SIPTR));
    FACT(sizeof(APTR));
    FACT(sizeof(BOOL));
    FACT(sizeof(BPTR));
    FACT(TRUE);
    FACT(FALSE);
}

void PrintLayoutFacts() {
    FACT(sizeof(struct Node));
    FACT(offsetof(struct Node, ln_Succ));
    FACT(offsetof(struct Node, ln_Pred));
    FACT(offsetof(struct Node, ln_Name));
    FACT(offsetof(struct Node, ln_Type));
    FACT(offsetof(struct Node, ln_Pri));
    FACT(sizeof(struct List));
    FACT(sizeof(struct Message));
    FACT(offsetof(struct Message, mn_ReplyPort));
    FACT(offsetof(struct Message, mn_Length));
    FACT(sizeof(struct MsgPort));
    FACT(offsetof(struct MsgPort, mp_Flags));
    FACT(offsetof(struct MsgPort, mp_SigBit));
    FACT(offsetof(struct MsgPort, mp_SigTask));
    FACT(offsetof(struct MsgPort, mp_MsgList));
    FACT(sizeof(struct ClockData));
    FACT(offsetof(struct ClockData, sec));
    FACT(offsetof(struct ClockData, min));
    FACT(offsetof(struct ClockData, hour));
    FACT(offsetof(struct ClockData, mday));
    FACT(offsetof(struct ClockData, month));
    FACT(offsetof(struct ClockData, year));
    FACT(offsetof(struct ClockData, wday));
}

void PrintConstantFacts() {
    FACT(NT_MESSAGE);
    FACT(NT_MSGPORT);
    FACT(NT_REPLYMSG);
    FACT(PF_ACTION);
    FACT(PA_SIGNAL);
    FACT(PA_IGNORE);
    FACT(MEMF_ANY);
    FACT(MEMF_PUBLIC);
    FACT(MEMF_CLEAR);
    FACT(RETURN_OK);
    FACT(RETURN_WARN);
    FACT(RETURN_ERROR);
    FACT(RETURN_FAIL);
    FACT(SIGBREAKF_CTRL_C);
    FACT(SIGBREAKF_CTRL_D);
    FACT(SIGBREAKF_CTRL_E);
    FACT(SIGBREAKF_CTRL_F);
    FACT(ERROR_NO_FREE_STORE);
    FACT(ERROR_BAD_TEMPLATE);
    FACT(ERROR_BAD_NUMBER);
    FACT(ERROR_REQUIRED_ARG_MISSING);
    FACT(ERROR_KEY_NEEDS_ARG);
    FACT(ERROR_TOO_MANY_ARGS);
    FACT(ERROR_UNMATCHED_QUOTES);
    FACT(ERROR_LINE_TOO_LONG);
    FACT(ERROR_DISK_WRITE_PROTECTED);
    FACT(ERROR_SEEK_ERROR);
    FACT(ERROR_DISK_FULL);
    FACT(ERROR_WRITE_PROTECTED);
}

// The compiler's own spelling of a type, with every alias resolved, so that
// two headers that declare an operation with the same types print the
// same text.
template <typename T>
consteval std::string_view TypeText() {
    const std::string_view whole = __PRETTY_FUNCTION__;
    const std::string_view from = "T = ";
    const std::size_t start = whole.find(from) + from.size();
    return {whole.data() + start, whole.find_first_of(";]", start) - start};
}

#define SIGNATURE(operation)                                         \
    std::printf("%s: %.*s\n", #operation,                            \
                static_cast<int>(TypeText<decltype(operation)>().size()), \
                TypeText<decltype(operation)>().data())

void PrintSignatures() {
    SIGNATURE(CreatePool);
    SIGNATURE(DeletePool);
    SIGNATURE(AllocPooled);
    SIGNATURE(FreePooled);
    SIGNATURE(AllocMem);
    SIGNATURE(FreeMem);
    SIGNATURE(CopyMem);
    SIGNATURE(FindTask);
    SIGNATURE(AllocSignal);
    SIGNATURE(FreeSignal);
    SIGNATURE(Signal);
    SIGNATURE(SetSignal);
    SIGNATURE(Wait);
    SIGNATURE(Forbid);
    SIGNATURE(Permit);
    SIGNATURE(CreateMsgPort);
    SIGNATURE(DeleteMsgPort);
    SIGNATURE(AddPort);
    SIGNATURE(RemPort);
    SIGNATURE(FindPort);
    SIGNATURE(PutMsg);
    SIGNATURE(GetMsg);
    SIGNATURE(ReplyMsg);
    SIGNATURE(WaitPort);
    SIGNATURE(OpenLibrary);
    SIGNATURE(CloseLibrary);
    SIGNATURE(AddHead);
    SIGNATURE(AddTail);
    SIGNATURE(Remove);
    SIGNATURE(RemHead);
    SIGNATURE(Enqueue);
    SIGNATURE(FindName);
    SIGNATURE(ReadArgs);
    SIGNATURE(FreeArgs);
    SIGNATURE(FindArg);
    SIGNATURE(IoErr);
    SIGNATURE(SetIoErr);
    SIGNATURE(Fault);
    SIGNATURE(PrintFault);
    SIGNATURE(CheckSignal);
    SIGNATURE(Input);
    SIGNATURE(Output);
    SIGNATURE(Flush);
    SIGNATURE(VPrintf);
    SIGNATURE(CurrentTime);
    SIGNATURE(Amiga2Date);
    SIGNATURE(Date2Amiga);
}

void PrintFaultTexts() {
    for (LONG code = 100; code < 400; ++code) {
        char text[128];
        Fault(code, nullptr, text, sizeof text);
        std::printf("Fault %ld: %s\n", static_cast<long>(code), text);
    }
    // Fault with a header, in a buffer with room and in a short one, and
    // whether it says it wrote a text (AROS's result is some nonzero value
    // then, not always TRUE). Left out, because AROS is wrong there: a
    // buffer of one byte, into which it writes three, and a negative code,
    // whose number it writes as "Error- 3".
    struct FaultCall {
        LONG code;
        const char* header;
        LONG length;
    };
    constexpr FaultCall calls[] = {
        {ERROR_TOO_MANY_ARGS, "Tavish", 128}, {ERROR_TOO_MANY_ARGS, "", 128},
        {ERROR_TOO_MANY_ARGS, "Tavish", 12},  {0, "Tavish", 128},
        {999, "x", 128},                       {ERROR_BAD_NUMBER, nullptr, 128},
    };
    for (const FaultCall& call : calls) {
        char text[128] = "#";
        const BOOL written = Fault(call.code, call.header, text, call.length);
        std::printf("Fault(%ld, %s, %ld): %d \"%s\"\n", static_cast<long>(call.code),
                    call.header != nullptr ? call.header : "null", static_cast<long>(call.length),
                    written != 0 ? 1 : 0, text);
    }
}

}  // namespace

int main() {
    PrintTypeFacts();
    PrintLayoutFacts();
    PrintConstantFacts();
    PrintSignatures();
    PrintFaultTexts();
    return 0;
}
