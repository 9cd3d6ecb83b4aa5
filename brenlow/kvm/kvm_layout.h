#pragma once

// Wall layouts and scenes sent from the seat, and the user's own screen.

#include <string>

class UDPSocket;

constexpr int kOwnScreenWall = 100;                          // wall id of a box's own screen
constexpr const char* kPlaceholderSource = "10.10.10.10-0";  // a window without a real source
constexpr const char* kPlaceholderUrl = "udp://224.168.10.10:30000";

// Sends wall `panel`'s window list (with each window's stream chosen by the
// boxes' decoding budget), its audio and the extender server's copy.
void SetWindows(UDPSocket* sock, int panel);
// Asks wall `panel` (or 100 at `address`) for its windows; the reply comes
// to this box's seat port.
void GetWindows(UDPSocket* sock, int panel, const std::string& address);
void SetPanelAudio(UDPSocket* sock, int panel, int window);
void GetSceneNames(UDPSocket* sock, int panel);
void GetScene(UDPSocket* sock, int panel, const std::string& key);
void SaveScene(UDPSocket* sock, int panel, const std::string& key, const std::string& name);
void DeleteScene(UDPSocket* sock, int panel, const std::string& key);
void CallScene(UDPSocket* sock, int panel, const std::string& key);

// Stores the own cell's source as the user's single-mode scene (unless it
// is the one restored at login).
void SaveSelfSences(UDPSocket* sock, const std::string& user);
// Puts the logged-in user's single-mode scene back on the own cell.
void ReadSelfScenes(UDPSocket* sock);
