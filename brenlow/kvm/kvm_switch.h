#pragma once

// The HDMI input switch in front of a seat screen with an extender output:
// one GPIO line and a few bytes on a serial port choose between the
// processor's picture and the extender's.

constexpr unsigned kSwitchGpioDir = 0x12150400;
constexpr unsigned kSwitchGpioData = 0x12150040;
constexpr unsigned kSwitchGpioBit = 0x10;

// Makes the switch line an output. Returns 1.
int initSwitch();
// Starts a switch to the extender picture (true) or the processor picture
// (false) in its own thread; a switch to the extender is refused (0) while
// another switch runs.
int astSwitch(bool to_extender);
// The switch itself, run by astSwitch's thread.
void* pth_Switch(void* arg);
// After a hotkey connection while the extender picture is up: to the
// processor picture and, when the own cell's source has an extender, back.
void* pth_delay_switch(void* arg);
void StartDelaySwitch();
// When the OSD goes on a box with an extender output whose own cell shows a
// source with an extender: back to the extender picture.
void ExtenderBackAfterOsd();
// Drains the extender shell's output until the program stops.
void* pth_ast_rcv(void* arg);
