// Commands of the KALVe dialect whose handlers this build does not carry
// yet: they are known to the dispatcher (so their minimum item counts are
// checked and they are listed with the others) and otherwise only logged.

#include "commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include "elog.h"

int CommandMap_KALVe::GetTransmitHandler(std::vector<std::string>) { return NotBuilt("GetTransmit"); }
int CommandMap_KALVe::SetTransmitHandler(std::vector<std::string>) { return NotBuilt("SetTransmit"); }
int CommandMap_KALVe::GetAoDataHandler(std::vector<std::string>) { return NotBuilt("GetAoData"); }
int CommandMap_KALVe::GetAoMixWeightHandler(std::vector<std::string>) { return NotBuilt("GetAoMixWeight"); }
int CommandMap_KALVe::SetAoMixWeightHandler(std::vector<std::string>) { return NotBuilt("SetAoMixWeight"); }
int CommandMap_KALVe::SaveAoMixWeightHandler(std::vector<std::string>) { return NotBuilt("SaveAoMixWeight"); }
int CommandMap_KALVe::GetSceneStateHandler(std::vector<std::string>) { return NotBuilt("GetSceneState"); }
int CommandMap_KALVe::SetSceneStateHandler(std::vector<std::string>) { return NotBuilt("SetSceneState"); }
int CommandMap_KALVe::GetScenesHandler(std::vector<std::string>) { return NotBuilt("GetScenes"); }
int CommandMap_KALVe::GetSceneHandler(std::vector<std::string>) { return NotBuilt("GetScene"); }
int CommandMap_KALVe::GetSceneNamesHandler(std::vector<std::string>) { return NotBuilt("GetSceneNames"); }
int CommandMap_KALVe::SaveSceneHandler(std::vector<std::string>) { return NotBuilt("SaveScene"); }
int CommandMap_KALVe::DeleteSceneHandler(std::vector<std::string>) { return NotBuilt("DeleteScene"); }
int CommandMap_KALVe::ClearScenesHandler(std::vector<std::string>) { return NotBuilt("ClearScenes"); }
int CommandMap_KALVe::CallSceneHandler(std::vector<std::string>) { return NotBuilt("CallScene"); }
int CommandMap_KALVe::SetScenesPollingHandler(std::vector<std::string>) { return NotBuilt("SetScenesPolling"); }
int CommandMap_KALVe::PauseScenesPollingHandler(std::vector<std::string>) { return NotBuilt("PauseScenesPolling"); }
int CommandMap_KALVe::UploadFileHandler(std::vector<std::string>) { return NotBuilt("UploadFile"); }
int CommandMap_KALVe::DownloadFileHandler(std::vector<std::string>) { return NotBuilt("DownloadFile"); }
int CommandMap_KALVe::DeleteFilesHandler(std::vector<std::string>) { return NotBuilt("DeleteFiles"); }
int CommandMap_KALVe::SaveClientInfoHandler(std::vector<std::string>) { return NotBuilt("SaveClientInfo"); }
int CommandMap_KALVe::GetClientInfoHandler(std::vector<std::string>) { return NotBuilt("GetClientInfo"); }
int CommandMap_KALVe::ConnectHandler(std::vector<std::string>) { return NotBuilt("Connect"); }
int CommandMap_KALVe::ConnectRtspHandler(std::vector<std::string>) { return NotBuilt("ConnectRtsp"); }
int CommandMap_KALVe::SubtitleOsdHandler(std::vector<std::string>) { return NotBuilt("SubtitleOsd"); }
