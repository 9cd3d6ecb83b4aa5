#pragma once

// What the command receiver, the pointer actions and the dialogues share
// beside the seat's state (g_seat, kvm_data.h, whose members they use).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kvm/kvm_data.h"

class UDPSocket;

// The seat's master box and the box the pointer was last sent to.
std::string RealMaster();
void SetRealMaster(const std::string& ip);

// The push shown in a cell ends (the cell got another source): marking
// falls back to the user's own right.
void EndShownPush();

// Seat text fields: cut at sep, a missing separator making the rest the
// last field (so an empty text is one empty field).
std::vector<std::string> SeatFields(const std::string& text, char sep);
// A number from a datagram names a row of a table of `rows` rows (held in
// arrays of `cap`); one that names none is logged, for the caller to drop.
bool SeatRow(const char* what, int n, int rows, int cap);

// A seat number: decimal, leniently (a non-number counts as 0), held to
// the int range.
int SeatNum(const std::string& text);
