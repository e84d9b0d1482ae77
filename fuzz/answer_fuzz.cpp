// Tavish's printing of an answer the daemon wrote: any 128 bytes of text,
// any number and status, with and without NUMBER. The text buffer is a heap
// block of exactly 128 bytes, so reading past it is caught.
//
// Input: 128 bytes of text, the number (4 bytes), the status (4 bytes) and
// one byte whose lowest bit stands for NUMBER; missing bytes are zero.
#include "capture.h"
#include "requests.h"
#include "state.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t TextSize = CONTROL_RESULT_TEXT_SIZE;
constexpr std::size_t InputSize = TextSize + 4 + 4 + 1;

// What the answer must print: the failure line for status 255, else the
// number with NUMBER, else the text up to its zero byte or the buffer's end
// and a line feed, nothing for an empty text.
std::string ExpectedOutput(const char* text, LONG number, LONG status, bool showNumber) {
    if (status == CONTROL_STATUS_FAILED) return "Horalux could not process control command.\n";
    if (showNumber) return std::to_string(number) + "\n";
    const std::size_t length = strnlen(text, TextSize);
    return length == 0 ? "" : std::string(text, length) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::CaptureStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t input[InputSize] = {};
    std::memcpy(input, data, size < InputSize ? size : InputSize);

    const auto text = std::make_unique<char[]>(TextSize);
    std::memcpy(text.get(), input, TextSize);
    ControlRequest request{};
    std::memcpy(&request.ResultNumber, input + TextSize, sizeof request.ResultNumber);
    std::memcpy(&request.ResultStatus, input + TextSize + 4, sizeof request.ResultStatus);
    ShowNumber = (input[TextSize + 8] & 1) != 0 ? TRUE : FALSE;
    RequestFailed = FALSE;

    fuzzing::ClearCapturedOutput();
    PrintAnswer(&request, text.get());
    const std::string out = fuzzing::CapturedOutput();

    const std::string expected =
        ExpectedOutput(text.get(), request.ResultNumber, request.ResultStatus, ShowNumber != FALSE);
    if (out != expected) fuzzing::Fail("the answer is printed as\n" + out + "\nnot as\n" + expected, out);
    if ((RequestFailed != FALSE) != (request.ResultStatus == CONTROL_STATUS_FAILED))
        fuzzing::Fail("the run's failure mark does not follow the status", out);
    return 0;
}
