// The log viewer's run state shared by the line format, the receive loop
// and main; zero or null at start.
#include "state.h"

IPTR LoggerArgs[LOGGER_ARG_COUNT];
MsgPort* LogPort;
LONG DebugLevel;
char LineFormat[LINE_FORMAT_SIZE];
