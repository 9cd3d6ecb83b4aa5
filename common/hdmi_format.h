#pragma once

// The display timing number of the media platform mapped to the HDMI
// transmitter's video format number. Both programs' media helpers use one
// table; the encoder drives one timing the processor never offers
// (22, 1680x1050), so that row is asked for by the caller.
//
// Returns -1 for a timing the table does not know; the caller logs it in
// its own words and falls back to its default format.
int HdmiVideoFormatOfTiming(int timing, bool withTiming22);
