// The log viewer's run state shared by the line format, the receive loop
// and main; zero or null at start.
#include "state.h"

SIPTR LoggerArgs[LOGGER_ARG_COUNT];
MsgPort* LogPort;
// The bases of the libraries main opens (declared by their proto
// headers): utility for Amiga2Date, intuition for CurrentTime, and
// locale, which is only opened.
struct UtilityBase* UtilityBase;
struct LocaleBase* LocaleBase;
struct IntuitionBase* IntuitionBase;
LONG DebugLevel;
char LineFormat[LINE_FORMAT_SIZE];
BOOL OutputFailed;
LONG OutputError;
