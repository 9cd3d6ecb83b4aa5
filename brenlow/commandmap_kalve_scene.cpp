// Scenes, the scene map, scene calling and scene polling of the KALVe dialect.

#include "commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include "elog.h"

// Not built yet: known to the dispatcher and only logged.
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
