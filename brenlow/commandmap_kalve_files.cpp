// Audio mix weights and level reports, file transfer over UDP and the client information store of the KALVe dialect.

#include "commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include "elog.h"

// Not built yet: known to the dispatcher and only logged.
int CommandMap_KALVe::GetAoDataHandler(std::vector<std::string>) { return NotBuilt("GetAoData"); }
int CommandMap_KALVe::GetAoMixWeightHandler(std::vector<std::string>) { return NotBuilt("GetAoMixWeight"); }
int CommandMap_KALVe::SetAoMixWeightHandler(std::vector<std::string>) { return NotBuilt("SetAoMixWeight"); }
int CommandMap_KALVe::SaveAoMixWeightHandler(std::vector<std::string>) { return NotBuilt("SaveAoMixWeight"); }
int CommandMap_KALVe::UploadFileHandler(std::vector<std::string>) { return NotBuilt("UploadFile"); }
int CommandMap_KALVe::DownloadFileHandler(std::vector<std::string>) { return NotBuilt("DownloadFile"); }
int CommandMap_KALVe::DeleteFilesHandler(std::vector<std::string>) { return NotBuilt("DeleteFiles"); }
int CommandMap_KALVe::SaveClientInfoHandler(std::vector<std::string>) { return NotBuilt("SaveClientInfo"); }
int CommandMap_KALVe::GetClientInfoHandler(std::vector<std::string>) { return NotBuilt("GetClientInfo"); }
