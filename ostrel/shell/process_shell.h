#pragma once

// The encoder program's process shell: start-up in its fixed order, the
// version and device-identity files, the RTSP password, and the orderly end
// after a terminating signal.

#include <string>

// Program version: the text and an index into the stage names ("base",
// "alpha", "beta", "RC", "release").
struct SW_VERSION {
    const char* version;
    unsigned type;
};
extern const SW_VERSION sw_version;

// Writes /version/version; 1 written, 0 failed.
int GenerateVersion(const SW_VERSION& sw_ver, const char* mode);
// Fills the board identity from /version/hardware_info.
void get_hw_version(char* buffer);

// The deciphered text of a Base64 AES-ECB setting, keyed with the key
// template (key file) and `word`.
void AesDecrypt(const std::string& ciphertext, const char* word, std::string& plaintext);

// Terminating signals (HUP, INT, QUIT, TSTP, TERM) are only recorded for
// the main thread; a fault (FPE, SEGV) ends the process at once.
void HandleSig(int signo);
void InstallSignalHandlers();
// What the main thread does after a terminating signal: flags cleared, RTSP
// server stopped, loops given time to leave, media pipeline released.
// Returns the exit status (0).
int FinishAfterSignal(int signo);

// Media loops running now (thread bodies count themselves in and out), so
// that teardown never pulls the pipeline from under one.
int RunningLoops();

// The program.
int OstrelMain(int argc, char** argv);
