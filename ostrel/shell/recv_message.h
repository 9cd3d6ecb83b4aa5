#pragma once

// The encoder's command receiver: the only reader of the command queue of
// the working folder, and the thread every command runs on.

// Where replies go: the sender of the message in hand, or the "receiver" a
// command named.
extern char gClientIP[20];
extern int gClientPort;

// Thread body; runs while l_recvrunning (global.h) is set, then deletes the
// queue. Returns (void*)1.
void* recvMessageProc(void* arg);

// Clears l_recvrunning and removes the queue, which ends the receiver's
// wait: a stopping program leaves no queue behind.
void StopCommandReceiver();
