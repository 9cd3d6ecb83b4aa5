// Encoder connection, stream relay set and subtitle relay of the KALVe dialect.

#include "commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include "elog.h"

// Not built yet: known to the dispatcher and only logged.
int CommandMap_KALVe::ConnectHandler(std::vector<std::string>) { return NotBuilt("Connect"); }
int CommandMap_KALVe::ConnectRtspHandler(std::vector<std::string>) { return NotBuilt("ConnectRtsp"); }
int CommandMap_KALVe::GetTransmitHandler(std::vector<std::string>) { return NotBuilt("GetTransmit"); }
int CommandMap_KALVe::SetTransmitHandler(std::vector<std::string>) { return NotBuilt("SetTransmit"); }
int CommandMap_KALVe::SubtitleOsdHandler(std::vector<std::string>) { return NotBuilt("SubtitleOsd"); }
