#pragma once

// What the seat learns of the walls and of its own boxes: the replies to
// its KALVe queries and the notices of the own box's KALVe handlers.

#include <string>

#include "hi_comm_video.h"

class UDPSocket;

void PanelNotice(UDPSocket* sock, const std::string& wall);
void SceneNotice(UDPSocket* sock, const std::string& wall);
void SceneReply(UDPSocket* sock, const std::string& text);
void SceneNamesReply(const std::string& text);
void WindowsReply(UDPSocket* sock, const std::string& text, const std::string& sender);

// The user's wall (a panels row) with that id, or -1.
int UserWall(int uuid);
