#pragma once

// Seat functions the receiver calls that live with the seat's connection,
// layout, preview and login code. Declared weak so the receiver links (and
// skips the call) in a build that does not carry them yet.

#include <string>

class UDPSocket;

int ConnectInToKVM(UDPSocket* sock, int input, int row, int col, bool announce) __attribute__((weak));
int SetPreview(UDPSocket* sock) __attribute__((weak));
void* RecvJpegAndShow(void* arg) __attribute__((weak));
int fun_kChn0_VI_WH(const std::string& text, const std::string& ip) __attribute__((weak));
int GetWindows(UDPSocket* sock, int panel, const std::string& ip) __attribute__((weak));
int GetSceneNames(UDPSocket* sock, int panel) __attribute__((weak));
int GetScene(UDPSocket* sock, int panel, const std::string& key) __attribute__((weak));
int SaveSelfSences(UDPSocket* sock, const std::string& user) __attribute__((weak));
int ReadSelfScenes(UDPSocket* sock) __attribute__((weak));
int EnterLoginMode(UDPSocket* sock) __attribute__((weak));
int SetWindows(UDPSocket* sock, int panel) __attribute__((weak));
int SetPanelAudio(UDPSocket* sock, int panel, int window) __attribute__((weak));
int SaveScene(UDPSocket* sock, int panel, const std::string& key, const std::string& name) __attribute__((weak));
int DeleteScene(UDPSocket* sock, int panel, const std::string& keys) __attribute__((weak));
int CallScene(UDPSocket* sock, int panel, const std::string& key) __attribute__((weak));
void CleanPanelWindow(int panel) __attribute__((weak));
