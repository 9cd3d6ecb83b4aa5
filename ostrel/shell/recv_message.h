#pragma once

// The encoder's command receiver: the only reader of the command queue of
// the working folder, and the thread every command runs on.

// Thread body; runs while g_shell.l_recvrunning (shell_state.h) is set, then deletes the
// queue. Returns (void*)1.
void* recvMessageProc(void* arg);

// Clears l_recvrunning and removes the queue, which ends the receiver's
// wait: a stopping program leaves no queue behind.
void StopCommandReceiver();
