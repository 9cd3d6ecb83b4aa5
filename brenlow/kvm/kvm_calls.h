#pragma once

// Calls, pushes and control applications between seats: the texts received
// on UDP 41237 and the buttons of their dialogues.

#include <string>

class UDPSocket;

// Received "PUSH:", "APPLY:" and "CALL:" commands (the receiver checked the
// sender and the seat state).
void PushCommand(UDPSocket* sock, const std::string& text, const std::string& sender);
void ApplyCommand(UDPSocket* sock, const std::string& text, const std::string& sender);
void CallCommand(UDPSocket* sock, const std::string& text, const std::string& sender);

// Request mode: the dialogues' buttons and the push entries.
void CallDialogClose(UDPSocket* sock);
void CallDialogAccept(UDPSocket* sock);
void ApplyDialogClose(UDPSocket* sock);
void ApplyDialogAccept(UDPSocket* sock);
// Entry i of push_list is refused by its cancel button.
void PushEntryCancel(UDPSocket* sock, int i);
// Entry i is taken; with connect the input is put on the own cell first
// (a double click; a drop has done so already).
void PushEntryAccept(UDPSocket* sock, int i, bool connect);
// The push_list entry offering this input, or -1.
int PushEntryOf(int input);

// Seat list: the call button of seat k, a drop of an input on its tile,
// and the remove and resend buttons of its push entry j.
void CallButton(UDPSocket* sock, int k);
void PushDrop(UDPSocket* sock, int k, int input);
void PushRemove(UDPSocket* sock, int k, int j);
void PushResend(UDPSocket* sock, int k, int j);

// Removes push_list entry i (later entries move up; the rectangles stay
// with their places) / entry j of a seat's pushes.
struct kvm_info;
void RemovePushEntry(int i);
void RemoveSeatPush(kvm_info& seat, int j);
// Ends the incoming call / the control application on this side (the
// dialogue closes and request mode is left).
void CloseCallDialog(UDPSocket* sock);
void CloseApplyDialog(UDPSocket* sock);
// The address is a box of seat k / of the seat one of whose boxes is ip.
bool SeatHasBox(int k, const std::string& ip);
bool SameSeat(const std::string& a, const std::string& b);
