#pragma once

// SPI access through the spidev interface, one device per process.

#include <atomic>
#include <cstdint>

// Also closed by the signal handler, on whichever thread it runs.
extern std::atomic<int> spiFd;

int spi_init(const char* devname, uint8_t bits, uint32_t speed, uint8_t cs_change);
// Status of the last transfer (negative on failure).
int spi_write(uint8_t* buffer, int length);
int spi_transfer(uint8_t* txbuf, uint8_t* rxbuf, int bytes);
int spi_destroy();
